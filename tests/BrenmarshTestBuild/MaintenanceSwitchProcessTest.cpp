// The central server's database switches as an administrator runs them: the real program (the test build
// where the database holds the stand-in elements), its exit status and messages, and the database
// inspected afterwards in this process. SendAckEvents runs in a site with the security server and the side
// servers' stand-ins.
#include "StandInSite.h"

#include "ElementStandIns.h"
#include "Server/ServerCommon/MaintenanceConsole.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshSchema.h"
#include "Server/ZPServer/ElementServer/Brenmarsh/Maintenance.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <unistd.h>

namespace zp::server::test
{
namespace
{
using zp::objectstore::ObjectId;
using zp::objectstore::Ref;
using zp::remote::test::CommandResult;
using zp::remote::test::RunCommand;
using zp::server::CMonitoringPlan;
using zp::server::testing::CStandInCard;
using zp::server::testing::CStandInPort;
using zp::server::testing::CStandInUnit;
using zp::server::testing::new_standin_plan;

const std::string kTestBuild = kBin + "/BrenmarshTestBuild";

// A file that cannot be opened reads as an empty string, so an absent trace shows up as a failed
// comparison in the test itself.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of a number as the trace is expected to write it, with six decimals: 45000.375 gives
// "45000.375000". The decimal sign follows this process's LC_NUMERIC, so expected texts are built
// while that is a locale with a point.
std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// One element of a fixture database.
struct Element
{
    LONG uid = 0;
    _ELEMENTTYPE type = ELEMENT_NONE;
};

// The site is made by each test (UseSite): a folder with the hives alone, or the node with the security
// server and the side servers' stand-ins, this process their client.
class MaintenanceSwitchTest : public StandInTest
{
protected:
    // Empty on purpose: the base class's SetUp would make the site with the node before the test
    // has chosen its kind through UseSite.
    void SetUp() override {}
    // Must come first in a test, since Run, MakeDatabase and Read all depend on m_site and m_db.
    // With the node the base class's SetUp makes the site; without it the site is made here and
    // the base's SetUp does not run.
    void UseSite(bool withNode)
    {
        if (withNode)
            StandInTest::SetUp();
        else
            m_site = std::make_unique<CBrenmarshSite>(false);
        ASSERT_TRUE(m_site && m_site->Ready()) << "the site";
        // The path is read from the server key's value and not composed here, so that the fixture
        // and the program under test work on the same file.
        m_db = CRegistryKeyFor(kServerKey).ReadString(kDatabaseValue).value_or("");
        ASSERT_FALSE(m_db.empty()) << "the site's database value";
        // Makes the folder only. The database file must stay absent until MakeDatabase or DBINIT,
        // because one test depends on its absence.
        std::filesystem::create_directories(std::filesystem::path(m_db).parent_path());
    }

    // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
    // value.
    static zp::reg::CRegistryKey CRegistryKeyFor(const char* key)
    {
        zp::reg::CRegistryKey k;
        EXPECT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, key, KEY_ALL_ACCESS, k));
        return k;
    }
    // The trace files on or off ("Logging").
    void SetLogging(DWORD on)
    {
        EXPECT_EQ(ERROR_SUCCESS, CRegistryKeyFor(kServerKey).WriteDword("Logging", on));
    }

    // The program with the switches, in the site's folder (where the trace file goes), stdin no terminal.
    CommandResult Run(const std::vector<std::string>& args, const std::string& program = kTestBuild,
                      const std::string& environment = {})
    {
        // The shell line becomes, for example, cd "site" && TZ=ZPT-3 "program" "-ConvertTime"
        // </dev/null. The environment text is not quoted, so that the shell takes it as an
        // assignment for this one command; an empty text leaves only a blank.
        std::string command =
            "cd " + Quoted(m_site->Path().string()) + " && " + environment + " " + Quoted(program);
        for (const auto& a : args)
            command += " " + Quoted(a);
        return RunCommand(command + " </dev/null");
    }
    // The program is expected to start this file anew at each run: after a second run the tests
    // find the heading line alone.
    std::string TraceFile() const { return ReadFile(m_site->Path() / kTimeConvertLogFile); }

