// The override of the card and modem managers.
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"

#include <utility>

namespace zp::server
{
namespace
{
ChildManagerSource& installed_child_managers()
{
    static ChildManagerSource source;
    return source;
}
} // namespace

void set_child_managers(ChildManagerSource source)
{
    installed_child_managers() = std::move(source);
}

std::optional<ChildManagers> child_managers()
{
    const auto& source = installed_child_managers();
    if (!source)
        return std::nullopt;
    return source();
}
} // namespace zp::server
