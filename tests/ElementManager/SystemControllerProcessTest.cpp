// The system controller's object across processes, in the test build of the central server: the threshold
// names and the server's identity for clients with a token; the device events and boot notices, which only
// the server's own threads may hand it (the controller probe's thread does here); the trusted-caller check's
// backup-client form against the site's certificates.
#include "ControllerSite.h"

#include "TrustedCallerIds.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include "Com/Bstr.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "BRENMARSHLibController.h"
#include "BRENMARSHLibEvents.h"
#include "BRENMARSHLibPing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <thread>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;
namespace B = Zephrin::Brenmarsh;

constexpr HRESULT kNameMissing = static_cast<HRESULT>(0x80044008u);
constexpr HRESULT kLoggedOff = static_cast<HRESULT>(0x80044009u);
constexpr HRESULT kControllerNoPermission = static_cast<HRESULT>(0x80044005u);

class SystemControllerTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        m_token = Login("admin", "adminpass");
        m_props = MakeAs<B::ISystemControllerPropertiesPrx>(CLSID_SystemControllerManager,
                                                            "ISystemControllerProperties");
        ASSERT_NE(nullptr, m_props) << "SystemControllerManager of BrenmarshTestBuild";
    }

    // Changes the database in this process (the server opens it anew for each call).
    void Change(const std::function<void(Transaction&)>& change)
    {
        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(Database(), false, db));
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_change", change));
        close_database(db);
    }
    // The stored threshold names (empty when the root or the array is missing).
    std::vector<std::string> StoredNames()
    {
        std::vector<std::string> names;
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), true, db));
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_names",
                                            [&](Transaction& tx)
                                            {
                                                names.clear();
                                                if (auto* root = CAlarmSetupRoot::find(tx))
                                                    if (auto* array = root->threshold_names(tx))
                                                        for (const auto& n : array->Values())
                                                            names.push_back(n.str());
                                            }));
        close_database(db);
        return names;
    }
    void ReplaceNameArray(const std::vector<std::string>& names)
    {
        Change(
            [&](Transaction& tx)
            {
                auto* root = CAlarmSetupRoot::find(tx);
                ASSERT_NE(nullptr, root);
                auto* array = tx.New<ThresholdNameArray>();
                for (const auto& n : names)
                    array->InsertLast(os_CString(n));
                root->set_threshold_names(array);
            });
    }

    int m_token = 0;
    std::shared_ptr<B::ISystemControllerPropertiesPrx> m_props;
};

std::vector<std::string> Defaults()
{
    return {"Threshold 1", "Threshold 2", "Threshold 3", "Threshold 4"};
}

TEST_F(SystemControllerTest, GetThresholdNamesMakesWhatIsMissing)
{
    // Without the root: made with the default setups, and no names this time.
    Change([](Transaction& tx) { ASSERT_TRUE(tx.DeleteRoot("alarmSetups")); });
    B::tagThresholdNames names;
    EXPECT_HR(E_UNEXPECTED, m_props->GetThresholdNames(m_token, names));
    EXPECT_TRUE(names.m_bstrNames.empty());
    EXPECT_EQ(Defaults(), StoredNames());
    EXPECT_HR(S_OK, m_props->GetThresholdNames(m_token, names));
    EXPECT_EQ(Defaults(), names.m_bstrNames);

    // Without the name array: the four default names are made and stored.
    Change([](Transaction& tx) { CAlarmSetupRoot::find(tx)->set_threshold_names({}); });
    ASSERT_TRUE(StoredNames().empty());
    EXPECT_HR(S_OK, m_props->GetThresholdNames(m_token, names));
    EXPECT_EQ(Defaults(), names.m_bstrNames);
    EXPECT_EQ(Defaults(), StoredNames());
}

