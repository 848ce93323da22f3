// The system controller's backup configuration and local database backup across processes, in the test
// build of the central server: what a fresh database answers, the password's round trip and its sealed
// storage, the image's folder from each form of the FTP root and from the server's setting, an image from
// which every database reads back (names with blanks and quotes intact), a failing backup that keeps the
// earlier image, and the refusal of every caller but the site's backup client.
#include "ControllerSite.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/PasswordSeal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"
#include "Server/ZPServer/ElementServer/SystemController/SCBackup.h"
#include "Server/ZPServer/ElementServer/SystemController/SCBackupCfg.h"

#include "ObjectStore/Database.h"
#include "Registry/RegistryKey.h"

#include "ChildProcess.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace fs = std::filesystem;

// Drives the system controller's backup calls through a client program in a process of its own,
// and checks both what it prints and what is left on disk. The fixture prepares the site's key and
// the server's registry values; Client then builds a shell command, runs it and parses the
// "NAME=VALUE" lines into an SCBackupAnswer. Stored goes round the server and reads the
// configuration from the central database, so that a test can tell what was kept from what was
// answered. The settings file handed to Client picks the certificate, and with it the caller's
// rights. Settings and keys have to be in place before the client call that depends on them.
const std::string kZeroSchedule = "0,0,0,0,0,0,0,0,0,";

// What the client program printed: its answer and the fields after it.
struct SCBackupAnswer
{
    // Eight hex digits as the client prints them; empty when no "hr=" line came.
    std::string hr;
    std::map<std::string, std::string> fields;
    // The whole output with its error lines, for the message of a failing check.
    std::string output;
    // A field that was not printed reads "(missing)", so it cannot pass for one printed with an
    // empty value.
    std::string Field(const std::string& name) const
    {
        const auto it = fields.find(name);
        return it == fields.end() ? "(missing)" : it->second;
    }
};

// A file that cannot be opened reads as an empty string, so a caller that compares contents must
// first check that it got some.
std::string ScFileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A database of its own with the text as its root "content".
void MakeContentDatabase(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::shared_ptr<zp::objectstore::Database> db;
    // A failed assertion leaves only this helper; the calling test goes on with its failure
    // recorded.
    ASSERT_HR(S_OK, zp::objectstore::Database::Create(path, 1, db));
    zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("fill"), zp::objectstore::TransactionKind::Update,
                                    [&](Transaction& tx) { tx.SetRoot("content", text); });
    // The test lets go of the file here, before a backup has to read it.
    db->Close();
}

// A failure to open comes back as text, so that the caller's comparison fails and shows the
// reason; a database without the root gives "(none)".
std::string ContentOf(const fs::path& path)
{
    std::shared_ptr<zp::objectstore::Database> db;
    std::string error;
    if (FAILED(zp::objectstore::Database::Open(path, zp::objectstore::OpenMode::ReadOnly, db, {}, &error)))
        return "cannot open: " + error;
    std::string text;
    zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("read"), zp::objectstore::TransactionKind::ReadOnly,
                                    [&](Transaction& tx)
                                    { text = tx.RootText("content").value_or("(none)"); });
    db->Close();
    return text;
}

// The backup tool's lines for the arguments (standard output and error), and its exit status.
std::pair<int, std::vector<std::string>> Tool(const std::vector<std::string>& args)
{
    const std::string tool = kBin + "/" + kDbBackupToolName;
    if (!fs::exists(tool))
    {
        // ASSERT macros cannot be used in a function that returns a value, so the failure is only
        // recorded. The status -1 then stops the callers, which assert 0.
        ADD_FAILURE() << "the backup tool " << tool << " is not built";
        return {-1, {}};
    }
    zp::testing::CChildProcess child(tool, args, fs::temp_directory_path());
    std::vector<std::string> lines;
    // Reading ends at the first empty string, so only the lines before it are returned.
    for (std::string line = child.ReadLine(60000); !line.empty(); line = child.ReadLine(60000))
        lines.push_back(line);
    return {child.Wait(60000), lines};
}

