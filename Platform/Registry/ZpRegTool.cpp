/*
 * Carries out the zp-reg commands. Run picks a handler by the first word, and the handlers for
 * registry keys use ParseKey to split KEY into a root and a path. Query and Export take a snapshot
 * and print it as hive text, Set and Delete use the Reg* calls, and Import parses and checks a
 * whole text before it merges anything. Secret works on CSecretStore instead of the hives. Results
 * go to m_out and complaints to m_err, with exit code 0 for success and 1 for failure.
 */
#include "ZpRegTool.h"

#include "AtomicFile.h"
#include "HiveKey.h"
#include "HiveText.h"
#include "Registry.h"
#include "RegistryTree.h"
#include "RegName.h"
#include "SecretStore.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace zp::reg
{
namespace
{
struct RootName
{
    const char* shortName;
    const char* longName;
    HKEY root;
};

// The result points into a static table, so a KeyArg or a list of parts may keep it. It is null
// for an unknown root, which callers must test.
const RootName* FindRoot(std::string_view name)
{
    static const RootName kRoots[] = {
        {"HKLM", "HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKCU", "HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKCR", "HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
    };
    for (const auto& r : kRoots)
        if (RegNamesEqual(name, r.shortName) || RegNamesEqual(name, r.longName))
            return &r;
    return nullptr;
}

// "ROOT\path" into its root and the path below it.
struct KeyArg
{
    const RootName* root = nullptr;
    std::string sub;
    // Needs a non-null root, so call it only after ParseKey has returned true. It gives the long
    // form even if the short one was typed: HKLM\A becomes HKEY_LOCAL_MACHINE\A.
    std::string Full() const
    {
        return sub.empty() ? root->longName : std::string(root->longName) + "\\" + sub;
    }
};

// Splits at the first backslash: "HKLM\A\B" gives the root HKLM and the path "A\B", while "HKLM"
// alone gives an empty path, meaning the root itself.
bool ParseKey(const std::string& text, KeyArg& key)
{
    const auto sep = text.find('\\');
    key.root = FindRoot(std::string_view(text).substr(0, sep));
    key.sub = sep == std::string::npos ? std::string() : text.substr(sep + 1);
    // "HKLM\" must come out the same as "HKLM", because Delete recognises a whole root by its
    // empty path.
    while (!key.sub.empty() && key.sub.back() == '\\')
        key.sub.pop_back();
    return key.root != nullptr;
}

// The registry's default value has an empty name, which is awkward to type; "@" stands for it. A
// value really named "@" can therefore not be addressed by these commands.
std::string ValueNameArg(const std::string& name)
{
    return name == "@" ? std::string() : name;
}

// Fallback wording for Fail, used when the registry layer has no text of its own.
const char* CodeText(long code)
{
    switch (code)
    {
    case ERROR_FILE_NOT_FOUND:
        return "not found";
    case ERROR_PATH_NOT_FOUND:
        return "no such path";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_INVALID_HANDLE:
        return "invalid handle";
    case ERROR_INVALID_PARAMETER:
        return "invalid name or argument";
    case ERROR_BADDB:
        return "the hive file is corrupt";
    case ERROR_CANTREAD:
        return "cannot read the hive file";
    case ERROR_CANTWRITE:
        return "cannot write the hive file";
    case ERROR_KEY_DELETED:
        return "the key was deleted";
    default:
        return "failed";
    }
}

// low bounds only negative input and high only the rest. Base 0 takes the C prefixes, so "0x10" is
// 16 and "010" is 8. A negative number comes back as its two's complement, so -1 sets all 64 bits
// and the callers can cut off the low bytes they need.
bool ParseInteger(const std::string& text, long long low, unsigned long long high, unsigned long long& value)
{
    if (text.empty())
        return false;
    // strtoll and strtoull set errno on overflow but do not clear it on success, so an old error
    // would look like a new one.
    errno = 0;
    char* end = nullptr;
    if (text[0] == '-')
    {
        const long long v = std::strtoll(text.c_str(), &end, 0);
        // *end must be the terminating zero, which rejects "-12x". It also rejects a lone "-",
        // where no digits are converted and end stays at the start.
        if (errno || *end || v < low)
            return false;
        value = static_cast<unsigned long long>(v);
        return true;
    }
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (errno || *end || v > high)
        return false;
    value = v;
    return true;
}

// Separators are dropped wherever they stand, so "01ff", "01,ff" and "0 1ff" all give the bytes 01
// FF. An odd number of digits fails, and empty text gives an empty value. Bytes are appended, so
// data should come in empty.
bool ParseBinary(const std::string& text, std::vector<BYTE>& data)
{
    std::string digits;
    for (char c : text)
    {
        if (c == ',' || c == ' ' || c == ':')
            continue;
        // The cast is needed because isxdigit is undefined for negative char values.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += c;
    }
    if (digits.size() % 2)
        return false;
    for (std::size_t i = 0; i < digits.size(); i += 2)
        data.push_back(static_cast<BYTE>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return true;
}

// Reads a secret from the terminal without echo, or all of a pipe without its last line end.
std::string ReadSecretValue(std::istream& in, std::ostream& err, const std::string& name)
{
    std::string value;
    if (&in == &std::cin && ::isatty(STDIN_FILENO))
    {
        termios saved{};
        // The terminal's settings are changed and put back only if they could be read; otherwise
        // saved holds nothing worth restoring.
        const bool haveTerm = ::tcgetattr(STDIN_FILENO, &saved) == 0;
        if (haveTerm)
        {
            termios quiet = saved;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
        // The prompt goes to err, which leaves standard output to results alone.
        err << "Value for " << name << ": " << std::flush;
        std::getline(in, value);
        if (haveTerm)
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the user's Enter does not move the cursor, so the line is ended here.
        err << '\n';
        return value;
    }
    value.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Only one line end is taken off, '\n' before '\r', so "pw\r\n" gives "pw" while line ends
    // inside the value stay.
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    if (!value.empty() && value.back() == '\r')
        value.pop_back();
    return value;
}
} // namespace

// Prefers the registry layer's own text, as it can say more than a code. Returns 1 so that
// handlers can write "return Fail(...)".
int CZpRegTool::Fail(const std::string& what, long code)
{
    const std::string detail = RegLastErrorText();
    m_err << "zp-reg: " << what << ": " << (detail.empty() ? CodeText(code) : detail) << '\n';
    return 1;
}

int CZpRegTool::Usage()
{
    m_err << "usage: zp-reg query KEY [NAME]\n"
             "       zp-reg set [--no-terminator] KEY NAME sz|expand_sz|dword|qword|binary DATA\n"
             "       zp-reg delete KEY [NAME]\n"
             "       zp-reg export KEY [FILE]\n"
             "       zp-reg import [FILE]\n"
             "       zp-reg secret set NAME   (the value is read from stdin)\n"
             "       zp-reg secret get NAME   (the value to stdout)\n"
             "       zp-reg secret list\n"
             "       zp-reg secret property NAME PROPERTY FILE\n"
             "KEY is HKLM|HKCU|HKCR (or HKEY_LOCAL_MACHINE ...) followed by \\path; NAME @ is the default "
             "value.\n";
    return 1;
}

int CZpRegTool::Run(const std::vector<std::string>& args)
{
    if (args.empty())
        return Usage();
    const std::string& command = args[0];
    // The command word is removed, so in the handlers args[0] is the first word after it.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "query")
        return Query(rest);
    if (command == "set")
        return Set(rest);
    if (command == "delete")
        return Delete(rest);
    if (command == "export")
        return Export(rest);
    if (command == "import")
        return Import(rest);
    if (command == "secret")
        return Secret(rest);
    m_err << "zp-reg: unknown command \"" << command << "\"\n";
    return Usage();
}

// Shows one level only: the values of the key and the names of its direct subkeys, or a single
// value when NAME is given. The snapshot still covers the whole tree below the key.
int CZpRegTool::Query(const std::vector<std::string>& args)
{
    KeyArg key;
    if (args.empty() || args.size() > 2)
        return Usage();
    // The comma operator prints the message and then makes 1 the returned value; the other
    // handlers use the same form.
    if (!ParseKey(args[0], key))
        return m_err << "zp-reg: " << args[0] << ": a key starts with HKLM, HKCU or HKCR\n", 1;
    CHiveKey tree;
    if (const LONG rc = SnapshotTree(key.root->root, key.sub.c_str(), tree); rc != ERROR_SUCCESS)
        return Fail(key.Full(), rc);
    CHiveKey shown;
    if (args.size() == 2)
    {
        const std::string name = ValueNameArg(args[1]);
        const CHiveValue* value = tree.FindValue(name);
        if (!value)
            return Fail(key.Full() + ": value " + CHiveText::Quote(name), ERROR_FILE_NOT_FOUND);
        // Takes the name from the stored value, not from the argument, so the output shows the
        // stored spelling.
        shown.SetValue(value->name, value->type, value->data);
        const std::string text = CHiveText::Format(shown, key.Full(), false);
        // Cuts the first line of the formatted text, so that just the value is printed. Without a
        // '\n' find gives npos, npos + 1 wraps to 0, and the text is printed whole.
        m_out << text.substr(text.find('\n') + 1);
        return 0;
    }
    for (const auto& value : tree.Values())
        shown.SetValue(value.name, value.type, value.data);
    for (const auto& sub : tree.SubKeys())
        shown.FindOrAddSubKey(sub->Name());
    m_out << CHiveText::Format(shown, key.Full(), false);
    return 0;
}

int CZpRegTool::Set(const std::vector<std::string>& argsIn)
{
    // A copy, because the option is erased from it and the four remaining arguments then have
    // fixed places. The option is recognised only as the first word.
    std::vector<std::string> args = argsIn;
    bool terminator = true;
    if (!args.empty() && args[0] == "--no-terminator")
    {
        terminator = false;
        args.erase(args.begin());
    }
    if (args.size() != 4)
        return Usage();
    KeyArg key;
    if (!ParseKey(args[0], key))
        return m_err << "zp-reg: " << args[0] << ": a key starts with HKLM, HKCU or HKCR\n", 1;
    const std::string name = ValueNameArg(args[1]);
    const std::string& type = args[2];
    const std::string& text = args[3];
    DWORD regType = REG_SZ;
    std::vector<BYTE> data;
    unsigned long long number = 0;
    if (type == "sz" || type == "expand_sz")
    {
        regType = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
        data.assign(text.begin(), text.end());
        // The terminating zero is part of the stored bytes: "abc" takes 4 bytes, or 3 with
        // --no-terminator. The option makes no difference to the other types.
        if (terminator)
            data.push_back(0);
    }
    else if (type == "dword")
    {
        // The range covers both signed and unsigned 32-bit numbers, so -1 and 4294967295 store the
        // same bytes, FF FF FF FF.
        if (!ParseInteger(text, -2147483648LL, 0xFFFFFFFFull, number))
            return m_err << "zp-reg: \"" << text << "\" is not a 32-bit number\n", 1;
        regType = REG_DWORD;
        // Lowest byte first on every host: 258 is 0x102 and is stored as 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<BYTE>(number >> (8 * i)));
    }
    else if (type == "qword")
    {
        if (!ParseInteger(text, INT64_MIN, ~0ull, number))
            return m_err << "zp-reg: \"" << text << "\" is not a 64-bit number\n", 1;
        regType = REG_QWORD;
        for (int i = 0; i < 8; ++i)
            data.push_back(static_cast<BYTE>(number >> (8 * i)));
    }
    else if (type == "binary")
    {
        regType = REG_BINARY;
        if (!ParseBinary(text, data))
            return m_err
                       << "zp-reg: binary data is pairs of hexadecimal digits (\"01ff20\" or \"01,ff,20\")\n",
                   1;
    }
    else
        return m_err << "zp-reg: unknown type \"" << type << "\" (sz, expand_sz, dword, qword, binary)\n", 1;

    // The type and data have been checked by now, so a mistyped argument does not leave a newly
    // created key behind.
    HKEY hKey = nullptr;
    LONG rc = RegCreateKeyEx(key.root->root, key.sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                             nullptr, &hKey, nullptr);
    if (rc != ERROR_SUCCESS)
        return Fail(key.Full(), rc);
    rc = RegSetValueEx(hKey, name.c_str(), 0, regType, data.data(), static_cast<DWORD>(data.size()));
    // Closed before rc is looked at, so that the handle is released on failure too. A key created
    // above stays even if its value could not be written.
    RegCloseKey(hKey);
    return rc == ERROR_SUCCESS ? 0 : Fail(key.Full() + ": value " + CHiveText::Quote(name), rc);
}

// With NAME this removes one value; without it, the key and everything below it.
int CZpRegTool::Delete(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return Usage();
    KeyArg key;
    if (!ParseKey(args[0], key))
        return m_err << "zp-reg: " << args[0] << ": a key starts with HKLM, HKCU or HKCR\n", 1;
    if (args.size() == 2)
    {
        HKEY hKey = nullptr;
        // Opens instead of creating, so deleting a value from a missing key reports an error and
        // does not make the key.
        LONG rc = RegOpenKeyEx(key.root->root, key.sub.c_str(), 0, KEY_SET_VALUE, &hKey);
        if (rc != ERROR_SUCCESS)
            return Fail(key.Full(), rc);
        const std::string name = ValueNameArg(args[1]);
        rc = RegDeleteValue(hKey, name.c_str());
        RegCloseKey(hKey);
        return rc == ERROR_SUCCESS ? 0 : Fail(key.Full() + ": value " + CHiveText::Quote(name), rc);
    }
    // An empty path names the root itself, and a slip in typing should not wipe out a whole root.
    if (key.sub.empty())
        return m_err << "zp-reg: will not delete a whole root (" << key.root->longName << ")\n", 1;
    const LONG rc = RegDeleteTree(key.root->root, key.sub.c_str());
    return rc == ERROR_SUCCESS ? 0 : Fail(key.Full(), rc);
}

int CZpRegTool::Export(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return Usage();
    KeyArg key;
    if (!ParseKey(args[0], key))
        return m_err << "zp-reg: " << args[0] << ": a key starts with HKLM, HKCU or HKCR\n", 1;
    CHiveKey tree;
    // The snapshot is taken before the output file is opened, so a key that cannot be read leaves
    // an existing file as it was.
    if (const LONG rc = SnapshotTree(key.root->root, key.sub.c_str(), tree); rc != ERROR_SUCCESS)
        return Fail(key.Full(), rc);
    const std::string text = CHiveText::Format(tree, key.Full(), true);
    if (args.size() == 1 || args[1] == "-")
    {
        m_out << text;
        return m_out ? 0 : (m_err << "zp-reg: cannot write the export\n", 1);
    }
    std::ofstream file(args[1], std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so a full disk may show up only here; the stream must be tested
    // after it.
    file.close();
    if (!file)
        return m_err << "zp-reg: cannot write " << args[1] << '\n', 1;
    return 0;
}

// Works in two stages: the text is parsed and each top-level name is matched to a root, and only
// then does merging begin. That order is what makes the "nothing imported" messages true.
int CZpRegTool::Import(const std::vector<std::string>& args)
{
    if (args.size() > 1)
        return Usage();
    std::string text, source = "<stdin>";
    if (args.empty() || args[0] == "-")
        text.assign(std::istreambuf_iterator<char>(m_in), std::istreambuf_iterator<char>());
    else
    {
        source = args[0];
        std::ifstream file(source, std::ios::binary);
        if (!file)
            return m_err << "zp-reg: cannot read " << source << '\n', 1;
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    CHiveKey tree;
    CHiveTextError error;
    if (!CHiveText::Parse(text, tree, error))
        return m_err << "zp-reg: " << source << ":" << error.line << ": " << error.message
                     << " (nothing imported)\n",
               1;
    // Values at the top of the parsed tree stand under no root, so there is no key to put them in.
    if (!tree.Values().empty())
        return m_err << "zp-reg: " << source << ": values outside a root key (nothing imported)\n", 1;
    // The pointers lead into tree, which must stay alive and unchanged until the merges are done.
    std::vector<std::pair<const RootName*, const CHiveKey*>> parts;
    for (const auto& sub : tree.SubKeys())
    {
        const RootName* root = FindRoot(sub->Name());
        if (!root)
            return m_err << "zp-reg: " << source << ": [" << sub->Name()
                         << "...] does not start with HKLM, HKCU or HKCR (nothing imported)\n",
                   1;
        parts.emplace_back(root, sub.get());
    }
    // Each root is merged by its own call, so if a later one fails, the roots before it stay
    // merged. The error names the root at which it stopped.
    for (const auto& [root, part] : parts)
        if (const LONG rc = MergeTree(root->root, *part); rc != ERROR_SUCCESS)
            return Fail(std::string("import into ") + root->longName, rc);
    return 0;
}

// The word and the exact number of arguments select the action; whatever fits none of them falls
// through to Usage.
int CZpRegTool::Secret(const std::vector<std::string>& args)
{
    CSecretStore store;
    if (args.size() == 1 && args[0] == "list")
    {
        std::vector<std::string> names;
        if (store.Names(names) != ERROR_SUCCESS)
            return m_err << "zp-reg: " << store.ErrorText() << '\n', 1;
        for (const auto& name : names)
            m_out << name << '\n';
        return 0;
    }
    if (args.size() == 2 && args[0] == "get")
    {
        // For a person who types the value at a prompt: the store refuses a reader it does not belong to.
        std::string value;
        if (const LONG rc = store.Get(args[1], value); rc != ERROR_SUCCESS)
            return m_err << "zp-reg: " << store.ErrorText() << '\n', 1;
        m_out << value << '\n' << std::flush;
        ::explicit_bzero(value.data(), value.size());
        return 0;
    }
    if (args.size() == 2 && args[0] == "set")
    {
        std::string value = ReadSecretValue(m_in, m_err, args[1]);
        // The value is wiped before rc is examined, so a failed Set does not leave it in memory
        // either.
        const LONG rc = store.Set(args[1], value);
        if (!value.empty())
            ::explicit_bzero(value.data(), value.size());
        if (rc != ERROR_SUCCESS)
            return m_err << "zp-reg: " << store.ErrorText() << '\n', 1;
        return 0;
    }
    if (args.size() == 4 && args[0] == "property")
    {
        // For a program that takes its password from a settings file (IceGrid's administration tool):
        // the value goes into FILE, mode 0600, and never to the output or a command line.
        std::string value;
        if (const LONG rc = store.Get(args[1], value); rc != ERROR_SUCCESS)
            return m_err << "zp-reg: " << store.ErrorText() << '\n', 1;
        // A property file ends a value at a line end, starts comments with '#', treats '\\' as an escape
        // and trims spaces: such a value would not arrive unchanged.
        const bool plain = value.find_first_of("\n\r#\\") == std::string::npos && !value.empty() &&
                           !std::isspace(static_cast<unsigned char>(value.front())) &&
                           !std::isspace(static_cast<unsigned char>(value.back()));
        const std::string& property = args[2];
        // '=' would end the name early and '#' would start a comment, while blanks, line ends and
        // backslashes would change how the line is read.
        const bool goodName = !property.empty() && property.find_first_of("=#\n\r \t\\") == std::string::npos;
        // Must be built before value is wiped; the tests after that use only the two flags. For
        // PROPERTY Pw and the value "a b" the text is "Pw=a b" with a line end, as inner spaces
        // are allowed.
        std::string text = goodName && plain ? property + "=" + value + "\n" : std::string();
        ::explicit_bzero(value.data(), value.size());
        if (!goodName)
            return m_err << "zp-reg: " << property << ": not a property name\n", 1;
        if (!plain)
            return m_err << "zp-reg: the secret " << args[1]
                         << " cannot be written as a property (empty, line end, '#', '\\' or outer spaces)\n",
                   1;
        // text holds the secret too, so it is wiped right after the write, before the result is
        // checked.
        const int err = WriteFileAtomically(args[3], text, mode_t{0600});
        ::explicit_bzero(text.data(), text.size());
        if (err != 0)
            return m_err << "zp-reg: cannot write " << args[3] << ": " << ErrnoText(err) << '\n', 1;
        return 0;
    }
    // Reached when a value was typed after NAME. The extra words are not repeated in the message,
    // since they may be the secret.
    if (args.size() > 2 && args[0] == "set")
        m_err << "zp-reg: a secret's value is read from stdin, never from the command line\n";
    return Usage();
}
} // namespace zp::reg