TEST_F(SystemControllerTest, PutThresholdNamesReplacesTheEntriesThatExist)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> array; // the stored array before; "none": no array
        bool bNoArray;
        HRESULT expected;
        std::vector<std::string> after;
    };
    const std::vector<std::string> given{"Low", "High", "Ingress", "Noise"};
    const Case cases[] = {
        {"four entries", Defaults(), false, S_OK, given},
        {"an entry missing", {"a", "b", "c"}, false, kNameMissing, {"Low", "High", "Ingress"}},
        {"no array", {}, true, S_OK, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.bNoArray)
            Change([](Transaction& tx) { CAlarmSetupRoot::find(tx)->set_threshold_names({}); });
        else
            ReplaceNameArray(c.array);
        B::tagThresholdNames names;
        names.m_bstrNames = given;
        EXPECT_HR(c.expected, m_props->PutThresholdNames(m_token, names));
        EXPECT_EQ(c.after, StoredNames());
    }
}

TEST_F(SystemControllerTest, GetAllGivesTheMacAddressAndTheVersion)
{
    std::string serial, version;
    ASSERT_HR(S_OK, m_props->GetAll(m_token, serial, version));
    zp::com::CBstr mac;
    mac.Attach(get_mac_address());
    EXPECT_EQ(std::string(zp::com::BstrView(mac.Get())), serial);
    if (!serial.empty())
    {
        EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9A-F]{12}"))) << serial;
    }
    EXPECT_EQ(kProductVersion, version);

    // The other interfaces of the class answer.
    auto ping = MakeAs<B::IZephrinPingZPPrx>(CLSID_SystemControllerManager, "IZephrinPingZP");
    ASSERT_NE(nullptr, ping);
    EXPECT_HR(S_OK, ping->Ping());
    auto ex = MakeAs<B::ISystemControllerPropertiesExPrx>(CLSID_SystemControllerManager,
                                                          "ISystemControllerPropertiesEx");
    ASSERT_NE(nullptr, ex);
    std::string address;
    EXPECT_HR(S_OK, ex->GetServerIPAddress(m_token, address));
}

// The session of a second login is kicked off: its call answers 0x80044009, and the next refusal (of a
// token never issued) 0x80044005 again.
TEST_F(SystemControllerTest, AKickedOffSessionIsToldOnce)
{
    const int victim = KickedOffSession(m_token);
    ASSERT_NE(0, victim);
    B::tagThresholdNames names;
    EXPECT_HR(kLoggedOff, m_props->GetThresholdNames(victim, names));
    EXPECT_HR(kControllerNoPermission, m_props->GetThresholdNames(123456, names));
    EXPECT_HR(S_OK, m_props->GetThresholdNames(m_token, names));
}

// From the server's own thread: an ignored event and an unknown UID answer S_OK and reach no element; a
// known UID's event reaches its element once.
TEST_F(SystemControllerTest, ProcessEventFromTheServersOwnThread)
{
    const int unit = AddUnit();
    ASSERT_NE(nullptr, Probe());
    const std::string prefix = "handle_device_event " + std::to_string(unit) + " 3";
    EXPECT_HR(S_OK, ProcessEventFromOwnThread(0x20009, unit));
    EXPECT_HR(S_OK, ProcessEventFromOwnThread(0x20002, unit + 100));
    EXPECT_TRUE(CallsOf(prefix).empty());
    EXPECT_HR(S_OK, ProcessEventFromOwnThread(0x20002, unit, 2, 7));
    EXPECT_EQ(std::vector<std::string>{prefix + " 0x20002 2"}, CallsOf(prefix));
}

// Another process is refused and nothing is processed.
TEST_F(SystemControllerTest, AnotherProcessIsRefusedProcessEventAndProcessBootMessage)
{
    const int unit = AddUnit();
    auto events = MakeAs<B::IProcessEventPrx>(CLSID_SystemControllerManager, "IProcessEvent");
    ASSERT_NE(nullptr, events);
    B::my_QNBEventStc event{0x20002, unit, 0, 0, 0, {0, 0, 0, 0, 0}};
    EXPECT_HR(E_ACCESSDENIED, events->ProcessEvent(event));
    event.ulEventID = 0x20001;
    event.uPayloadLen = 1;
    EXPECT_HR(E_ACCESSDENIED, events->ProcessBootMessage(event, "10.1.2.3"));
    EXPECT_TRUE(CallsOf("handle_device_event " + std::to_string(unit) + " 3").empty());
    EXPECT_TRUE(zp::testing::Eventually(
        [&] { return m_site->Log().find("refused ProcessBootMessage") != std::string::npos; }, 10s))
        << m_site->Log();
}

