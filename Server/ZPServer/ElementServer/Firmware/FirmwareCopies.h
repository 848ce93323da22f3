// The two file copies of an installation inside the firmware or a package directory: the application image
// under the name the unit installs it by, for the length of the transfer, and the release notes under the
// name the unit reads them by, left in the package directory. Full paths; any thread.
#pragma once

#include <string>

namespace zp::server
{
// Makes `to` a file with the bytes of the regular file `from` (a symbolic link to one counts) and the same
// permissions. `to` becomes a second name of that file (a hard link; no byte is copied) where the file
// system allows one, else a copy. Whatever `to` named before (a file, a link to `from` left over from an
// interrupted run, a symbolic link) is replaced, never written into, so `from` keeps its bytes in every
// case. For a file that is removed once it has been sent: nothing may write into `to` while it is a second
// name. False when `from` is no regular file, when `from` and `to` are the same path, or when `to` could not
// be made (it is then absent).
[[nodiscard]] bool place_file_copy(const std::string& from, const std::string& to);

// Makes `to` hold the bytes and permissions of `from`, as a copy over `to` does, but leaves `to` as it is
// when it is a regular file that already holds them (a rewrite of an existing file is the dearest step of
// such a copy). False when the copy failed.
[[nodiscard]] bool copy_file_unless_same(const std::string& from, const std::string& to);
} // namespace zp::server
