// The hierarchy model in sites of their own: without a security server (no permission checker), and with
// another computer name (the site's node runs in a UTS namespace of this test's, whose host name the test
// sets).
#include "PimbrookFixture.h"

#include "MachineCannot.h"
#include "ZpTesting.h"

#include <gmock/gmock.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zp::server::test
{
namespace
{
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class PimbrookNoCheckerTest : public PimbrookSiteTest
{
protected:
    static void SetUpTestSuite() { StartSite(CSideServerSite::Security::None); }
    static void TearDownTestSuite() { StopSite(); }
};

TEST_F(PimbrookNoCheckerTest, MethodsWithATokenAnswerNoCheckerAndTheOthersWork)
{
    const auto c = Central();
    ASSERT_TRUE(c.tree);
    int value = 0;
    EXPECT_HR(kNoChecker, c.tree->GetFirstRoot(kAll, value));
    EXPECT_HR(kNoChecker, c.tree->SendHierarchy(kAll));
    EXPECT_HR(kNoChecker, c.Add(10, 0, 1, 0, "U"));
    EXPECT_HR(kNoChecker, c.update->Delete(kAll, 0));
    EXPECT_HR(kNoChecker, c.update->UpdateName(kAll, 0, "x"));
    EXPECT_HR(kNoChecker, c.Alarm(0, 3));
    EXPECT_HR(kNoChecker, c.restore->QNBRestoreTaskBeginUpdate(kAll, 1, 2));
    EXPECT_HR(kNoChecker, c.restore->QNBRestoreJBNStatusUpdate(kAll, 1, 2, 3, 7));
    // No token: not affected (the firmware relay judges the caller by its certificate alone).
    EXPECT_HR(S_OK, c.tree->SetQNBAutosort(0));
    EXPECT_HR(S_OK, c.tree->GetQNBAutosort(value));
    EXPECT_EQ(0, value);
    EXPECT_EQ("00000000", FirmwareUpdateAs("site.cfg", 0, 5));
    EXPECT_EQ("80042101", FirmwareUpdateAs("site.cfg", 42, 5));
    EXPECT_HR(kRefused, c.firmware->QNBFirmwareStatusUpdate(0, 5));
    EXPECT_HR(S_OK, c.ping->Ping());
}

class PimbrookComputerNameTest : public PimbrookSiteTest
{
protected:
    static void SetUpTestSuite()
    {
        // The node and its servers inherit this namespace, so a new host name here is the server's computer
        // name from then on.
        if (::unshare(CLONE_NEWUTS) != 0)
        {
            s_cannot = std::string("unshare(CLONE_NEWUTS): ") + std::strerror(errno);
            return;
        }
        SetHostName("pimbrook-one");
        StartSite(CSideServerSite::Security::Scripted);
    }
    static void TearDownTestSuite() { StopSite(); }

    void SetUp() override
    {
        if (!s_cannot.empty())
            ZP_SKIP_MACHINE_CANNOT(s_cannot);
        PimbrookSiteTest::SetUp();
    }

    static void SetHostName(const std::string& name)
    {
        ASSERT_EQ(0, ::sethostname(name.data(), name.size()));
    }

    static std::string NameOf(const CentralObject& c)
    {
        std::string name;
        EXPECT_HR(S_OK, c.tree->GetName(kAll, 0, name));
        return name;
    }

    static inline std::string s_cannot;
};

TEST_F(PimbrookComputerNameTest, TheFirstObjectAfterANewNameRenamesTheSystemControllerForTheOthers)
{
    const auto first = Central();
    EXPECT_EQ("pimbrook-one", NameOf(first));
    auto client = Client();
    EXPECT_THAT(Events(*client, 50), IsEmpty());

    SetHostName("pimbrook-two.example.org");
    const auto renaming = Central();
    EXPECT_THAT(Events(*client), ElementsAre("T NotifyName 0 pimbrook-two"));
    EXPECT_EQ("pimbrook-two", NameOf(first));
    // The object that renamed it is not told (it is not in the registry while it is made), nor is anybody
    // when the names are equal.
    auto later = Client();
    const auto next = Central();
    EXPECT_THAT(Events(*client, 50), IsEmpty());
    EXPECT_THAT(Events(*later, 50), IsEmpty());
}
} // namespace
} // namespace zp::server::test