// googletest makes a new fixture for each test, so every test begins with its own set-up and
// cannot see what an earlier one has stored.
class SCBackupTest : public ControllerTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base's set-up only returns from that function. Without the check
        // below, the set-up would go on to use m_site.
        ControllerTest::SetUp();
        if (HasFatalFailure())
            return;
        // The site's key that seals stored passwords (./zp run makes one per site), before the server starts.
        ASSERT_TRUE(m_site->SetSecret(kPasswordKeySecret,
                                      "3f9c0a7d5e21b84c6d0f1e2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e"));
        // The server's own address in this suite's loopback block.
        SetServerText(kServerIPAddressValue, "127.0.84.1");
        // The folder used when no FTP root is set. The set-up puts nothing in it, so tests can
        // count its entries to find files a backup left behind.
        m_imageDir = m_scratch / "backup";
        fs::create_directories(m_imageDir);
        SetServerText(kSCBackupImageDirValue, m_imageDir.string());
    }

    void SetServerText(const std::string& name, const std::string& value)
    {
        // Create has to accept a key that exists already, since a test calls this several times. A
        // later text for the same name replaces the earlier one.
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
        ASSERT_EQ(ERROR_SUCCESS, key.WriteString(name, value));
    }
    // The FTP root's two values: each set to its text, or removed when it is null.
    void SetFtpRoots(const char* comma, const char* alone)
    {
        zp::reg::CRegistryKey key;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kFtpVirtualRootsKey,
                                                               KEY_ALL_ACCESS, key));
        for (const auto& [name, value] :
             {std::pair{kFtpRootValue, comma}, std::pair{kFtpRootValueAlone, alone}})
        {
            // The result of a removal is ignored because the value may be absent already: in the
            // folder test the second case removes the "/," value and the third asks for it again.
            if (value)
                ASSERT_EQ(ERROR_SUCCESS, key.WriteString(name, value));
            else
                (void)key.DeleteValue(name);
        }
    }

    // Runs the client with the site's settings file `config` (its certificate) and the arguments.
    SCBackupAnswer Client(const std::string& config, const std::vector<std::string>& args)
    {
        const std::string site = m_site->Path().string();
        // The assignment in front of the command sets ZP_SITE for the client alone and leaves the
        // test's own environment as it is. Each part is quoted on its own, since paths, passwords
        // and scripts hold blanks and quotes.
        std::string line = "ZP_SITE=" + Quoted(site) + " " + Quoted(kBin + "/zp_scbackup_testclient") +
                           " --Zephrin.SiteConfig=" + Quoted(site + "/icegrid/" + config);
        for (const std::string& arg : args)
            line += " " + Quoted(arg);
        const auto result = zp::remote::test::RunCommand(line + " </dev/null");
        // The client exits with 0 even when its call is refused, and reports that in "hr=".
        // Another status means that it did not get as far as the call, for example because its run
        // time did not start.
        EXPECT_EQ(0, result.status) << result.output;
        SCBackupAnswer answer;
        answer.output = result.output;
        std::istringstream lines(result.output);
        for (std::string text; std::getline(lines, text);)
        {
            // Only the first "=" separates, so a value may hold more of them.
            const std::size_t eq = text.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string name = text.substr(0, eq);
            // The output also carries the error stream, so lines ahead of "hr=" are not taken for
            // fields; the client prints its record after that line.
            if (name == "hr")
                answer.hr = text.substr(eq + 1);
            else if (!answer.hr.empty())
                answer.fields[name] = text.substr(eq + 1);
        }
        return answer;
    }
    // The argument is a text no backup would produce: a test can tell an argument that came back
    // untouched from one replaced by the image's name.
    SCBackupAnswer Backup(const std::string& config = "backup-client.cfg")
    {
        return Client(config, {"backup", "the list before"});
    }

    // What the central database holds of the stored configuration (nothing when there is none).
    struct StoredCfg
    {
        // The password's bytes as the database holds them, not opened here.
        std::string sealed;
        // Length of the clear password, stored beside the sealed bytes: 300 for a password of 300
        // letters, 0 for none.
        LONG length = 0;
        std::string user;
    };
    // Nothing is returned both when there is no configuration and when the database did not open;
    // the second case also records a failure.
    std::optional<StoredCfg> Stored()
    {
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(Database(), true, db));
        std::optional<StoredCfg> stored;
        if (!db)
            return stored;
        // The body starts by clearing the result, so that if it is run again, nothing of an
        // earlier run is left in it.
        EXPECT_HR(S_OK, run_transaction(*db, ZP_TX_LABEL("test_read_sc_cfg"), TransactionKind::ReadOnly,
                                        [&](Transaction& tx)
                                        {
                                            stored.reset();
                                            if (const CSCBackupCfg* cfg = CSCBackupCfg::find(tx))
                                                stored =
                                                    StoredCfg{cfg->m_netAccountPwd.m_bytes, cfg->m_pwdLength,
                                                              cfg->m_netAccountUser.str()};
                                        }));
        close_database(db);
        return stored;
    }

    zp::testing::ScratchDir m_scratch;
    fs::path m_imageDir;
};