    // A new central database at the site's name, as DBINIT makes it.
    void MakeDatabase()
    {
        // Creation and opening are two steps: the first makes the file with its roots, the second
        // gives the writable handle that Update uses. Tests close m_handle before they start the
        // program on the database.
        ASSERT_HR(S_OK, initialize_central_database(m_db, kBrenmarshSchemaVersion));
        ASSERT_HR(S_OK, open_database(m_db, false, m_handle));
    }
    // Writes through m_handle, so it needs a MakeDatabase or open_database before it and no
    // close_database in between.
    template <class F> void Update(F body)
    {
        ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_handle, "fixture", [&](Transaction& tx) { body(tx); }));
    }
    template <class F> void Read(F body)
    {
        // Opens a read-only handle of its own for each inspection, so it works whether m_handle is
        // open or closed and shows what the program has committed.
        DatabasePtr reader;
        ASSERT_HR(S_OK, open_database(m_db, true, reader));
        ASSERT_HR(S_OK, ZP_READ_TRANSACTION(*reader, "inspect", [&](Transaction& tx) { body(tx); }));
        close_database(reader);
    }
    // A new element filed in the collection.
    template <class T, class... A> T* File(Transaction& tx, A&&... args)
    {
        // The element is filed under its own uid, and m_elements records it in filing order. Tests
        // pick elements by that index, so the order of File calls matters.
        auto* e = tx.New<T>(m_db, std::forward<A>(args)...);
        tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(e->get_uid(), e);
        m_elements.push_back({e->get_uid(), e->get_type()});
        return e;
    }
    // A unit with a card and `ports` ports under it.
    std::vector<CStandInPort*> FileTree(Transaction& tx, int ports)
    {
        // The filing order fixes the indexes used elsewhere: unit 0, card 1, and ports from 2 on.
        // A change here also needs a change in Port and in the tests that index m_elements.
        File<CStandInUnit>(tx);
        File<CStandInCard>(tx, 3);
        std::vector<CStandInPort*> made;
        for (int n = 1; n <= ports; ++n)
            made.push_back(File<CStandInPort>(tx, n));
        return made;
    }

    // SendAckEvents: ports with alarm ids 7, 0 and 9, and a card with alarm id 5.
    void MakeAlarms()
    {
        MakeDatabase();
        Update(
            [&](Transaction& tx)
            {
                const auto ports = FileTree(tx, 3);
                // The ids go to the ports in filing order. The port with 0 stands for one without
                // an alarm, so two acknowledgements are expected from three ports.
                const LONG ids[] = {7, 0, 9};
                for (std::size_t p = 0; p < ports.size(); ++p)
                    ports[p]->m_alarmIds[0] = ids[p];
                // Index 1 is the card. Its alarm shows that the switch deals with ports only, as
                // the 5 must still be there afterwards.
                find_element(tx, m_elements[1].uid)->m_alarmIds[0] = 5;
            });
    }
    void SetAcknowledgementLogFlag(LONG flag)
    {
        // Call it after MakeAlarms, which makes the setups, and before m_handle is closed.
        Update(
            [&](Transaction& tx)
            {
                CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                tx.Get(*root->setups_of(tx, ELEMENT_YD)->Retrieve(4))->m_logEvent = flag;
            });
    }
    // Each element's first alarm id.
    std::map<LONG, LONG> AlarmIds()
    {
        // Keyed by uid, so that two snapshots taken before and after a run can be compared as
        // whole maps.
        std::map<LONG, LONG> ids;
        Read(
            [&](Transaction& tx)
            {
                for (const Element& e : m_elements)
                    ids[e.uid] = find_element(tx, e.uid)->m_alarmIds[0];
            });
        return ids;
    }
    // The recorded calls of the operation, as "name=value" argument texts.
    std::vector<std::string> Calls(REFCLSID clsid, const std::string& operation)
    {
        // Keeps the order in which the calls were recorded, so the first entry is the first call
        // made. Without a control object for the class the list is empty.
        std::vector<std::string> found;
        auto control = Control(clsid);
        if (!control)
            return found;
        for (const auto& call : control->Calls())
            if (call.operation == operation)
                found.push_back(call.args);
        return found;
    }
    // The uid, as text, of the port with zero-based index n. The 2 skips the unit and the card:
    // Port(0) is m_elements[2] and Port(2) is m_elements[4], the third port.
    std::string Port(int n) const { return std::to_string(m_elements[static_cast<std::size_t>(n) + 2].uid); }

    std::string m_db;
    // The writable handle for fixtures; the inspections in Read do not use it.
    DatabasePtr m_handle;
    // The elements in filing order. A test that makes a second database must clear it first, or
    // the indexes would still point at the elements of the first.
    std::vector<Element> m_elements;
};

// --- ConvertTime ---

