// The local backup of the system's databases into one image in the FTP root folder.
#include "Server/ZPServer/ElementServer/SystemController/SCBackup.h"

#include "Server/ZPServer/ElementServer/ServerUtilities/ChildProgram.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Log/Log.h"
#include "Registry/RegistryKey.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zp::server
{
namespace
{
namespace fs = std::filesystem;
// Backs up the databases named in the server's registry key into one image file by running a
// separate tool. backup_sc_db_locally drives the rest: it finds the target folder, makes a staging
// folder inside it, hands the tool the staged file's path and the database names, and waits for it
// under a time limit. Only the final rename touches the image in place, so a failure at an earlier
// step leaves the previous backup as it was.
constexpr const char* kSCBackupLogArea = "system controller";

// The folder of an FTP virtual-root entry: the text before its first ",,".
std::string ftp_root_folder(const std::string& entry)
{
    // Without a ",," the whole entry is the folder: "/srv/ftp,,4" and "/srv/ftp" both give
    // "/srv/ftp", while ",,4" gives an empty text, which find_sc_backup_folder takes as no folder.
    return entry.substr(0, entry.find(",,"));
}

// The private folder beside the image that the tool writes into, removed with what is left in it.
class CBackupStaging
{
public:
    explicit CBackupStaging(const fs::path& folder)
    {
        // mkdtemp writes the chosen name over the six X, so it needs a writable string. Staging
        // inside the target folder lets the later rename replace the image in one step instead of
        // copying across file systems.
        std::string pattern = (folder / ("." + std::string(kSCBackupImageName) + ".XXXXXX")).string();
        // On failure m_path stays empty, which is how the caller knows to read error(); errno is
        // saved before another call can change it.
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
        else
            m_error = errno;
    }
    ~CBackupStaging()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    // A copy would remove the folder while the other object still uses it.
    CBackupStaging(const CBackupStaging&) = delete;
    CBackupStaging& operator=(const CBackupStaging&) = delete;
    const fs::path& path() const { return m_path; }
    int error() const { return m_error; }

private:
    fs::path m_path;
    int m_error = 0;
};
} // namespace

bool find_sc_backup_folder(std::string& folder)
{
    zp::reg::CRegistryKey roots;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kFtpVirtualRootsKey, KEY_QUERY_VALUE, roots) ==
        ERROR_SUCCESS)
    {
        // The second value name is tried only when the first is absent. An entry that is present
        // but has an empty folder goes straight on to the server's own setting below.
        std::optional<std::string> entry = roots.ReadString(kFtpRootValue);
        if (!entry)
            entry = roots.ReadString(kFtpRootValueAlone);
        if (entry && !ftp_root_folder(*entry).empty())
        {
            folder = ftp_root_folder(*entry);
            return true;
        }
    }
    std::string dir;
    if (read_server_text(kSCBackupImageDirValue, dir) == ERROR_SUCCESS && !dir.empty())
    {
        folder = dir;
        return true;
    }
    return false;
}

std::vector<std::string> sc_backup_databases()
{
    // Paths of any length: a name cut at some buffer's size would back up another file, or none.
    std::vector<std::string> names;
    zp::reg::CRegistryKey key;
    const bool opened =
        zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_QUERY_VALUE, key) == ERROR_SUCCESS;
    for (const char* value : kSCBackupDatabaseValues)
    {
        // A key that did not open gives no name for each value, so each one is logged and the list
        // comes back empty instead of the call failing.
        const std::optional<std::string> name = opened ? key.ReadString(value) : std::nullopt;
        if (name && !name->empty())
            names.push_back(*name);
        else
            zp::log::Write(zp::log::Level::Warning, kSCBackupLogArea,
                           "the local database backup leaves out \"%s\": the server key has no such path",
                           value);
    }
    return names;
}

std::string db_backup_tool_path()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the path is built from the returned length. The tool
    // is expected beside the running server; if the link cannot be read, its bare name is
    // returned.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return kDbBackupToolName;
    return (fs::path(std::string(buffer, static_cast<std::size_t>(n))).parent_path() / kDbBackupToolName)
        .string();
}

HRESULT backup_sc_db_locally(std::string& list, std::chrono::milliseconds limit)
{
    std::string folder;
    if (!find_sc_backup_folder(folder))
    {
        zp::log::Write(
            zp::log::Level::Error, kSCBackupLogArea,
            "no local database backup: neither the FTP root nor \"%s\" names a folder for the image",
            kSCBackupImageDirValue);
        return E_UNEXPECTED;
    }
    const fs::path image = fs::path(folder) / kSCBackupImageName;
    CBackupStaging staging(folder);
    if (staging.path().empty())
    {
        zp::log::WriteErrno(zp::log::Level::Error, kSCBackupLogArea, staging.error(),
                            "no local database backup: cannot make a folder in %s", folder.c_str());
        return E_UNEXPECTED;
    }
    const fs::path staged = staging.path() / kSCBackupImageName;
    // An argument vector, never a command line: no path of the registry can change what runs. "--" ends
    // the options, so a database name that begins with "-" is a name.
    std::vector<std::string> argv = {db_backup_tool_path(), "-f", staged.string(), "--"};
    for (std::string& name : sc_backup_databases())
        argv.push_back(std::move(name));
    const ProgramOutcome outcome = run_program(argv, limit);
    if (!outcome.succeeded())
    {
        zp::log::Write(zp::log::Level::Error, kSCBackupLogArea,
                       "the local database backup failed (%s); %s stays as it was",
                       outcome.describe().c_str(), image.c_str());
        return E_UNEXPECTED;
    }
    // Until this call succeeds, readers of the image see the old file complete; afterwards they
    // see the new one.
    if (std::rename(staged.c_str(), image.c_str()) != 0)
    {
        zp::log::WriteErrno(zp::log::Level::Error, kSCBackupLogArea, errno,
                            "the local database backup cannot replace %s", image.c_str());
        return E_UNEXPECTED;
    }
    zp::log::Write(zp::log::Level::Info, kSCBackupLogArea, "the system's databases are backed up into %s",
                   image.c_str());
    // The caller gets the file name without its folder, and only on success; each failure leaves
    // the list untouched.
    list = kSCBackupImageName;
    return S_OK;
}
} // namespace zp::server
