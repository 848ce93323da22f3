// The central server's object map.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"

#include "Server/ServerCommon/ServerClassRegistration.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/QNBManager/QNBManager.h"
#include "Server/ZPServer/ElementServer/SystemController/SystemControllerManager.h"

#include <array>
#include <utility>

namespace zp::server
{
namespace
{
// Holds the fixed table of classes that the central server offers and, beside it, a replaceable
// list of test classes. Both are handed out as spans over static storage, so callers read them
// without owning or copying anything. The registrar puts the same type library and application id
// into each entry of the fixed table.
constexpr std::string_view kTypeLib = "{13973F80-936C-11D2-856E-00E029212621}";
constexpr std::string_view kAppId = "{C45FD867-904A-11D2-9898-00E029058FCF}";

constexpr ServerClassRegistrar Registration{kTypeLib, kAppId};
} // namespace

std::span<const BrenmarshClass> BrenmarshObjectMap()
{
    // Static, so the returned span stays valid after the call. The size must follow the entries: a
    // larger number would leave empty entries at the end, a smaller one does not compile.
    // MessageFilter keeps its place with a null maker, which callers must test before using it.
    static const std::array<BrenmarshClass, 6> map{{
        {Registration(CLSID_QNBManager, "QNBManager Class", "QNBManager.QNBManager.1",
                      "QNBManager.QNBManager"),
         make_qnb_manager},
        {Registration(CLSID_JBNManager, "JBNManager Class", "JBNManager.JBNManager.1",
                      "JBNManager.JBNManager"),
         make_jbn_manager},
        {Registration(CLSID_JBNPortManager, "JBNPortManager Class", "JBNPortManager.JBNPortManager.1",
                      "JBNPortManager.JBNPortManager"),
         make_jbn_port_manager},
        {Registration(CLSID_SystemControllerManager, "SystemControllerManager Class",
                      "SystemControllerManager.SystemControllerManager.1",
                      "SystemControllerManager.SystemControllerManager"),
         make_system_controller_manager},
        {Registration(CLSID_MessageFilter, "MessageFilter Class", "MessageFilter.MessageFilter.1",
                      "MessageFilter.MessageFilter"),
         nullptr},
        {Registration(CLSID_ZDAManager, "ZDAManager Class", "ZDAManager.ZDAManager.1",
                      "ZDAManager.ZDAManager"),
         make_zda_manager},
    }};
    return map;
}

namespace
{
std::vector<BrenmarshClass>& TestClasses()
{
    // A local static is built on first use, so the list can be set before or after other static
    // objects are initialized.
    static std::vector<BrenmarshClass> classes;
    return classes;
}
} // namespace

void set_test_classes(std::vector<BrenmarshClass> classes)
{
    // Replaces the whole list rather than adding to it; spans obtained earlier must not be used
    // afterwards.
    TestClasses() = std::move(classes);
}

std::span<const BrenmarshClass> BrenmarshTestClasses()
{
    return TestClasses();
}
} // namespace zp::server
