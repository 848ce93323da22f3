/*
 * Keeps named secrets in one text file that is read afresh for each request, so no value stays in
 * the object between calls. Load checks the file's kind, owner and mode before it reads a byte,
 * then parses the lines into Entries. Get and Names work on that list; Set changes it and writes
 * the whole file back under a lock. Buffers that held values are overwritten after use. A failing
 * call leaves its reason in m_error, which the next call clears.
 */
#include "SecretStore.h"

#include "AtomicFile.h"
#include "HiveLock.h"
#include "HivePaths.h"
#include "HiveText.h"
#include "Registry.h"
#include "RegName.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zp::reg
{
namespace
{
// explicit_bzero is used because a compiler may drop a plain memset on memory that is not read
// again. It must come before clear(), after which size() is 0 and nothing would be overwritten.
void Wipe(std::string& s)
{
    if (!s.empty())
        ::explicit_bzero(s.data(), s.size());
    s.clear();
}

// These lines start with ';', so Load skips them as comments when it reads the file back.
constexpr std::string_view kHeader =
    "; Zephrin secrets: accounts and passwords the programs need. Only its owner may read this file\n"
    "; (mode 0600). Lines: \"name\"=\"value\", escapes as in the hive files. Set with: zp-reg secret set "
    "NAME\n";
} // namespace

// Overwrites the values on each way out of Get, Names and Set, early returns included.
CSecretStore::Entries::~Entries()
{
    for (auto& e : list)
        Wipe(e.value);
}

CSecretStore::CSecretStore() : m_path(SecretsFilePath()) {}

CSecretStore::CSecretStore(std::string path) : m_path(std::move(path)) {}

// Fills entries in file order and stops at the first malformed line. On failure entries may
// already hold the earlier lines, so callers must go by the return code.
LONG CSecretStore::Load(Entries& entries)
{
    m_error.clear();
    if (m_path.empty())
    {
        m_error = "no secrets file: set ZP_SITE to the run-time site (or ZP_SECRETS to the file)";
        return ERROR_PATH_NOT_FOUND;
    }
    // O_NOFOLLOW makes a symbolic link as the last path component fail with ELOOP. O_NONBLOCK
    // keeps the open from waiting for a writer when the path is a FIFO, which the S_ISREG test
    // then rejects.
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
    {
        const int err = errno;
        if (err == ENOENT)
            return ERROR_SUCCESS; // no file yet: no secrets
        m_error = err == ELOOP ? "the secrets file " + m_path + " is a symbolic link; refusing it"
                               : "cannot read the secrets file " + m_path + ": " + ErrnoText(err);
        return err == EACCES || err == EPERM || err == ELOOP ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    struct stat st
    {
    };
    // The checks ask the open descriptor, not the path, so they concern the very file that is read
    // below even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        m_error = "the secrets file " + m_path + " is not a plain file; refusing it";
        return ERROR_ACCESS_DENIED;
    }
    if (st.st_uid != ::geteuid())
    {
        ::close(fd);
        m_error = "the secrets file " + m_path + " belongs to uid " + std::to_string(st.st_uid) +
                  ", not to this user (uid " + std::to_string(::geteuid()) + "); refusing it";
        return ERROR_ACCESS_DENIED;
    }
    // A bit for group or others is enough to refuse: 0640 & 077 is 040, while 0600 and 0400 give
    // 0.
    if (st.st_mode & 077)
    {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        m_error = "the secrets file " + m_path + " may be read or written by others (mode " + mode +
                  "); refusing it. Only its owner may: chmod 600 " + m_path;
        return ERROR_ACCESS_DENIED;
    }
    std::string text;
    const int readErr = ReadAll(fd, text);
    ::close(fd);
    if (readErr != 0)
    {
        Wipe(text);
        m_error = "cannot read the secrets file " + m_path + ": " + ErrnoText(readErr);
        return ERROR_CANTREAD;
    }

    LONG rc = ERROR_SUCCESS;
    int lineNo = 0;
    std::size_t start = 0;
    while (start < text.size() && rc == ERROR_SUCCESS)
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        // For a last line without '\n' this passes text.size() and ends the loop. lineNo also
        // counts blank and comment lines, so errors match an editor's numbering.
        start = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t pos = line.find_first_not_of(" \t");
        if (pos == std::string_view::npos || line[pos] == ';' || line[pos] == '#')
            continue;
        Entry entry;
        std::string why;
        // Each step runs only if the one before succeeded, and pos is tested for npos before it is
        // used as an index. In "a" = "b" pos goes from 0 to 3 behind the name, to 4 at '=', to 6
        // at the value and to 9 at the end. Blanks may surround each part, but other text after
        // the value or an empty name is an error.
        bool ok = line[pos] == '"' && CHiveText::Unquote(line, pos, entry.name, why);
        pos = ok ? line.find_first_not_of(" \t", pos) : pos;
        ok = ok && pos != std::string_view::npos && line[pos] == '=';
        pos = ok ? line.find_first_not_of(" \t", pos + 1) : pos;
        ok = ok && pos != std::string_view::npos && line[pos] == '"' &&
             CHiveText::Unquote(line, pos, entry.value, why) &&
             line.find_first_not_of(" \t", pos) == std::string_view::npos && !entry.name.empty();
        if (!ok)
        {
            // The line itself may hold a secret: say where, never what.
            m_error = m_path + ":" + std::to_string(lineNo) + ": expected \"name\"=\"value\"";
            rc = ERROR_BADDB;
        }
        else
            entries.list.push_back(std::move(entry));
        Wipe(entry.value);
    }
    Wipe(text);
    return rc;
}

