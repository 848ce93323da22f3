// The restore of a control unit across processes, in the test build of the central server against headless
// Brackwater (127.0.83.x): a unit of another model or slot count is refused before anything is written; the
// card slots are reconciled with the database's cards (re-applied, replaced, removed, added) with their
// progress notices, the modem's notices first; an unconnected unit and the refusals.
#include "BackupSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Com/Apartment.h"
#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "ZpTesting.h"

#include "BRENMARSHLibUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using namespace std::chrono_literals;

constexpr HRESULT kOtherModel = static_cast<HRESULT>(0x80044140u);
constexpr HRESULT kOtherSlotCount = static_cast<HRESULT>(0x80044141u);
constexpr HRESULT kNotConnected = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kNoSuchUnit = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kRestoreNoPermission = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kViaParentStatus = static_cast<HRESULT>(0x44115);
constexpr ULONG kSimulatorUid = 4242;

// The simulator's address: one per test, so that tests run side by side.
std::string RestoreSimulator()
{
    static const char* const kTests[] = {"AUnitOfAnotherModelOrSlotCountIsNotTouched",
                                         "TheSlotsAreReconciledWithTheDatabaseModemFirst"};
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (std::size_t i = 0; i < std::size(kTests); ++i)
        if (name == kTests[i])
            return "127.0.83." + std::to_string(10 + i);
    return "127.0.83.30";
}

class RestoreTest : public BackupSiteTest
{
protected:
    // A unit as the simulator describes itself ("QNB5", 16 slots), reached through its connected parent.
    int FileRestoredUnit(const std::string& address, const std::function<void(CQNB&)>& set = {})
    {
        return FileUnit(address,
                        [&](CQNB& unit)
                        {
                            unit.m_statusWord = kViaParentStatus;
                            unit.m_parentConnected = 1;
                            unit.m_hardware.set_model_number("QNB5");
                            unit.m_slotCount = 16;
                            if (set)
                                set(unit);
                        });
    }
    // A stand-in modem at IO port 2 in the database (its UID), filed below the unit once that exists.
    int FileModem()
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), false, db));
        int uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *db, "test_file_modem",
                            [&](Transaction& tx)
                            {
                                auto* modem = tx.New<testing::CStandInModem>(Database(), 2);
                                uid = modem->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, modem);
                            }));
        close_database(db);
        return uid;
    }
    void SetUnit(int uid, const std::function<void(CQNB&)>& set)
    {
        DatabasePtr db;
        ASSERT_HR(S_OK, open_database(Database(), false, db));
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_set_unit",
                                              [&](Transaction& tx)
                                              {
                                                  auto* unit = dynamic_cast<CQNB*>(find_element(tx, uid));
                                                  ASSERT_NE(nullptr, unit);
                                                  set(*unit);
                                              }));
        close_database(db);
    }
    int Restore(int token, int uid)
    {
        auto restore = MakeAs<B::IQNBRestorePrx>(CLSID_QNBManager, "IQNBRestore");
        EXPECT_NE(nullptr, restore);
        if (!restore)
            return E_UNEXPECTED;
        // The server talks to the unit with no update transaction open.
        const auto before = Probe()->BlockingCallsInUpdateTransactions();
        const int hr = Patiently([&] { return restore->ice_invocationTimeout(180000)->Restore(token, uid); });
        EXPECT_EQ(before, Probe()->BlockingCallsInUpdateTransactions())
            << "the restore called the unit while an update transaction was open";
        return hr;
    }
    // The hierarchy model's restore notices in order: "begin TASK" and "status ELEMENT START END".
    std::vector<std::string> Notices(int unit)
    {
        std::vector<std::string> found;
        const std::string source = "src=" + std::to_string(unit);
        for (const auto& call : Control(CLSID_Pimbrookel)->Calls())
        {
            if (call.args.find(source) == std::string::npos)
                continue;
            auto value = [&](const std::string& name)
            {
                const auto at = call.args.find(name + "=");
                if (at == std::string::npos)
                    return std::string("?");
                const auto begin = at + name.size() + 1;
                return call.args.substr(begin, call.args.find(' ', begin) - begin);
            };
            if (call.operation == "QNBRestoreTaskBeginUpdate")
                found.push_back("begin " + value("task"));
            else if (call.operation == "QNBRestoreJBNStatusUpdate")
                found.push_back("status " + value("jbn") + " " + value("start") + " " + value("end"));
        }
        return found;
    }
    void WithSimulator(const std::function<void(IQNBConfig&)>& use) { WithUnitAt(RestoreSimulator(), use); }
    USHORT Assigned(USHORT slot)
    {
        QNBSlotInfoStc info{};
        WithSimulator([&](IQNBConfig& config) { EXPECT_HR(S_OK, config.GetSlotInfo(slot, &info)); });
        return info.usDevTypeAssigned;
    }
    void ReadSimulator(ULONG& uid, std::string& label)
    {
        WithSimulator(
            [&](IQNBConfig& config)
            {
                EXPECT_HR(S_OK, config.GetUID(&uid));
                BSTR text = nullptr;
                EXPECT_HR(S_OK, config.GetLabel(&text));
                label = std::string(zp::com::BstrView(text));
                SysFreeString(text);
            });
    }
    std::string ExitLogged(HRESULT hr)
    {
        char text[64];
        std::snprintf(text, sizeof text, "QNB Restore completed with exit code %x",
                      static_cast<unsigned>(hr));
        return text;
    }
    int LoggedCount(const std::string& piece)
    {
        const auto calls = CallsTo(CLSID_LogEvent, "LogEvent");
        return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                              [&](const std::string& args)
                                              { return args.find(piece) != std::string::npos; }));
    }
};

