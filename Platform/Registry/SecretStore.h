// The secrets store: accounts and passwords that programs need (the client's remote identity, the central
// server's service account, the units' FTP account), kept apart from the hives in a file only its owner
// may read (mode 0600; see HivePaths.h for where it is). Lines are "name"="value" with the escapes of the
// hive text. No error text, log line or message of this class ever holds a value.
#pragma once

#include "Com/Types.h"

#include <string>
#include <string_view>
#include <vector>

namespace zp::reg
{
class CSecretStore
{
public:
    // The store of the run-time site (SecretsFilePath()), or the given file.
    CSecretStore();
    explicit CSecretStore(std::string path);

    const std::string& Path() const { return m_path; }

    // ERROR_SUCCESS; ERROR_FILE_NOT_FOUND when there is no such secret (or no file); ERROR_ACCESS_DENIED
    // when the file is not a plain file of this user or others may read or write it; ERROR_BADDB when a
    // line is malformed. ErrorText() then says why and names the file (and line).
    LONG Get(std::string_view name, std::string& value);
    // Adds or replaces one secret under the store's lock; the file is written atomically with mode 0600.
    LONG Set(std::string_view name, std::string_view value);
    // The names, in stored order.
    LONG Names(std::vector<std::string>& names);

    const std::string& ErrorText() const { return m_error; }

private:
    struct Entry
    {
        std::string name;
        std::string value;
    };
    struct Entries
    {
        std::vector<Entry> list;
        ~Entries();
    };
    LONG Load(Entries& entries);

    std::string m_path;
    std::string m_error;
};
} // namespace zp::reg
