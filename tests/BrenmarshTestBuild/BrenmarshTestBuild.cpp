// The test build of the central server: the same core as Brenmarsh, with the probe classes (the message
// filter's, the system controller's, the trusted-caller check's), the element managers' stand-ins (their
// elements in the hierarchy stand-in) beside its own classes and as the control units' card and modem
// managers, and a clock that a site may ask to be a test clock.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshMain.h"

#include "ControllerProbeClass.h"
#include "ElementStandIns.h"
#include "ProbeClass.h"
#include "StandInManagers.h"
#include "TrustedCallerIds.h"
#include "TrustedCallerProbeServant.h"

int main(int argc, char* argv[])
{
    std::vector<zp::server::BrenmarshClass> classes{zp::server::test::filter_probe_class(),
                                                    zp::server::test::controller_probe_class()};
    zp::server::BrenmarshClass trusted;
    trusted.registration.clsid = zp::server::test::CLSID_TrustedCallerProbe;
    trusted.registration.description = "TrustedCallerProbe Class";
    trusted.maker = zp::server::test::make_trusted_caller_probe;
    classes.push_back(std::move(trusted));
    for (auto& standIn : zp::server::testing::element_manager_standins())
        classes.push_back(std::move(standIn));
    zp::server::set_test_classes(std::move(classes));
    zp::server::set_element_hierarchy(zp::server::testing::standin_hierarchy());
    // The control units reach the managers' stand-ins in their own thread, as the process's own classes.
    zp::server::set_child_managers(zp::server::testing::standin_child_managers);
    zp::server::test::install_probe_clock();
    return zp::server::brenmarsh_main(argc, argv);
}
