// What a control unit asks of the cards filed under it when it lists them, checks its slots, synchronises
// with the hardware, adds a card, removes one and restores the unit. The card class implements it.
#pragma once

#include "ObjectStore/Transaction.h"

#include "Com/HResult.h"
#include "Com/Types.h"

#include <functional>
#include <memory>
#include <string>

namespace Zephrin::Brenmarsh
{
struct JBNINFO;
} // namespace Zephrin::Brenmarsh

namespace Ice
{
class ObjectPrx;
} // namespace Ice

namespace zp::server
{
// A card's unit calls split from the frames around them: `calls` runs outside any transaction, `store` in
// the next frame, which finds the card again by UID and stores what it answered.
struct CardCallSteps
{
    std::function<void()> calls;
    std::function<void(zp::objectstore::Transaction&)> store;
};

class ICardSync
{
public:
    // The card's entry of its unit's card list.
    virtual HRESULT get_card_info(zp::objectstore::Transaction& tx, Zephrin::Brenmarsh::JBNINFO& info) = 0;
    // The UIDs of the card's eight ports, each at its position (0 to 7); absent positions are left as passed.
    virtual HRESULT get_port_uids(zp::objectstore::Transaction& tx, LONG (&uids)[8]) = 0;
    // The card reads its hardware data again and reports its name and state, in steps: what the read needs
    // is read in `tx`, the card is read by `calls`, and `store` stores it and reports.
    virtual CardCallSteps refresh_and_notify_steps(zp::objectstore::Transaction& tx) = 0;
    // The monitoring plan of one of its ports verified against the card and stored again: handed out in
    // `tx`, run outside any transaction (in frames of its own).
    virtual std::function<HRESULT()> verify_port_plan_work(zp::objectstore::Transaction& tx,
                                                           LONG portUid) = 0;
    // The label of a card just added.
    virtual void set_label(zp::objectstore::Transaction& tx, const std::string& label) = 0;
    // The card of that slot is gone: the ports drop what involves it.
    virtual void notify_children(zp::objectstore::Transaction& tx, LONG slot) = 0;
    // The restore's work of the card, handed out in `tx` and run outside any transaction, in frames of its
    // own on the card and its ports found again by UID:
    // each of its ports has the card reset its measurement configuration; the first failure, else S_OK
    // (S_OK also when the card is gone by then);
    virtual std::function<HRESULT()> refresh_ports_work(zp::objectstore::Transaction& tx) = 0;
    // the card re-applies its configuration (request class 19, up to three tries), reporting its progress
    // to `restoreSink` (the restore's IQNBRestoreUpdate proxy; null for none). The last try's result
    // (0x80044020 when the card is gone by then).
    virtual std::function<HRESULT()> reapply_work(zp::objectstore::Transaction& tx,
                                                  std::shared_ptr<Ice::ObjectPrx> restoreSink) = 0;

protected:
    ~ICardSync() = default;
};
} // namespace zp::server
