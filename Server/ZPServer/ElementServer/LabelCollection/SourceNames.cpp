#include "Server/ZPServer/ElementServer/LabelCollection/SourceNames.h"

#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"

#include <cstdio>

namespace zp::server
{
std::string id_text(LONG uid)
{
    char text[32];
    std::snprintf(text, sizeof text, "ID %d", static_cast<int>(uid));
    return text;
}

std::map<LONG, std::string> source_names(LabelCollection& labels, const std::vector<LONG>& sources)
{
    std::map<LONG, std::string> names;
    for (const LONG uid : sources)
    {
        auto [it, added] = names.try_emplace(uid);
        if (!added)
            continue;
        it->second = labels.get_element(uid);
        if (it->second.empty())
            it->second = id_text(uid);
    }
    return names;
}
} // namespace zp::server
