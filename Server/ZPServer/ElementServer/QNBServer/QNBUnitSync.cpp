// The two synchronisations of a whole control unit with its hardware: the unit asked between database steps
// that are frames of their own with the synchronisation's label, none open while the unit answers; the
// modem and the cards are told through work records (class 3: re-apply the configuration, class 7: refresh
// from the hardware), each in a step of its own after the unit's calls that came before it. A card's
// re-application makes its calls between two steps of its own.
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/NetworkElement/CardSync.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBDriverObjects.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBInternal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerAddress.h"

#include <memory>
#include <vector>

namespace zp::server
{
namespace
{
// Hands an element a work record of the class (the element frees it).
void tell(Transaction& tx, CNetworkElement& element, USHORT eventClass)
{
    auto event = std::make_unique<CElementEvent>();
    event->m_element = &element;
    event->m_lUID = element.get_uid();
    event->m_eventClass = eventClass;
    event->m_eventCode = 2;
    event->m_text = element.get_ip_address(tx);
    (void)element.handle_device_event(tx, kElementEventCode, event.release());
}

CNetworkElement* modem_of(Transaction& tx, LONG masterUid)
{
    if (masterUid == 0)
        return nullptr;
    CNetworkElement* modem = find_element(tx, masterUid);
    if (!modem || (modem->get_type() != ELEMENT_ZDA && modem->get_type() != ELEMENT_VIRTUAL_ZDA))
        return nullptr;
    return modem;
}
} // namespace

// The unit's children that are cards.
std::vector<CNetworkElement*> unit_cards(Transaction& tx, LONG uid)
{
    std::vector<CNetworkElement*> cards;
    const auto tree = element_hierarchy();
    if (!tree)
        return cards;
    LONG child = 0;
    if (FAILED(tree->GetFirstChild(uid, child)))
        return cards;
    for (LONG next = 0;; child = next)
    {
        if (CNetworkElement* element = find_element(tx, child); element && element->get_type() == ELEMENT_JBN)
            cards.push_back(element);
        if (FAILED(tree->GetNext(child, next)))
            break;
    }
    return cards;
}

namespace
{
// The database steps of one synchronisation, each a frame of its own with the synchronisation's label. A
// step that fails (a database error: 0x80044101) or finds the unit gone (0x80044020) ends the
// synchronisation with that result.
class SyncSteps
{
public:
    SyncSteps(const std::string& path, LONG uid, const TransactionLabel& label)
        : m_path(path), m_uid(uid), m_label(label)
    {
    }
    bool run(TransactionKind kind, const std::function<void(Transaction&, CQNB&)>& body)
    {
        return note(frame(kind, with_s_ok(body)));
    }
    // A step whose body reaches the cards (the unit's state passed down, a card told to re-apply): their
    // unit calls run between two frames of the step (CQNB::pass_state_down).
    bool pass_down(const std::function<void(Transaction&, CQNB&)>& body)
    {
        return note(CQNB::pass_state_down([&](const std::function<HRESULT(Transaction&, CQNB&)>& op)
                                          { return frame(TransactionKind::Update, op); },
                                          with_s_ok(body)));
    }
    HRESULT failure() const { return m_failure; }

private:
    HRESULT frame(TransactionKind kind, const std::function<HRESULT(Transaction&, CQNB&)>& op) const
    {
        return in_unit_frame(m_path, m_uid, m_label, ZPS_E_SYNC_DATABASE, kind, op);
    }
    static std::function<HRESULT(Transaction&, CQNB&)>
    with_s_ok(const std::function<void(Transaction&, CQNB&)>& body)
    {
        return [&body](Transaction& tx, CQNB& unit)
        {
            body(tx, unit);
            return S_OK;
        };
    }
    bool note(HRESULT hr)
    {
        if (FAILED(hr))
            m_failure = hr;
        return SUCCEEDED(hr);
    }

