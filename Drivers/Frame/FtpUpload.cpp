// One libcurl handle per upload, with no signals and no connection reuse, so uploads on several apartment
// threads share nothing; every phase (connect, data link, a stalled transfer) gives up after 25 s.
#include "Drivers/Frame/FtpUpload.h"

#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/DeviceStatus.h"
#include "Log/Log.h"
#include "Registry/RegistryKey.h"
#include "Registry/SecretStore.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

namespace zp::driver
{
namespace
{
constexpr long kDefaultFtpPort = 21;
constexpr long kTimeLimitSeconds = 25; // the same bound as a remote call
constexpr const char* kArea = "unit ftp";
using zp::log::Level;

long FtpPort()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_READ, key) ==
        ERROR_SUCCESS)
        if (const auto value = key.ReadDword(kFtpPortValue); value && *value > 0 && *value <= 0xFFFF)
            return static_cast<long>(*value);
    return kDefaultFtpPort;
}

struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::size_t ReadFromFile(char* buffer, std::size_t size, std::size_t count, void* file)
{
    return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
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
    const std::size_t last = localPath.find_last_of("\\/");
    if (last == std::string_view::npos)
        return std::string(localPath);
    return std::string(localPath.substr(last + 1));
}

HRESULT UploadFileToUnit(const char* szUnitAddress, const char* szFolder, std::string_view localPath)
{
    static std::once_flag s_init;
    std::call_once(s_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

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
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(local.c_str(), "rb"));
    if (!file)
    {
        zp::log::WriteErrno(Level::Warning, kArea, errno, "fopen %s for the upload to %s", local.c_str(),
                            szUnitAddress);
        return DEVERR_NOT_CONNECTED;
    }

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
    {
        zp::log::Write(Level::Error, kArea, "curl_easy_init failed for the upload to %s", szUnitAddress);
        return DEVERR_NOT_CONNECTED;
    }
    CURL* c = curl.get();

    // The remote name is escaped, so that no character of it can end the FTP command or name another
    // folder; "%2F" makes the folder absolute instead of relative to the account's home.
    char* escaped = curl_easy_escape(c, remoteName.data(), static_cast<int>(remoteName.size()));
    if (!escaped)
    {
        zp::log::Write(Level::Error, kArea, "curl_easy_escape failed for %s", remoteName.c_str());
        return DEVERR_NOT_CONNECTED;
    }
    const std::string url = std::string("ftp://") + szUnitAddress + "/%2F" + (szFolder + 1) + "/" + escaped;
    curl_free(escaped);

    char detail[CURL_ERROR_SIZE] = {};
    bool ok =
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PORT, FtpPort()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.value.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_USERAGENT, "UnknownApp") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROXY, "") == CURLE_OK &&    // direct, whatever the environment says
        curl_easy_setopt(c, CURLOPT_FTPPORT, "-") == CURLE_OK && // active mode, the control link's address
        curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L) == CURLE_OK && // binary
        // One CWD to the folder, then STOR: a folder that cannot be entered fails the transfer before
        // anything is sent, and no folder is ever created.
        curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD)) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_NONE)) ==
            CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadFromFile) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_READDATA, file.get()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kTimeLimitSeconds) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, kTimeLimitSeconds * 1000) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kTimeLimitSeconds) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
    if (!ok)
    {
        zp::log::Write(Level::Error, kArea, "the transfer to %s could not be set up", szUnitAddress);
        return DEVERR_NOT_CONNECTED;
    }
    // The URL names the unit, the folder and the file, never the account.
    const CURLcode code = curl_easy_perform(c);
    if (code != CURLE_OK)
        zp::log::Write(Level::Warning, kArea, "upload of %s to %s%s failed: %s%s%s", local.c_str(),
                       szUnitAddress, szFolder, curl_easy_strerror(code), detail[0] ? ": " : "", detail);
    ok = code == CURLE_OK;
    // curl_easy_cleanup (the unique_ptr) sends QUIT and closes the control connection on every path.
    return ok ? S_OK : DEVERR_NOT_CONNECTED;
}
} // namespace zp::driver
