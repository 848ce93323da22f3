// The test build of the central server: the same core as Brenmarsh, with the probe class and the element
// managers' stand-ins (their elements in the hierarchy stand-in) beside its own classes.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshMain.h"

#include "ElementStandIns.h"
#include "ProbeClass.h"
#include "StandInManagers.h"

int main(int argc, char* argv[])
{
    std::vector<zp::server::BrenmarshClass> classes{zp::server::test::filter_probe_class()};
    for (auto& standIn : zp::server::testing::element_manager_standins())
        classes.push_back(std::move(standIn));
    zp::server::set_test_classes(std::move(classes));
    zp::server::set_element_hierarchy(zp::server::testing::standin_hierarchy());
    return zp::server::brenmarsh_main(argc, argv);
}
