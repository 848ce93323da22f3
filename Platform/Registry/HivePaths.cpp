/*
 * Works out from the environment which file holds a hive or the secrets. A variable naming the
 * file itself wins and is used as it is; otherwise the path is put together below ZP_SITE, with a
 * user name made fit for a file name in the current user's hive. With neither variable set, the
 * result is empty.
 */
#include "HivePaths.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace zp::reg
{
namespace
{
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The user's name as it may appear in a file name.
std::string LookUpUserName(uid_t uid)
{
    std::vector<char> buf(4096);
    passwd pw{};
    passwd* found = nullptr;
    std::string name;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_name)
        name = found->pw_name;
    // A slash here would change the directory: "DOM/ann" becomes "DOM_ann".
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            c = '_';
    // Also covers a failed lookup: uid 1000 gives "uid1000".
    if (name.empty() || name[0] == '.')
        name = "uid" + std::to_string(uid);
    return name;
}

// Every HKEY_CURRENT_USER call asks for the path: the user database is read once per effective uid.
std::string UserName()
{
    static std::mutex mutex;
    static uid_t cachedUid = static_cast<uid_t>(-1);
    static std::string cachedName;
    const uid_t uid = ::geteuid();
    std::lock_guard guard(mutex);
    if (cachedName.empty() || cachedUid != uid)
    {
        cachedName = LookUpUserName(uid);
        cachedUid = uid;
    }
    return cachedName;
}

std::string InSite(const std::string& leaf)
{
    std::string site = Env("ZP_SITE");
    if (site.empty())
        return {};
    // "/srv/site//" becomes "/srv/site", while "/" alone keeps its slash.
    while (site.size() > 1 && site.back() == '/')
        site.pop_back();
    return site + "/registry/" + leaf;
}
} // namespace

std::string HiveFilePath(HiveRoot root)
{
    const std::string over = Env(root == HiveRoot::LocalMachine ? "ZP_REG_HKLM" : "ZP_REG_HKCU");
    if (!over.empty())
        return over;
    return InSite(root == HiveRoot::LocalMachine ? "HKLM.hive" : "HKCU-" + UserName() + ".hive");
}

std::string SecretsFilePath()
{
    const std::string over = Env("ZP_SECRETS");
    return over.empty() ? InSite("secrets") : over;
}
} // namespace zp::reg
