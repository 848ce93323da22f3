// One libcurl handle per upload, with no signals and no connection reuse, so uploads on several threads
// share nothing.
#include "Ftp/FtpUpload.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace zp::ftp
{
namespace
{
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

void Wipe(std::string& secret)
{
    volatile char* p = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
}

bool Fail(std::string* pWhy, std::string text)
{
    if (pWhy)
        *pWhy = std::move(text);
    return false;
}
} // namespace

std::string LastPathComponent(std::string_view localPath)
{
    const std::size_t last = localPath.find_last_of("\\/");
    if (last == std::string_view::npos)
        return std::string(localPath);
    return std::string(localPath.substr(last + 1));
}

bool UploadFile(const FtpUploadRequest& request, std::string* pWhy, long nTimeLimitSeconds)
{
    static std::once_flag s_init;
    std::call_once(s_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    const std::string host(request.host);
    const std::string folder(request.folder);
    const std::string remoteName(request.remoteName);
    if (remoteName.empty() || remoteName.find_first_of("\\/") != std::string::npos || folder.empty() ||
        folder[0] != '/')
        return Fail(pWhy, "no plain remote file name or no absolute folder");

    const std::string local(request.localPath);
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(local.c_str(), "rb"));
    if (!file)
        return Fail(pWhy, "fopen " + local + ": " + std::strerror(errno));

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return Fail(pWhy, "curl_easy_init failed");
    CURL* c = curl.get();

    // The remote name is escaped, so that no character of it can end the FTP command or name another
    // folder; "%2F" makes the folder absolute instead of relative to the account's home.
    char* escaped = curl_easy_escape(c, remoteName.data(), static_cast<int>(remoteName.size()));
    if (!escaped)
        return Fail(pWhy, "curl_easy_escape failed for " + remoteName);
    const std::string url = "ftp://" + host + "/%2F" + folder.substr(1) + "/" + escaped;
    curl_free(escaped);

    const std::string user(request.user);
    std::string password(request.password);
    char detail[CURL_ERROR_SIZE] = {};
    bool ok =
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PORT, static_cast<long>(request.usPort)) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp") == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str()) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str()) == CURLE_OK &&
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
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, nTimeLimitSeconds) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, nTimeLimitSeconds * 1000) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, nTimeLimitSeconds) == CURLE_OK &&
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
    if (!ok)
    {
        // libcurl keeps its own copy of the password; ours is wiped at once.
        Wipe(password);
        return Fail(pWhy, "the transfer to " + host + " could not be set up");
    }
    const CURLcode code = curl_easy_perform(c);
    // curl_easy_cleanup sends QUIT and closes the control connection; done here, before the password's
    // copy goes, so that libcurl's own copy is freed as well.
    curl.reset();
    Wipe(password);
    if (code != CURLE_OK)
        // The URL names the peer, the folder and the file, never the account.
        return Fail(pWhy, "upload of " + local + " to " + host + folder +
                              " failed: " + curl_easy_strerror(code) +
                              (detail[0] ? std::string(": ") + detail : std::string()));
    return true;
}
} // namespace zp::ftp
