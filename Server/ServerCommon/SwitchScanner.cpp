/*
 * Picks the switches to carry out from a command line, following the rules of one table. The argv
 * overload copies its arguments and hands them to the span overload, which filters out run-time
 * arguments, looks each remaining word up through RuleOf and gathers the operands. Names in the
 * result are views of the text the table was built from, so that text must outlive the result.
 */
#include "Server/ServerCommon/SwitchScanner.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace zp::server
{
namespace
{
bool EqualNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // The casts matter: std::tolower is undefined for
                                                  // negative char values other than EOF.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}
} // namespace

bool SwitchScan::Has(std::string_view name) const
{
    return std::any_of(switches.begin(), switches.end(),
                       [name](const ScannedSwitch& scanned) { return EqualNoCase(scanned.name, name); });
}

bool IsRuntimeArgument(std::string_view argument)
{
    return argument.starts_with("--Ice");
}

CSwitchScanner::CSwitchScanner(SwitchTable table) : m_table(std::move(table)) {}

const SwitchRule* CSwitchScanner::RuleOf(std::string_view argument) const
{
    if (argument.size() < 2 || (argument.front() != '-' && argument.front() != '/'))
        return nullptr;
    const std::string_view name = argument.substr(1);
    for (const SwitchRule& rule : m_table.rules)
    {
        if (EqualNoCase(rule.name, name))
            return &rule;
    }
    return nullptr;
}

SwitchScan CSwitchScanner::Scan(std::span<const std::string> args) const
{
    std::vector<std::string_view> words;
    for (const std::string& arg : args)
    {
        // Filtering comes first so that run-time arguments neither use up an operand nor hide the
        // last word.
        if (!IsRuntimeArgument(arg))
            words.emplace_back(arg);
    }

    SwitchScan scan;
    std::vector<int> groupsHandled;
    std::size_t first = 0;
    // A switch whose text runs to the end of the line can only be the last word.
    if (m_table.text == SwitchText::RestOfLine && !words.empty())
        first = words.size() - 1;
    for (std::size_t i = first; i < words.size(); ++i)
    {
        const SwitchRule* rule = RuleOf(words[i]);
        if (rule == nullptr)
            continue;
        scan.serve = false;

        ScannedSwitch scanned{rule->name, {}};
        // Advancing i here keeps the outer loop from looking at operands as switches, even when
        // the group check below passes the switch over.
        for (std::size_t taken = 0; taken < rule->operands && i + 1 < words.size(); ++taken)
            scanned.operands.emplace_back(words[++i]);

        if (rule->exclusiveGroup != 0)
        {
            // Passing over also skips the EndScan test below, so such a switch does not end the
            // scan.
            if (std::find(groupsHandled.begin(), groupsHandled.end(), rule->exclusiveGroup) !=
                groupsHandled.end())
                continue;
            groupsHandled.push_back(rule->exclusiveGroup);
        }
        scan.switches.push_back(std::move(scanned));
        if (rule->after == AfterSwitch::EndScan)
            break;
    }
    return scan;
}

SwitchScan CSwitchScanner::Scan(int argc, const char* const* argv) const
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    return Scan(args);
}
} // namespace zp::server
