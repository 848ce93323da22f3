// The program's texts by resource id, kept verbatim (blanks, typos and "%s" placeholders as written).
// Each program adds its table once at start-up; lookups may then run on any thread.
#pragma once

#include "Com/Types.h"

#include <initializer_list>
#include <map>
#include <shared_mutex>
#include <string>
#include <utility>

namespace zp::ui
{
class CStringTable
{
public:
    // The table of the process.
    static CStringTable& Instance();

    // Adds texts; an id already present keeps its first text, and the call returns FALSE, so that a
    // clash of two tables shows up in a test instead of changing what a user reads.
    BOOL Add(std::initializer_list<std::pair<UINT, const char*>> entries);
    BOOL Add(UINT id, std::string text);

    // TRUE with the text when the id is known; the text is left alone otherwise.
    BOOL Load(UINT id, std::string& text) const;
    // The text, or "" for an unknown id.
    std::string Get(UINT id) const;

    void Clear();

private:
    mutable std::shared_mutex m_mutex;
    std::map<UINT, std::string> m_texts;
};

// Shorthand for CStringTable::Instance().Get(id).
std::string LoadResString(UINT id);
} // namespace zp::ui