// Another model, or another slot count than the database holds: refused after the task-begin notice for
// the unit, in each of the three runs, before anything is written; each run's result is logged.
TEST_F(RestoreTest, AUnitOfAnotherModelOrSlotCountIsNotTouched)
{
    const int unit = FileRestoredUnit(RestoreSimulator());
    ASSERT_NO_FATAL_FAILURE(StartSimulator(RestoreSimulator(), {"uid " + std::to_string(kSimulatorUid)}));
    ASSERT_TRUE(Connected(unit));
    const std::string unitTask = "begin " + std::to_string(unit);
    struct Row
    {
        const char* model;
        USHORT slots;
        HRESULT expected;
    };
    // The database as it was before the unit was replaced (its connection read the unit's own description).
    for (const Row& row : {Row{"QNB4", 16, kOtherModel}, Row{"QNB5", 5, kOtherSlotCount}})
    {
        SCOPED_TRACE(row.model + std::string(" ") + std::to_string(row.slots));
        Control(CLSID_Pimbrookel)->ClearCalls();
        ASSERT_NO_FATAL_FAILURE(SetUnit(unit,
                                        [&](CQNB& u)
                                        {
                                            u.m_hardware.set_model_number(row.model);
                                            u.m_slotCount = row.slots;
                                        }));
        EXPECT_HR(row.expected, Restore(m_token, unit));
        EXPECT_EQ((std::vector<std::string>{unitTask, unitTask, unitTask}), Notices(unit));
        EXPECT_EQ(3, LoggedCount(ExitLogged(row.expected)));
        ULONG uid = 0;
        std::string label;
        ASSERT_NO_FATAL_FAILURE(ReadSimulator(uid, label));
        EXPECT_EQ(kSimulatorUid, uid) << "nothing was written to the unit";
        EXPECT_EQ("Brackwater", label);
    }
}

