/*
 * Keeps a short list of frequencies in memory and mirrors it in the registry. FillComboBox starts
 * from the registry and discards the list in memory, so a value passed to Add must be saved before
 * the next fill or it is lost.
 */
#include "Client/Tolvane/MRUFrequencyList.h"

#include "Registry/Registry.h"

#include <QComboBox>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{
std::string MruValueName(int n)
{
    return "MRUValue" + std::to_string(n);
}

QString MruText(double mhz)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", mhz);
    return QString::fromLatin1(text);
}
} // namespace

// Only remembers the value; the box shows it at the next FillComboBox.
void CMRUFrequencyList::SetCurrent(double mhz)
{
    m_dPending = mhz;
    m_bPending = true;
}

bool CMRUFrequencyList::Load()
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool any = false;
    for (int n = 0; n < kMaxValues; ++n)
    {
        double value = 0.0;
        DWORD type = 0;
        // Set anew for each value, because the query overwrites it with the size it found.
        DWORD size = sizeof value;
        // The size decides whether a value is accepted, not the type, since the list is stored as
        // REG_DWORD with 8 bytes. Missing values are skipped and later ones close the gap.
        if (RegQueryValueEx(key, MruValueName(n).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                            &size) == ERROR_SUCCESS &&
            size == sizeof value)
        {
            m_values.push_back(value);
            any = true;
        }
    }
    RegCloseKey(key);
    return any;
}

void CMRUFrequencyList::FillComboBox()
{
    // Load appends, so without this each fill would repeat the entries.
    m_values.clear();
    (void)Load();
    if (!m_pBox)
        return;
    m_pBox->clear();
    for (double v : m_values)
        m_pBox->addItem(MruText(v));
    if (m_bPending)
        m_pBox->setEditText(MruText(m_dPending));
}

void CMRUFrequencyList::Add(double mhz)
{
    const auto it = std::find(m_values.begin(), m_values.end(), mhz);
    // Already the newest: nothing to move. The second test rules out an empty list, where begin()
    // equals end() and the value must still be inserted.
    if (it == m_values.begin() && it != m_values.end())
        return;
    if (it != m_values.end())
        m_values.erase(it);
    m_values.insert(m_values.begin(), mhz);
    // With six entries a new one makes seven, and the resize drops the last, which is the oldest.
    if (m_values.size() > static_cast<std::size_t>(kMaxValues))
        m_values.resize(kMaxValues);
}

void CMRUFrequencyList::Save() const
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                       &key, nullptr) != ERROR_SUCCESS)
        return;
    for (int n = 0; n < static_cast<int>(m_values.size()) && n < kMaxValues; ++n)
    {
        BYTE data[sizeof(double)];
        std::memcpy(data, &m_values[static_cast<std::size_t>(n)], sizeof data);
        // Type 4 with 8 bytes: the form every reader of this list expects.
        if (RegSetValueEx(key, MruValueName(n).c_str(), 0, REG_DWORD, data, sizeof data) != ERROR_SUCCESS)
            break;
    }
    RegCloseKey(key);
}