TEST_F(SCBackupTest, AFreshDatabaseAnswersTheInitialConfiguration)
{
    const SCBackupAnswer got = Client("backup-client.cfg", {"get"});
    ASSERT_EQ("00000000", got.hr) << got.output;
    // A zero schedule is eight time parts and the enabled flag, all 0, then the empty script after
    // the last comma. The seven days come from the server, as a get sends no schedules.
    const std::map<std::string, std::string> expected = {
        {"enabled", "0"},        {"default", ""},         {"dbpath", ""},          {"user", ""},
        {"domain", ""},          {"password", ""},        {"used", "0"},           {"count", "7"},
        {"day0", kZeroSchedule}, {"day1", kZeroSchedule}, {"day2", kZeroSchedule}, {"day3", kZeroSchedule},
        {"day4", kZeroSchedule}, {"day5", kZeroSchedule}, {"day6", kZeroSchedule},
    };
    // The maps are compared whole, so a field too many fails as well as a wrong one.
    EXPECT_EQ(expected, got.fields);
    // The read made the configuration.
    EXPECT_TRUE(Stored().has_value());
}

// The first write goes to a database that never answered a read: the configuration is made for it.
TEST_F(SCBackupTest, TheConfigurationReadsBackAndThePasswordIsStoredSealed)
{
    // Makes sure that the set below really is the first use, with no configuration made by an
    // earlier read.
    ASSERT_FALSE(Stored().has_value());
    struct Case
    {
        const char* what;
        std::string password;
    };
    // The order matters: the empty password follows a stored one, so it also shows that the old
    // sealed bytes and length are cleared.
    const Case cases[] = {
        {"a password with blanks and quotes", "s3cret \"pass\" 'word',,x"},
        {"an empty password", ""},
        {"a long password", std::string(300, 'p')},
    };
    for (const Case& c : cases)
    {
        // One map serves as the input of set and as the expected output of get, hence "count". The
        // client cuts a day at its first nine commas: "0,0,6,0,1,2,3,4,1,nightly 'run'" is day of
        // week 6 at 01:02:03.004, enabled, with the script "nightly 'run'". Commas after the ninth
        // belong to the script, as day0 checks.
        const std::map<std::string, std::string> fields = {
            {"enabled", "1"},
            {"default", "/srv/images/default image"},
            {"dbpath", "/srv/images/sc \"db\" image"},
            {"user", "backup user"},
            {"domain", "HEADEND"},
            {"password", c.password},
            {"used", "1"},
            {"count", "7"},
            {"day0", "2026,12,0,20,3,30,0,0,1,backup.sh --all, now"},
            {"day1", kZeroSchedule},
            {"day2", "0,0,2,0,23,59,59,999,0,"},
            {"day3", kZeroSchedule},
            {"day4", kZeroSchedule},
            {"day5", kZeroSchedule},
            {"day6", "0,0,6,0,1,2,3,4,1,nightly 'run'"},
        };
        std::vector<std::string> args = {"set"};
        for (const auto& [name, value] : fields)
            args.push_back(name + "=" + value);
        ASSERT_EQ("00000000", Client("backup-client.cfg", args).hr) << c.what;
        const SCBackupAnswer got = Client("backup-client.cfg", {"get"});
        ASSERT_EQ("00000000", got.hr) << c.what;
        EXPECT_EQ(fields, got.fields) << c.what;

        const std::optional<StoredCfg> stored = Stored();
        ASSERT_TRUE(stored.has_value()) << c.what;
        // The stored length is that of the clear text, whatever the size of the sealed bytes.
        EXPECT_EQ(static_cast<LONG>(c.password.size()), stored->length) << c.what;
        EXPECT_EQ("backup user", stored->user) << c.what;
        if (c.password.empty())
            EXPECT_TRUE(stored->sealed.empty()) << c.what;
        else
        {
            // The first eight characters are enough to notice clear text in the stored bytes, even
            // if only a part of the password had been kept.
            EXPECT_EQ(std::string::npos, stored->sealed.find(c.password.substr(0, 8))) << c.what;
            // Sealed bytes as long as the password would mean a mere character-by-character
            // change, with nothing added.
            EXPECT_NE(c.password.size(), stored->sealed.size()) << c.what;
        }
    }
    // The server's log never shows the password.
    EXPECT_EQ(std::string::npos, m_site->Log().find("s3cret"));
}

