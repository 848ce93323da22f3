// The site of the system controller's and the element manager's process tests: the test build of the central
// server (SystemControllerManager, the controller probe, the trusted-caller probe, the modem and card
// managers' stand-ins) beside the side servers' stand-ins, a fresh central database, and stand-in elements
// filed in it from this process before the server starts. Test code only.
#pragma once

#include "StandInSite.h"

#include "ElementStandIns.h"

#include "ControllerProbe.h"
#include "ElementStandIn.h"

#include <memory>
#include <string>
#include <vector>

namespace zp::server::test
{
class ControllerTest : public StandInTest
{
protected:
    void SetUp() override;
    std::string BrenmarshLine() const override;

    // The central database of the site's settings, made fresh in SetUp.
    std::string Database() const { return m_database; }
    // Files stand-in elements in the database (this process, before the server reads it): a unit (its
    // address), a card under a unit; the UID made.
    int AddUnit(const std::string& address = "10.1.2.3");
    int AddCard(int unit, int slot);
    // Takes the element out of the collection (its UID stays used).
    void RemoveElement(int uid);
    // Stores a label for the UID in the database's label dictionary.
    void Label(int uid, const std::string& label);

    // Lets go of every object of the server this test holds (the next use makes new ones).
    void ForgetServerObjects();
    // The server's objects (the first call starts the server).
    std::shared_ptr<Zephrin::ControllerProbe::IControllerProbePrx> Probe();
    std::shared_ptr<Zephrin::ElementStandIn::IElementStandInControlPrx> StandIns();
    // The calls the stand-ins recorded that begin with `prefix`.
    std::vector<std::string> CallsOf(const std::string& prefix);
    // Waits for the probe's own-thread call to answer; its HRESULT (E_PENDING when it did not in time).
    int OwnThreadResult();
    // The server's own thread calls ProcessEvent (ProcessBootMessage) and its answer.
    int ProcessEventFromOwnThread(int eventId, int uid, short payloadLength = 0, int payload0 = 0);
    int ProcessBootMessageFromOwnThread(int uid, const std::string& address);
    // Runs a client program of the build (kBin) with the site's settings file `config` (its certificate)
    // and the arguments: the line of eight hex digits it prints, or "no answer: " and its output.
    std::string ClientAnswer(const std::string& program, const std::string& config, const std::string& args);
    // A second login of the server's account whose session the administrator (adminToken) then kicks off:
    // its token (0 when that failed, with the test's failure).
    int KickedOffSession(int adminToken);
    // A session of a user "viewer" whose group holds only the monitoring right (made once through the
    // security server's administration): its token (0 when that failed, with the test's failure).
    int ViewerSession(int adminToken);

private:
    std::string m_database;
    std::shared_ptr<Zephrin::ControllerProbe::IControllerProbePrx> m_probe;
    std::shared_ptr<Zephrin::ElementStandIn::IElementStandInControlPrx> m_standIns;
};
} // namespace zp::server::test
