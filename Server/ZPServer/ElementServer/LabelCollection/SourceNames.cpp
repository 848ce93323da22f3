/*
 * Names source elements by gathering the distinct UIDs as map keys, reading their labels in one
 * call and putting id_text wherever the text comes back empty, which also covers a failed read.
 */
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
    // The map removes repeats and sorts: sources 7, 3, 7 become 3 and 7.
    for (const LONG uid : sources)
        names.try_emplace(uid);
    std::vector<LONG> uids;
    for (const auto& entry : names)
        uids.push_back(entry.first);
    const std::vector<std::string> texts = labels.get_elements(uids);
    // Relies on get_elements answering one text per UID, in the same order.
    for (std::size_t i = 0; i < uids.size(); ++i)
        names[uids[i]] = texts[i].empty() ? id_text(uids[i]) : texts[i];
    return names;
}
} // namespace zp::server
