// Where the hive files and the secrets store of a run-time site are.
//
//   HKEY_LOCAL_MACHINE   $ZP_REG_HKLM, else $ZP_SITE/registry/HKLM.hive
//   HKEY_CURRENT_USER    $ZP_REG_HKCU, else $ZP_SITE/registry/HKCU-<user>.hive (user of the effective uid)
//   HKEY_CLASSES_ROOT    the key Software\Classes of HKEY_LOCAL_MACHINE
//   secrets              $ZP_SECRETS, else $ZP_SITE/registry/secrets
//
// The variables are read at every call, so a test may point them elsewhere at any time. With neither set
// the path is empty: the hive reads as empty and writes fail with a message that says to set ZP_SITE.
#pragma once

#include <string>

namespace zp::reg
{
enum class HiveRoot
{
    LocalMachine,
    CurrentUser
};

std::string HiveFilePath(HiveRoot root);
std::string SecretsFilePath();
} // namespace zp::reg