// DBINIT marks its database converted: the ConvertTime behind it on the same line converts nothing, and
// neither switch runs the server. A second run converts nothing either.
TEST_F(MaintenanceSwitchTest, DbinitThenConvertTimeMakesTheDatabaseAndConvertsNothing)
{
    UseSite(false);
    SetLogging(1);
    // One switch has a dash and capitals, the other a slash and small letters, so the run also
    // covers both spellings.
    const auto run = Run({"-DBINIT", "/converttime"}, kBrenmarsh);
    EXPECT_EQ(0, run.status) << run.output;
    EXPECT_EQ(std::string::npos, run.output.find("Service started")) << run.output;
    // The heading alone means that the conversion started, found the mark and stopped: there is
    // neither a line for an element nor a count.
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", TraceFile());
    Read(
        [](Transaction& tx)
        {
            // The roots a new database must have, timeConverted being the mark that makes the
            // conversion stop.
            for (const char* root : {"elementLabels", "networkElements", "UID", "alarmSetups",
                                     "timeConverted", "broadcastDefault"})
                EXPECT_TRUE(tx.FindRoot(root)) << root;
        });
    const auto again = Run({"-ConvertTime"}, kBrenmarsh);
    EXPECT_EQ(0, again.status) << again.output;
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", TraceFile());
}

// A database without the mark (TZ three hours east of UTC): every element's dates go back three hours, in
// collection order, each with its trace lines, then the count and the mark. The run after it converts
// nothing more.
TEST_F(MaintenanceSwitchTest, ConvertTimeShiftsEveryDateOnceAndTracesIt)
{
    UseSite(false);
    SetLogging(1);
    MakeDatabase();
    Update(
        [&](Transaction& tx)
        {
            // The new database already carries the mark. Unless it is removed, the run would write
            // the heading and convert nothing.
            ASSERT_TRUE(tx.DeleteRoot("timeConverted"));
            // Dates are counted in days, so three hours are 3/24 = 0.125. The offsets used here
            // are exact in binary, which keeps the expected values free of rounding.
            double day = 45000.5;
            // The entries of a braced list are evaluated from left to right, so the unit, the card
            // and the port are filed in that order and get the days 45000.5, 45010.5 and 45020.5.
            for (CNetworkElement* e : std::vector<CNetworkElement*>{
                     File<CStandInUnit>(tx), File<CStandInCard>(tx, 2), File<CStandInPort>(tx, 1)})
            {
                e->m_general.m_creationDate = day;
                e->m_general.m_modifyDate = day + 0.25;
                e->m_status.m_lastConnected = day + 0.75;
                day += 10;
            }
        });
    close_database(m_handle);

    // In a POSIX TZ text the sign is reversed: -3 means three hours ahead of UTC. The zone names
    // no summer time, so the shift is the same for every date.
    const auto run = Run({"-ConvertTime"}, kTestBuild, "TZ=ZPT-3");
    EXPECT_EQ(0, run.status) << run.output;

    std::string expected = "Zephrin v1.1+ Time Conversion\n";
    std::map<LONG, double> firstDay;
    Read(
        [&](Transaction& tx)
        {
            EXPECT_TRUE(tx.FindRoot("timeConverted"));
            auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
            ASSERT_NE(nullptr, elements);
            int count = 0;
            for (const auto& [uid, ref] : elements->Entries())
            {
                CNetworkElement* e = tx.Get(ref);
                ASSERT_NE(nullptr, e);
                // Rebuilds the date given to this element from its position, which relies on the
                // collection being walked in filing order: 45000.5 for the first, 45010.5 for the
                // second.
                const double local = 45000.5 + 10 * count++;
                // For the first element the creation date goes from 45000.5 to 45000.375, the
                // modify date from 45000.75 to 45000.625 and the last connection from 45001.25 to
                // 45001.125.
                EXPECT_DOUBLE_EQ(local - 0.125, e->m_general.m_creationDate) << uid;
                EXPECT_DOUBLE_EQ(local + 0.125, e->m_general.m_modifyDate) << uid;
                EXPECT_DOUBLE_EQ(local + 0.625, e->m_status.m_lastConnected) << uid;
                // The expected trace is built in the same walk, so it also checks the order of the
                // elements and of the three dates within each.
                expected += "$$$ Converting " + std::to_string(uid) + "\n";
                expected += "CGeneralProperties::m_creationDate," + Number(local) + "," +
                            Number(local - 0.125) + "\n";
                expected += "CGeneralProperties::m_modifyDate," + Number(local + 0.25) + "," +
                            Number(local + 0.125) + "\n";
                expected +=
                    "CStatus::m_lastConnected," + Number(local + 0.75) + "," + Number(local + 0.625) + "\n";
                firstDay[uid] = e->m_general.m_creationDate;
            }
            EXPECT_EQ(3, count);
        });
    // The count is the last text in the file and has no line end after it.
    expected += "Number of elements converted,3";
    EXPECT_EQ(expected, TraceFile());

    // Uses the same zone again: if the mark were ignored, each date would move back another 0.125
    // and the comparison with firstDay would fail.
    const auto again = Run({"-ConvertTime"}, kTestBuild, "TZ=ZPT-3");
    EXPECT_EQ(0, again.status) << again.output;
    EXPECT_EQ("Zephrin v1.1+ Time Conversion\n", TraceFile());
    Read(
        [&](Transaction& tx)
        {
            for (const auto& [uid, day] : firstDay)
                EXPECT_DOUBLE_EQ(day, find_element(tx, uid)->m_general.m_creationDate) << uid;
        });
}

