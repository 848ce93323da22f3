// The alarm setups of the card, port and modem managers: the edit version per class, the verified write,
// the order of the version and the rights checks, notification lists, counts past the ten setups, and the
// answers of a refused right, a database error and a database that cannot be opened.
#include "ElementManagerFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"

#include "ObjectStore/FaultInjection.h"

#include "BRENMARSHLibRecords.h"

#include <sqlite3.h>

#include <filesystem>

namespace zp::server::testing
{
namespace
{
using M = ManagerClass;
namespace B = Zephrin::Brenmarsh;
using zp::objectstore::FaultInjection;
using zp::objectstore::FaultPoint;

constexpr LONG kAlarmSetupEditor = 201;
constexpr LONG kReader = 202;

class ManagerAlarmSetupTest : public ElementManagerTest
{
protected:
    void SetUp() override
    {
        ElementManagerTest::SetUp();
        m_rights.GrantAll(kAlarmSetupEditor);
        m_rights.Grant(kReader, 0);
    }
    static B::ALARMSETUP Setup(int logEvent, int alarm, std::vector<std::string> names)
    {
        B::ALARMSETUP s{logEvent, alarm, static_cast<int>(names.size()), {}};
        for (auto& n : names)
            s.notify.push_back({n});
        return s;
    }
    static LONG Version(M manager)
    {
        std::vector<B::ALARMSETUP> none;
        LONG version = 0;
        EXPECT_HR(S_OK, alarm_setups_of(manager).get(kReader, version, 0, none));
        return version;
    }
};

TEST_F(ManagerAlarmSetupTest, VersionOneAfterStartAndEachClassCountsItsOwnWrites)
{
    for (M m : {M::JBNManager, M::JBNPortManager, M::ZDAManager})
        EXPECT_EQ(1, Version(m));
    EXPECT_HR(S_OK, alarm_setups_of(M::JBNManager).set(kAlarmSetupEditor, 1, {Setup(1, 2, {})}));
    EXPECT_EQ(2, Version(M::JBNManager));
    EXPECT_EQ(1, Version(M::JBNPortManager));
    EXPECT_EQ(1, Version(M::ZDAManager));
}

TEST_F(ManagerAlarmSetupTest, VerifiedWriteSucceedsOnceWithTheReadVersion)
{
    CAlarmSetupStore& ports = alarm_setups_of(M::JBNPortManager);
    const LONG version = Version(M::JBNPortManager);
    EXPECT_HR(S_OK, ports.verify_and_set(kAlarmSetupEditor, version, 1, {Setup(0, 3, {"ann"})}));
    EXPECT_HR(ZPS_E_STALE_VERSION, ports.verify_and_set(kAlarmSetupEditor, version, 1, {Setup(1, 1, {})}));
    std::vector<B::ALARMSETUP> read(1);
    LONG now = 0;
    ASSERT_HR(S_OK, ports.get(kReader, now, 1, read));
    EXPECT_EQ(version + 1, now);
    EXPECT_EQ(0, read[0].logEvent);
    EXPECT_EQ(3, read[0].alarm);
}

// The version is checked before the rights: a stale version of a reader is stale, and no right is asked.
TEST_F(ManagerAlarmSetupTest, StaleVersionWithoutTheRightIsStaleNotARefusal)
{
    CAlarmSetupStore& modems = alarm_setups_of(M::ZDAManager);
    const std::size_t asked = m_rights.Calls();
    EXPECT_HR(ZPS_E_STALE_VERSION, modems.verify_and_set(kReader, 7, 1, {Setup(1, 1, {})}));
    EXPECT_EQ(asked, m_rights.Calls());
    EXPECT_HR(ZPS_E_NO_PERMISSION, modems.verify_and_set(kReader, 1, 1, {Setup(1, 1, {})}));
    EXPECT_HR(ZPS_E_NO_PERMISSION, modems.set(kReader, 1, {Setup(1, 1, {})}));
    m_rights.MarkLoggedOff(kReader);
    LONG version = 9;
    std::vector<B::ALARMSETUP> read(1);
    EXPECT_HR(ZPS_E_USER_LOGGED_OFF, modems.get(kReader, version, 1, read));
    EXPECT_EQ(0, version);
    EXPECT_EQ(1, modems.edit_version());
}

TEST_F(ManagerAlarmSetupTest, NotificationListsAndAnEmptyOne)
{
    CAlarmSetupStore& cards = alarm_setups_of(M::JBNManager);
    ASSERT_HR(S_OK, cards.set(kAlarmSetupEditor, 2, {Setup(1, 2, {"ann", "bob"}), Setup(0, 0, {})}));
    std::vector<B::ALARMSETUP> read{Setup(9, 9, {"kept"}), Setup(9, 9, {"kept"})};
    LONG version = 0;
    ASSERT_HR(S_OK, cards.get(kReader, version, 2, read));
    ASSERT_EQ(2, read[0].notifySize);
    EXPECT_EQ("ann", read[0].notify[0].bstrUserName);
    EXPECT_EQ("bob", read[0].notify[1].bstrUserName);
    EXPECT_EQ(0, read[1].notifySize);
    EXPECT_EQ(0, read[1].alarm);
    // A list written with notifySize 0 is empty whatever names came beside it.
    B::ALARMSETUP zero = Setup(1, 1, {"ignored"});
    zero.notifySize = 0;
    ASSERT_HR(S_OK, cards.set(kAlarmSetupEditor, 1, {zero}));
    read = {Setup(9, 9, {})};
    ASSERT_HR(S_OK, cards.get(kReader, version, 1, read));
    EXPECT_EQ(0, read[0].notifySize);
}

// Eleven records: ten read and written, the eleventh left as passed; a count above the records passed
// reaches no further than they do.
TEST_F(ManagerAlarmSetupTest, CountsAboveTheTenSetupsStopAtThem)
{
    CAlarmSetupStore& ports = alarm_setups_of(M::JBNPortManager);
    std::vector<B::ALARMSETUP> eleven(11, Setup(1, 4, {"carl"}));
    eleven[10] = Setup(7, 7, {"eleventh"});
    ASSERT_HR(S_OK, ports.set(kAlarmSetupEditor, 11, eleven));
    std::vector<B::ALARMSETUP> read(11, Setup(5, 5, {"passed"}));
    LONG version = 0;
    ASSERT_HR(S_OK, ports.get(kReader, version, 11, read));
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_EQ(4, read[i].alarm) << i;
        ASSERT_EQ(1, read[i].notifySize) << i;
        EXPECT_EQ("carl", read[i].notify[0].bstrUserName) << i;
    }
    EXPECT_EQ(5, read[10].alarm);
    EXPECT_EQ("passed", read[10].notify[0].bstrUserName);
    std::vector<B::ALARMSETUP> two(2, Setup(5, 5, {}));
    ASSERT_HR(S_OK, ports.get(kReader, version, 40, two));
    EXPECT_HR(S_OK, ports.set(kAlarmSetupEditor, 40, {Setup(1, 1, {})}));
    EXPECT_HR(S_OK, ports.get(kReader, version, -3, two));
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "check",
                                        [](Transaction& tx)
                                        {
                                            AlarmSetupArray* array =
                                                CAlarmSetupRoot::find(tx)->setups_of(tx, ELEMENT_JBNPORT);
                                            EXPECT_EQ(kAlarmSetupCount, array->Cardinality());
                                        }));
}

