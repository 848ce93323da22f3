// The initialisation of a central database killed (SIGKILL) part way: inside its transaction, after it, and
// at several moments of a run. The database then holds every root or none.
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zp::server::testing
{
namespace
{
using namespace std::chrono_literals;

const char* const kRoots[] = {"elementLabels", "networkElements",  "UID",          "alarmSetups",
                              "timeConverted", "broadcastDefault", "mpDefaultRoot"};
constexpr int kRootCount = static_cast<int>(std::size(kRoots));

// The child with its stdout on a pipe.
class InitChild
{
public:
    InitChild(const std::string& path, const char* mode)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string program = ZP_DATABASE_INIT_CHILD;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(path.c_str()),
                        const_cast<char*>(mode), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        m_out = fds[0];
    }
    ~InitChild()
    {
        Kill();
        if (m_out >= 0)
            ::close(m_out);
    }
    bool Started() const { return m_pid > 0; }
    // The first line, or nothing when none came in time.
    std::optional<std::string> Line(std::chrono::milliseconds timeout)
    {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end)
        {
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char c = 0;
            if (::read(m_out, &c, 1) != 1)
                return std::nullopt;
            if (c == '\n')
                return line;
            line += c;
        }
        return std::nullopt;
    }
    void Kill()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
};

// How many of the roots the database holds; 0 when it is no database (yet).
int RootsIn(const std::string& path)
{
    DatabasePtr db;
    if (FAILED(open_database(path, true, db)))
        return 0;
    int found = 0;
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "check",
                                        [&](Transaction& tx)
                                        {
                                            for (const char* root : kRoots)
                                                found += tx.FindRoot(root) ? 1 : 0;
                                        }));
    close_database(db);
    return found;
}

class ElementManagerTest : public ::testing::Test
{
protected:
    std::string Name() const { return (m_dir / "ZPdatabase.db").string(); }
    zp::testing::ScratchDir m_dir;
};

// Killed inside the transaction with every root made: none is stored. Killed after it: all are.
TEST_F(ElementManagerTest, AnInitialisationKilledLeavesEveryRootOrNone)
{
    struct Case
    {
        const char* mode;
        int roots;
    };
    for (const Case& c : {Case{"inside", 0}, Case{"after", kRootCount}})
    {
        SCOPED_TRACE(c.mode);
        InitChild child(Name(), c.mode);
        ASSERT_TRUE(child.Started()) << ZP_DATABASE_INIT_CHILD;
        ASSERT_EQ(c.mode, child.Line(20s).value_or("(nothing)"));
        child.Kill();
        EXPECT_EQ(c.roots, RootsIn(Name()));
    }
}

// Killed at moments spread over a whole run (over the previous run's file): every root or none, each time.
TEST_F(ElementManagerTest, AnInitialisationKilledAtAnyMomentLeavesEveryRootOrNone)
{
    const auto start = std::chrono::steady_clock::now();
    {
        InitChild whole(Name(), "after");
        ASSERT_TRUE(whole.Started()) << ZP_DATABASE_INIT_CHILD;
        ASSERT_EQ("after", whole.Line(20s).value_or("(nothing)"));
    }
    const auto run = std::chrono::steady_clock::now() - start;
    constexpr int kMoments = 12;
    for (int i = 0; i <= kMoments; ++i)
    {
        const auto at = run * i / kMoments;
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(at).count());
        InitChild child(Name(), "run");
        ASSERT_TRUE(child.Started());
        std::this_thread::sleep_for(at);
        child.Kill();
        const int roots = RootsIn(Name());
        EXPECT_TRUE(roots == 0 || roots == kRootCount) << roots;
    }
}
} // namespace
} // namespace zp::server::testing