// The trace's numbers keep their decimal point in a process whose locale writes a comma (the conversion
// run in this process, its locale set to one made for the test).
TEST_F(MaintenanceSwitchTest, ConvertTimeTracesInTheCLocaleWhateverTheProcessLocale)
{
    UseSite(false);
    SetLogging(1);
    std::string error;
    // The locale is made in the site's folder, so the test does not depend on which locales the
    // machine has. LOCPATH must name that folder before setlocale looks for it.
    const std::filesystem::path locales = zp::testing::DecimalCommaLocales(m_site->Path() / "locales", error);
    ASSERT_FALSE(locales.empty()) << error;
    ::setenv("LOCPATH", locales.c_str(), 1);
    ASSERT_NE(nullptr, std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "the comma locale";
    char probe[16];
    // Proves that the comma is in force. Without this the trace check below could pass although
    // the locale had never changed.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ("0,5", probe) << "the locale writes a comma";

    MakeDatabase();
    Update(
        [&](Transaction& tx)
        {
            ASSERT_TRUE(tx.DeleteRoot("timeConverted"));
            File<CStandInUnit>(tx)->m_general.m_creationDate = 45000.5;
        });
    close_database(m_handle);
    const auto cwd = std::filesystem::current_path();
    // The conversion runs in this process and writes its trace to the current folder, so the
    // process moves to the site's folder, where TraceFile looks, and back afterwards.
    std::filesystem::current_path(m_site->Path());
    std::ostringstream errors;
    std::istringstream input;
    CMaintenanceConsole console(errors, input, false);
    // The result is kept and checked only after the folder and the locale are restored, so that a
    // failure does not leave them changed for later tests.
    const HRESULT hr = convert_time(console);
    std::filesystem::current_path(cwd);
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    ::unsetenv("LOCPATH");

    EXPECT_HR(S_OK, hr) << errors.str();
    const std::string trace = TraceFile();
    // Both numbers are the same because this run is given no zone of its own and the line expects
    // a process at UTC, where the shift is zero.
    EXPECT_NE(std::string::npos, trace.find("CGeneralProperties::m_creationDate,45000.500000,45000.500000\n"))
        << trace;
    // The commas between the fields are followed by the whole days, as in ",45000.5", so ",500000"
    // can only come from a decimal comma.
    EXPECT_EQ(std::string::npos, trace.find(",500000")) << trace;
}

// --- UpdateConfigAlarms and Update24ConfigAlarms ---

struct SetupState
{
    LONG alarm = 0;
    LONG logEvent = 0;
    // Lets whole tables be compared with one EXPECT_EQ.
    friend bool operator==(const SetupState&, const SetupState&) = default;
};
using SetupKey = std::pair<_ELEMENTTYPE, int>;
using SetupTable = std::map<SetupKey, SetupState>;

// Takes a snapshot of the setups of five element types, keyed by type and index. A setup that
// cannot be retrieved gets no entry, so one that vanished during a run makes the tables differ.
SetupTable ReadSetups(Transaction& tx)
{
    SetupTable table;
    CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
    EXPECT_NE(nullptr, root);
    if (!root)
        return table;
    // ELEMENT_YD and ELEMENT_ZDA appear in no case below; they are read to show that the switches
    // leave them alone.
    for (const _ELEMENTTYPE type : {ELEMENT_YD, ELEMENT_QNB, ELEMENT_JBN, ELEMENT_JBNPORT, ELEMENT_ZDA})
        for (int i = 0; i < kAlarmSetupCount; ++i)
            if (const auto ref = root->setups_of(tx, type)->Retrieve(i))
                if (CAlarmSetup* setup = tx.Get(*ref))
                    table[{type, i}] = {setup->m_alarm, setup->m_logEvent};
    return table;
}

struct AlarmSetupCase
{
    const char* name;
    // The switch as typed on the command line; prefix and letter case vary between the cases.
    const char* toggle;
    // Setups changed before the run.
    SetupTable before;
    // Setups expected after the run; every other setup is as it was before the run.
    SetupTable after;
};

TEST_F(MaintenanceSwitchTest, TheConfigAlarmSwitchesChangeTheirSetupsOnly)
{
    // The default levels of the three types the switches deal with, each with its log flag 0.
    // Starting from this shows whether a switch sets the flag or leaves it as it was.
    const SetupTable allLogsOff = []
    {
        SetupTable t;
        for (const _ELEMENTTYPE type : {ELEMENT_QNB, ELEMENT_JBN, ELEMENT_JBNPORT})
            for (int i = 0; i < kAlarmSetupCount; ++i)
                t[{type, i}] = {kDefaultAlarmLevels[type][static_cast<std::size_t>(i)], 0};
        return t;
    }();
    // Takes the table by value, so allLogsOff stays unchanged for the next case; an entry in
    // changes replaces the one with the same key.
    auto with = [](SetupTable t, const SetupTable& changes)
    {
        for (const auto& [key, state] : changes)
            t[key] = state;
        return t;
    };
    // UpdateConfigAlarms sets the level of setup 0 to a warning for three types and keeps the log
    // flag: with the logs off it stays 0. Update24ConfigAlarms makes setup 2 of two types critical
    // and turns its log on. It also turns on the log of card setup 0, where the level none becomes
    // a warning but critical stays critical.
    const std::vector<AlarmSetupCase> cases{
        {"UpdateConfigAlarms, fresh",
         "-UpdateConfigAlarms",
         {},
         {{{ELEMENT_QNB, 0}, {ALARMS_WARNING, 1}},
          {{ELEMENT_JBN, 0}, {ALARMS_WARNING, 1}},
          {{ELEMENT_JBNPORT, 0}, {ALARMS_WARNING, 1}}}},
        {"UpdateConfigAlarms, other levels, logs off",
         "/updateconfigalarms",
         with(allLogsOff,
              {{{ELEMENT_QNB, 0}, {ALARMS_CRITICAL, 0}}, {{ELEMENT_JBNPORT, 0}, {ALARMS_MAJOR, 0}}}),
         {{{ELEMENT_QNB, 0}, {ALARMS_WARNING, 0}},
          {{ELEMENT_JBN, 0}, {ALARMS_WARNING, 0}},
          {{ELEMENT_JBNPORT, 0}, {ALARMS_WARNING, 0}}}},
        {"Update24ConfigAlarms, fresh (card setup 0 is a warning)",
         "-Update24ConfigAlarms",
         {},
         {{{ELEMENT_QNB, 2}, {ALARMS_CRITICAL, 1}},
          {{ELEMENT_JBN, 2}, {ALARMS_CRITICAL, 1}},
          {{ELEMENT_JBN, 0}, {ALARMS_WARNING, 1}}}},
        {"Update24ConfigAlarms, card setup 0 none, logs off",
         "-Update24ConfigAlarms",
         with(allLogsOff, {{{ELEMENT_QNB, 2}, {ALARMS_NONE, 0}},
                           {{ELEMENT_JBN, 2}, {ALARMS_MAJOR, 0}},
                           {{ELEMENT_JBN, 0}, {ALARMS_NONE, 0}}}),
         {{{ELEMENT_QNB, 2}, {ALARMS_CRITICAL, 1}},
          {{ELEMENT_JBN, 2}, {ALARMS_CRITICAL, 1}},
          {{ELEMENT_JBN, 0}, {ALARMS_WARNING, 1}}}},
        {"Update24ConfigAlarms, card setup 0 critical",
         "-Update24ConfigAlarms",
         with(allLogsOff, {{{ELEMENT_JBN, 0}, {ALARMS_CRITICAL, 0}}}),
         {{{ELEMENT_QNB, 2}, {ALARMS_CRITICAL, 1}},
          {{ELEMENT_JBN, 2}, {ALARMS_CRITICAL, 1}},
          {{ELEMENT_JBN, 0}, {ALARMS_CRITICAL, 1}}}},
    };
    UseSite(false);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeDatabase();
        Update(
            [&](Transaction& tx)
            {
                CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                ASSERT_NE(nullptr, root);
                // An empty table leaves the setups as MakeDatabase made them.
                for (const auto& [key, state] : c.before)
                {
                    CAlarmSetup* setup = tx.Get(*root->setups_of(tx, key.first)->Retrieve(key.second));
                    setup->m_alarm = state.alarm;
                    setup->m_logEvent = state.logEvent;
                }
            });
        // Expectations start from the state just before the run, and only the setups in c.after
        // are replaced. A change to any other setup read by ReadSetups therefore fails the case.
        SetupTable expected;
        Read([&](Transaction& tx) { expected = ReadSetups(tx); });
        for (const auto& [key, state] : c.after)
            expected[key] = state;
        close_database(m_handle);

        const auto run = Run({c.toggle}, kBrenmarsh);
        EXPECT_EQ(0, run.status) << run.output;
        Read([&](Transaction& tx) { EXPECT_EQ(expected, ReadSetups(tx)); });
    }
}