TEST_F(ManagerAlarmSetupTest, DatabaseErrorStoresNothingAndKeepsTheVersion)
{
    CAlarmSetupStore& cards = alarm_setups_of(M::JBNManager);
    // The count is the process's (one store per class), so earlier tests of the same process have moved it.
    const LONG versionBefore = cards.edit_version();
    // The body's writes fail at their commit.
    FaultInjection::Arm(FaultPoint::Commit, 1, SQLITE_IOERR);
    EXPECT_HR(ZPS_E_DATABASE_EXCEPTION, cards.set(kAlarmSetupEditor, 1, {Setup(0, 4, {"x"})}));
    EXPECT_EQ(1, FaultInjection::Fired());
    FaultInjection::Disarm();
    EXPECT_EQ(versionBefore, cards.edit_version());
    std::vector<B::ALARMSETUP> read(1);
    LONG version = 0;
    ASSERT_HR(S_OK, cards.get(kReader, version, 1, read));
    EXPECT_NE(4, read[0].alarm);
}

TEST_F(ManagerAlarmSetupTest, UnopenableDatabaseAnswersDatabaseOpen)
{
    close_database(m_db);
    std::filesystem::remove(DatabasePath());
    std::filesystem::create_directory(DatabasePath());
    std::vector<B::ALARMSETUP> read(1);
    LONG version = 3;
    EXPECT_HR(ZPS_E_DATABASE_OPEN, alarm_setups_of(M::ZDAManager).get(kReader, version, 1, read));
    EXPECT_EQ(0, version);
    EXPECT_HR(ZPS_E_DATABASE_OPEN, alarm_setups_of(M::ZDAManager).set(kAlarmSetupEditor, 1, read));
    std::filesystem::remove(DatabasePath());
}
} // namespace
} // namespace zp::server::testing
