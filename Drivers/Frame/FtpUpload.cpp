// The units' side of the upload: their account from the secrets store, their FTP port from the device
// settings, and the log line of a failure; the transfer itself is Platform/Ftp's.
#include "Drivers/Frame/FtpUpload.h"

#include "Ftp/FtpUpload.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Log/Log.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include <algorithm>
#include <cstddef>

namespace zp::driver
{
namespace
{
constexpr std::uint16_t kDefaultFtpPort = 21;
constexpr const char* kArea = "unit ftp";
using zp::log::Level;

std::uint16_t FtpPort()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_READ, key) ==
        ERROR_SUCCESS)
        if (const auto value = key.ReadDword(kFtpPortValue); value && *value > 0 && *value <= 0xFFFF)
            return static_cast<std::uint16_t>(*value);
    return kDefaultFtpPort;
}

// The password is wiped from memory once the transfer no longer needs it.
struct Secret
{
    std::string value;
    ~Secret()
    {
        volatile char* p = value.data();
        for (std::size_t i = 0; i < value.size(); ++i)
            p[i] = 0;
    }
};
} // namespace

std::string RemoteFileName(std::string_view localPath)
{
    return zp::ftp::LastPathComponent(localPath);
}

HRESULT UploadFileToUnit(const char* szUnitAddress, const char* szFolder, std::string_view localPath)
{
    const std::string remoteName = RemoteFileName(localPath);
    if (remoteName.empty() || !szFolder || szFolder[0] != '/')
    {
        zp::log::Write(Level::Warning, kArea,
                       "refused to upload \"%.*s\" to %s: no file name or no absolute folder",
                       static_cast<int>(localPath.size()), localPath.data(), szUnitAddress);
        return DEVERR_NOT_CONNECTED;
    }

    zp::reg::CSecretStore secrets;
    std::string user;
    Secret password;
    if (secrets.Get(kFtpUserSecret, user) != ERROR_SUCCESS ||
        secrets.Get(kFtpPasswordSecret, password.value) != ERROR_SUCCESS)
    {
        zp::log::Write(Level::Error, kArea, "no unit FTP account: the secrets store lacks %s or %s",
                       kFtpUserSecret, kFtpPasswordSecret);
        return DEVERR_NOT_CONNECTED;
    }

    // Callers may name the file with "\\" as the system always did; the file system here wants "/".
    std::string local(localPath);
    std::replace(local.begin(), local.end(), '\\', '/');
    std::string why;
    const bool ok = zp::ftp::UploadFile({.host = szUnitAddress,
                                         .usPort = FtpPort(),
                                         .folder = szFolder,
                                         .remoteName = remoteName,
                                         .localPath = local,
                                         .user = user,
                                         .password = password.value},
                                        &why);
    if (!ok)
        zp::log::Write(Level::Warning, kArea, "%s", why.c_str());
    return ok ? S_OK : DEVERR_NOT_CONNECTED;
}
} // namespace zp::driver
