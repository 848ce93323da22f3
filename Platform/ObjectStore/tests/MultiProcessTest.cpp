// Two processes on one database: a read-only reader keeps a consistent snapshot while a writer in another
// process commits, and a writer killed with SIGKILL in the middle of a transaction loses nothing that was
// committed and leaves nothing of the open transaction. Every wait is bounded.
#include "TestClasses.h"
#include "ZpTesting.h"

#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace zp::objectstore::testing
{
namespace
{
constexpr int kWaitMilliseconds = 10000;

// Reads one byte from `fd` within the time limit; 0 on time-out or end of file.
char ReadByte(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kWaitMilliseconds) != 1)
        return 0;
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : 0;
}

void WriteByte(int fd, char c)
{
    if (::write(fd, &c, 1) != 1)
        _exit(3);
}

class Child
{
public:
    // Runs `body(commandFd, replyFd)` in a child process that ends with _exit.
    explicit Child(const std::function<int(int, int)>& body)
    {
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::close(toChild[1]);
            ::close(toParent[0]);
            int rc = 2;
            try
            {
                rc = body(toChild[0], toParent[1]);
            }
            catch (...)
            {
                rc = 4;
            }
            _exit(rc);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        m_command = toChild[1];
        m_reply = toParent[0];
    }
    ~Child()
    {
        if (m_pid > 0)
        {
            ::kill(m_pid, SIGKILL);
            Wait();
        }
        ::close(m_command);
        ::close(m_reply);
    }
    int Wait()
    {
        int status = 0;
        if (m_pid > 0)
            ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }
    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
    bool started() const { return m_pid > 0; }
    int command() const { return m_command; }
    int reply() const { return m_reply; }

private:
    pid_t m_pid = -1;
    int m_command = -1;
    int m_reply = -1;
};

class MultiProcessTest : public ::testing::Test
{
protected:
    std::filesystem::path Path() const { return m_dir / "shared.db"; }
    zp::testing::ScratchDir m_dir;
};

// The writer moves 10 from "b" to "a" per commit (a + b stays 100). A read transaction in this process
// that began before the commit keeps seeing the old, consistent pair; the next one sees the new pair.
TEST_F(MultiProcessTest, ReaderKeepsItsSnapshotWhileAnotherProcessCommits)
{
    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Create(Path(), 1, db));
    RunTransaction(*db, ZP_TX_LABEL("tx1"), TransactionKind::Update,
                   [](Transaction& tx)
                   {
                       tx.SetRoot("a", std::int64_t{0});
                       tx.SetRoot("b", std::int64_t{100});
                   });
    const auto path = Path();
    Child writer(
        [path](int in, int out)
        {
            std::shared_ptr<Database> w;
            if (FAILED(Database::Open(path, OpenMode::Update, w)))
                return 1;
            WriteByte(out, 'r');
            while (ReadByte(in) == 'w')
            {
                RunTransaction(*w, ZP_TX_LABEL("move"), TransactionKind::Update,
                               [](Transaction& tx)
                               {
                                   tx.SetRoot("a", *tx.RootInteger("a") + 10);
                                   tx.SetRoot("b", *tx.RootInteger("b") - 10);
                               });
                WriteByte(out, 'd');
            }
            return 0;
        });
    ASSERT_TRUE(writer.started());
    ASSERT_EQ('r', ReadByte(writer.reply()));

    std::shared_ptr<Database> reader;
    ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::ReadOnly, reader));
    RunTransaction(*reader, ZP_TX_LABEL("get_element"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       EXPECT_EQ(0, tx.RootInteger("a"));
                       WriteByte(writer.command(), 'w');
                       ASSERT_EQ('d', ReadByte(writer.reply()));
                       WriteByte(writer.command(), 'w');
                       ASSERT_EQ('d', ReadByte(writer.reply()));
                       // Committed twice meanwhile; this transaction still sees the state it began with.
                       EXPECT_EQ(0, tx.RootInteger("a"));
                       EXPECT_EQ(100, tx.RootInteger("b"));
                   });
    RunTransaction(*reader, ZP_TX_LABEL("get_element"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       EXPECT_EQ(20, tx.RootInteger("a"));
                       EXPECT_EQ(80, tx.RootInteger("b"));
                   });
    WriteByte(writer.command(), 'q');
    const int status = writer.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The writer commits 20 small transactions, then is killed inside a large one. Every committed object is
// there, nothing of the open transaction is, and the file passes SQLite's integrity check.
TEST_F(MultiProcessTest, KilledWriterLosesNothingCommitted)
{
    {
        std::shared_ptr<Database> db;
        ASSERT_HR(S_OK, Database::Create(Path(), 1, db));
    }
    const auto path = Path();
    Child writer(
        [path](int, int out)
        {
            std::shared_ptr<Database> w;
            if (FAILED(Database::Open(path, OpenMode::Update, w)))
                return 1;
            for (int i = 0; i < 20; ++i)
            {
                RunTransaction(*w, ZP_TX_LABEL("commit"), TransactionKind::Update,
                               [&](Transaction& tx)
                               {
                                   tx.New<CCounter>()->m_lValue = i;
                                   tx.SetRoot("last", std::int64_t{i});
                               });
                WriteByte(out, 'c');
            }
            RunTransaction(*w, ZP_TX_LABEL("killed"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               for (int i = 0; i < 5000; ++i)
                                   tx.New<CCounter>()->m_text = std::string(100, 'p');
                               tx.SetRoot("last", std::int64_t{999});
                               // Flush the objects into SQLite's pages before reporting the middle.
                               tx.Count(Query<CCounter>());
                               WriteByte(out, 'm');
                               for (;;)
                                   ::pause();
                           });
            return 0;
        });
    ASSERT_TRUE(writer.started());
    int commits = 0;
    char c = 0;
    while ((c = ReadByte(writer.reply())) == 'c')
        ++commits;
    ASSERT_EQ('m', c);
    ASSERT_EQ(20, commits);
    writer.Kill();

    std::shared_ptr<Database> db;
    ASSERT_HR(S_OK, Database::Open(Path(), OpenMode::Update, db));
    RunTransaction(*db, ZP_TX_LABEL("check"), TransactionKind::ReadOnly,
                   [&](Transaction& tx)
                   {
                       EXPECT_EQ(19, tx.RootInteger("last"));
                       EXPECT_EQ(20, tx.Count(Query<CCounter>()));
                       EXPECT_EQ(
                           0, tx.Count(Query<CCounter>().Where(Member(&CCounter::m_text) != std::string())));
                       EXPECT_EQ(20, tx.Count(Query<CCounter>().Where(Member(&CCounter::m_lValue) < 20)));
                   });
    sqlite3* raw = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(Path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &st, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(st));
    EXPECT_STREQ("ok", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_close(raw);
}
} // namespace
} // namespace zp::objectstore::testing
