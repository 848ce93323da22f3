// The name indexes are built lazily inside const lookups, so even readers of one tree must hold its owner's
// lock (CHiveFile's mutex); an index whose size differs from its list is rebuilt.
#include "HiveKey.h"

#include "RegName.h"

namespace zp::reg
{
// Clones the whole subtree, so the two trees share no keys. The name indexes are not copied;
// lookups in the copy build their own.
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
        // The copy is complete before this key changes, so assigning from one of its own subkeys
        // works and a failed allocation leaves it as it was.
        CHiveKey copy(other);
        *this = std::move(copy);
    }
    return *this;
}

namespace
{
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Short lists are scanned; from indexFrom entries on, a map from folded name to position answers.
// Both ways must agree on which names are equal.
template <class List, class NameOf>
std::size_t FindPos(const List& list, std::unordered_map<std::string, std::size_t>& index,
                    std::size_t indexFrom, std::string_view name, NameOf nameOf)
{
    if (list.size() < indexFrom)
    {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (RegNamesEqual(nameOf(list[i]), name))
                return i;
        return kNone;
    }
    // Only the count is compared, so a deletion must clear the index itself: one entry deleted and
    // another added would give the old count with wrong positions.
    if (index.size() != list.size())
    {
        index.clear();
        // Among equal names emplace keeps the first position, the one the scan would find.
        for (std::size_t i = 0; i < list.size(); ++i)
            index.emplace(FoldName(nameOf(list[i])), i);
    }
    const auto it = index.find(FoldName(name));
    return it == index.end() ? kNone : it->second;
}

const std::string& KeyName(const std::unique_ptr<CHiveKey>& k)
{
    return k->Name();
}
const std::string& ValueNameOf(const CHiveValue& v)
{
    return v.name;
}
} // namespace

std::size_t CHiveKey::FindSubKeyPos(std::string_view name) const
{
    return FindPos(m_subKeys, m_subKeyIndex, kIndexFrom, name, KeyName);
}

std::size_t CHiveKey::FindValuePos(std::string_view name) const
{
    return FindPos(m_values, m_valueIndex, kIndexFrom, name, ValueNameOf);
}

CHiveKey* CHiveKey::FindSubKey(std::string_view name) const
{
    const std::size_t pos = FindSubKeyPos(name);
    return pos == kNone ? nullptr : m_subKeys[pos].get();
}

// The pointer leads into the value list, so adding or deleting a value may invalidate it.
const CHiveValue* CHiveKey::FindValue(std::string_view name) const
{
    const std::size_t pos = FindValuePos(name);
    return pos == kNone ? nullptr : &m_values[pos];
}

// Follows the first count names of path, which must hold that many. A count of 0 gives this key
// itself, a missing name null.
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
    // Each subkey has its own allocation, so references to it stay valid while the list grows.
    m_subKeys.push_back(std::make_unique<CHiveKey>(std::string(name)));
    // An index in use is extended to spare a rebuild; an empty one is left for FindPos to fill.
    if (!m_subKeyIndex.empty())
        m_subKeyIndex.emplace(FoldName(name), m_subKeys.size() - 1);
    return *m_subKeys.back();
}

void CHiveKey::SetValue(std::string_view name, DWORD type, std::vector<BYTE> data)
{
    // An existing value keeps its position and the spelling of its name; only type and data
    // change.
    if (const std::size_t pos = FindValuePos(name); pos != kNone)
    {
        m_values[pos].type = type;
        m_values[pos].data = std::move(data);
        return;
    }
    m_values.push_back(CHiveValue{std::string(name), type, std::move(data)});
    if (!m_valueIndex.empty())
        m_valueIndex.emplace(FoldName(name), m_values.size() - 1);
}

bool CHiveKey::DeleteValue(std::string_view name)
{
    const std::size_t pos = FindValuePos(name);
    if (pos == kNone)
        return false;
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(pos));
    // Erasing position 3 moves the old 4 to 3, so the stored positions no longer hold.
    m_valueIndex.clear();
    return true;
}

// The whole subtree goes with the key, and pointers into it dangle.
bool CHiveKey::DeleteSubKey(std::string_view name)
{
    const std::size_t pos = FindSubKeyPos(name);
    if (pos == kNone)
        return false;
    m_subKeys.erase(m_subKeys.begin() + static_cast<std::ptrdiff_t>(pos));
    m_subKeyIndex.clear();
    return true;
}

// The key's own name stays.
void CHiveKey::Clear()
{
    m_subKeys.clear();
    m_values.clear();
    m_subKeyIndex.clear();
    m_valueIndex.clear();
}

// On a clash the source's value wins; keys and values found only here remain.
void CHiveKey::MergeFrom(const CHiveKey& source)
{
    for (const auto& sub : source.m_subKeys)
        FindOrAddSubKey(sub->m_name).MergeFrom(*sub);
    for (const auto& value : source.m_values)
        SetValue(value.name, value.type, value.data);
}
} // namespace zp::reg