// --- RemoveMP ---

// Each port keeps its first plan, the others are deleted; a port with one plan or none stays as it is, and
// the other elements are not touched.
TEST_F(MaintenanceSwitchTest, RemoveMPKeepsTheFirstPlanOfEachPort)
{
    UseSite(false);
    MakeDatabase();
    // The ids of each port's plans in the order they were added. The port without plans never gets
    // an entry and is checked separately.
    std::map<LONG, std::vector<ObjectId>> plansOf;
    Update(
        [&](Transaction& tx)
        {
            const auto ports = FileTree(tx, 4);
            // Two ports with plans to delete, one that already has a single plan, and one with
            // none.
            const int planCounts[] = {3, 3, 1, 0};
            for (std::size_t p = 0; p < ports.size(); ++p)
                for (int n = 0; n < planCounts[p]; ++n)
                {
                    auto* plan = new_standin_plan(tx, static_cast<std::uint16_t>(n + 1));
                    ports[p]->add_plan(tx, plan);
                    // Keeps the object id and not the pointer, because the plan is looked up again
                    // in a later transaction through another handle.
                    plansOf[ports[p]->get_uid()].push_back(plan->oid());
                }
        });
    close_database(m_handle);

    const auto run = Run({"-RemoveMP"});
    EXPECT_EQ(0, run.status) << run.output;
    Read(
        [&](Transaction& tx)
        {
            for (const Element& e : m_elements)
                ASSERT_NE(nullptr, find_element(tx, e.uid)) << e.uid;
            for (const auto& [uid, plans] : plansOf)
            {
                auto* port = static_cast<CStandInPort*>(find_element(tx, uid));
                const auto kept = port->plans(tx);
                ASSERT_EQ(1u, kept.size()) << uid;
                EXPECT_EQ(plans.front(), kept.front()->oid()) << uid;
                // Taking the plan off the port is not enough: its id must no longer lead to an
                // object. For three plans this checks the second and third; for a single plan the
                // loop does not run.
                for (std::size_t n = 1; n < plans.size(); ++n)
                    EXPECT_EQ(nullptr, tx.Get(Ref<CMonitoringPlan>(plans[n])))
                        << "deleted plan of port " << uid;
            }
            // The last element filed is the fourth port, the one that had no plans.
            EXPECT_TRUE(
                static_cast<CStandInPort*>(find_element(tx, m_elements.back().uid))->plans(tx).empty());
        });
}

