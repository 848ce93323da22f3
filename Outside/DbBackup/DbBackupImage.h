// The database backup image: one file holding an online backup of each of several object databases, and the
// reading back of it. Layout (integers little-endian):
//
//   "ZPDBIMG1"                                      8 bytes
//   per database: 'D', u32 name length, the name as it was given, u64 size, the backup file's bytes,
//                 32-byte BLAKE2b of (name length, name, size, bytes)
//   'E', u32 number of databases                    and nothing after it
//
// A cut, changed or extended image does not read back. The image is written to "<image>.partial" and renamed
// over the image when complete, so a failed backup leaves an earlier image as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zp::dbbackup
{
inline constexpr std::size_t kMaxEntryName = 4096;

struct ImageEntry
{
    std::string m_name;         // the database's name as given to the backup
    std::uint64_t m_size = 0;   // bytes of its backup file
    std::uint64_t m_offset = 0; // where those bytes begin in the image
};

// What a backup reports as it goes: one line per database copied or skipped (for the tool's output).
using ProgressSink = std::function<void(const std::string& line)>;

struct BackupResult
{
    bool m_ok = false;
    std::vector<std::string> m_copied;
    std::vector<std::string> m_skipped; // named files that do not exist
    std::string m_error;                // why it failed (names the database or the file)
};

// Backs up each named database that exists (an online backup of its committed state, taken while its server
// may write it) into the image; a name without a file is skipped. m_ok when every existing database was
// copied and the image is complete under its name (also when every name was skipped: then the image holds no
// database). The image's mode is the strictest of the databases' modes (a private database gives a private
// image). The intermediate backup files live in a private folder beside the image, removed at the end.
BackupResult write_image(const std::filesystem::path& image, const std::vector<std::string>& databases,
                         const ProgressSink& progress = {});

// The databases of an image in their order, each entry's bytes checked. False, with the reason, for a file
// that is no complete image.
bool read_image(const std::filesystem::path& image, std::vector<ImageEntry>& entries, std::string& error);
// The same over bytes already in memory (the fuzz target's way in).
bool read_image_bytes(const std::string& bytes, std::vector<ImageEntry>& entries, std::string& error);

// Writes one entry of the image (as read_image found it) to `target`, which must not exist yet: through a
// temporary file beside it, checked again, with the image's mode. False, with the reason, otherwise; then
// nothing is left at `target`.
bool extract_entry(const std::filesystem::path& image, const ImageEntry& entry,
                   const std::filesystem::path& target, std::string& error);

// The file name an entry extracts to: the last part of its name. Empty when the name ends in no usable file
// name ("", ".", "..", a trailing "/").
std::string entry_file_name(const std::string& name);
} // namespace zp::dbbackup
