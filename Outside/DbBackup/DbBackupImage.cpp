// The database backup image: writing it from the databases and reading it back.
#include "Outside/DbBackup/DbBackupImage.h"

#include "ObjectStore/BackupWithoutSync.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/DatabaseError.h"

#include <fcntl.h>
#include <sodium.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace zp::dbbackup
{
namespace
{
namespace fs = std::filesystem;

// An image is these 8 bytes, one record per database, then the end record. A database record is
// 'D', the name's length (4 bytes), the name, the data's size (8 bytes), the data and its 32-byte
// hash. The end record is 'E' and the number of databases (4 bytes). Numbers are little-endian.
constexpr char kImageMagic[8] = {'Z', 'P', 'D', 'B', 'I', 'M', 'G', '1'};
constexpr char kDatabaseTag = 'D';
constexpr char kEndTag = 'E';
constexpr std::size_t kHashSize = 32;
// Data is copied and hashed in pieces of 1 MiB, so memory use does not grow with the database.
constexpr std::size_t kCopyChunk = 1 << 20;

using Hash = std::array<unsigned char, kHashSize>;

std::string os_error(const std::string& what, int err)
{
    return what + ": " + std::strerror(err);
}

void put_u32(std::string& out, std::uint32_t v)
{
    // Lowest byte first, whatever the host's byte order: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u64(std::string& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
std::uint64_t get_le(const unsigned char* p, int bytes)
{
    // Starts at the highest byte and shifts down to the first, undoing put_u32 and put_u64: 04 03
    // 02 01 gives 0x01020304. At most 8 bytes fit the result.
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The entry's hash runs over the same bytes that stand before its data in the image.
std::string entry_head(const std::string& name, std::uint64_t size)
{
    // For the name "ab" this gives 4 + 2 + 8 = 14 bytes. The record's tag is not among them, so it
    // is not hashed.
    std::string head;
    put_u32(head, static_cast<std::uint32_t>(name.size()));
    head += name;
    put_u64(head, size);
    return head;
}

// A running hash of one entry: Add the head, then the data in order, then call Finish once. How
// the data is cut into Add calls does not change the result, so writer and reader may use
// different chunks.
class CEntryHash
{
public:
    CEntryHash()
    {
        // 0 the first time, 1 after that; the hash itself needs no more than that call.
        if (sodium_init() < 0)
            std::abort();
        // No key is used, so the result depends on the entry's bytes alone and any reader can
        // compute it again.
        crypto_generichash_init(&m_state, nullptr, 0, kHashSize);
    }
    void Add(const void* data, std::size_t size)
    {
        crypto_generichash_update(&m_state, static_cast<const unsigned char*>(data), size);
    }
    Hash Finish()
    {
        Hash h{};
        crypto_generichash_final(&m_state, h.data(), h.size());
        return h;
    }

private:
    crypto_generichash_state m_state{};
};

// Owns a descriptor and closes it on every way out; a negative number means none is held.
class CFd
{
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int get() const { return m_fd; }
    // Closes now; false (errno set) when the close reported an error.
    bool Close()
    {
        // The member is given up before closing, so the destructor never closes the same number
        // again, even when this close reports an error.
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

// Goes on after a short write or an interrupted call until everything is out. On false some of the
// bytes may already be in the file.
bool write_all(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads at a given offset without moving the descriptor's own position. Reaching the end of the
// file before `size` bytes is a failure, so true means the whole range was read.
bool read_all_at(int fd, std::uint64_t offset, void* data, std::size_t size)
{
    char* p = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The bytes of an image, from a file or from memory.
class CImageSource
{
public:
    virtual ~CImageSource() = default;
    virtual std::uint64_t Size() const = 0;
    // All or nothing: true only when the full range was read. The callers take false to mean that
    // the image is cut short.
    virtual bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const = 0;
};

// Borrows the descriptor, which the caller keeps open while this object is in use. The size is the
// one the caller measured.
class CFileSource final : public CImageSource
{
public:
    CFileSource(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const override
    {
        return read_all_at(m_fd, offset, data, size);
    }

private:
    int m_fd;
    std::uint64_t m_size;
};

class CMemorySource final : public CImageSource
{
public:
    explicit CMemorySource(const std::string& bytes) : m_bytes(bytes) {}
    std::uint64_t Size() const override { return m_bytes.size(); }
    bool ReadAt(std::uint64_t offset, void* data, std::size_t size) const override
    {
        // Compared by subtraction, so a huge offset or size cannot wrap round: with 10 bytes,
        // offset 8 and size 3, 3 is more than the 2 left.
        if (offset > m_bytes.size() || size > m_bytes.size() - offset)
            return false;
        std::memcpy(data, m_bytes.data() + offset, size);
        return true;
    }

private:
    // A reference, not a copy: the string must outlive this object.
    const std::string& m_bytes;
};

// Streams an entry's bytes through its hash (and to `out` when given); true when they are all there and the
// stored hash matches.
bool check_entry(const CImageSource& source, const ImageEntry& entry, int out, std::string& error)
{
    CEntryHash hash;
    // The head is built again from the parsed name and size, so damage to either shows up as a
    // hash mismatch, just like damage to the data.
    const std::string head = entry_head(entry.m_name, entry.m_size);
    hash.Add(head.data(), head.size());
    // An entry smaller than a chunk gets a buffer of its own size. An empty entry gets none and
    // skips the loop, leaving only its head to be hashed.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, entry.m_size)));
    for (std::uint64_t done = 0; done < entry.m_size;)
    {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), entry.m_size - done));
        if (!source.ReadAt(entry.m_offset + done, buffer.data(), n))
        {
            error = "the image is cut short in \"" + entry.m_name + "\"";
            return false;
        }
        hash.Add(buffer.data(), n);
        if (out >= 0 && !write_all(out, buffer.data(), n))
        {
            error = os_error("cannot write \"" + entry.m_name + "\"", errno);
            return false;
        }
        done += n;
    }
    // The stored hash stands directly behind the data.
    Hash stored{};
    if (!source.ReadAt(entry.m_offset + entry.m_size, stored.data(), stored.size()))
    {
        error = "the image is cut short in \"" + entry.m_name + "\"";
        return false;
    }
    // The verdict comes only after all data has gone to `out`, so a caller that passes a
    // descriptor must discard what was written when this returns false.
    if (hash.Finish() != stored)
    {
        error = "the bytes of \"" + entry.m_name + "\" in the image are damaged";
        return false;
    }
    return true;
}

// Walks the records from front to back and checks each entry's hash on the way, so reading the
// table reads the whole image. On failure `entries` may still hold those found before the fault.
bool read_table(const CImageSource& source, std::vector<ImageEntry>& entries, std::string& error)
{
    entries.clear();
    const std::uint64_t size = source.Size();
    char magic[sizeof kImageMagic];
    if (!source.ReadAt(0, magic, sizeof magic) || std::memcmp(magic, kImageMagic, sizeof magic) != 0)
    {
        error = "not a database backup image";
        return false;
    }
    std::uint64_t at = sizeof magic;
    for (;;)
    {
        // Both kinds of record begin with a tag and a 4-byte number: the name's length after 'D',
        // the count after 'E'.
        unsigned char tag = 0;
        unsigned char word[8];
        if (!source.ReadAt(at, &tag, 1) || !source.ReadAt(at + 1, word, 4))
        {
            error = "the image is cut short (no end record)";
            return false;
        }
        at += 5;
        const std::uint64_t value = get_le(word, 4);
        if (tag == static_cast<unsigned char>(kEndTag))
        {
            if (value != entries.size())
            {
                error = "the image's end record counts " + std::to_string(value) + " databases, it holds " +
                        std::to_string(entries.size());
                return false;
            }
            // The end record must be the last thing in the image.
            if (at != size)
            {
                error = "the image has bytes after its end record";
                return false;
            }
            return true;
        }
        if (tag != static_cast<unsigned char>(kDatabaseTag))
        {
            error = "the image holds an unknown record at offset " + std::to_string(at - 5);
            return false;
        }
        // Checked before the name is given its memory, so a damaged length cannot ask for a huge
        // buffer.
        if (value > kMaxEntryName || value > size - at)
        {
            error = "the image holds a database name of " + std::to_string(value) + " bytes";
            return false;
        }
        ImageEntry entry;
        entry.m_name.resize(static_cast<std::size_t>(value));
        if (!source.ReadAt(at, entry.m_name.data(), entry.m_name.size()) ||
            !source.ReadAt(at + value, word, 8))
        {
            error = "the image is cut short";
            return false;
        }
        at += value + 8;
        entry.m_size = get_le(word, 8);
        entry.m_offset = at;
        // Tested in two steps by subtraction, since the sum of a damaged size and the hash could
        // overflow. With 100 bytes left, a size of 70 passes the first test but leaves 30, too few
        // for the 32-byte hash.
        if (entry.m_size > size - at || kHashSize > size - at - entry.m_size)
        {
            error = "the image is cut short in \"" + entry.m_name + "\"";
            return false;
        }
        // With -1 the data is only hashed and written nowhere.
        if (!check_entry(source, entry, -1, error))
            return false;
        // Moves past data and hash to the next record's tag.
        at += entry.m_size + kHashSize;
        entries.push_back(std::move(entry));
    }
}

// A private folder beside the image for the intermediate backups, removed with everything in it.
class CWorkFolder
{
public:
    explicit CWorkFolder(const fs::path& beside)
    {
        // mkdtemp replaces the six X in place with a unique ending, and makes the folder for its
        // owner alone.
        std::string pattern = (beside / ".zp-dbbackup.XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
        else
            m_error = errno;
    }
    ~CWorkFolder()
    {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not let out.
        std::error_code ec;
        if (!m_path.empty())
            fs::remove_all(m_path, ec);
    }
    CWorkFolder(const CWorkFolder&) = delete;
    CWorkFolder& operator=(const CWorkFolder&) = delete;
    const fs::path& path() const { return m_path; }
    int error() const { return m_error; }

private:
    fs::path m_path;
    int m_error = 0;
};

// The online backup of one database into `copy`. False with the reason.
bool backup_one(const std::string& name, const fs::path& copy, std::string& error)
{
    std::shared_ptr<zp::objectstore::Database> db;
    std::string why;
    // Opened read-only, as a backup has nothing to change in the database.
    const HRESULT hr =
        zp::objectstore::Database::Open(name, zp::objectstore::OpenMode::ReadOnly, db, {}, &why);
    if (FAILED(hr))
    {
        error = "cannot open the database \"" + name + "\": " + why;
        return false;
    }
    // Database errors become a false return with text, so that write_image can drop its partial
    // file and report the reason.
    try
    {
        // The copy is packed into the image and removed at once; only the image waits for the disk.
        zp::objectstore::BackupWithoutSync(*db, copy);
    }
    catch (const zp::objectstore::DatabaseError& e)
    {
        error = "cannot back up \"" + name + "\": " + e.what();
        return false;
    }
    return true;
}

// Appends one database's record to the image; the backup file is removed once it is in.
bool append_entry(int image, const std::string& name, const fs::path& copy, std::uint64_t& bytes,
                  std::string& error)
{
    CFd in(::open(copy.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
    {
        error = os_error("cannot read the backup of \"" + name + "\"", errno);
        return false;
    }
    // The size goes into the head before the data, so it is fixed here and the copy below must
    // deliver exactly that many bytes.
    bytes = static_cast<std::uint64_t>(st.st_size);
    std::string head(1, kDatabaseTag);
    const std::string hashed = entry_head(name, bytes);
    head += hashed;
    CEntryHash hash;
    hash.Add(hashed.data(), hashed.size());
    if (!write_all(image, head.data(), head.size()))
    {
        error = os_error("cannot write the image", errno);
        return false;
    }
    std::vector<char> buffer(kCopyChunk);
    for (std::uint64_t done = 0; done < bytes;)
    {
        const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        // An end of file before the promised size is a failure, or the record would be shorter
        // than its head says.
        if (n <= 0)
        {
            error = n == 0 ? "the backup of \"" + name + "\" ended early"
                           : os_error("cannot read the backup of \"" + name + "\"", errno);
            return false;
        }
        // Bytes beyond the size in the head are left out: with 10 still due and 25 read, only 10
        // are hashed and written.
        const std::size_t got =
            static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(n), bytes - done));
        hash.Add(buffer.data(), got);
        if (!write_all(image, buffer.data(), got))
        {
            error = os_error("cannot write the image", errno);
            return false;
        }
        done += got;
    }
    const Hash h = hash.Finish();
    if (!write_all(image, h.data(), h.size()))
    {
        error = os_error("cannot write the image", errno);
        return false;
    }
    // A failed removal does not matter to the image; CWorkFolder clears away what is left.
    std::error_code ec;
    fs::remove(copy, ec);
    return true;
}

void sync_folder(const fs::path& folder)
{
    // Makes a rename in the folder last through a power cut. It is a best effort: a failure here
    // does not undo a file that is already in place.
    CFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        (void)::fsync(dir.get());
}
} // namespace

// Builds the image under the name ".partial" and renames it once it is complete and on disk, so
// that a failed run leaves an earlier image as it was. Databases are backed up and packed one at a
// time, so only one intermediate copy is needed at once.
BackupResult write_image(const fs::path& image, const std::vector<std::string>& databases,
                         const ProgressSink& progress)
{
    BackupResult result;
    auto say = [&](const std::string& line)
    {
        if (progress)
            progress(line);
    };
    // Which databases exist, and the strictest of their modes.
    mode_t mode = 0664;
    std::vector<std::string> present;
    for (const std::string& name : databases)
    {
        struct stat st
        {
        };
        if (::stat(name.c_str(), &st) != 0)
        {
            // Only a missing file is skipped. If every database is missing, the result is still a
            // valid image with no entries.
            if (errno == ENOENT)
            {
                result.m_skipped.push_back(name);
                say("\"" + name + "\" does not exist: skipped");
                continue;
            }
            result.m_error = os_error("cannot look at \"" + name + "\"", errno);
            return result;
        }
        // Keeps only the permissions that all the databases grant, so the image is no more open
        // than any of them: 0664 with 0640 and 0604 gives 0600.
        mode &= st.st_mode & 0777;
        present.push_back(name);
    }
    // The work goes on in the image's own folder, because a rename cannot cross file systems. A
    // bare file name has no parent path and means the current folder.
    const fs::path folder = image.parent_path().empty() ? fs::path(".") : image.parent_path();
    CWorkFolder work(folder);
    if (work.path().empty())
    {
        result.m_error = os_error("cannot make a work folder in " + folder.string(), work.error());
        return result;
    }
    const std::string partial = image.string() + ".partial";
    ::unlink(partial.c_str());
    // O_EXCL makes sure that the file is new, after any leftover has been unlinked above.
    CFd out(::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    // The umask may have taken bits from the mode given to open, so it is set once more.
    if (out.get() < 0 || ::fchmod(out.get(), mode) != 0)
    {
        // The message is made before the unlink, which could change errno.
        result.m_error = os_error("cannot create " + partial, errno);
        if (out.get() >= 0)
            ::unlink(partial.c_str());
        return result;
    }
    // Every later failure ends here: the partial file goes and m_copied is emptied, since nothing
    // was copied into a finished image. The skipped names stay.
    auto fail = [&](std::string why)
    {
        result.m_error = std::move(why);
        result.m_copied.clear();
        ::unlink(partial.c_str());
        return result;
    };
    if (!write_all(out.get(), kImageMagic, sizeof kImageMagic))
        return fail(os_error("cannot write " + partial, errno));
    std::uint32_t count = 0;
    for (const std::string& name : present)
    {
        // Numbered rather than named after the database, whose name may be a path and may share
        // its last part with another.
        const fs::path copy = work.path() / (std::to_string(count) + ".db");
        std::string why;
        std::uint64_t bytes = 0;
        if (!backup_one(name, copy, why) || !append_entry(out.get(), name, copy, bytes, why))
            return fail(why);
        ++count;
        result.m_copied.push_back(name);
        say("\"" + name + "\" copied (" + std::to_string(bytes) + " bytes)");
    }
    std::string end(1, kEndTag);
    put_u32(end, count);
    // Data is flushed and the file closed before the rename, so that the image's name never stands
    // for bytes that failed to reach the disk.
    if (!write_all(out.get(), end.data(), end.size()) || ::fsync(out.get()) != 0 || !out.Close())
        return fail(os_error("cannot write " + partial, errno));
    // The rename replaces an existing image in one step; a reader sees either the old one or the
    // new one.
    if (::rename(partial.c_str(), image.c_str()) != 0)
        return fail(os_error("cannot rename " + partial + " to " + image.string(), errno));
    sync_folder(folder);
    result.m_ok = true;
    return result;
}

bool read_image(const fs::path& image, std::vector<ImageEntry>& entries, std::string& error)
{
    CFd in(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
    {
        error = os_error("cannot read " + image.string(), errno);
        return false;
    }
    // The size is taken once from fstat, and all the bounds in read_table are measured against it.
    return read_table(CFileSource(in.get(), static_cast<std::uint64_t>(st.st_size)), entries, error);
}

bool read_image_bytes(const std::string& bytes, std::vector<ImageEntry>& entries, std::string& error)
{
    return read_table(CMemorySource(bytes), entries, error);
}

// Copies one entry to a new file. `entry` must come from reading this same image, since its offset
// and size are used as they are; the hash is checked again during the copy.
bool extract_entry(const fs::path& image, const ImageEntry& entry, const fs::path& target, std::string& error)
{
    CFd in(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st
    {
    };
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0)
    {
        error = os_error("cannot read " + image.string(), errno);
        return false;
    }
    const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    // A hidden name in the target's folder: /a/b.db is written first as /a/.b.db. with a unique
    // ending, so the rename stays within one file system.
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    CFd out(::mkstemp(temporary.data()));
    if (out.get() < 0)
    {
        error = os_error("cannot create a file in " + folder.string(), errno);
        return false;
    }
    auto fail = [&](std::string why)
    {
        error = std::move(why);
        ::unlink(temporary.c_str());
        return false;
    };
    // mkstemp makes the file readable by its owner alone; the restored database takes the image's
    // permissions instead.
    if (::fchmod(out.get(), st.st_mode & 0777) != 0)
        return fail(os_error("cannot set the mode of " + temporary, errno));
    // The data is in the temporary file before its hash is known, so a mismatch removes that file
    // and the target never appears.
    if (!check_entry(CFileSource(in.get(), static_cast<std::uint64_t>(st.st_size)), entry, out.get(), error))
        return fail(error);
    if (::fsync(out.get()) != 0 || !out.Close())
        return fail(os_error("cannot write " + temporary, errno));
    // Never over an existing file: a restore does not replace a database by accident.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
        return fail(os_error("cannot create " + target.string(), errno));
    sync_folder(folder);
    return true;
}

std::string entry_file_name(const std::string& name)
{
    // Gives the last part of the path, /var/db/a.db becoming a.db. Names that end in a slash or
    // whose last part is "." or ".." give an empty string, because they name a folder and no file.
    if (name.empty() || name.back() == '/')
        return {};
    const std::string file = fs::path(name).filename().string();
    return file == "." || file == ".." ? std::string() : file;
}
} // namespace zp::dbbackup