// RemoveConReq empties every control unit's pending connection requests and deletes them; other elements
// and the units themselves stay.
TEST_F(MaintenanceSwitchTest, RemoveConReqEmptiesEveryUnitsPendingRequests)
{
    UseSite(false);
    MakeDatabase();
    // These units are filed directly and not through File, so they are not in m_elements; that
    // holds only the tree used to check the other elements.
    std::vector<LONG> units;
    std::vector<ObjectId> requests;
    Update(
        [&](Transaction& tx)
        {
            auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
            // A unit with several requests, one with none and one with a single request. The
            // middle one shows that an empty unit does not end the walk.
            for (const int count : {2, 0, 1})
            {
                auto* unit = tx.New<CQNB>(m_db);
                elements->Insert(unit->get_uid(), unit);
                units.push_back(unit->get_uid());
                for (int n = 0; n < count; ++n)
                {
                    auto* request = tx.New<CConnectionRequest>(unit->get_uid(), 1, 2, "10.1.2.3");
                    // The list is asked for with true only when there is a request to add, so the
                    // unit with none may have no list at all.
                    unit->pending_requests(tx, true)->InsertLast(request);
                    requests.push_back(request->oid());
                }
            }
            (void)FileTree(tx, 1);
        });
    close_database(m_handle);

    const auto run = Run({"-RemoveConReq"});
    EXPECT_EQ(0, run.status) << run.output;
    Read(
        [&](Transaction& tx)
        {
            for (const LONG uid : units)
            {
                auto* unit = dynamic_cast<CQNB*>(find_element(tx, uid));
                ASSERT_NE(nullptr, unit) << uid;
                auto* list = unit->pending_requests(tx, false);
                // No list and an empty list both count as no pending requests.
                EXPECT_TRUE(!list || list->Empty()) << uid;
            }
            // The requests must be gone as objects too, not only taken out of their unit's list.
            for (const ObjectId request : requests)
                EXPECT_EQ(nullptr, tx.Get(Ref<CConnectionRequest>(request)));
            for (const Element& e : m_elements)
                EXPECT_NE(nullptr, find_element(tx, e.uid)) << e.uid;
        });
}