// The unit's stored address: its boot event once and S_OK. Another address, a card or an unknown UID:
// nothing, E_UNEXPECTED.
TEST_F(SystemControllerTest, ProcessBootMessageTakesTheUnitAtItsStoredAddress)
{
    const int unit = AddUnit("10.1.2.3");
    const int card = AddCard(unit, 3);
    EXPECT_HR(S_OK, ProcessBootMessageFromOwnThread(unit, "10.1.2.3"));
    const std::string prefix = "handle_device_event " + std::to_string(unit) + " 3";
    EXPECT_EQ(std::vector<std::string>{prefix + " 0x20001 1"}, CallsOf(prefix));
    EXPECT_HR(E_UNEXPECTED, ProcessBootMessageFromOwnThread(unit, "10.1.2.30"));
    EXPECT_HR(E_UNEXPECTED, ProcessBootMessageFromOwnThread(card, "10.1.2.3"));
    EXPECT_HR(E_UNEXPECTED, ProcessBootMessageFromOwnThread(unit + 100, "10.1.2.3"));
    EXPECT_EQ(1u, CallsOf(prefix).size());
    EXPECT_TRUE(CallsOf("handle_device_event " + std::to_string(card) + " 3").empty());
}

// The check's second form, on a test-only facet of the test build: the site's backup-client certificate
// passes, its client certificate does not.
TEST_F(SystemControllerTest, TheBackupClientFormPassesOnlyTheBackupClientCertificate)
{
    auto answer = [&](const char* config)
    { return ClientAnswer("zp_trustedcaller_testclient", config, "backup"); };
    EXPECT_EQ("00000000", answer("backup-client.cfg"));
    EXPECT_EQ("80070005", answer("client.cfg"));
}
class SiteRightsTokenFloodTest : public SystemControllerTest
{
};

// 40 threads of random tokens (no account needed) through the central server, whose checks the security
// server answers at once: each guess is refused (not logged in once the address's budget is spent, without
// asking), and the administrator's calls meanwhile are answered as always, none told to retry later. The
// times are the benchmark's business.
TEST_F(SiteRightsTokenFloodTest, RandomTokensLeaveTheAdministratorsCallsAnswered)
{
    std::string serial, version;
    ASSERT_HR(S_OK, m_props->GetAll(m_token, serial, version));
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0}, loggedOff{0}, other{0};
    std::mutex seenMutex;
    std::set<std::string> seen;
    std::vector<std::thread> guessers;
    for (int t = 0; t < 40; ++t)
        guessers.emplace_back(
            [&, t]
            {
                std::mt19937 pick(static_cast<unsigned>(t) + 1u);
                while (!stop)
                {
                    std::string s, v;
                    const int token = static_cast<int>(pick() | 0x40000000u);
                    HRESULT hr = E_FAIL;
                    std::string what;
                    try
                    {
                        hr = m_props->GetAll(token, s, v);
                        what = HResultText(hr);
                    }
                    catch (const Ice::Exception& e)
                    {
                        what = e.ice_id();
                    }
                    (hr == kControllerNoPermission ? refused : hr == kLoggedOff ? loggedOff : other)++;
                    // While the apartment waits on the security server for the first guesses, further ones
                    // are told to retry later (a user exception this test's interfaces do not declare).
                    if (what == "::Ice::UnknownUserException")
                        (void)--other;
                    else if (hr != kControllerNoPermission && hr != kLoggedOff)
                    {
                        std::lock_guard lock(seenMutex);
                        seen.insert(what);
                    }
                }
            });
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_HR(S_OK, m_props->GetAll(m_token, serial, version)) << i;
        std::this_thread::sleep_for(20ms);
    }
    stop = true;
    for (auto& g : guessers)
        g.join();
    EXPECT_GT(refused.load(), 0) << "the first guesses are asked";
    EXPECT_GT(loggedOff.load(), 100) << "the rest are answered without asking";
    std::string seenText;
    for (const auto& w : seen)
        seenText += w + " ";
    EXPECT_EQ(0, other.load()) << "every guess is refused: " << seenText;
}
} // namespace
} // namespace zp::server::test
