// The control-unit manager's property methods: the unit's records, the version test of the VerifyAndSet
// methods, the port hardware values of a whole unit, the live hardware record and the model number.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"
#include "Server/ZPServer/ElementServer/NetworkElement/PortHardware.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibRecords.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <cmath>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr double kJbn3Step = 1.0;
constexpr double kOtherCardStep = 10.0;
constexpr double kMaxInputPowerLimit = 50.0;

// The version test: a stale version answers the last user and 0x80044021 with nothing changed; a
// current one an empty last user, then the connection test.
HRESULT version_test(CQNB& unit, const LONG* versionNumber, std::string* lastUser)
{
    if (!versionNumber)
        return S_OK;
    if (*versionNumber != unit.get_version_number())
    {
        if (lastUser)
            *lastUser = unit.m_general.m_lastUser.str();
        return ZPS_E_STALE_VERSION;
    }
    if (lastUser)
        lastUser->clear();
    return unit.get_connection_status();
}

// The children of `uid` in the hierarchy model, asked with the caller's token, until the model answers
// a failure (0x80042111 after the last).
template <class Visit>
void for_each_child(Zephrin::Pimbrook::IHierarchyPrx& tree, LONG token, LONG uid, const Visit& visit)
{
    int child = 0;
    HRESULT hr = zp::remote::Modal([&] { return tree.GetFirstChild(token, uid, child); });
    while (SUCCEEDED(hr))
    {
        visit(static_cast<LONG>(child));
        const int current = child;
        hr = zp::remote::Modal([&] { return tree.GetNext(token, current, child); });
    }
}
} // namespace

double port_max_input_power(const std::string& cardModel, double maxInputPower)
{
    const double step = cardModel == "JBN3" ? kJbn3Step : kOtherCardStep;
    const double rounded = step * std::trunc((maxInputPower + step / 2) / step);
    if (rounded < 0.0)
        return 0.0;
    return rounded > kMaxInputPowerLimit ? kMaxInputPowerLimit : rounded;
}

HRESULT qnb_get_all(LONG token, LONG uid, B::QNBADVANCEDPROP& advanced, B::QNBCOMMPROP& comm,
                    B::GENERALPROP& general, B::QNBHARDWAREPROP& hardware, B::NOTESPROP& notes,
                    B::QNBSTATUSPROP& status, LONG& versionNumber)
{
    versionNumber = 0;
    // The disk figures are asked of the unit between a read transaction and the one that stores them and
    // fills the records.
    UnitDisks disks;
    HRESULT hr =
        run_unit_method({token, 0, ZP_TX_LABEL("get_prop_qnb_mgr"), uid, false, StatusCheck::OwnStatus},
                        [&](Transaction&, CQNB& unit)
                        {
                            disks = unit.disks_begin();
                            return S_OK;
                        });
    // A unit whose status is not S_OK answers it as it stands; it is not asked.
    if (hr != S_OK)
        return hr;
    read_unit_disks(disks);
    return run_unit_method(
        {token, 0, ZP_TX_LABEL("get_prop_qnb_mgr"), uid, false, StatusCheck::OwnStatus, true, true,
         &versionNumber},
        [&](Transaction& tx, CQNB& unit)
        { return unit.get_all(tx, disks, &advanced, &comm, &general, &hardware, &notes, &status); });
}

HRESULT qnb_set_all(LONG token, LONG uid, const LONG* versionNumber, const B::QNBADVANCEDPROP& advanced,
                    const B::QNBCOMMPROP& comm, B::GENERALPROP& general, const B::NOTESPROP& notes,
                    const B::QNBSTATUSPROP& status, std::string* lastUser)
{
    if (lastUser)
        lastUser->clear();
    const B::GENERALPROP passed = general;
    // The values are stored and committed before the unit is called; the push's outcome is taken in a
    // transaction of its own after it.
    UnitPush push;
    CQNB::SetAllBefore before;
    bool pushing = false;
    const TransactionLabel label =
        versionNumber ? ZP_TX_LABEL("verify_set_prop_qnb_mgr") : ZP_TX_LABEL("set_prop_qnb_mgr");
    HRESULT hr =
        run_unit_method({token, versionNumber ? 1u : 2u, label, uid, true,
                         versionNumber ? StatusCheck::Off : StatusCheck::OwnStatus},
                        [&](Transaction& tx, CQNB& unit)
                        {
                            pushing = false;
                            if (const HRESULT r = version_test(unit, versionNumber, lastUser); r != S_OK)
                                return r;
                            // A retried transaction starts again from the record the caller sent.
                            general = passed;
                            const HRESULT r =
                                unit.set_all_begin(tx, advanced, comm, &general, notes, status, push, before);
                            pushing = SUCCEEDED(r);
                            return r;
                        });
    if (FAILED(hr) || !pushing)
        return hr;
    push_to_unit(push);
    UnitCall after{token, 0, label, uid, false, StatusCheck::Off, true};
    // A failed push puts the values back in this transaction, which therefore commits. The unit's state
    // passed down has the cards' calls made between two such frames.
    after.abortOnFailure = false;
    return CQNB::finish_set_all([&](const std::function<HRESULT(Transaction&, CQNB&)>& op)
                                { return run_unit_method(after, op); },
                                push, before);
}

