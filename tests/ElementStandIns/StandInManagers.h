// The stand-ins of the card, port and modem managers (JBNManager, JBNPortManager, ZDAManager under their
// class ids) for the test build of the central server. AddJBN files a stand-in card with eight ports (one
// stand-in plan each) in the element collection and under the unit in the hierarchy stand-in; AddZDA and
// AddVirtualZDA a stand-in modem; AddJBNPort, PruneBroadcastList, LockForBackup and UnlockForBackup only
// record. A management interface the class builds itself (the port manager's) is the class's, not the
// stand-in's. Every call is recorded in StandInLog ("IJBNManagement.AddJBN token parent slot wizard") and a
// result scripted for its name ("IJBNManagement.AddJBN") is answered instead, with nothing done.
//
// The site setting Zephrin.ElementStandIns.LeaveOut names managers the build leaves out (blank-separated
// class names, e.g. "ZDAManager JBNPortManager"): they answer REGDB_E_CLASSNOTREG as a class the server does
// not have. Each object also serves the facet "IElementStandInControl" (ElementStandIn.ice). Test code only.
#pragma once

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ChildManagers.h"

#include "Com/Types.h"

#include <string>
#include <vector>

namespace zp::server::testing
{
// The managers' work in the caller's thread, on the database the setting "database" names.
HRESULT standin_add_jbn(LONG token, LONG parent, LONG slot, LONG viaWizard, LONG& uid);
HRESULT standin_add_jbn_port(LONG token, LONG hardwareId, LONG parent);
HRESULT standin_add_zda(LONG token, LONG parent, SHORT deviceId, LONG viaWizard, LONG& uid);
HRESULT standin_add_virtual_zda(LONG token, LONG master, LONG slave, LONG& uid);
HRESULT standin_prune_broadcast_list(LONG token);
// iface: "IJBNManagement" or "IJBNPortManagement".
HRESULT standin_lock_for_backup(const std::string& iface, LONG uid);
HRESULT standin_unlock_for_backup(const std::string& iface, LONG uid);

// The card and modem managers' work in the calling thread, for set_child_managers: each manager that the
// setting Zephrin.ElementStandIns.LeaveOut names is missing.
ChildManagers standin_child_managers();

// The three classes with their makers, for set_test_classes.
std::vector<BrenmarshClass> element_manager_standins();
} // namespace zp::server::testing
