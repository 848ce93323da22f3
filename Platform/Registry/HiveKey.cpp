#include "HiveKey.h"

#include "RegName.h"

#include <algorithm>

namespace zp::reg
{
CHiveKey::CHiveKey(const CHiveKey& other) : m_name(other.m_name), m_values(other.m_values)
{
    m_subKeys.reserve(other.m_subKeys.size());
    for (const auto& sub : other.m_subKeys)
        m_subKeys.push_back(std::make_unique<CHiveKey>(*sub));
}

CHiveKey& CHiveKey::operator=(const CHiveKey& other)
{
    if (this != &other)
    {
        CHiveKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CHiveKey* CHiveKey::FindSubKey(std::string_view name) const
{
    for (const auto& sub : m_subKeys)
        if (RegNamesEqual(sub->m_name, name))
            return sub.get();
    return nullptr;
}

const CHiveValue* CHiveKey::FindValue(std::string_view name) const
{
    for (const auto& value : m_values)
        if (RegNamesEqual(value.name, name))
            return &value;
    return nullptr;
}

CHiveKey* CHiveKey::Find(const std::vector<std::string>& path, std::size_t count) const
{
    auto* key = const_cast<CHiveKey*>(this);
    for (std::size_t i = 0; i < count && key; ++i)
        key = key->FindSubKey(path[i]);
    return key;
}

CHiveKey& CHiveKey::FindOrAddSubKey(std::string_view name, bool* created)
{
    if (CHiveKey* existing = FindSubKey(name))
    {
        if (created)
            *created = false;
        return *existing;
    }
    if (created)
        *created = true;
    m_subKeys.push_back(std::make_unique<CHiveKey>(std::string(name)));
    return *m_subKeys.back();
}

void CHiveKey::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data)
{
    for (auto& value : m_values)
        if (RegNamesEqual(value.name, name))
        {
            value.type = type;
            value.data = std::move(data);
            return;
        }
    m_values.push_back(CHiveValue{std::string(name), type, std::move(data)});
}

bool CHiveKey::DeleteValue(std::string_view name)
{
    const auto it = std::find_if(m_values.begin(), m_values.end(),
                                 [&](const CHiveValue& v) { return RegNamesEqual(v.name, name); });
    if (it == m_values.end())
        return false;
    m_values.erase(it);
    return true;
}

bool CHiveKey::DeleteSubKey(std::string_view name)
{
    const auto it = std::find_if(m_subKeys.begin(), m_subKeys.end(),
                                 [&](const auto& k) { return RegNamesEqual(k->m_name, name); });
    if (it == m_subKeys.end())
        return false;
    m_subKeys.erase(it);
    return true;
}

void CHiveKey::Clear()
{
    m_subKeys.clear();
    m_values.clear();
}

void CHiveKey::MergeFrom(const CHiveKey& source)
{
    for (const auto& sub : source.m_subKeys)
        FindOrAddSubKey(sub->m_name).MergeFrom(*sub);
    for (const auto& value : source.m_values)
        SetValue(value.name, value.type, value.data);
}
} // namespace zp::reg
