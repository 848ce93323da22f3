/*
 * Turns a key tree into its text form and back. Format walks the tree depth first and writes a
 * section per key, leaving out keys that a child's path implies; Parse goes line by line, walks
 * each section's path from the root and puts the values that follow into the key it reached. Quote
 * and Unquote, like FormatKey and ParseData, are pairs: what one writes the other must read back
 * to the same bytes, or a hive would change by being rewritten. Parse stops at the first bad line
 * and reports its number.
 */
#include "HiveText.h"

#include "HiveKey.h"
#include "Registry.h"

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace zp::reg
{
namespace
{
// Each line must start with ';' so that Parse skips the header when the file is read back.
constexpr std::string_view kHeader =
    "; Zephrin registry hive (UTF-8). One [key\\path] section per key, its values below it:\n"
    ";   \"name\"=sz:\"text\"       string; \\0 at the end means it is stored with its terminator\n"
    ";                           (escapes \\\\ \\\" \\n \\r \\t \\0 \\xHH); expand_sz: and multi_sz: alike\n"
    ";   \"name\"=dword:0000002a  \"name\"=qword:000000000000002a  \"name\"=hex:01,ff  \"name\"=hex(7):00\n"
    ";   @=...                   the key's default value\n"
    "; Names compare without regard to case. Programs rewrite this file: other comments are not kept.\n";

// Gives -1 for anything that is no hexadecimal digit; callers test for that before they calculate
// with the result.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence (2..4 bytes) starting at s[i], or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    char32_t cp = 0;
    // The first byte settles the length. C0 and C1 could only begin overlong forms and F5 upwards
    // would pass U+10FFFF, so neither starts a sequence.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        n = 2, cp = b0 & 0x1F;
    else if (b0 >= 0xE0 && b0 <= 0xEF)
        n = 3, cp = b0 & 0x0F;
    else if (b0 >= 0xF0 && b0 <= 0xF4)
        n = 4, cp = b0 & 0x07;
    else
        return 0;
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k)
    {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses overlong forms and surrogates, which the byte patterns alone let through: E0 80 AF
    // decodes to 0x2F, below 0x800, and ED A0 80 to 0xD800. Quote then escapes those bytes, which
    // keeps the text valid UTF-8.
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

void SkipBlanks(std::string_view s, std::size_t& pos)
{
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t'))
        ++pos;
}

bool OnlyBlanksFrom(std::string_view s, std::size_t pos)
{
    SkipBlanks(s, pos);
    return pos == s.size();
}

std::vector<BYTE> ToBytes(std::string_view s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// A value really named "@" comes out in quotes, so it can't be confused with the bare @ of the
// default value.
std::string ValueName(std::string_view name)
{
    return name.empty() ? std::string("@") : CHiveText::Quote(name);
}

bool ParseHexNumber(std::string_view s, std::size_t maxDigits, ULONGLONG& value)
{
    // The limit on digits is what prevents overflow: each digit shifts in 4 bits, so 16 of them
    // just fill the 64 bits of value. Leading zeros count towards it.
    if (s.empty() || s.size() > maxDigits)
        return false;
    value = 0;
    for (char c : s)
    {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        value = (value << 4) | static_cast<unsigned>(d);
    }
    return true;
}

// Appends to bytes, so the caller passes an empty vector. Blanks may stand around the commas.
bool ParseHexBytes(std::string_view s, std::vector<BYTE>& bytes, std::string& error)
{
    std::size_t pos = 0;
    SkipBlanks(s, pos);
    // No digits at all is a valid value of zero bytes, the form HexBytes gives to empty data.
    if (pos == s.size())
        return true;
    for (;;)
    {
        SkipBlanks(s, pos);
        // Reached at the start and after each comma, so "01," fails here: a byte must follow the
        // comma.
        if (pos + 2 > s.size() || HexDigit(s[pos]) < 0 || HexDigit(s[pos + 1]) < 0)
        {
            error = "expected two hexadecimal digits per byte, separated by commas";
            return false;
        }
        bytes.push_back(static_cast<BYTE>(HexDigit(s[pos]) * 16 + HexDigit(s[pos + 1])));
        pos += 2;
        SkipBlanks(s, pos);
        if (pos == s.size())
            return true;
        if (s[pos] != ',')
        {
            error = "expected two hexadecimal digits per byte, separated by commas";
            return false;
        }
        ++pos;
    }
}

std::string HexBytes(const std::vector<BYTE>& data)
{
    std::string out;
    out.reserve(data.size() * 3);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < data.size(); ++i)
    {
        if (i)
            out += ',';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 15];
    }
    return out;
}

// Parses the right-hand side of a value line: a type and its data.
bool ParseData(std::string_view dataText, DWORD& type, std::vector<BYTE>& data, std::string& error)
{
    // The first colon ends the type; later ones belong to the data, as in sz:"a:b".
    const std::size_t colon = dataText.find(':');
    if (colon == std::string_view::npos)
    {
        error = "expected a type and data after '=' (sz:\"...\", dword:..., hex:...)";
        return false;
    }
    const std::string_view kind = dataText.substr(0, colon);
    std::string_view rest = dataText.substr(colon + 1);
    // Blanks inside a string are not touched, since its closing quote comes after them.
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);

    if (kind == "sz" || kind == "expand_sz" || kind == "multi_sz")
    {
        type = kind == "sz" ? REG_SZ : kind == "expand_sz" ? REG_EXPAND_SZ : REG_MULTI_SZ;
        std::size_t pos = 0;
        SkipBlanks(rest, pos);
        std::string bytes;
        if (pos >= rest.size() || rest[pos] != '"')
        {
            error = "expected a quoted string after " + std::string(kind) + ":";
            return false;
        }
        if (!CHiveText::Unquote(rest, pos, bytes, error))
            return false;
        if (!OnlyBlanksFrom(rest, pos))
        {
            error = "unexpected text after the closing quote";
            return false;
        }
        data = ToBytes(bytes);
        return true;
    }
    if (kind == "dword" || kind == "qword")
    {
        const bool dword = kind == "dword";
        ULONGLONG v = 0;
        std::size_t pos = 0;
        SkipBlanks(rest, pos);
        // Fewer digits than FormatKey writes are accepted, which helps editing by hand: dword:2a
        // is the same as dword:0000002a.
        if (!ParseHexNumber(rest.substr(pos), dword ? 8 : 16, v))
        {
            error = std::string("expected ") + (dword ? "1 to 8" : "1 to 16") + " hexadecimal digits after " +
                    std::string(kind) + ":";
            return false;
        }
        type = dword ? REG_DWORD : REG_QWORD;
        data.clear();
        // Lowest byte first: dword:0000002a is stored as 2a 00 00 00. FormatKey puts the bytes
        // together in the same order.
        for (int i = 0; i < (dword ? 4 : 8); ++i)
            data.push_back(static_cast<BYTE>(v >> (8 * i)));
        return true;
    }
    if (kind == "hex")
    {
        type = REG_BINARY;
        return ParseHexBytes(rest, data, error);
    }
    // At least one character is needed between the brackets. For "hex(7)", 6 long, substr(4, 1)
    // gives "7"; "hex()" is 5 long and ends as an unknown type.
    if (kind.size() > 5 && kind.substr(0, 4) == "hex(" && kind.back() == ')')
    {
        ULONGLONG t = 0;
        if (!ParseHexNumber(kind.substr(4, kind.size() - 5), 8, t))
        {
            error = "expected a hexadecimal type number in hex(...)";
            return false;
        }
        type = static_cast<DWORD>(t);
        return ParseHexBytes(rest, data, error);
    }
    error = "unknown value type \"" + std::string(kind.substr(0, 20)) + "\"";
    return false;
}

