// Whole-file reads and crash-safe whole-file replacement, for hives and the secrets store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace zp::reg
{
// Replaces path by a file holding data: writes "<path>.tmp.<pid>.<n>" in the same folder, fsyncs it,
// renames it over path and fsyncs the folder, so that a reader or a crash sees the old file or the new one,
// never a mix. exactMode sets the new file's mode (else 0666 less the umask). Returns 0 or an errno; on
// failure path is untouched and the temporary file removed.
int WriteFileAtomically(const std::string& path, std::string_view data, std::optional<mode_t> exactMode);

// Reads all of an open descriptor. Returns 0 or an errno.
int ReadAll(int fd, std::string& data);

// The OS text of an errno, for error messages.
std::string ErrnoText(int err);
} // namespace zp::reg