HRESULT qnb_set_comm(LONG token, LONG uid, const LONG* versionNumber, const B::QNBCOMMPROP& comm,
                     std::string* lastUser)
{
    if (lastUser)
        lastUser->clear();
    return run_unit_method(
        {token, versionNumber ? 1u : 2u,
         versionNumber ? ZP_TX_LABEL("verify_set_comm_prop_qnb_mgr") : ZP_TX_LABEL("set_comm_prop_qnb_mgr"),
         uid, false, versionNumber ? StatusCheck::Off : StatusCheck::OwnStatus},
        [&](Transaction&, CQNB& unit)
        {
            if (const HRESULT hr = version_test(unit, versionNumber, lastUser); hr != S_OK)
                return hr;
            return unit.set_comm(comm);
        });
}

HRESULT qnb_get_version_number(LONG token, LONG uid, LONG& versionNumber)
{
    return run_unit_method({token, 0, ZP_TX_LABEL("get_version_number_qnb_mgr"), uid, false,
                            StatusCheck::OwnStatus, false, true, &versionNumber},
                           [](Transaction&, CQNB&) { return S_OK; });
}

HRESULT qnb_set_hw_properties(LONG token, LONG uid, const B::PORTHARDWAREPROP& hardware)
{
    if (const HRESULT hr = unit_backup_lock(uid); FAILED(hr))
        return hr;
    if (const HRESULT hr = unit_rights(token, 1, false); FAILED(hr))
        return hr;
    std::shared_ptr<Ice::ObjectPrx> itf;
    if (FAILED(get_interface(SLOT_HIERARCHY, itf)) || !itf)
        return ZPS_E_COMM_FAILURE;
    const auto tree = Ice::uncheckedCast<Zephrin::Pimbrook::IHierarchyPrx>(itf);
    const FrameCall call{false, token, {}, ZP_TX_LABEL("verify_set_hwprop_qnb_mgr"), true, {}};
    return run_frame(
        call,
        [&](Transaction& tx)
        {
            // The unit itself is not looked up: its children are the hierarchy model's.
            for_each_child(*tree, token, uid,
                           [&](LONG cardUid)
                           {
                               CNetworkElement* card = find_element(tx, cardUid);
                               auto* model = dynamic_cast<ICardModelNumber*>(card);
                               if (!card || card->get_type() != ELEMENT_JBN || !model)
                                   return;
                               std::string modelNumber;
                               (void)model->get_model_number(&modelNumber);
                               const double power = port_max_input_power(modelNumber, hardware.maxInputPower);
                               for_each_child(*tree, token, cardUid,
                                              [&](LONG portUid)
                                              {
                                                  CNetworkElement* port = find_element(tx, portUid);
                                                  auto* hw = dynamic_cast<IPortHardware*>(port);
                                                  if (port && port->get_type() == ELEMENT_JBNPORT && hw)
                                                      (void)hw->set_hw_properties(tx, hardware.testPointComp,
                                                                                  power);
                                              });
                           });
            return S_OK;
        });
}

HRESULT qnb_get_live_hw_properties(LONG token, LONG uid, B::QNBHARDWAREPROP& hardware)
{
    hardware = {};
    // The unit is read between a read transaction and the one that stores what it answered.
    UnitDescription read;
    HRESULT hr = run_unit_method({token, 1, ZP_TX_LABEL("get_prop_qnb_mgr"), uid},
                                 [&](Transaction&, CQNB& unit)
                                 {
                                     read = unit.read_begin(false);
                                     return S_OK;
                                 });
    if (hr == S_OK)
    {
        read_from_unit(read);
        // A failing read stores nothing (the transaction is undone), as before.
        const UnitCall after{token, 0, ZP_TX_LABEL("get_prop_qnb_mgr"), uid, false, StatusCheck::Off, true};
        hr = run_unit_method(after, [&](Transaction& tx, CQNB& unit)
                             { return unit.live_hw_end(tx, read, &hardware); });
    }
    return hr == DEVERR_COMM_FAILURE ? ZPS_E_COMM_FAILURE : hr;
}

HRESULT qnb_get_model_number(LONG token, LONG uid, std::string& modelNumber)
{
    modelNumber.clear();
    return run_unit_method({token, 0, ZP_TX_LABEL("get_prop_qnb_mgr"), uid, false, StatusCheck::Off},
                           [&](Transaction&, CQNB& unit)
                           {
                               modelNumber = unit.get_model_number();
                               return S_OK;
                           });
}
} // namespace zp::server
