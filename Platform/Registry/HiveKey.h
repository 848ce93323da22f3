// The in-memory tree of one hive: keys with their subkeys and values, both in stored order.
#pragma once

#include "Com/Types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zp::reg
{
struct CHiveValue
{
    std::string name; // as written; "" is the key's default value
    DWORD type = 0;
    std::vector<BYTE> data;
};

class CHiveKey
{
public:
    CHiveKey() = default;
    explicit CHiveKey(std::string name) : m_name(std::move(name)) {}
    CHiveKey(const CHiveKey& other);
    CHiveKey& operator=(const CHiveKey& other);
    CHiveKey(CHiveKey&&) = default;
    CHiveKey& operator=(CHiveKey&&) = default;

    const std::string& Name() const { return m_name; }
    const std::vector<std::unique_ptr<CHiveKey>>& SubKeys() const { return m_subKeys; }
    const std::vector<CHiveValue>& Values() const { return m_values; }

    // Lookups compare names without regard to case; null when absent.
    CHiveKey* FindSubKey(std::string_view name) const;
    const CHiveValue* FindValue(std::string_view name) const;
    // Walks a path of key names; null when any of them is absent.
    CHiveKey* Find(const std::vector<std::string>& path, std::size_t count) const;

    // Appends a new subkey or returns the existing one; created (may be null) tells which.
    CHiveKey& FindOrAddSubKey(std::string_view name, bool* created = nullptr);
    // Replaces the value of that name in its place, or appends it. The name keeps its first spelling.
    void SetValue(std::string_view name, DWORD type, std::vector<BYTE> data);
    bool DeleteValue(std::string_view name);
    bool DeleteSubKey(std::string_view name);
    void Clear();

    // Merges a copy of source into this key: subkeys first (recursively), then the values.
    void MergeFrom(const CHiveKey& source);

private:
    // Keys with many subkeys or values (CLSID, long lists) get an index by folded name, built on the first
    // lookup and dropped by a delete; short lists are searched in place.
    static constexpr std::size_t kIndexFrom = 16;
    using Index = std::unordered_map<std::string, std::size_t>;
    std::size_t FindSubKeyPos(std::string_view name) const;
    std::size_t FindValuePos(std::string_view name) const;

    std::string m_name;
    std::vector<std::unique_ptr<CHiveKey>> m_subKeys;
    std::vector<CHiveValue> m_values;
    mutable Index m_subKeyIndex; // empty, or one entry per subkey
    mutable Index m_valueIndex;  // empty, or one entry per value
};
} // namespace zp::reg
