// The upload of one local file by FTP into a folder of a peer: binary, active mode, with the account the
// caller gives. Neither the account nor the password ever appears in an error text or a URL, and nothing is
// logged here: the caller decides what to say.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zp::ftp
{
struct FtpUploadRequest
{
    std::string_view host;       // dotted address or name of the peer
    std::uint16_t usPort = 21;   // its FTP port
    std::string_view folder;     // absolute, "/" separated, as the peer names it ("/DOS1/Firmware/ZDA1")
    std::string_view remoteName; // the name the file takes there; no separator
    std::string_view localPath;  // the file to send
    std::string_view user;
    std::string_view password;
};

// The remote file name of a local path: what follows its last "\" or "/" (both separators count); the whole
// text when it has neither, empty for a path that ends in a separator.
std::string LastPathComponent(std::string_view localPath);

// Sends the file. True when the folder could be entered and the whole file was stored; otherwise false and
// pWhy (when given) holds one line for a log: what failed and the library's reason. A folder that cannot be
// entered fails before anything is sent, and no folder is ever created. Every phase (connect, data link, a
// stalled transfer) gives up after nTimeLimitSeconds; the connection is closed on every path. Blocks the
// calling thread while the transfer runs; several threads may upload at once.
bool UploadFile(const FtpUploadRequest& request, std::string* pWhy = nullptr, long nTimeLimitSeconds = 25);
} // namespace zp::ftp
