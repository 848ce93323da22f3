// The process globals: the database name is read once, a second init changes nothing, cleanup needs init.
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "ServerUtilitiesFixture.h"

#include "Registry/Registry.h"

namespace zp::server
{
namespace
{
TEST_F(ServerUtilitiesTest, GlobalsInitTwiceGivesAlreadyInitialisedAndKeepsTheName)
{
    SetText(kDatabaseValue, "/site/databases/first.db");
    CServerGlobals globals;
    // Before a successful Init the name is null, not an empty text.
    EXPECT_EQ(nullptr, globals.DatabaseName());
    ASSERT_EQ(S_OK, globals.Init());
    // The setting changes between the two calls, so a second Init that read the key again would
    // show up as "second.db" below.
    SetText(kDatabaseValue, "/site/databases/second.db");
    EXPECT_EQ(ZPS_E_ALREADY_INITIALIZED, globals.Init());
    ASSERT_NE(nullptr, globals.DatabaseName());
    EXPECT_STREQ("/site/databases/first.db", globals.DatabaseName());
}

TEST_F(ServerUtilitiesTest, GlobalsCleanupBeforeInitGivesNotInitialised)
{
    SetText(kDatabaseValue, "/site/databases/ZPdatabase.db");
    CServerGlobals globals;
    EXPECT_EQ(ZPS_E_NOT_INITIALIZED, globals.Cleanup());
    ASSERT_EQ(S_OK, globals.Init());
    EXPECT_EQ(S_OK, globals.Cleanup());
    // The flag and the name stay after cleanup.
    EXPECT_STREQ("/site/databases/ZPdatabase.db", globals.DatabaseName());
    // Because the flag outlasts Cleanup, one object can be initialised only once, even after it
    // was cleaned up.
    EXPECT_EQ(ZPS_E_ALREADY_INITIALIZED, globals.Init());
}

// Each failed Init must leave the object as it was, so the same object is tried again after every
// change to the key and succeeds at the end.
TEST_F(ServerUtilitiesTest, GlobalsInitWithoutTheSettingFailsAndStaysUninitialised)
{
    CServerGlobals globals;
    // No server key at all, then the key without "database", then a value of the wrong type.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), globals.Init());
    // Writing an unrelated value creates the server key, so the next Init finds the key but not
    // the database name. Both cases give the same error.
    SetDword(kLoggingValue, 0);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), globals.Init());
    // A number where text is expected is reported as a missing value, not as a separate type
    // error.
    SetDword(kDatabaseValue, 7);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), globals.Init());
    EXPECT_EQ(nullptr, globals.DatabaseName());
    EXPECT_EQ(ZPS_E_NOT_INITIALIZED, globals.Cleanup());

    // One character over the limit is refused with ERROR_MORE_DATA rather than cut short; exactly
    // kMaxSettingText characters are accepted and kept whole.
    SetText(kDatabaseValue, std::string(kMaxSettingText + 1, 'x'));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MORE_DATA), globals.Init());
    const std::string longest(kMaxSettingText, 'y');
    SetText(kDatabaseValue, longest);
    ASSERT_EQ(S_OK, globals.Init());
    EXPECT_EQ(longest, globals.DatabaseName());
}

// These functions work on state shared by the whole process. The first expectation therefore holds
// only while nothing else in the process has called server_globals_init.
TEST_F(ServerUtilitiesTest, ProcessGlobalsServeTheDatabaseNameOnceInitialised)
{
    SetText(kDatabaseValue, "/site/databases/ZPdatabase.db");
    EXPECT_EQ(nullptr, get_database_name());
    ASSERT_EQ(S_OK, server_globals_init());
    EXPECT_EQ(ZPS_E_ALREADY_INITIALIZED, server_globals_init());
    EXPECT_STREQ("/site/databases/ZPdatabase.db", get_database_name());
    EXPECT_EQ(S_OK, server_globals_cleanup());
}

TEST_F(ServerUtilitiesTest, SettingsReadTheServerKey)
{
    EXPECT_FALSE(alarm_sync_enabled());
    // A value other than zero is not enough: 2 leaves the synchronisation off and 1 turns it on.
    SetDword(kAlarmSyncValue, 2);
    EXPECT_FALSE(alarm_sync_enabled());
    SetDword(kAlarmSyncValue, 1);
    EXPECT_TRUE(alarm_sync_enabled());
    EXPECT_EQ(DWORD{1}, read_server_dword(kAlarmSyncValue));
    EXPECT_EQ(std::nullopt, read_server_dword(kZephrinServerDirValue));

    // A failed read must not touch the caller's text, so a default put there beforehand survives a
    // missing value.
    std::string dir = "unchanged";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, read_server_text(kZephrinServerDirValue, dir));
    EXPECT_EQ("unchanged", dir);
    SetText(kZephrinServerDirValue, "/opt/site");
    EXPECT_EQ(ERROR_SUCCESS, read_server_text(kZephrinServerDirValue, dir));
    EXPECT_EQ("/opt/site", dir);
}
} // namespace
} // namespace zp::server