TEST_F(SCBackupTest, ARecordWithoutSevenSchedulesIsRefusedAndChangesNothing)
{
    // Gives the refused writes something to damage. Without "count" the client sends seven
    // schedules, so this record is accepted.
    ASSERT_EQ("00000000", Client("backup-client.cfg", {"set", "user=kept", "password=keptpw"}).hr);
    // No schedules at all, then one too few and one too many. The client sends exactly as many as
    // asked, so the refusal has to come from the server.
    for (const char* count : {"0", "6", "8"})
    {
        // 80070057 is E_INVALIDARG. The new user name goes with the same record, so a partly
        // applied write would show in the read below.
        EXPECT_EQ("80070057",
                  Client("backup-client.cfg", {"set", std::string("count=") + count, "user=other"}).hr)
            << count;
        const SCBackupAnswer got = Client("backup-client.cfg", {"get"});
        EXPECT_EQ("kept", got.Field("user")) << count;
        EXPECT_EQ("keptpw", got.Field("password")) << count;
    }
}

// Without a valid key of the site a password cannot be sealed: nothing is stored rather than the clear text.
TEST_F(SCBackupTest, WithoutTheSiteKeyAPasswordIsNotStoredInTheClear)
{
    // Before the server's first call, which reads the key.
    ASSERT_TRUE(m_site->SetSecret(kPasswordKeySecret, "not a key"));
    // An empty password needs no sealing, so this write succeeds even with the unusable key.
    ASSERT_EQ("00000000", Client("backup-client.cfg", {"set", "user=no password"}).hr);
    // 8000FFFF is E_UNEXPECTED.
    EXPECT_EQ("8000FFFF",
              Client("backup-client.cfg", {"set", "user=with password", "password=clear text"}).hr);
    const SCBackupAnswer got = Client("backup-client.cfg", {"get"});
    // The refusal covers the whole record: the user name sent with the password was not stored
    // either.
    EXPECT_EQ("no password", got.Field("user"));
    EXPECT_EQ("", got.Field("password"));
    const std::optional<StoredCfg> stored = Stored();
    ASSERT_TRUE(stored.has_value());
    // Length and bytes are both checked, because a length left behind would still tell something
    // of the refused password.
    EXPECT_EQ(0, stored->length);
    EXPECT_TRUE(stored->sealed.empty());
}

TEST_F(SCBackupTest, APlainClientIsRefusedAndNothingChanges)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"get", {"get"}},
        {"set", {"set", "user=intruder", "password=x"}},
        {"backup", {"backup", "the list before"}},
    };
    for (const Case& c : cases)
    {
        // This settings file names the plain client's certificate. 80070005 is E_ACCESSDENIED; the
        // client prints the same line whether making the object or calling it was refused.
        const SCBackupAnswer answer = Client("client.cfg", c.args);
        EXPECT_EQ("80070005", answer.hr) << c.what << "\n" << answer.output;
        // A refused get must print no record. The other fields are not counted, since for backup
        // the client prints "list=" after a refusal too.
        EXPECT_EQ(0u, answer.fields.count("password")) << c.what;
    }
    // A permitted get makes the configuration when there is none; the refused one must not even do
    // that.
    EXPECT_FALSE(Stored().has_value());
    EXPECT_FALSE(fs::exists(m_imageDir / kSCBackupImageName));
}

