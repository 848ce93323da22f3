// The open data connections of one family.
#include "Server/ZPServer/ElementServer/ElementManagers/DataConnectionCount.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"

namespace zp::server
{
// Both methods tell the element manager first and skip it when there is none, so the family's own
// count moves either way.
void CDataConnectionCount::opened()
{
    if (ElementManager* manager = get_element_manager())
        manager->add_data_connection();
    ++m_open;
}

void CDataConnectionCount::closed()
{
    if (ElementManager* manager = get_element_manager())
        manager->remove_data_connection();
    long now = m_open.load();
    // A failed exchange reloads now, so a racing close cannot take 0 to -1.
    while (now > 0 && !m_open.compare_exchange_weak(now, now - 1))
    {
    }
}
} // namespace zp::server
