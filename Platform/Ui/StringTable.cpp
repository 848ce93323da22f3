/*
 * Keeps texts in a map behind a reader-writer lock: lookups share it, while Add and Clear hold it
 * alone.
 */
#include "Ui/StringTable.h"

#include <mutex>

namespace zp::ui
{
CStringTable& CStringTable::Instance()
{
    static CStringTable table;
    return table;
}

BOOL CStringTable::Add(std::initializer_list<std::pair<UINT, const char*>> entries)
{
    BOOL bAll = TRUE;
    // A clash doesn't stop the loop, so later entries are still added. The lock is taken per
    // entry, not for the whole list.
    for (const auto& [id, text] : entries)
        if (!Add(id, text != nullptr ? std::string(text) : std::string()))
            bAll = FALSE;
    return bAll;
}

BOOL CStringTable::Add(UINT id, std::string text)
{
    std::unique_lock lock(m_mutex);
    return m_texts.emplace(id, std::move(text)).second ? TRUE : FALSE;
}

BOOL CStringTable::Load(UINT id, std::string& text) const
{
    std::shared_lock lock(m_mutex);
    const auto it = m_texts.find(id);
    if (it == m_texts.end())
        return FALSE;
    // Copied under the lock, since a later Clear destroys the stored string.
    text = it->second;
    return TRUE;
}

std::string CStringTable::Get(UINT id) const
{
    std::string text;
    Load(id, text);
    return text;
}

void CStringTable::Clear()
{
    std::unique_lock lock(m_mutex);
    m_texts.clear();
}

std::string LoadResString(UINT id)
{
    return CStringTable::Instance().Get(id);
}
} // namespace zp::ui
