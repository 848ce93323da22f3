// A central database of a test's own for the label collection: the process's hive and secrets in a scratch
// folder, "database" naming the file, and the root "elementLabels" holding an empty dictionary.
#pragma once

#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zp::server::test
{
// "database" under the server key names path.
inline void WriteDatabaseValue(const std::string& path)
{
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteString(kDatabaseValue, path));
}

// A fresh central database at path whose root "elementLabels" holds an empty dictionary. Callers check
// HasFatalFailure().
inline void CreateLabelDatabase(const std::string& path)
{
    DatabasePtr db;
    ASSERT_HR(S_OK, create_database(path, 1, db));
    ASSERT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "dbinit",
                                          [](Transaction& tx) {
                                              tx.SetRoot("elementLabels",
                                                         zp::objectstore::Ref<LabelDictionary>(
                                                             tx.New<LabelDictionary>(500)));
                                          }));
    close_database(db);
}

// The hive and secrets in dir, and the database at path with its label root. Callers check HasFatalFailure().
inline void MakeLabelTestDatabase(const std::filesystem::path& dir, const std::string& path)
{
    ::unsetenv("ZP_SITE");
    ::setenv("ZP_REG_HKLM", (dir / "HKLM.hive").c_str(), 1);
    ::setenv("ZP_SECRETS", (dir / "secrets").c_str(), 1);
    WriteDatabaseValue(path);
    CreateLabelDatabase(path);
}

// The environment MakeLabelTestDatabase set, for TearDown.
inline void ForgetLabelTestEnvironment()
{
    ::unsetenv("ZP_REG_HKLM");
    ::unsetenv("ZP_SECRETS");
}
} // namespace zp::server::test
