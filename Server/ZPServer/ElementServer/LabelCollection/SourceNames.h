// The names the side servers show for source elements: the element's label in the central label
// collection, or "ID" and the UID when it has none.
#pragma once

#include "Com/Types.h"

#include <map>
#include <string>
#include <vector>

namespace zp::server
{
class LabelCollection;

// "ID %d" with the UID.
std::string id_text(LONG uid);

// The name of each distinct source, the labels read in one transaction (get_elements): its label, or
// id_text for an empty label, an unknown UID or a collection that is not available.
std::map<LONG, std::string> source_names(LabelCollection& labels, const std::vector<LONG>& sources);
} // namespace zp::server