// Where the image goes: the FTP service's root when its key names one (the value "/," before "/", the folder
// before the first ",,"), else the server's setting.
TEST_F(SCBackupTest, TheImageGoesToTheFtpRootOrTheSettingsFolder)
{
    const fs::path both = m_scratch / "ftp root";
    const fs::path alone = m_scratch / "ftp-alone";
    fs::create_directories(both);
    fs::create_directories(alone);
    // The folder ends at the first ",,": "/x/ftp root,,5" gives "/x/ftp root", blank included. The
    // second entry holds two separators, so that cutting at the last one would name a wrong
    // folder. Both strings must outlive the cases, which keep only pointers to their text.
    const std::string bothEntry = both.string() + ",,5";
    const std::string aloneEntry = alone.string() + ",,1,,x";
    struct Case
    {
        const char* what;
        const char* comma;
        const char* alone;
        fs::path folder;
    };
    const Case cases[] = {
        {"both values: \"/,\" first", bothEntry.c_str(), aloneEntry.c_str(), both},
        {"\"/\" alone", nullptr, aloneEntry.c_str(), alone},
        {"no FTP root: the setting", nullptr, nullptr, m_imageDir},
    };
    for (const Case& c : cases)
    {
        // Each case starts without an image in any folder, or the one left by the case before
        // would fail the check below. Removing a file that is not there is no error.
        for (const fs::path& folder : {both, alone, m_imageDir})
            fs::remove(folder / kSCBackupImageName);
        // The roots change between backups of one site, so a server that held on to the values of
        // its last call would fail here.
        SetFtpRoots(c.comma, c.alone);
        const SCBackupAnswer answer = Backup();
        EXPECT_EQ("00000000", answer.hr) << c.what << "\n" << answer.output;
        EXPECT_EQ(kSCBackupImageName, answer.Field("list")) << c.what;
        // All three folders are checked, so an image written to the right place and also to a
        // wrong one fails.
        for (const fs::path& folder : {both, alone, m_imageDir})
            EXPECT_EQ(folder == c.folder, fs::exists(folder / kSCBackupImageName))
                << c.what << ": " << folder;
    }
}