// --- a database that cannot be opened ---

TEST_F(MaintenanceSwitchTest, WithoutTheDatabaseEachSwitchSaysSoAndFails)
{
    UseSite(false);
    const std::pair<const char*, const char*> switches[] = {
        {"-ConvertTime", "/ConvertTime Error"},
        {"-RemoveMP", "/RemoveMP Error"},
        {"-RemoveConReq", "/RemoveMP Error"},
        {"-SendAckEvents", "/SendAckEvents Error"},
        {"-UpdateConfigAlarms", "/UpdateConfigAlarms Error"},
        {"-Update24ConfigAlarms", "/Update24ConfigAlarms Error"},
    };
    for (const auto& [toggle, caption] : switches)
    {
        SCOPED_TRACE(toggle);
        const auto run = Run({toggle}, kBrenmarsh);
        EXPECT_EQ(1, run.status) << run.output;
        EXPECT_NE(std::string::npos,
                  run.output.find(std::string(caption) + ": Sorry-unable to open database"))
            << run.output;
        EXPECT_NE(std::string::npos, run.output.find("0x80044007")) << run.output;
        // Checked after each switch: a failed open that left a file behind would let the next
        // switch find a database.
        EXPECT_FALSE(std::filesystem::exists(m_db)) << "no database is made";
    }
}

// --- SendAckEvents ---

// With the log flag of the system controller's setup 4 each port with an alarm gets an acknowledgement event
// and its alarm acknowledged with the service account's token; without it only the acknowledgement. The
// ports' alarm ids are then 0; the card's stays.
TEST_F(MaintenanceSwitchTest, AcknowledgesThePortsAlarmsWithAndWithoutTheLogFlag)
{
    UseSite(true);
    for (const LONG flag : {1, 0})
    {
        SCOPED_TRACE(flag ? "log flag set" : "log flag clear");
        // Each round makes its elements anew, so the indexes must start from 0 again.
        m_elements.clear();
        MakeAlarms();
        SetAcknowledgementLogFlag(flag);
        close_database(m_handle);
        for (const CLSID& clsid : {CLSID_LogEvent, CLSID_AlarmManager})
            if (auto control = Control(clsid))
                control->ClearCalls();

        const auto run = Run({"-SendAckEvents"});
        EXPECT_EQ(0, run.status) << run.output;

        const auto ids = AlarmIds();
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(0, ids.at(m_elements[static_cast<std::size_t>(p) + 2].uid)) << "port " << p;
        EXPECT_EQ(5, ids.at(m_elements[1].uid)) << "the card's alarm";

        const auto acks = Calls(CLSID_AlarmManager, "UpdateAckState");
        // Two calls for three ports, as the port with alarm id 0 has nothing to acknowledge.
        ASSERT_EQ(2u, acks.size());
        // Position 0 means that the text begins with these arguments.
        EXPECT_EQ(0u, acks[0].find("id=7 ack=1 name= token=")) << acks[0];
        EXPECT_EQ(0u, acks[1].find("id=9 ack=1 name= token=")) << acks[1];
        // The token is the last argument, so this takes "token=" and its value up to the end. The
        // events begin with the same text followed by a blank.
        const std::string token = acks[0].substr(acks[0].find("token="));
        EXPECT_NE("token=0", token) << "the service account's session";
        EXPECT_EQ(token, acks[1].substr(acks[1].find("token=")));

        const auto events = Calls(CLSID_LogEvent, "LogEvent");
        if (!flag)
        {
            // The message is evaluated only when the check fails, so front() is not called on an
            // empty list.
            EXPECT_TRUE(events.empty()) << events.front();
            continue;
        }
        ASSERT_EQ(2u, events.size());
        for (int n = 0; n < 2; ++n)
        {
            const std::string& e = events[static_cast<std::size_t>(n)];
            EXPECT_EQ(0u, e.find(token + " ")) << e;
            // The events 0 and 1 belong to the ports 0 and 2, as the port between them has no
            // alarm.
            EXPECT_NE(std::string::npos, e.find(" source=" + Port(n * 2) + " ")) << e;
            EXPECT_NE(
                std::string::npos,
                e.find(" text=Cleared by: Zephrin version 2.2 upgrade\r\nAlarm Type: Threshold Violation "))
                << e;
            EXPECT_NE(std::string::npos, e.find(" type=131072")) << e;
        }
    }
}

