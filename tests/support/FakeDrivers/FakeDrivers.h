// The recording fake drivers of the element-manager tests: a shared library (libzp_fake_drivers.so) that
// serves the card-driver classes under their real class ids, with a DllGetClassObject of its own, so that
// both roads of the driver-object rule (the interface cache's class factory and CoCreateInstance) reach
// it once RegisterFakeDrivers has registered it in the test's scratch hives. The test links the library
// too: the class registry's dlopen finds the same loaded copy, so the script below is the one the objects
// read.
//
// Every method of a fake records one call ("IJBN1Cfg.PutPortLabel" with its arguments as text, "2,X"; a
// record argument as its fields, e.g. IQNBConfig.PutSlotInfo "slot,default,auto,detected,assigned") and
// answers what the script says for that method: S_OK unless told, a scripted failure from the Nth call on,
// and out values from the method's scripted value (texts, numbers; a failing call writes no out value).
// A class to add later: implement its interface with FakeCall (FakeDrivers.cpp) and add it to the map.
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"
#include "Interfaces/Drivers/QNBLib.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zp::testing
{
struct FakeDriverCall
{
    std::string method;               // "IJBN1Cfg.PutPortLabel"
    std::string args;                 // the arguments as text, comma-separated ("2,X")
    bool inUpdateTransaction = false; // an update transaction was open on the calling thread
};

// The out values a method writes when it succeeds. Unscripted: empty texts, 0 numbers, states 1.
struct FakeOut
{
    std::string text;
    double number = 0;
    double second = 0; // the second number of a method with two (GetFreqRange's maximum)
    long integer = 1;
};

class FakeDrivers
{
public:
    // Forgets every call and every script.
    static void Reset();
    // From the method's Nth call on (counted from 1 since the last Reset) the method answers hr; the calls
    // before answer S_OK.
    static void Fail(std::string_view method, HRESULT hr, int fromCall = 1);
    // The method's out values from now on.
    static void Out(std::string_view method, FakeOut out);
    static void OutText(std::string_view method, std::string text);
    static void OutNumber(std::string_view method, double value);
    static void OutInteger(std::string_view method, long value);
    // The measurements GetMeasConfig answers (its revision: Out of "IJBN1MonCfg.GetMeasConfig", number and
    // second). As the real driver, each record's nPercentile keeps what the caller's array held.
    static void OutMeasurements(std::vector<JBN1MonMeasStc> measurements);
    // The record IQNBConfig.GetSlotInfo answers for `slot` (unscripted: all 0 but usDevId, the slot). A
    // successful PutSlotInfo stores its record there, so that the next GetSlotInfo reads it back.
    static void OutSlotInfo(USHORT slot, const QNBSlotInfoStc& info);
    static QNBSlotInfoStc SlotInfo(USHORT slot);
    // The firmware files IJBN1Service.FindFirmwareFileFirst and FindFirmwareFileNext list, in order (each
    // record's bstrFileName the name, the other fields 0); past the last, FindFirmwareFileNext answers
    // E_FAIL, and FindFirmwareFileFirst does on an empty list.
    static void OutFirmwareFiles(std::vector<std::string> names);

    // Every call in order; the arguments of each call of one method; the calls of one method; all names.
    static std::vector<FakeDriverCall> Calls();
    static std::vector<std::string> ArgsOf(std::string_view method);
    static std::size_t Count(std::string_view method);
    static std::vector<std::string> Methods();
    // The objects made so far (either road), and the class factories handed out by DllGetClassObject.
    static std::size_t ObjectsMade();
    static std::size_t FactoriesHandedOut();
};

// Registers the fake library under the real class ids of the classes it serves (JBN1Cfg, JBN1MonCfg,
// JBN1MonEvnt, JBN1Service, QNBConfig, JBN1MonDat of FakeLiveDriver.h, JBN3Demod of FakeDemodDriver.h,
// JBN1ArchDat of FakeArchiveDriver.h and the modem driver's ZDAConfig, ZDARoute, ZDAService) in the registry
// the process uses (the test's scratch hives). S_OK or the registration's failure.
HRESULT RegisterFakeDrivers();
// Records a call of a fake class kept in a file of its own (with its scripted out values when `out` is
// given); the method's scripted result.
HRESULT RecordFakeCall(std::string_view method, std::string args, FakeOut* out = nullptr);
// The class ids the library serves.
std::vector<CLSID> FakeDriverClasses();
} // namespace zp::testing
