// What a control unit asks of the cards filed under it when it lists them, checks its slots, synchronises
// with the hardware, adds a card, removes one and restores the unit. The card class implements it.
#pragma once

#include "ObjectStore/Transaction.h"

#include "Com/HResult.h"
#include "Com/Types.h"

#include <string>

namespace Zephrin::Brenmarsh
{
struct JBNINFO;
} // namespace Zephrin::Brenmarsh

namespace zp::server
{
class ICardSync
{
public:
    // The card's entry of its unit's card list.
    virtual HRESULT get_card_info(zp::objectstore::Transaction& tx, Zephrin::Brenmarsh::JBNINFO& info) = 0;
    // The UIDs of the card's eight ports, each at its position (0 to 7); absent positions are left as passed.
    virtual HRESULT get_port_uids(zp::objectstore::Transaction& tx, LONG (&uids)[8]) = 0;
    // The card reads its hardware data again and reports its name and state.
    virtual void refresh_and_notify(zp::objectstore::Transaction& tx) = 0;
    // The monitoring plan of one of its ports verified against the card and stored again.
    virtual HRESULT verify_port_plan(zp::objectstore::Transaction& tx, LONG portUid) = 0;
    // The label of a card just added.
    virtual void set_label(zp::objectstore::Transaction& tx, const std::string& label) = 0;
    // The card of that slot is gone: the ports drop what involves it.
    virtual void notify_children(zp::objectstore::Transaction& tx, LONG slot) = 0;
    // The card has each of its ports refresh itself; the first failing port's result, else the last one's.
    virtual HRESULT refresh_ports(zp::objectstore::Transaction& tx) = 0;
    // After a restore of its unit: the card re-applies its configuration (request class 19, up to three
    // tries), reporting its progress to restoreSink (the restore's IQNBRestoreUpdate proxy, a
    // std::shared_ptr<Ice::ObjectPrx>*; null for none). The last try's result.
    virtual HRESULT raise_port_event_19(zp::objectstore::Transaction& tx, void* restoreSink) = 0;

protected:
    ~ICardSync() = default;
};
} // namespace zp::server
