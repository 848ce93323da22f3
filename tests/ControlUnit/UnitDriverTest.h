// What the tests of the control unit's driver work share (UnitPropertiesTest, UnitSyncTest): the site with
// the card driver library registered and this process's element manager started; connected units; the
// test unit's slot answers and the slot entries the driver wrote; a headless simulator of the test's own
// and a configuration object connected to it, to read back what the server wrote. Test code only.
#pragma once

#include "ControlUnitSite.h"

#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Com/ThreadWait.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include "BRENMARSHLibRecords.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zp::server::test
{
// QNBCFGSVR procedures.
inline constexpr std::uint32_t kGetNumSlots = 19, kPutSlotInfo = 20, kGetSlotInfo = 21;

class UnitDriverTest : public ControlUnitSiteTest
{
protected:
    void SetUp() override
    {
        ControlUnitSiteTest::SetUp();
        if (HasFatalFailure())
            return;
        // The cards' limit-event object comes from the card driver library.
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_JBN1_MODULE)) << zp::com::ActivationErrorText();
        StartManager();
    }
    void TearDown() override
    {
        ReleaseReader();
        m_sim.reset();
        ControlUnitSiteTest::TearDown();
    }

    // A unit filed with the address and marked connected in the connection table.
    int ConnectedUnit(const std::string& address, const std::function<void(CQNB&)>& set = {})
    {
        const int uid = AddUnit(address, set);
        store_connection_state(uid, 1);
        return uid;
    }

    // The procedures of the program that the test unit was asked, in order.
    std::vector<std::uint32_t> Procs(const char* program)
    {
        std::vector<std::uint32_t> procs;
        for (const auto& request : m_unit.Requests())
            if (request.strProgram == program)
                procs.push_back(request.ulProc);
        return procs;
    }
    // Answers of the configuration program's procedure: a record filled by `fill`, or a text.
    template <class Record> void AnswerRecord(std::uint32_t proc, std::function<void(Record&)> fill)
    {
        m_unit.AnswerWith("QNBCFGSVR", proc, [fill](void* result) { fill(*static_cast<Record*>(result)); });
    }
    template <class Record = QNBRetString40Stc> void AnswerText(std::uint32_t proc, const char* text)
    {
        m_unit.AnswerWith("QNBCFGSVR", proc,
                          [text](void* result)
                          {
                              auto* record = static_cast<Record*>(result);
                              std::strncpy(record->szValue, text, sizeof record->szValue - 1);
                          });
    }
    // The test unit's slot count, and the types of every slot entry it answers.
    void AnswerSlots(USHORT count)
    {
        m_unit.AnswerWith("QNBCFGSVR", kGetNumSlots,
                          [count](void* r) { static_cast<QNBRetUShortStc*>(r)->usValue = count; });
    }
    void AnswerSlotTypes(USHORT detected, USHORT assigned = 0)
    {
        m_unit.AnswerWith("QNBCFGSVR", kGetSlotInfo,
                          [detected, assigned](void* result)
                          {
                              auto& r = *static_cast<QNBRetSlotInfoStc*>(result);
                              r.usDevTypeDetected = detected;
                              r.usDevTypeAssigned = assigned;
                              r.usDevId = 2;
                          });
    }
    // The assigned types of the slot entries written to the test unit, in order.
    std::vector<USHORT> AssignedTypesWritten()
    {
        std::vector<USHORT> written;
        for (const auto& request : m_unit.Requests())
            if (request.strProgram == "QNBCFGSVR" && request.ulProc == kPutSlotInfo)
            {
                QNBPutSlotInfoStc put{};
                EXPECT_TRUE(CTestUnit::DecodeArgs(request, &put));
                written.push_back(put.usDevTypeAssigned);
            }
        return written;
    }

    // A headless simulator on the address, on line (it has sent its boot notice).
    void StartSimulator(const std::string& address)
    {
        m_simAddress = address;
        m_sim = std::make_unique<CSimulatorProcess>(address, PortMapperPort(), m_dir.path(), true);
        ASSERT_TRUE(m_sim->Ready());
    }
    // A command to the simulator; its answer line starts with "ok".
    void Simulator(const std::string& command)
    {
        const std::string answer = m_sim->Command(command);
        ASSERT_EQ(0u, answer.rfind("ok", 0)) << command << ": " << answer;
    }
    // A configuration object of this process connected to the simulator as the server's address, made on
    // first use: it reads back what the server wrote (release it before the server connects).
    IQNBConfig& Reader()
    {
        if (!m_reader)
        {
            EXPECT_HR(S_OK, CoCreateInstance(zp::driver::CLSID_QNBConfig, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_PPV_ARGS(&m_reader)));
            const zp::com::CBstr server(kServerAddress);
            const zp::com::CBstr unit(m_simAddress);
            EXPECT_HR(S_OK, m_reader->Connect(server.Get(), unit.Get()));
        }
        return *m_reader;
    }
    // Ends the reader's connection: the unit takes one configuration connection of a host at a time.
    void ReleaseReader()
    {
        if (m_reader)
        {
            EXPECT_HR(S_OK, m_reader->Disconnect());
        }
        m_reader = nullptr;
    }
    // A text the simulator answers through the reader.
    std::string SimulatorText(HRESULT (IQNBConfig::*get)(BSTR*))
    {
        zp::com::CBstr text;
        EXPECT_HR(S_OK, (Reader().*get)(&text));
        return text.ToString();
    }

    // For the suites whose unit operations run as the managers run them: no unit call is made while an
    // update transaction is open, from the first call to the second.
    void CountUnitCallsInTransactions()
    {
        m_callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
    }
    void ExpectNoUnitCallsInTransactions()
    {
        EXPECT_EQ(m_callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
            << "a unit was called while an update transaction was open";
    }

    // The call time-out of the driver libraries loaded by the class registry (each holds its own driver
    // frame); 0 puts back the drivers' own.
    static void SetDriverCallTimeout(int seconds)
    {
        for (const char* module : {ZP_QNB_MODULE, ZP_JBN1_MODULE})
        {
            void* library = dlopen(module, RTLD_NOW | RTLD_NOLOAD);
            ASSERT_NE(nullptr, library) << module;
            using Setter = void (*)(int);
            auto set = reinterpret_cast<Setter>(dlsym(library, "_ZN2zp6driver24SetCallTimeoutForTestingEi"));
            ASSERT_NE(nullptr, set) << module;
            set(seconds);
            dlclose(library);
        }
    }
    // The unit's operations as the managers run them: what the calls need read in one transaction, the
    // unit asked outside any, the outcome stored in the next.
    HRESULT Read(int uid, bool newUnit)
    {
        return CQNB::run_read(m_database, uid, newUnit, ZP_TX_LABEL("unit_read_test"), E_UNEXPECTED);
    }
    HRESULT SetAll(int uid, const Zephrin::Brenmarsh::QNBADVANCEDPROP& advanced,
                   const Zephrin::Brenmarsh::QNBCOMMPROP& comm, Zephrin::Brenmarsh::GENERALPROP& general,
                   const Zephrin::Brenmarsh::NOTESPROP& notes,
                   const Zephrin::Brenmarsh::QNBSTATUSPROP& status)
    {
        UnitPush push;
        CQNB::SetAllBefore before;
        HRESULT hr = E_UNEXPECTED;
        WithUnit(uid, [&](Transaction& tx, CQNB& unit)
                 { hr = unit.set_all_begin(tx, advanced, comm, &general, notes, status, push, before); });
        if (FAILED(hr))
            return hr;
        push_to_unit(push);
        return CQNB::finish_set_all(
            [&](const std::function<HRESULT(Transaction&, CQNB&)>& op)
            {
                HRESULT answer = E_UNEXPECTED;
                WithUnit(uid, [&](Transaction& tx, CQNB& unit) { answer = op(tx, unit); });
                return answer;
            },
            push, before);
    }
    HRESULT GetAll(int uid, Zephrin::Brenmarsh::QNBADVANCEDPROP* advanced,
                   Zephrin::Brenmarsh::QNBCOMMPROP* comm, Zephrin::Brenmarsh::GENERALPROP* general,
                   Zephrin::Brenmarsh::QNBHARDWAREPROP* hardware, Zephrin::Brenmarsh::NOTESPROP* notes,
                   Zephrin::Brenmarsh::QNBSTATUSPROP* status)
    {
        UnitDisks disks;
        WithUnit(uid, [&](Transaction&, CQNB& unit) { disks = unit.disks_begin(); });
        read_unit_disks(disks);
        HRESULT hr = E_UNEXPECTED;
        WithUnit(uid, [&](Transaction& tx, CQNB& unit)
                 { hr = unit.get_all(tx, disks, advanced, comm, general, hardware, notes, status); });
        return hr;
    }

    std::unique_ptr<CSimulatorProcess> m_sim;
    long m_callsInTransactions = 0;
    std::string m_simAddress;
    zp::com::ComPtr<IQNBConfig> m_reader;
};
} // namespace zp::server::test