LONG CSecretStore::Get(std::string_view name, std::string& value)
{
    Entries entries;
    if (const LONG rc = Load(entries); rc != ERROR_SUCCESS)
        return rc;
    // Should a name occur twice, the first entry wins.
    for (const auto& e : entries.list)
        if (RegNamesEqual(e.name, name))
        {
            value = e.value;
            return ERROR_SUCCESS;
        }
    m_error = "no secret named \"" + std::string(name) + "\" in " + m_path;
    return ERROR_FILE_NOT_FOUND;
}

LONG CSecretStore::Names(std::vector<std::string>& names)
{
    names.clear();
    Entries entries;
    if (const LONG rc = Load(entries); rc != ERROR_SUCCESS)
        return rc;
    for (const auto& e : entries.list)
        names.push_back(e.name);
    return ERROR_SUCCESS;
}

LONG CSecretStore::Set(std::string_view name, std::string_view value)
{
    m_error.clear();
    if (name.empty())
    {
        m_error = "a secret needs a name";
        return ERROR_INVALID_PARAMETER;
    }
    if (m_path.empty())
    {
        m_error = "no secrets file: set ZP_SITE to the run-time site (or ZP_SECRETS to the file)";
        return ERROR_PATH_NOT_FOUND;
    }
    // The lock is held across both Load and the write. Otherwise two programs could read the same
    // list, and the later writer would drop the other's change.
    CHiveLock lock;
    if (const int err = lock.Acquire(m_path, 0600); err != 0)
    {
        m_error = "cannot lock the secrets file " + m_path + " (" + m_path + ".lock): " + ErrnoText(err);
        return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }
    Entries entries;
    if (const LONG rc = Load(entries); rc != ERROR_SUCCESS)
        return rc; // a file we refuse to read, we also refuse to replace
    bool replaced = false;
    // There is no break, so if a name is stored more than once, each copy gets the new value.
    for (auto& e : entries.list)
        if (RegNamesEqual(e.name, name))
        {
            // Wiped before the assignment, which might free the old buffer or leave the tail of a
            // longer old value in it.
            Wipe(e.value);
            e.value = value;
            replaced = true;
        }
    if (!replaced)
        entries.list.push_back(Entry{std::string(name), std::string(value)});

    // The file is rebuilt from the entries alone, so comments and blank lines added by hand are
    // not kept.
    std::string text(kHeader);
    for (const auto& e : entries.list)
    {
        std::string quoted = CHiveText::Quote(e.value);
        text += CHiveText::Quote(e.name);
        text += '=';
        text += quoted;
        text += '\n';
        Wipe(quoted);
    }
    const int err = WriteFileAtomically(m_path, text, static_cast<mode_t>(0600));
    Wipe(text);
    if (err != 0)
    {
        m_error = "cannot write the secrets file " + m_path + ": " + ErrnoText(err);
        return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
    }
    return ERROR_SUCCESS;
}
} // namespace zp::reg