TEST_F(SCBackupTest, EveryDatabaseReadsBackFromTheImage)
{
    // The server key's databases: the central one, the security server's, databases of the test with blanks
    // and quotes in their names, and one that was never made.
    const fs::path sideDir = m_scratch / "side \"servers\"";
    // Each database gets its own registry value's name as content, so that a copy restored under
    // the wrong name is noticed. The file names bring a blank, a single quote, a leading dash that
    // could be taken for an option, and double quotes.
    const std::vector<std::pair<const char*, fs::path>> made = {
        {"ZPHobrinDatabase", sideDir / "ZP Hobrin.db"},
        {"ZPNotificationDatabase", sideDir / "it's notifications.db"},
        {"ZPPimbrookelDatabase", sideDir / "-pimbrook.db"},
        {"ZPAlarmDatabase", sideDir / "alarms \"db\".db"},
    };
    for (const auto& [value, path] : made)
    {
        MakeContentDatabase(path, value);
        SetServerText(value, path.string());
    }
    // Named in the registry but absent on disk: the backup must pass over it and still succeed.
    const fs::path never = sideDir / "never ran.db";
    SetServerText("ZPEventDatabase", never.string());
    // This one was made by the site, not by the test, so its presence is asserted before it is
    // counted on.
    const fs::path security = m_site->Path() / "databases" / "ZPSecurity.db";
    ASSERT_TRUE(fs::exists(security));
    SetServerText("ZPSecurityDatabase", security.string());
    // Something to find in the central database's copy.
    ASSERT_EQ("00000000", Client("backup-client.cfg", {"set", "user=in the image"}).hr);

    const SCBackupAnswer answer = Backup();
    ASSERT_EQ("00000000", answer.hr) << answer.output;
    EXPECT_EQ(kSCBackupImageName, answer.Field("list"));
    const fs::path image = m_imageDir / kSCBackupImageName;
    // The security server's database is private, so is the image; nothing else is left in the folder.
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(image).permissions());
    // Exactly one entry, the image: a temporary file left over from writing it would make two.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(m_imageDir), fs::directory_iterator()));

    const auto [listed, names] = Tool({"-t", image.string()});
    ASSERT_EQ(0, listed);
    // The order is part of the check, and it is not the order in which the values were set: the
    // security database was set last but is listed third. The database that never ran must not
    // appear.
    const std::vector<std::string> expected = {Database(),
                                               made[0].second.string(),
                                               security.string(),
                                               made[1].second.string(),
                                               made[2].second.string(),
                                               made[3].second.string()};
    EXPECT_EQ(expected, names);

    // An empty folder apart from the originals, so that what is read below can only come from the
    // image.
    const fs::path restored = m_scratch / "restored";
    fs::create_directories(restored);
    const auto [extracted, lines] = Tool({"-x", image.string(), "-C", restored.string()});
    ASSERT_EQ(0, extracted) << ::testing::PrintToString(lines);
    // The copies lie directly in the target folder under their bare file names, without the
    // directories of the originals.
    for (const auto& [value, path] : made)
        EXPECT_EQ(value, ContentOf(restored / path.filename())) << path;
    DatabasePtr central;
    // The restored central copy is opened with the server's own function, so it has to be usable
    // as a central database and not merely readable as a file.
    ASSERT_HR(S_OK, open_database((restored / fs::path(Database()).filename()).string(), true, central));
    std::string user;
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*central, "test_read_copy",
                                        [&](Transaction& tx)
                                        {
                                            if (const CSCBackupCfg* cfg = CSCBackupCfg::find(tx))
                                                user = cfg->m_netAccountUser.str();
                                        }));
    close_database(central);
    // The name was written through the server shortly before the backup, so the image must hold
    // that latest change.
    EXPECT_EQ("in the image", user);
    // For the security database it is enough that the copy opens; its contents are not compared.
    std::shared_ptr<zp::objectstore::Database> securityCopy;
    EXPECT_HR(S_OK, zp::objectstore::Database::Open(restored / "ZPSecurity.db",
                                                    zp::objectstore::OpenMode::ReadOnly, securityCopy));
}

TEST_F(SCBackupTest, AFailingBackupKeepsTheEarlierImageAndTheArgument)
{
    ASSERT_EQ("00000000", Backup().hr);
    const fs::path image = m_imageDir / kSCBackupImageName;
    // The bytes are kept in memory, as the second backup is aimed at the same file.
    const std::string earlier = ScFileBytes(image);
    ASSERT_FALSE(earlier.empty());

    // 8192 bytes of "x" that are no database. Unlike a missing file, which a backup passes over, a
    // file that exists but cannot be read must make it fail.
    const fs::path broken = m_scratch / "not a database.db";
    std::ofstream(broken) << std::string(8192, 'x');
    SetServerText("ZPAlarmDatabase", broken.string());
    const SCBackupAnswer answer = Backup();
    EXPECT_EQ("8000FFFF", answer.hr) << answer.output;
    // On failure the caller gets its own argument back, not the name of an image that was not
    // made.
    EXPECT_EQ("the list before", answer.Field("list"));
    // Compared byte by byte: an image written anew or cut short would differ from the one kept in
    // memory.
    EXPECT_EQ(earlier, ScFileBytes(image));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(m_imageDir), fs::directory_iterator()));
    // The caller sees only the general code, so the log has to carry the tool's exit status.
    EXPECT_TRUE(m_site->LogHasInOrder({"the local database backup failed (exit status 1)"})) << m_site->Log();
}
} // namespace
} // namespace zp::server::test