// Slot 3: a "JBN2" card where the unit detects type 6 (re-applied and assigned 6); slot 4: a "JBN3" card
// where the unit detects type 2 (replaced by a new card); slot 5: a card in a slot now empty (removed); slot
// 6: no card where the unit detects type 8 (a card added). The master modem's notices come before the slots'.
TEST_F(RestoreTest, TheSlotsAreReconciledWithTheDatabaseModemFirst)
{
    const int modem = FileModem();
    const int unit = FileRestoredUnit(RestoreSimulator(), [&](CQNB& u) { u.m_masterZdaUid = modem; });
    ASSERT_HR(S_OK, m_hierarchy->HierarchyAdd(modem, unit));
    const int jbn2 = FileCard(unit, 3, "JBN2");
    const int jbn3 = FileCard(unit, 4, "JBN3");
    const int gone = FileCard(unit, 5, "JBN1");
    ASSERT_NO_FATAL_FAILURE(StartSimulator(
        RestoreSimulator(), {"slot 3 detected 6", "slot 4 detected 2", "slot 6 detected 8", "uid 1"}));
    ASSERT_TRUE(Connected(unit));
    // The unit names slot 6 by its own number, as a unit does for a card it found.
    WithSimulator(
        [](IQNBConfig& config)
        {
            QNBSlotInfoStc info{};
            ASSERT_HR(S_OK, config.GetSlotInfo(6, &info));
            info.usDevId = 6;
            ASSERT_HR(S_OK, config.PutSlotInfo(6, info));
        });
    // The description of the unit before it was replaced.
    ASSERT_NO_FATAL_FAILURE(SetUnit(unit,
                                    [](CQNB& u)
                                    {
                                        u.m_hardware.set_serial_number("replaced");
                                        u.m_hardware.set_software_revision("0.1");
                                    }));

    EXPECT_HR(S_OK, Restore(m_token, unit));

    EXPECT_EQ(1, LoggedCount(ExitLogged(S_OK)));
    ULONG uid = 0;
    std::string label;
    ASSERT_NO_FATAL_FAILURE(ReadSimulator(uid, label));
    EXPECT_EQ(static_cast<ULONG>(unit), uid);
    // The description read back is stored: the unit's serial number and software revision.
    std::string serial, revision;
    WithSimulator(
        [&](IQNBConfig& config)
        {
            BSTR text = nullptr;
            EXPECT_HR(S_OK, config.GetSerialNo(&text));
            serial = std::string(zp::com::BstrView(text));
            SysFreeString(text);
            EXPECT_HR(S_OK, config.GetSoftwareRev(&text));
            revision = std::string(zp::com::BstrView(text));
            SysFreeString(text);
        });
    ASSERT_FALSE(serial.empty());
    Read(unit,
         [&](Transaction&, CNetworkElement& element)
         {
             auto* stored = dynamic_cast<CQNB*>(&element);
             ASSERT_NE(nullptr, stored);
             EXPECT_EQ(serial, stored->m_hardware.get_serial_number());
             EXPECT_EQ(revision, stored->m_hardware.get_software_revision());
         });
    EXPECT_EQ(6, Assigned(3));
    EXPECT_EQ(0, Assigned(4));
    EXPECT_EQ(0, Assigned(5));
    EXPECT_FALSE(Exists(jbn3));
    EXPECT_FALSE(Exists(gone));
    EXPECT_TRUE(Exists(jbn2));

    const auto calls = CallsOf("");
    auto has = [&](const std::string& call)
    { return std::find(calls.begin(), calls.end(), call) != calls.end(); };
    EXPECT_TRUE(has("raise_port_event_19 " + std::to_string(jbn2) + " with restore sink"));
    EXPECT_TRUE(has("refresh_ports " + std::to_string(jbn2)));
    EXPECT_TRUE(has("connect_with_request_3 " + std::to_string(modem)));
    EXPECT_TRUE(has("connect_for_broadcast " + std::to_string(modem)));
    const std::string token = std::to_string(m_token);
    const auto adds = CallsOf("IJBNManagement.AddJBN");
    ASSERT_EQ(2u, adds.size());
    EXPECT_EQ("IJBNManagement.AddJBN", adds[0].substr(0, adds[0].find(' ')));
    EXPECT_NE(std::string::npos, adds[0].find(" " + std::to_string(unit) + " 4 1"));
    EXPECT_NE(std::string::npos, adds[1].find(" " + std::to_string(unit) + " 6 1")) << adds[1];

    // The notices without the task-begin of each empty slot.
    std::vector<std::string> notices;
    for (const auto& n : Notices(unit))
        if (n != "begin 0")
            notices.push_back(n);
    ASSERT_GE(notices.size(), 8u);
    EXPECT_EQ("begin " + std::to_string(unit), notices[0]);
    EXPECT_EQ("begin " + std::to_string(modem), notices[1]);
    EXPECT_EQ("status " + std::to_string(modem) + " 0 0", notices[2]);
    EXPECT_EQ("begin " + std::to_string(jbn2), notices[3]);
    EXPECT_EQ("status " + std::to_string(jbn2) + " 0 6", notices[4]);
    EXPECT_EQ("begin " + std::to_string(jbn3), notices[5]);
    // The replacement card and the card of slot 6: their new UIDs, start models 8 and 0.
    ASSERT_EQ(9u, notices.size()) << ::testing::PrintToString(notices);
    EXPECT_EQ("status ", notices[6].substr(0, 7));
    EXPECT_EQ(" 8 2", notices[6].substr(notices[6].size() - 4));
    EXPECT_EQ("begin " + std::to_string(gone), notices[7]);
    EXPECT_EQ("status ", notices[8].substr(0, 7));
    EXPECT_EQ(" 0 0", notices[8].substr(notices[8].size() - 4));
    EXPECT_NE(notices[6], notices[8]);
}

// A unit that is not connected: the restore runs all the same and ends 0x80044023; the refusals.
TEST_F(RestoreTest, AnUnconnectedUnitAndTheRefusals)
{
    const int unit = FileRestoredUnit("127.0.83.99"); // nothing answers there
    EXPECT_HR(kNotConnected, Restore(m_token, unit));
    EXPECT_EQ(3, LoggedCount(ExitLogged(kNotConnected)));
    EXPECT_TRUE(Notices(unit).empty());

    EXPECT_HR(kNoSuchUnit, Restore(m_token, unit + 1000));
    const int viewer = UserWith("viewer", 1);
    ASSERT_NE(0, viewer);
    EXPECT_HR(kRestoreNoPermission, Restore(viewer, unit));
    EXPECT_TRUE(Logged("LogInternalEvent", "text=Security check failed"));
    EXPECT_EQ(3, LoggedCount(ExitLogged(kNotConnected))) << "a refused restore ran nothing";
}
} // namespace
} // namespace zp::server::test
