// The maintenance switches of a server program's command line.
//
// A switch is one whole argument "-Name" or "/Name", Name compared without regard to case. Paths are never
// switches, whatever their components are called (a folder "dbinit" re-creates no database), and the
// run-time's own "--Ice..." arguments are no switches either: the scanner passes over them. Each server
// describes its switches as data: which names it knows, how far a switch's text reaches, what happens after
// one matched, and which switches exclude each other.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zp::server
{
// How far the text of a switch reaches on the command line.
enum class SwitchText
{
    // The argument itself.
    Word,
    // To the end of the command line: a switch counts only as the last argument, so "/RegServer x" is no
    // switch and the server runs.
    RestOfLine,
};

// What the scan does once a switch has matched.
enum class AfterSwitch
{
    // Later switches are handled too.
    ScanOn,
    // The scan ends here: switches behind it are not handled.
    EndScan,
};

struct SwitchRule
{
    std::string_view name;
    AfterSwitch after = AfterSwitch::ScanOn;
    // Arguments after the switch that belong to it and are never switches themselves (at most this many).
    std::size_t operands = 0;
    // Switches of one non-zero group exclude each other: the first of the group on the line is handled,
    // later ones are passed over (RegServer against UnregServer).
    int exclusiveGroup = 0;
};

struct SwitchTable
{
    std::vector<SwitchRule> rules;
    SwitchText text = SwitchText::Word;
};

// One switch to carry out, in command-line order.
struct ScannedSwitch
{
    // The rule's name as the table writes it (callers compare against their own table).
    std::string_view name;
    std::vector<std::string> operands;
};

struct SwitchScan
{
    std::vector<ScannedSwitch> switches;
    // True when no switch matched: the program runs as a server. A switch passed over for its group still
    // counts as a match.
    bool serve = true;

    // True when the scan carries out the named switch.
    bool Has(std::string_view name) const;
};

class CSwitchScanner
{
public:
    explicit CSwitchScanner(SwitchTable table);

    // args: the arguments after the program's path.
    SwitchScan Scan(std::span<const std::string> args) const;
    // argv as main receives it; argv[0] (the program's path) is not scanned.
    SwitchScan Scan(int argc, const char* const* argv) const;

    // The rule whose name the argument spells ("-Name" or "/Name"), or null.
    const SwitchRule* RuleOf(std::string_view argument) const;

private:
    SwitchTable m_table;
};

// True for the run-time's own arguments ("--Ice.Config=...", "--IceSSL...", "--IceGrid..."), which the node
// adds to a server's command line.
bool IsRuntimeArgument(std::string_view argument);
} // namespace zp::server
