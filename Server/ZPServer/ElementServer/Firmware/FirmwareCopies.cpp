#include "Server/ZPServer/ElementServer/Firmware/FirmwareCopies.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace zp::server
{
namespace
{
namespace fs = std::filesystem;

// Whether the two files hold the same bytes; false when either cannot be read.
bool same_bytes(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    if (ec || fs::file_size(b, ec) != size || ec)
        return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    if (!first || !second)
        return false;
    std::array<char, 16384> x{}, y{};
    for (std::uintmax_t left = size; left > 0;)
    {
        const auto chunk = static_cast<std::streamsize>(std::min<std::uintmax_t>(left, x.size()));
        if (!first.read(x.data(), chunk) || !second.read(y.data(), chunk) ||
            !std::equal(x.begin(), x.begin() + chunk, y.begin()))
            return false;
        left -= static_cast<std::uintmax_t>(chunk);
    }
    return true;
}
} // namespace

bool place_file_copy(const std::string& from, const std::string& to)
{
    std::error_code ec;
    // The file itself, past any symbolic links, and the directory entry `to` names (its own last component
    // not followed): the same entry would be removed below before it is linked.
    const fs::path source = fs::canonical(from, ec);
    if (ec || !fs::is_regular_file(source, ec))
        return false;
    const fs::path name = fs::absolute(to, ec);
    if (ec || !name.has_filename())
        return false;
    const fs::path target = fs::weakly_canonical(name.parent_path(), ec) / name.filename();
    if (ec || target == source || fs::is_directory(fs::symlink_status(target, ec)))
        return false;

    fs::remove(target, ec);
    if (ec)
        return false;
    if (::link(source.c_str(), target.c_str()) == 0)
        return true;
    // No hard link here (another file system, one without links, or a file of another owner where the
    // kernel protects those): the bytes are copied. Nothing is at `target` now; if something appeared in
    // the meantime, it is left alone and the copy fails.
    if (fs::copy_file(source, target, fs::copy_options::none, ec) && !ec)
        return true;
    if (ec != std::errc::file_exists)
        fs::remove(target, ec);
    return false;
}

bool copy_file_unless_same(const std::string& from, const std::string& to)
{
    std::error_code ec;
    const fs::file_status present = fs::symlink_status(to, ec);
    if (!ec && fs::is_regular_file(present))
    {
        const fs::file_status source = fs::status(from, ec);
        if (!ec && fs::is_regular_file(source) && source.permissions() == present.permissions() &&
            same_bytes(from, to))
            return true;
    }
    ec.clear();
    return fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) && !ec;
}
} // namespace zp::server