// Writes the key's values straight after its section line, then recurses into the subkeys. The
// order matters: a value line belongs to the section last opened, so a subkey's section written
// first would take the parent's values. The caller decides on writeSection, and must pass true
// when a key below the root has values.
void FormatKey(const CHiveKey& key, const std::string& path, bool writeSection, std::string& out)
{
    if (writeSection)
    {
        out += '[';
        out += path;
        out += "]\n";
    }
    for (const auto& value : key.Values())
    {
        out += ValueName(value.name);
        out += '=';
        const auto& d = value.data;
        char buf[40];
        // The string forms fit data of any length, because Quote can escape any byte. The number
        // forms below fit one size only, hence their length checks.
        if (value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ)
        {
            out += value.type == REG_SZ ? "sz:" : value.type == REG_EXPAND_SZ ? "expand_sz:" : "multi_sz:";
            out += CHiveText::Quote(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
        }
        else if (value.type == REG_DWORD && d.size() == 4)
        {
            const DWORD v = DWORD(d[0]) | DWORD(d[1]) << 8 | DWORD(d[2]) << 16 | DWORD(d[3]) << 24;
            std::snprintf(buf, sizeof buf, "dword:%08x", v);
            out += buf;
        }
        else if (value.type == REG_QWORD && d.size() == 8)
        {
            ULONGLONG v = 0;
            // Starts at the highest byte, d[7], so that d[0] ends up lowest.
            for (int i = 7; i >= 0; --i)
                v = (v << 8) | d[static_cast<std::size_t>(i)];
            std::snprintf(buf, sizeof buf, "qword:%016llx", static_cast<unsigned long long>(v));
            out += buf;
        }
        else if (value.type == REG_BINARY)
        {
            out += "hex:";
            out += HexBytes(d);
        }
        else
        {
            // Takes whatever has no form of its own, including a REG_DWORD that isn't 4 bytes
            // long. The type number and the exact bytes are kept, where dword: would pad or cut
            // them.
            std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(value.type));
            out += buf;
            out += HexBytes(d);
        }
        out += '\n';
    }
    // A key with values or without subkeys needs its own section; any other is implied by its first child's.
    for (const auto& sub : key.SubKeys())
        FormatKey(*sub, path.empty() ? sub->Name() : path + "\\" + sub->Name(),
                  !sub->Values().empty() || sub->SubKeys().empty(), out);
}
} // namespace

