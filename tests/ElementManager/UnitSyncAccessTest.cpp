// Who may synchronise a whole control unit across processes, in the test build of the central server: the
// two methods take no token, so a client holding the site's client certificate is refused and one holding
// its backup-client certificate runs them (the unit's own answers come back).
#include "ControllerSite.h"
#include "FiledElements.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Com/ClassRegistry.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <string>

namespace zp::server::test
{
namespace
{
constexpr const char* kServerAddress = "127.0.80.41";

class UnitSyncTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        // Before the server starts: its address and the control-unit driver in the site's class registry,
        // so that a synchronisation reaches the unit's own connection check.
        const auto set = zp::remote::test::RunCommand(
            Quoted(kBin + "/zp-reg") + " set 'HKLM\\Software\\Kestrow\\YD\\Server' ServerIPAddress sz " +
            Quoted(kServerAddress));
        ASSERT_EQ(0, set.status) << set.output;
        ASSERT_HR(S_OK, zp::com::RegisterServerLibrary(ZP_QNB_MODULE)) << zp::com::ActivationErrorText();
    }
    // A control unit at an address where no unit answers, filed before the server starts; its UID.
    int AddSilentUnit(const std::string& address) { return testing::file_control_unit(Database(), address); }
    // What the client with the site's settings file `config` answers for SyncFromQNB ("from") or
    // SyncToQNB ("to") of the UID.
    std::string Sync(const char* config, const char* direction, int uid)
    {
        return ClientAnswer("zp_unitsync_testclient", config,
                            std::string(direction) + " " + std::to_string(uid));
    }
};

TEST_F(UnitSyncTest, APlainClientIsRefusedAndTheBackupClientSynchronises)
{
    const int unit = AddSilentUnit("127.0.80.40");
    const int missing = unit + 1000;
    struct Row
    {
        const char* config;
        const char* direction;
        int uid;
        const char* expected;
    };
    const Row rows[] = {
        {"client.cfg", "from", unit, "80070005"},
        {"client.cfg", "to", unit, "80070005"},
        {"backup-client.cfg", "from", missing, "80044110"},
        {"backup-client.cfg", "to", missing, "80044020"},
        // The unit's own operation ran: the unit is not connected (its keeper is asked to connect).
        {"backup-client.cfg", "from", unit, "80044023"},
        {"backup-client.cfg", "to", unit, "80044023"},
    };
    const auto before = Probe()->BlockingCallsInUpdateTransactions();
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, Sync(row.config, row.direction, row.uid))
            << row.config << " " << row.direction << " " << row.uid;
    EXPECT_EQ(before, Probe()->BlockingCallsInUpdateTransactions())
        << "the server called a unit while an update transaction was open";
}
} // namespace
} // namespace zp::server::test
