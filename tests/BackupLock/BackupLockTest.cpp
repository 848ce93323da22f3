// The backup client's side of the control-unit manager across processes, in the test build of the central
// server with the recording backup client: the stored backup settings, the list of connected units, the
// server-wide lock with the card and port managers' stand-ins, the heartbeat losing a dead, silent or hung
// client's lock, and the refusal of every caller that is neither the server nor the backup client.
#include "BackupSite.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "ObjectStore/Dictionary.h"
#include "Remote/Modal.h"
#include "ZpTesting.h"

#include "BRENMARSHLibUnits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <utility>

namespace zp::server::test
{
namespace
{
using namespace std::chrono_literals;

constexpr const char* kBackupClient = "backup-client.cfg";
constexpr const char* kPlainClient = "client.cfg";
constexpr HRESULT kUnitLocked = static_cast<HRESULT>(0x80044108u);
constexpr const char* kHeartbeatFailed = "the backup client's heartbeat failed";

class BackupLockTest : public BackupSiteTest
{
protected:
    // A short heartbeat and sink time-out, so that a lost client is noticed within a second or two.
    std::vector<std::string> ExtraSettings() const override
    {
        return {"Zephrin.BackupHeartbeatPeriod=300", "Zephrin.SinkTimeout=1500"};
    }
    // A unit filed at the address with its label in the label collection.
    int Unit(const std::string& address, const std::string& label, const std::function<void(CQNB&)>& set = {})
    {
        const int uid = FileUnit(address, set);
        Label(uid, label);
        return uid;
    }
    // The answer of a method marked "lock" for the unit (DeleteJBN of no card: it changes nothing).
    int LockAnswer(int uid)
    {
        return Patiently([&] { return Management()->DeleteJBN(m_token, uid, 0); });
    }
    bool Locked(int uid) { return LockAnswer(uid) == kUnitLocked; }
    // The stand-in card manager's calls of the lock method (LockForBackup or UnlockForBackup).
    std::vector<std::string> CardManagerCalls(const std::string& method)
    {
        return CallsOf("IJBNManagement." + method);
    }
    std::vector<std::string> CardManager(const std::string& method, int uid)
    {
        return {"IJBNManagement." + method + " " + std::to_string(uid)};
    }
    // The port manager's backup lock as the server holds it (the port manager is the real one).
    std::pair<bool, int> PortLock()
    {
        bool locked = false;
        int unit = -1;
        Probe()->PortBackupLock(locked, unit);
        return {locked, unit};
    }
};

std::string Defaults(int uid, const std::string& label, const std::string& address, const std::string& serial)
{
    return "00000000 " + label + "||0,0,0,0,0,0,0,0|" + std::to_string(uid) + "|" + address + "|" + serial +
           "|0|1";
}

// The settings are made by the first read with the defaults and the unit's own label, address and serial
// number; a write before that stores nothing; a write takes only the path, the time, the status and the
// schedule flag.
TEST_F(BackupLockTest, TheSettingsAreMadeByTheFirstReadAndAWriteKeepsTheUnitsOwnFields)
{
    const int unit =
        Unit("127.0.82.20", "Headend 4", [](CQNB& u) { u.m_hardware.set_serial_number("SN-4711"); });
    const int other = Unit("127.0.82.21", "Headend 5");
    const auto client = StartClient(kBackupClient);
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ("80044020", client->Command("set " + std::to_string(other) + " 0 /images/x 1 0 2026 1 2"));
    EXPECT_EQ(Defaults(unit, "Headend 4", "127.0.82.20", "SN-4711"),
              client->Command("get " + std::to_string(unit)));
    EXPECT_EQ("00000000",
              client->Command("set " + std::to_string(unit) + " 999 /images/unit-4.img 1 0 2026 12 17"));
    EXPECT_EQ("00000000 Headend 4|/images/unit-4.img|2026,12,0,17,0,0,0,0|" + std::to_string(unit) +
                  "|127.0.82.20|SN-4711|1|0",
              client->Command("get " + std::to_string(unit)));
    // The refused write stored nothing: the other unit's first read makes its defaults now.
    EXPECT_EQ(Defaults(other, "Headend 5", "127.0.82.21", ""),
              client->Command("get " + std::to_string(other)));
    EXPECT_EQ("80044110", client->Command("get " + std::to_string(unit + 1000)).substr(0, 8));
    EXPECT_EQ("80044020", client->Command("set " + std::to_string(unit + 1000) + " 0 /x 1 1 2026 1 1"));
}

TEST_F(BackupLockTest, GetQNBListNamesOnlyTheConnectedUnits)
{
    const int connected = FileUnit("127.0.82.30", [](CQNB& u) { u.m_statusWord = S_OK; });
    const int viaParent = FileUnit("127.0.82.31",
                                   [](CQNB& u)
                                   {
                                       u.m_statusWord = ZPS_S_VIA_PARENT;
                                       u.m_parentConnected = 1;
                                   });
    FileUnit("127.0.82.32",
             [](CQNB& u)
             {
                 u.m_statusWord = ZPS_S_VIA_PARENT;
                 u.m_parentConnected = 0;
             });
    FileUnit("127.0.82.33", [](CQNB& u) { u.m_statusWord = ZPS_E_ADD_FAILED; });
    FileUnit("127.0.82.34"); // never connected
    const auto client = StartClient(kBackupClient);
    ASSERT_FALSE(HasFailure());
    const std::string a = std::to_string(connected), b = std::to_string(viaParent);
    const std::string answer = client->Command("list");
    EXPECT_TRUE(answer == "00000000 2 " + a + " " + b || answer == "00000000 2 " + b + " " + a) << answer;
}

// One unit at a time: a second lock answers success and keeps the first; UnlockForBackup of another unit
// keeps it; UnlockQNB from any backup client ends it. The card and port managers are told each time (the
// card manager is the test build's stand-in, the port manager the real one).
TEST_F(BackupLockTest, OneUnitIsLockedAtATime)
{
    const int first = FileUnit("127.0.82.40");
    const int second = FileUnit("127.0.82.41");
    const auto one = StartClient(kBackupClient);
    const auto two = StartClient(kBackupClient);
    ASSERT_FALSE(HasFailure());
    const std::string a = std::to_string(first), b = std::to_string(second);
    const int free = LockAnswer(first);
    ASSERT_NE(kUnitLocked, free);

    EXPECT_EQ("00000000", one->Command("lock " + a));
    EXPECT_TRUE(Locked(first));
    EXPECT_FALSE(Locked(second));
    EXPECT_EQ(CardManager("LockForBackup", first), CardManagerCalls("LockForBackup"));
    EXPECT_EQ(std::make_pair(true, first), PortLock());

    EXPECT_EQ("00000000", two->Command("lock " + b));
    EXPECT_TRUE(Locked(first));
    EXPECT_FALSE(Locked(second));
    EXPECT_EQ(1u, CardManagerCalls("LockForBackup").size()) << "the second lock told nobody";
    EXPECT_EQ(std::make_pair(true, first), PortLock());

    EXPECT_EQ("00000000", two->Command("unlockfor " + b));
    EXPECT_TRUE(Locked(first));

    // The first client's heartbeat is the one kept: it keeps being asked.
    const std::string before = one->Command("beats");
    EXPECT_TRUE(zp::testing::Eventually([&] { return one->Command("beats") != before; }, 10s));
    EXPECT_EQ("0", two->Command("beats"));

    EXPECT_EQ("00000000", two->Command("unlock " + b));
    EXPECT_EQ(free, LockAnswer(first));
    EXPECT_EQ(CardManager("UnlockForBackup", first), CardManagerCalls("UnlockForBackup"));
    EXPECT_FALSE(PortLock().first);

    // A lock without the heartbeat interface locks nothing.
    EXPECT_EQ("8000FFFF", one->Command("lockbad " + a));
    EXPECT_FALSE(Locked(first));
    // The two lock methods alone, without a heartbeat.
    EXPECT_EQ("00000000", one->Command("lockfor " + b));
    EXPECT_TRUE(Locked(second));
    EXPECT_EQ("00000000", one->Command("unlockfor " + b));
    EXPECT_FALSE(Locked(second));
}

// A client that is killed, that answers IsAlive with a failure, or that never answers (the sink time-out)
// loses its lock at the next tick; the timer stops with the lock.
TEST_F(BackupLockTest, AClientThatIsGoneLosesItsLockAtTheNextTick)
{
    const int unit = FileUnit("127.0.82.50");
    const std::string a = std::to_string(unit);
    const int free = LockAnswer(unit);
    ASSERT_NE(kUnitLocked, free);
    for (const std::string end : {"killed", "mute", "hang"})
    {
        SCOPED_TRACE(end);
        auto client = StartClient(kBackupClient);
        ASSERT_FALSE(HasFailure());
        const int failures = LogLines(kHeartbeatFailed);
        const auto unlocks = CardManagerCalls("UnlockForBackup").size();
        ASSERT_EQ("00000000", client->Command("lock " + a));
        EXPECT_TRUE(Locked(unit));
        EXPECT_TRUE(zp::testing::Eventually([&] { return client->Command("beats") != "0"; }, 10s));
        if (end == "killed")
        {
            ::kill(client->Pid(), SIGKILL);
            EXPECT_NE(-1, client->Wait(5000));
        }
        else
        {
            EXPECT_EQ("ok", client->Command(end));
        }
        EXPECT_TRUE(zp::testing::Eventually([&] { return LockAnswer(unit) == free; }, 30s));
        EXPECT_EQ(unlocks + 1, CardManagerCalls("UnlockForBackup").size());
        EXPECT_FALSE(PortLock().first);
        EXPECT_TRUE(zp::testing::Eventually([&] { return LogLines(kHeartbeatFailed) == failures + 1; }, 10s));
        // No heartbeat is asked once the lock is gone.
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(failures + 1, LogLines(kHeartbeatFailed));
        client.reset();
    }
}

// Neither the server nor the backup client: every method is refused and changes nothing.
TEST_F(BackupLockTest, APlainClientIsRefusedEverything)
{
    const int unit = FileUnit("127.0.82.60");
    const int locked = FileUnit("127.0.82.61");
    const std::string a = std::to_string(unit), b = std::to_string(locked);
    const auto backup = StartClient(kBackupClient);
    const auto plain = StartClient(kPlainClient);
    ASSERT_FALSE(HasFailure());
    const int free = LockAnswer(unit);
    ASSERT_EQ("00000000", backup->Command("lockfor " + b));

    const std::string refused[] = {"set " + a + " 0 /forged 2 0 2026 1 1", "lock " + a, "lockfor " + a,
                                   "unlock " + b, "unlockfor " + b};
    for (const auto& command : refused)
        EXPECT_EQ("80070005", plain->Command(command)) << command;
    EXPECT_EQ("80070005 ||0,0,0,0,0,0,0,0|0|||0|0", plain->Command("get " + a));
    EXPECT_EQ("80070005 0", plain->Command("list"));

    EXPECT_EQ(free, LockAnswer(unit));
    EXPECT_TRUE(Locked(locked));
    EXPECT_EQ(Defaults(unit, "", "127.0.82.60", ""), backup->Command("get " + a));
    EXPECT_TRUE(CardManagerCalls("LockForBackup").empty());
    EXPECT_FALSE(PortLock().first);
}
} // namespace
} // namespace zp::server::test
