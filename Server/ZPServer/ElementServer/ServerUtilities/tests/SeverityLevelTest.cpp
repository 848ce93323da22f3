// The severity level of internal events is the reading thread's own: every other thread keeps -1 and token 0.
#include "Server/ZPServer/ElementServer/ServerUtilities/SeverityLevel.h"

#include "ServerUtilitiesFixture.h"

#include <thread>
#include <utility>

namespace zp::server
{
namespace
{
std::pair<LONG, LONG> OnNewThread(void (*work)() = nullptr)
{
    std::pair<LONG, LONG> seen;
    std::thread thread(
        [&]
        {
            if (work != nullptr)
                work();
            seen = {get_severity_level(), get_severity_token()};
        });
    thread.join();
    return seen;
}

TEST_F(ServerUtilitiesTest, SeverityLevelIsMinusOneAndTokenZeroOnEveryNewThread)
{
    SetDword(kSeverityLevelActionValue, 5);
    EXPECT_EQ(std::make_pair(LONG{-1}, LONG{0}), OnNewThread());
    read_severity_level_action(0x1234);
    EXPECT_EQ(5, get_severity_level());
    EXPECT_EQ(0x1234, get_severity_token());
    // Another thread, even after this one read the setting.
    EXPECT_EQ(std::make_pair(LONG{-1}, LONG{0}), OnNewThread());
}

TEST_F(ServerUtilitiesTest, SeverityLevelIsTheSettingOnTheThreadThatReadIt)
{
    SetDword(kSeverityLevelActionValue, 3);
    const std::pair<LONG, LONG> mine{get_severity_level(), get_severity_token()};
    const auto seen = OnNewThread([] { read_severity_level_action(77); });
    EXPECT_EQ(std::make_pair(LONG{3}, LONG{77}), seen);
    // The reading thread's level is not this thread's.
    EXPECT_EQ(mine, std::make_pair(get_severity_level(), get_severity_token()));
}

TEST_F(ServerUtilitiesTest, SeverityLevelUnchangedWhenTheSettingIsMissing)
{
    const auto never = OnNewThread([] { read_severity_level_action(9); });
    EXPECT_EQ(std::make_pair(LONG{-1}, LONG{9}), never);

    const auto kept = OnNewThread(
        []
        {
            SetDword(kSeverityLevelActionValue, 4);
            read_severity_level_action(1);
            DeleteValue(kSeverityLevelActionValue);
            read_severity_level_action(2);
        });
    EXPECT_EQ(std::make_pair(LONG{4}, LONG{2}), kept);
}
} // namespace
} // namespace zp::server