// The switch holds no transaction open while it calls the side servers: the ids are cleared in the frame
// that queues their acknowledgements, another writer goes on meanwhile, and an alarm id it sets then is kept;
// no call is made twice.
TEST_F(MaintenanceSwitchTest, SendAckEventsKeepsAnAlarmIdChangedWhileItCalls)
{
    UseSite(true);
    MakeAlarms();
    close_database(m_handle);
    auto alarms = Control(CLSID_AlarmManager);
    ASSERT_TRUE(alarms);
    alarms->ClearCalls();
    // Holds each acknowledgement for 1500 milliseconds, which leaves time to write to the database
    // while the switch waits for its first answer.
    alarms->Delay("UpdateAckState", 1500);
    // The program runs on another thread, because this one must write to the database before the
    // program ends.
    auto run = std::async(std::launch::async, [&] { return Run({"-SendAckEvents"}); });
    // Waits until the first call has been recorded, for 30 seconds at most. From then on the
    // switch is known to be calling the side servers.
    const bool bCalling = zp::testing::Eventually(
        [&] { return !Calls(CLSID_AlarmManager, "UpdateAckState").empty(); }, std::chrono::seconds(30));
    // A new alarm of the third port, whose old one is queued for acknowledgement, while the first call waits.
    bool bReplaced = false;
    if (bCalling)
    {
        ASSERT_HR(S_OK, open_database(m_db, false, m_handle));
        Update(
            [&](Transaction& tx)
            {
                CNetworkElement* port = find_element(tx, m_elements[4].uid);
                // A 0 in place of the fixture's 9 shows that the clearing was already committed
                // when this writer came in. The new id is set only then, so bReplaced also tells
                // whether the overlap took place.
                bReplaced = port->m_alarmIds[0] == 0;
                if (bReplaced)
                    port->m_alarmIds[0] = 77;
            });
        close_database(m_handle);
    }
    // The program's end is awaited and the delay removed before the assertions, so that a failed
    // one leaves neither behind.
    const auto result = run.get();
    alarms->Delay("UpdateAckState", 0);
    ASSERT_TRUE(bCalling) << result.output;
    EXPECT_EQ(0, result.status) << result.output;
    EXPECT_TRUE(bReplaced) << "the other writer waited for the switch";

    const auto ids = AlarmIds();
    EXPECT_EQ(0, ids.at(m_elements[2].uid));
    // The 77 must survive: a switch that cleared the ids after its calls would have overwritten it
    // with 0.
    EXPECT_EQ(77, ids.at(m_elements[4].uid));
    const auto acks = Calls(CLSID_AlarmManager, "UpdateAckState");
    // Still two calls: the 9 is acknowledged from the queue although the port now holds 77, and
    // the 77 itself is not acknowledged.
    ASSERT_EQ(2u, acks.size());
    EXPECT_EQ(0u, acks[0].find("id=7 ack=1 ")) << acks[0];
    EXPECT_EQ(0u, acks[1].find("id=9 ack=1 ")) << acks[1];
}

// The login refused (a wrong service password) or the alarm server not there: nothing is called or
// changed, and the switch fails.
TEST_F(MaintenanceSwitchTest, WithoutTheLoginOrTheAlarmServerNothingChanges)
{
    UseSite(true);
    MakeAlarms();
    close_database(m_handle);
    // The reference for both failing runs; neither may clear an id.
    const auto before = AlarmIds();

    ASSERT_TRUE(m_site->SetSecret("ZPServerPassword", "not the password"));
    const auto refused = Run({"-SendAckEvents"});
    EXPECT_EQ(1, refused.status) << refused.output;
    EXPECT_NE(std::string::npos, refused.output.find("/SendAckEvents Error: ")) << refused.output;
    EXPECT_EQ(before, AlarmIds());
    EXPECT_TRUE(Calls(CLSID_LogEvent, "LogEvent").empty());
    EXPECT_TRUE(Calls(CLSID_AlarmManager, "UpdateAckState").empty());

    // The right password is put back, so that the second failure comes from the disabled server
    // and not from the login.
    ASSERT_TRUE(m_site->SetSecret("ZPServerPassword", "serverpw"));
    ASSERT_TRUE(Server("disable", "Sedgefall"));
    const auto missing = Run({"-SendAckEvents"});
    EXPECT_EQ(1, missing.status) << missing.output;
    EXPECT_NE(std::string::npos, missing.output.find("/SendAckEvents Error: The alarm server"))
        << missing.output;
    EXPECT_EQ(before, AlarmIds());
    // Only the event log is asked this time, as the alarm server has been disabled.
    EXPECT_TRUE(Calls(CLSID_LogEvent, "LogEvent").empty());
}
} // namespace
} // namespace zp::server::test
