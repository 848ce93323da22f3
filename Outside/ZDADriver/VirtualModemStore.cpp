/*
 * Keeps one record per unit address as a registry key under a common parent, with one value for
 * each field. Loading starts from a default record and overwrites what the key holds; saving
 * creates or opens the key and writes every field. The route list travels as a single text, which
 * the two route helpers build and parse. Deleting and listing work on the parent key.
 */
#include "Outside/ZDADriver/VirtualModemStore.h"

#include "Registry/RegistryKey.h"

#include <charconv>
#include <string>

namespace zp::zda
{
namespace
{
std::string KeyOf(std::string_view unitAddress)
{
    return std::string(kVirtualModemsKey) + "\\" + std::string(unitAddress);
}

std::string RoutesText(const std::vector<ModemPort>& routes)
{
    std::string text;
    for (const ModemPort& port : routes)
    {
        // The blank goes before every pair but the first, so 3:12 and 5:7 give "3:12 5:7" and an
        // empty list gives an empty text.
        if (!text.empty())
            text += ' ';
        text += std::to_string(port.usJbnId) + ":" + std::to_string(port.usPortId);
    }
    return text;
}

// Pairs that do not read as two 16-bit numbers are left out.
std::vector<ModemPort> RoutesFromText(std::string_view text)
{
    std::vector<ModemPort> routes;
    while (!text.empty())
    {
        const std::size_t blank = text.find(' ');
        const std::string_view pair = text.substr(0, blank);
        // The last pair has no blank after it. Without the npos test, npos + 1 would wrap to 0,
        // substr would return the whole text again and the loop would never end.
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        const std::size_t colon = pair.find(':');
        if (colon == std::string_view::npos)
            continue;
        ModemPort port;
        const auto card = std::from_chars(pair.data(), pair.data() + colon, port.usJbnId);
        const auto number =
            std::from_chars(pair.data() + colon + 1, pair.data() + pair.size(), port.usPortId);
        // Both numbers must parse and use up their whole side of the colon. From "3:12 4x:1
        // 5:70000" only 3:12 is kept: parsing 4x stops at the x, and 70000 does not fit 16 bits.
        if (card.ec == std::errc() && card.ptr == pair.data() + colon && number.ec == std::errc() &&
            number.ptr == pair.data() + pair.size())
            routes.push_back(port);
    }
    return routes;
}
} // namespace

VirtualModemRecord LoadVirtualModem(std::string_view unitAddress)
{
    VirtualModemRecord record;
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, KeyOf(unitAddress), KEY_READ, key) != ERROR_SUCCESS)
        return record;
    // A value that cannot be read leaves the field at its default, here and below.
    if (auto text = key.ReadString("MasterAddress"))
        record.masterAddress = *text;
    if (auto value = key.ReadDword("Uid"))
        record.ulUid = *value;
    if (auto value = key.ReadDword("State"))
        record.nState = static_cast<SHORT>(*value);
    if (auto value = key.ReadDword("BroadcastState"))
        record.nBroadcastState = static_cast<SHORT>(*value);
    if (auto text = key.ReadString("Label"))
        record.label = *text;
    if (auto text = key.ReadString("Location"))
        record.location = *text;
    if (auto text = key.ReadString("Notes"))
        record.notes = *text;
    if (auto text = key.ReadString("Routes"))
        record.routes = RoutesFromText(*text);
    return record;
}

HRESULT SaveVirtualModem(std::string_view unitAddress, const VirtualModemRecord& record)
{
    zp::reg::CRegistryKey key;
    LONG rc = zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, KeyOf(unitAddress), KEY_ALL_ACCESS, key);
    // Each write runs only while rc is still success, so the first error is the one returned;
    // values written before it stay in the key.
    if (rc == ERROR_SUCCESS)
        rc = key.WriteString("MasterAddress", record.masterAddress);
    if (rc == ERROR_SUCCESS)
        rc = key.WriteDword("Uid", record.ulUid);
    // Going through USHORT keeps the sign bits out of the upper half: -1 is stored as 65535, and
    // the cast to SHORT on loading turns it back into -1.
    if (rc == ERROR_SUCCESS)
        rc = key.WriteDword("State", static_cast<USHORT>(record.nState));
    if (rc == ERROR_SUCCESS)
        rc = key.WriteDword("BroadcastState", static_cast<USHORT>(record.nBroadcastState));
    if (rc == ERROR_SUCCESS)
        rc = key.WriteString("Label", record.label);
    if (rc == ERROR_SUCCESS)
        rc = key.WriteString("Location", record.location);
    if (rc == ERROR_SUCCESS)
        rc = key.WriteString("Notes", record.notes);
    if (rc == ERROR_SUCCESS)
        rc = key.WriteString("Routes", RoutesText(record.routes));
    return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<std::uint32_t>(rc));
}

HRESULT DeleteVirtualModem(std::string_view unitAddress)
{
    zp::reg::CRegistryKey parent;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kVirtualModemsKey, KEY_ALL_ACCESS, parent) !=
        ERROR_SUCCESS)
        return S_OK;
    const std::string name(unitAddress);
    const LONG rc = RegDeleteTree(parent.Handle(), name.c_str());
    // A record that is already gone counts as deleted, so deleting twice succeeds.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND
               ? S_OK
               : HRESULT_FROM_WIN32(static_cast<std::uint32_t>(rc));
}

std::vector<std::string> VirtualModemUnits()
{
    zp::reg::CRegistryKey parent;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kVirtualModemsKey, KEY_READ, parent) != ERROR_SUCCESS)
        return {};
    return parent.SubKeyNames();
}
} // namespace zp::zda
