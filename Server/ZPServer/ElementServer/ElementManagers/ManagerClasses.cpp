// The card, port and modem managers' objects.
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"

#include "Server/ZPServer/ElementServer/ElementManagers/CardManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ElementManagers/MonitoringPlanEdit.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManager.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerAnalyzer.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerArchive.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerDemod.h"
#include "Server/ZPServer/ElementServer/ElementManagers/PortManagerLive.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"

#include "BRENMARSHLibPing.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

// Puts together the facets of one new card, port or modem manager object, each servant stored
// under its interface's name. The alarm servant of every kind works on the process-wide store that
// alarm_setups_of returns, so objects of one kind share their alarm setups. A port manager object
// also gets a state of its own, which its live, demodulation, analyzer and performance facets
// share. The stores take their rights from the method table through right_of, so a change of an
// IAlarmSetup row reaches them too.
class CZephrinPing final : public B::IZephrinPingZP
{
public:
    int Ping(const Ice::Current&) override { return S_OK; }
};

// Gives the first permission value of an IAlarmSetup row: 0x200 for SetAlarmSetup, 0 for
// GetAlarmSetup. A method without a row or without a value gives 0 as well, so the two cases
// cannot be told apart here.
DWORD right_of(ManagerClass manager, std::string_view method)
{
    const ManagerMethod* row = find_manager_method(manager, "IAlarmSetup", method);
    return row && row->count ? row->values[0] : 0;
}

} // namespace

std::shared_ptr<Ice::Object> make_ping_servant()
{
    return std::make_shared<CZephrinPing>();
}

// The stores are function-local statics: the first call builds all three, whichever manager it
// asks for, and the language guards that against concurrent first calls. Callers may keep the
// reference, as it always names the same store.
CAlarmSetupStore& alarm_setups_of(ManagerClass manager)
{
    using M = ManagerClass;
    static CAlarmSetupStore cards(
        ELEMENT_JBN,
        {ZP_TX_LABEL("get_alarm_setup_jbn_mgr"), ZP_TX_LABEL("set_alarm_setup_jbn_mgr"),
         ZP_TX_LABEL("verify_set_alarm_setup_jbn_mgr")},
        right_of(M::JBNManager, "GetAlarmSetup"), right_of(M::JBNManager, "SetAlarmSetup"));
    static CAlarmSetupStore ports(
        ELEMENT_JBNPORT,
        {ZP_TX_LABEL("get_alarm_setup_jbn_port_mgr"), ZP_TX_LABEL("set_alarm_setup_jbn_port_mgr"),
         ZP_TX_LABEL("verify_set_alarm_setup_jbn_port_mgr")},
        right_of(M::JBNPortManager, "GetAlarmSetup"), right_of(M::JBNPortManager, "SetAlarmSetup"));
    static CAlarmSetupStore modems(
        ELEMENT_ZDA,
        {ZP_TX_LABEL("get_alarm_setup_zda_mgr"), ZP_TX_LABEL("set_alarm_setup_zda_mgr"),
         ZP_TX_LABEL("verify_set_alarm_setup_zda_mgr")},
        right_of(M::ZDAManager, "GetAlarmSetup"), right_of(M::ZDAManager, "SetAlarmSetup"));
    switch (manager)
    {
    case M::JBNManager:
        return cards;
    case M::JBNPortManager:
        return ports;
    case M::ZDAManager:
        break;
    }
    return modems;
}

HRESULT make_jbn_manager(zp::remote::CObjectFacets& made)
{
    made.facets["IAlarmSetup"] = make_alarm_setup_servant(alarm_setups_of(ManagerClass::JBNManager));
    add_card_manager_facets(made);
    return S_OK;
}

HRESULT make_jbn_port_manager(zp::remote::CObjectFacets& made)
{
    made.facets["IAlarmSetup"] = make_alarm_setup_servant(alarm_setups_of(ManagerClass::JBNPortManager));
    made.facets["IZephrinPingZP"] = make_ping_servant();
    const auto state = make_port_manager_state();
    // The plan servant shares the utilities of this state; given a null pointer it would make its
    // own instead.
    made.facets["IMonitoringPlanEdit"] = make_monitoring_plan_edit_servant(state->planUtilities);
    add_live_data_facet(made, state);
    add_demod_data_facet(made, state);
    add_analyzer_data_facet(made, state);
    add_performance_data_facet(made, state);
    add_port_manager_facets(made, state);
    return S_OK;
}

HRESULT make_zda_manager(zp::remote::CObjectFacets& made)
{
    made.facets["IAlarmSetup"] = make_alarm_setup_servant(alarm_setups_of(ManagerClass::ZDAManager));
    made.facets["IZephrinPingZP"] = make_ping_servant();
    add_modem_manager_facets(made);
    return S_OK;
}
} // namespace zp::server
