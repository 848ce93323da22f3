// The text form of hives, for hive files and for export and import. A person can read and edit it:
//
//   [Software\Kestrow\YD\Server]                 one section per key, parents before children
//   "database"=sz:"/srv/site/databases/ZPdatabase.db\0"
//   "Logging"=dword:00000000
//   "Blob"=hex:01,ff,20                          REG_BINARY
//   "Other"=hex(7):61,00,00                      any type by number, any length
//   @=sz:"default value"                         the key's default (unnamed) value
//
// Strings (sz, expand_sz, multi_sz) hold the stored bytes exactly: escapes \\ \" \n \r \t \0 and \xHH;
// a string stored with its terminator ends in \0, one stored without it does not. dword and qword are used
// only for values of exactly 4 and 8 bytes, so every value's type and length round-trip. Lines starting
// with ';' or '#' are comments; a section may appear again and adds to its key; a value named twice in one
// key is an error. Section paths of hive files start below the hive's root; exports start with the root's
// name ("HKEY_LOCAL_MACHINE\...").
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zp::reg
{
class CHiveKey;

struct CHiveTextError
{
    int line = 0;
    std::string message; // names the line's problem, never the value's data
};

class CHiveText
{
public:
    // Parses into root (which should be empty). On failure returns false with the line and the reason;
    // root is then incomplete and must be thrown away.
    static bool Parse(std::string_view text, CHiveKey& root, CHiveTextError& error);

    // Writes key and everything below it, key's own section named prefix ("" for a hive's root, whose
    // section is left out when it has no values). withHeader adds the comment that explains the format.
    static std::string Format(const CHiveKey& key, std::string_view prefix, bool withHeader);

    // A byte string in the quoted form of the format ("..." with escapes), and back. Unquote reads from
    // text[pos] (the opening quote) and leaves pos after the closing one.
    static std::string Quote(std::string_view bytes);
    static bool Unquote(std::string_view text, std::size_t& pos, std::string& bytes, std::string& error);
};
} // namespace zp::reg
