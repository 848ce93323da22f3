// An online backup image that is only a step on the way: copied elsewhere at once and then removed (the
// backup tool packs such images into one file, which it syncs itself). The same as Database::Backup but
// that the image is written without waiting for the disk, so a crash may leave it incomplete.
#pragma once

#include <filesystem>

namespace zp::objectstore
{
class Database;

// Throws DatabaseError as Database::Backup does.
void BackupWithoutSync(const Database& db, const std::filesystem::path& image);
} // namespace zp::objectstore