std::string CHiveText::Quote(std::string_view bytes)
{
    std::string out = "\"";
    char buf[8];
    for (std::size_t i = 0; i < bytes.size();)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A valid sequence is copied whole, so letters beyond ASCII stay readable. A byte that
        // starts none falls through and is escaped on its own.
        if (c >= 0x80)
        {
            const std::size_t n = Utf8SequenceLength(bytes, i);
            if (n)
            {
                out.append(bytes.substr(i, n));
                i += n;
                continue;
            }
        }
        ++i;
        // Each continue goes on with the for loop, as the character has been written; only those
        // without a short escape leave the switch.
        switch (c)
        {
        case '\\':
            out += "\\\\";
            continue;
        case '"':
            out += "\\\"";
            continue;
        case '\0':
            out += "\\0";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c >= 0x7F)
        {
            // Two digits at all times, because Unquote takes exactly two: the byte 01 followed by
            // the character '2' is written \x012 and comes back as those same two bytes.
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
        else
            out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

// text[pos] must be the opening quote, which is skipped without a check. Unescaped bytes are taken
// over as they are. On failure bytes holds what was read so far and pos is somewhere inside the
// string.
bool CHiveText::Unquote(std::string_view text, std::size_t& pos, std::string& bytes, std::string& error)
{
    bytes.clear();
    ++pos; // the opening quote
    while (pos < text.size())
    {
        const char c = text[pos++];
        if (c == '"')
            return true;
        if (c != '\\')
        {
            bytes += c;
            continue;
        }
        // A backslash as the last character escapes nothing; the string is reported as unclosed.
        if (pos >= text.size())
            break;
        const char e = text[pos++];
        switch (e)
        {
        case '\\':
            bytes += '\\';
            break;
        case '"':
            bytes += '"';
            break;
        case '0':
            bytes += '\0';
            break;
        case 'n':
            bytes += '\n';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 't':
            bytes += '\t';
            break;
        case 'x':
            if (pos + 2 > text.size() || HexDigit(text[pos]) < 0 || HexDigit(text[pos + 1]) < 0)
            {
                error = "\\x needs two hexadecimal digits";
                return false;
            }
            bytes += static_cast<char>(HexDigit(text[pos]) * 16 + HexDigit(text[pos + 1]));
            pos += 2;
            break;
        default:
            // A control character is shown as '?' to keep the message on one line.
            error = std::string("unknown escape \\") + (static_cast<unsigned char>(e) < 0x20 ? '?' : e);
            return false;
        }
    }
    error = "missing closing quote";
    return false;
}

bool CHiveText::Parse(std::string_view text, CHiveKey& root, CHiveTextError& error)
{
    // Some editors put a byte order mark in front; left there, it would make the first line
    // unreadable.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    CHiveKey* current = nullptr;
    std::string currentPath;
    int lineNo = 0;
    auto fail = [&](std::string message)
    {
        error.line = lineNo;
        error.message = std::move(message);
        return false;
    };
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        // Accepts lines that end in CR LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::size_t pos = 0;
        SkipBlanks(line, pos);
        if (pos == line.size() || line[pos] == ';' || line[pos] == '#')
        {
            if (end == text.size())
                break;
            continue;
        }
        if (line[pos] == '[')
        {
            // Searches from the end, since a key name may itself contain ']'. For "[A]B]" close
            // becomes 5, one past the last bracket, and the path is the 3 characters "A]B".
            std::size_t close = line.size();
            while (close > pos && line[close - 1] != ']')
                --close;
            if (close == pos || !OnlyBlanksFrom(line, close))
                return fail("section header without its closing ']'");
            const std::string_view path = line.substr(pos + 1, close - pos - 2);
            // Every section starts again from the root, so "[]" means the root itself, the form
            // Format uses when the root has values.
            current = &root;
            currentPath = std::string(path);
            if (!path.empty())
            {
                std::size_t from = 0;
                for (;;)
                {
                    const std::size_t sep = path.find('\\', from);
                    const std::string_view name =
                        path.substr(from, sep == std::string_view::npos ? sep : sep - from);
                    if (name.empty())
                        return fail("empty key name in the section path");
                    if (name.size() > ZP_REG_MAX_KEY_NAME)
                        return fail("key name longer than 255 bytes in the section path");
                    for (char ch : name)
                        if (static_cast<unsigned char>(ch) < 0x20)
                            return fail("control character in a key name");
                    // Parents without a section of their own are created on the way, and a section
                    // that appears again leads back to the same key.
                    current = &current->FindOrAddSubKey(name);
                    if (sep == std::string_view::npos)
                        break;
                    from = sep + 1;
                }
            }
        }
        else if (line[pos] == '"' || line[pos] == '@')
        {
            if (!current)
                return fail("value before the first [key] section");
            std::string name, why;
            if (line[pos] == '@')
                ++pos;
            else if (!Unquote(line, pos, name, why))
                return fail("value name: " + why);
            SkipBlanks(line, pos);
            if (pos >= line.size() || line[pos] != '=')
                return fail("expected '=' after the value name");
            ++pos;
            SkipBlanks(line, pos);
            DWORD type = 0;
            std::vector<BYTE> data;
            if (!ParseData(line.substr(pos), type, data, why))
                return fail(why);
            // SetValue would silently replace the earlier value. Names are compared without case,
            // so "Port" and "PORT" clash too.
            if (current->FindValue(name))
                return fail("value " + ValueName(name) + " appears twice in [" + currentPath + "]");
            current->SetValue(name, type, std::move(data));
        }
        else
            return fail("expected a [key] section, a \"value\"=type:data line or a ';' comment");
        if (end == text.size())
            break;
    }
    return true;
}

std::string CHiveText::Format(const CHiveKey& key, std::string_view prefix, bool withHeader)
{
    std::string out;
    if (withHeader)
        out += kHeader;
    // With a prefix the section is written even for an empty key, so an export still shows that
    // the key exists.
    FormatKey(key, std::string(prefix), !prefix.empty() || !key.Values().empty(), out);
    return out;
}
} // namespace zp::reg