    std::string m_path;
    LONG m_uid;
    TransactionLabel m_label;
    HRESULT m_failure = S_OK;
};
} // namespace

HRESULT CQNB::run_syncqnb_to_hardware(const std::string& path, LONG uid)
{
    SyncSteps steps(path, uid, ZP_TX_LABEL("syncqnb_to_hardware"));
    UnitSlotWalk walk;
    walk.assignAll = true;
    if (!steps.run(TransactionKind::ReadOnly,
                   [&](Transaction&, CQNB& unit)
                   {
                       walk.link = unit.unit_link();
                       walk.slotCount = unit.m_slotCount;
                   }))
        return steps.failure();
    // Every slot is written, with each card type the unit detected as the assigned one.
    walk_unit_slots(walk);
    if (FAILED(walk.result))
        return walk.result;

    UnitPush push;
    if (!steps.run(TransactionKind::ReadOnly, [&](Transaction& tx, CQNB& unit)
                   { push = unit.push_begin(tx, unit_event(unit, tx, kPushEventClass, 2)); }))
        return steps.failure();
    push_to_unit(push);
    if (!steps.pass_down([&](Transaction& tx, CQNB& unit) { (void)unit.push_end(tx, push); }))
        return steps.failure();
    // The modem re-applies its configuration in a step of its own, so that what it asks of the unit comes
    // before the new-unit data, as it did when the whole synchronisation was one transaction.
    if (!steps.run(TransactionKind::Update,
                   [&](Transaction& tx, CQNB& unit)
                   {
                       if (CNetworkElement* modem = modem_of(tx, unit.m_masterZdaUid))
                           tell(tx, *modem, kPushEventClass);
                   }))
        return steps.failure();

    UnitDescription read;
    if (!steps.run(TransactionKind::ReadOnly,
                   [&](Transaction&, CQNB& unit) { read = unit.read_begin(true); }))
        return steps.failure();
    read_from_unit(read);
    bool enabled = false;
    if (!steps.run(TransactionKind::Update,
                   [&](Transaction& tx, CQNB& unit)
                   {
                       (void)unit.read_end(tx, read);
                       enabled = unit.m_status.effective_enabled() != 0;
                   }))
        return steps.failure();
    // Each card re-applies its configuration with its calls (and those its new state asks of its ports)
    // outside any transaction, as a state passed down has them: a first step gathers them and is undone,
    // the calls run, and a second step makes the card's stores again with the answers (a step that
    // gathered nothing stays). Calls that cannot be split (a failure after some were gathered) run inside
    // one step, as before.
    std::vector<LONG> cards;
    if (!steps.run(TransactionKind::ReadOnly,
                   [&](Transaction& tx, CQNB& unit)
                   {
                       cards.clear();
                       for (CNetworkElement* card : unit_cards(tx, unit.get_uid()))
                           cards.push_back(card->get_uid());
                   }))
        return steps.failure();
    for (const LONG cardUid : cards)
        if (!steps.pass_down(
                [cardUid](Transaction& tx, CQNB&)
                {
                    if (CNetworkElement* card = find_element(tx, cardUid);
                        card && card->get_type() == ELEMENT_JBN)
                        tell(tx, *card, kPushEventClass);
                }))
            return steps.failure();
    if (enabled)
        reset_unit(walk.link);
    return walk.result;
}

HRESULT CQNB::run_sync_to_hardware(const std::string& path, LONG uid)
{
    SyncSteps steps(path, uid, ZP_TX_LABEL("sync_to_hardware"));
    UnitRefresh refresh;
    if (!steps.run(TransactionKind::ReadOnly,
                   [&](Transaction&, CQNB& unit) { refresh = unit.refresh_begin(); }))
        return steps.failure();
    // The connection only proves that the unit answers. It ends before the refresh connects anew: a unit
    // takes one configuration connection of a host at a time and refuses a second.
    if (const HRESULT hr = test_unit_connection(refresh.read.link); FAILED(hr))
        return hr;
    read_from_unit(refresh.read);
    HRESULT hr = S_OK;
    if (!steps.pass_down([&](Transaction& tx, CQNB& unit) { hr = unit.refresh_end(tx, refresh); }))
        return steps.failure();
    if (!steps.run(TransactionKind::Update,
                   [&](Transaction& tx, CQNB& unit)
                   {
                       if (CNetworkElement* modem = modem_of(tx, unit.m_masterZdaUid))
                           tell(tx, *modem, kRefreshEventClass);
                       for (CNetworkElement* card : unit_cards(tx, unit.get_uid()))
                       {
                           tell(tx, *card, kRefreshEventClass);
                           LONG ports[8] = {};
                           if (auto* sync = dynamic_cast<ICardSync*>(card);
                               sync && SUCCEEDED(sync->get_port_uids(tx, ports)))
                               for (const LONG port : ports)
                                   if (CNetworkElement* element =
                                           port != 0 ? find_element(tx, port) : nullptr)
                                       tell(tx, *element, kRefreshEventClass);
                       }
                   }))
        return steps.failure();
    return hr;
}
} // namespace zp::server
