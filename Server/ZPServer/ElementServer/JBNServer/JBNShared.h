// What the card and port elements share: their requests, labels, hierarchy entries and the general and status
// records. Not for use outside this library.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

#include <memory>
#include <string>

namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
struct JBNSTATUSPROP;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
// A request of the element: the class and code, the unit address as its text.
std::unique_ptr<CElementEvent> make_element_request(Transaction& tx, CNetworkElement& element,
                                                    USHORT eventClass, USHORT eventCode);
// Stores (or replaces) the element's label in the label collection.
void store_element_label(Transaction& tx, LONG uid, const std::string& label);
// The element's entry of the hierarchy model below `parentUid`, with its states.
HierarchyEntry element_hierarchy_entry(const CNetworkElement& element, LONG parentUid, LONG type,
                                       const char* name);
// The general record (label from the label collection) and the status record of the element.
void fill_general_record(Transaction& tx, const CNetworkElement& element,
                         Zephrin::Brenmarsh::GENERALPROP& general);
void fill_status_record(const CNetworkElement& element, Zephrin::Brenmarsh::JBNSTATUSPROP& status);
} // namespace zp::server
