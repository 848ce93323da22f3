/*
 * Turns a side server variant into the table its command line is scanned with, and into its
 * printable name. Make writes out one table per variant, and SideServerSwitchTable builds all five
 * on its first call and then hands out references to them. Both lookups use the variant's numeric
 * value as an index, so the enum, the table array and the name array must keep the same order.
 */
#include "Server/SideServer/SideServerSwitches.h"

namespace zp::server
{
namespace
{
// Ties UnregServer and RegServer of one table together, so that only the first of the two is
// carried out while the scan goes on.
constexpr int kRegistrationGroup = 1;

SwitchTable Make(SideServerVariant variant)
{
    switch (variant)
    {
    case SideServerVariant::Lathmere:
        return {{{kDbInit, AfterSwitch::EndScan},
                 {kUnregServer, AfterSwitch::EndScan},
                 {kRegServer, AfterSwitch::EndScan},
                 {kConvertTime, AfterSwitch::EndScan}},
                SwitchText::RestOfLine};
    case SideServerVariant::Sedgefall:
        return {{{kDbInit},
                 {kUnregServer, AfterSwitch::ScanOn, 0, kRegistrationGroup},
                 {kRegServer, AfterSwitch::ScanOn, 0, kRegistrationGroup},
                 {kConvertTime}},
                SwitchText::Word};
    case SideServerVariant::Pimbrook:
        // The hierarchy server spells its database switch in small letters; the scan ignores case anyway.
        return {{{kUnregServer}, {kRegServer}, {"dbinit"}, {kEvolveDB, AfterSwitch::ScanOn, 3}},
                SwitchText::Word};
    case SideServerVariant::Nettleby:
        return {{{kUnregServer, AfterSwitch::EndScan},
                 {kRegServer, AfterSwitch::EndScan},
                 {kDbInit, AfterSwitch::EndScan}},
                SwitchText::RestOfLine};
    case SideServerVariant::Hobrin:
        return {{{kDbInit},
                 {kConvertTime},
                 {kUnregServer, AfterSwitch::EndScan},
                 {kRegServer, AfterSwitch::EndScan},
                 {kEvolveDB, AfterSwitch::EndScan, 3}},
                SwitchText::Word};
    }
    // Reached only by a value outside the enum; a new variant without a case would get this empty
    // table.
    return {};
}
} // namespace

const SwitchTable& SideServerSwitchTable(SideServerVariant variant)
{
    static const SwitchTable tables[] = {Make(SideServerVariant::Lathmere),
                                         Make(SideServerVariant::Sedgefall),
                                         Make(SideServerVariant::Pimbrook), Make(SideServerVariant::Nettleby),
                                         Make(SideServerVariant::Hobrin)};
    // There is no range check: Hobrin, the last variant, has index 4, and a sixth variant needs an
    // entry in both arrays.
    return tables[static_cast<int>(variant)];
}

const char* SideServerVariantName(SideServerVariant variant)
{
    static const char* const names[] = {"Lathmere", "Sedgefall", "Pimbrook", "Nettleby", "Hobrin"};
    return names[static_cast<int>(variant)];
}
} // namespace zp::server
