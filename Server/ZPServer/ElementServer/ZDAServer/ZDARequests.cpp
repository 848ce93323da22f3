// The requests that reach the modem inside a caller's frame (the notification's work records, the unit's
// synchronisation, a parent's state): each runs once the outermost frame has ended, in frames of its own,
// so that no write lock is held while the modem answers.
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDADriverObjects.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDAInternal.h"

#include "Com/Bstr.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace zp::server
{
using zp::com::CBstr;

namespace
{
// `body` in an update transaction of its own of the database at `path` (the outcome frames, whose end steps
// find the modem themselves).
HRESULT in_database_frame(const std::string& path, const TransactionLabel& label, TransactionKind kind,
                          const std::function<HRESULT(Transaction&)>& body)
{
    DatabasePtr db;
    // Opening can fail before any frame exists. The body has not run then, and the caller sees the
    // same ZPS_E_DATABASE_EXCEPTION as for a failed transaction.
    if (FAILED(open_database(path, false, db)))
        return ZPS_E_DATABASE_EXCEPTION;
    HRESULT result = S_OK;
    // The body's HRESULT is carried out through `result` because the lambda itself returns
    // nothing. A failing body therefore does not by itself undo the frame: it must abort `tx` if
    // its writes are to be dropped.
    const HRESULT hr = run_transaction(*db, label, kind, [&](Transaction& tx) { result = body(tx); });
    close_database(db);
    // A failed transaction outranks whatever the body answered, since a body that returned S_OK
    // has stored nothing when its frame fails.
    return FAILED(hr) ? ZPS_E_DATABASE_EXCEPTION : result;
}

// `body` on the modem of the UID, found again in a transaction of its own.
HRESULT in_modem_frame(const std::string& path, LONG uid, const TransactionLabel& label, TransactionKind kind,
                       const std::function<HRESULT(Transaction&, CZDA&)>& body)
{
    return in_database_frame(path, label, kind,
                             [&](Transaction& tx)
                             {
                                 // The cast yields null both for a UID that is no longer filed and
                                 // for an element that is not a CZDA, so both end as
                                 // ZPS_E_NO_SUCH_ELEMENT. The pointer is good only inside this
                                 // transaction.
                                 auto* modem = dynamic_cast<CZDA*>(find_element(tx, uid));
                                 return modem ? body(tx, *modem) : ZPS_E_NO_SUCH_ELEMENT;
                             });
}
} // namespace

// --- the push ---

void CZDA::queue_push(Transaction& tx, bool broadcast, bool forStores)
{
    // The path and the UID are copied out instead of capturing `this` or `tx`, because the request
    // runs after the frame to which both belong.
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    // Modem 12 gets the key "zda_push:12" or "zda_broadcast_push:12", so a plain push and a
    // broadcast push of one modem are queued under different keys.
    const std::string key = (broadcast ? "zda_broadcast_push:" : "zda_push:") + std::to_string(uid);
    auto push = [path, uid, broadcast] { (void)run_push_request(path, uid, broadcast); };
    if (forStores)
        run_after_outermost_transaction_if_kept(key, std::move(push));
    else
        run_after_outermost_transaction(key, std::move(push));
}

// Works in three steps: begin_push fills `step` in a first frame, run_push works from it with no
// transaction open, and end_push records the outcome in a second frame. `step` is all that passes
// between them, so it must not hold pointers into the first frame.
HRESULT CZDA::run_push_request(const std::string& path, LONG uid, bool broadcast)
{
    const TransactionLabel label = ZP_TX_LABEL("zda_push");
    PushStep step;
    bool ran = false; // the frame may answer before it runs the step
    const HRESULT begun = in_modem_frame(
        path, uid, label, TransactionKind::Update,
        [&](Transaction& tx, CZDA& modem)
        {
            ran = true;
            // The pending flag is set before make_request and begin_push, so both see the
            // broadcast part when they prepare the step.
            if (broadcast)
                modem.m_pendingPush |= kZdaPendingBroadcast;
            modem.begin_push(tx, modem.make_request(tx, kZdaPushClass, kZdaRequestCode), false, step);
            return S_OK;
        });
    // `begun` can be a success although the step was not run. The unfilled PushStep then goes no
    // further, and the frame's own answer is returned.
    if (FAILED(begun) || !ran)
        return begun;
    run_push(step);
    return in_database_frame(path, label, TransactionKind::Update,
                             [&](Transaction& tx) { return end_push(tx, step); });
}

// --- the installation ---

void CZDA::queue_firmware(Transaction& tx, std::unique_ptr<CElementEvent> event)
{
    // The event is copied by value because a lambda holding a unique_ptr could not be copied. A
    // null event becomes a default-constructed request.
    CElementEvent request = event ? *event : CElementEvent{};
    event.reset();
    request.m_element = nullptr; // the element is looked up again in the installation's own frame
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    // The revision is part of the key: modem 12 with revision "4.1" gives "zda_firmware:12:4.1",
    // so requests for two different revisions of one modem have separate keys.
    run_after_outermost_transaction("zda_firmware:" + std::to_string(uid) + ":" + request.m_firmwareRevision,
                                    [path, uid, request] { (void)run_firmware_request(path, uid, request); });
}

// Follows the same three steps as run_push_request, with a FirmwareStep carrying the work from
// begin_firmware through run_firmware to end_firmware.
HRESULT CZDA::run_firmware_request(const std::string& path, LONG uid, const CElementEvent& request)
{
    const TransactionLabel label = ZP_TX_LABEL("zda_firmware");
    FirmwareStep step;
    bool ran = false;
    const HRESULT begun = in_modem_frame(path, uid, label, TransactionKind::Update,
                                         [&](Transaction& tx, CZDA& modem)
                                         {
                                             ran = true;
                                             // begin_firmware takes ownership of an event, while
                                             // `request` is const, so a fresh copy is made here
                                             // and tied to the modem just found in this frame.
                                             auto event = std::make_unique<CElementEvent>(request);
                                             event->m_element = &modem;
                                             modem.begin_firmware(tx, std::move(event), step);
                                             return S_OK;
                                         });
    if (FAILED(begun) || !ran)
        return begun;
    run_firmware(step);
    return in_database_frame(path, label, TransactionKind::Update,
                             [&](Transaction& tx) { return end_firmware(tx, step); });
}

// --- the read-back ---

void CZDA::queue_read_back(Transaction& tx, std::string unitAddress)
{
    const std::string path = tx.path();
    const LONG uid = m_lUID;
    // The key holds the UID but not the address, so two read-backs of one modem share a key even
    // when their unit addresses differ.
    run_after_outermost_transaction("zda_read_back:" + std::to_string(uid),
                                    [path, uid, unitAddress = std::move(unitAddress)]
                                    { (void)run_read_back(path, uid, unitAddress); });
}

// Gathers what the calls need in one frame, talks to the device with no transaction open, and
// stores the answers in a last frame. A read that fails partway keeps the values before it, but
// the result is then ZPS_E_NO_CONNECTION.
HRESULT CZDA::run_read_back(const std::string& path, LONG uid, const std::string& unitAddress)
{
    const TransactionLabel label = ZP_TX_LABEL("zda_read_back");
    // What the calls need, read in the first frame.
    CDriverObject<IZDAConfig> config;
    UnitCallLink link;
    // Tells whether the driver object and the link are ready. It starts as a failure, and `read`
    // does nothing while it is one.
    HRESULT made = E_FAIL;
    bool real = true;
    USHORT deviceId = 0;
    // Should the modem read back "off": its routes (when it was enabled), then those of the virtual modems
    // that are switched off with it.
    std::optional<ModemRoutesStep> ownRemoval;
    VirtualRemovals virtualRemovals;
    // What was read, up to the first failing call.
    std::optional<SHORT> state, broadcast;
    // An empty optional means the value was not read, which keeps it apart from a text that the
    // device returned as empty. The stored value is left alone in the first case and overwritten
    // in the second.
    std::optional<std::string> label_, location, notes, firmwareRevision, modelNumber, serialNumber;
    std::optional<double> frequency;
    std::optional<ULONG> level;
    bool removed = false;
    bool done = false;

    bool ran = false;
    const HRESULT begun = in_modem_frame(
        path, uid, label, TransactionKind::Update,
        [&](Transaction& tx, CZDA& modem)
        {
            ran = true;
            made = config.create();
            if (SUCCEEDED(made) && !link.read(tx, modem))
                made = ZPS_E_NO_SERVER_IP_ADDRESS;
            // Only an element of type ELEMENT_ZDA is asked for state, broadcast, hardware texts
            // and telemetry. Others are read for label, location and notes alone.
            real = modem.get_type() == ELEMENT_ZDA;
            deviceId = modem.m_deviceId;
            if (SUCCEEDED(made) && real)
            {
                // The removals are prepared before the device's state is known, because
                // begin_routes_change needs a transaction and none is open once the answer
                // arrives. If the modem reads back "on", they are left unused.
                if (modem.m_status.m_enabled)
                {
                    ownRemoval.emplace();
                    ownRemoval->kind = ModemRoutesStep::Kind::RemoveAll;
                    modem.begin_routes_change(tx, *ownRemoval);
                }
                // As set_enabled_state gathers them.
                for (const LONG slave : modem.m_virtualZdas)
                    if (auto* virtualModem =
                            slave != 0 ? dynamic_cast<CZDA*>(find_element(tx, slave)) : nullptr;
                        virtualModem && virtualModem->m_status.m_enabled == 1)
                    {
                        // The reference is used only within this pass, before the next
                        // emplace_back can move the steps.
                        ModemRoutesStep& removal = virtualRemovals.steps.emplace_back();
                        removal.kind = ModemRoutesStep::Kind::RemoveAll;
                        virtualModem->begin_routes_change(tx, removal);
                    }
            }
            // Succeeds even when `made` has failed, so that the last frame still runs, reports the
            // link and marks the connection as lost.
            return S_OK;
        });
    if (FAILED(begun) || !ran)
        return begun;

    // The reads, outside any transaction; release disconnects in every case.
    const auto read = [&]
    {
        if (FAILED(made))
            return;
        const CBstr unit(unitAddress);
        if (FAILED(config.connect_outside(link, unit.Get(), deviceId)))
            return;
        if (real)
        {
            SHORT value = 0;
            if (FAILED(config->GetState(&value)))
                return;
            state = value;
            if (value == 0)
            {
                // A modem switched out of service on the device routes nothing any more.
                if (ownRemoval)
                    run_routes_change(*ownRemoval);
                for (ModemRoutesStep& removal : virtualRemovals.steps)
                    run_routes_change(removal);
                // Set as soon as the device has said "off", whether or not there was a route step
                // of its own. A later read that fails does not take it back, so the state is still
                // stored with its removals.
                removed = true;
            }
            if (FAILED(config->GetBroadcastState(&value)))
                return;
            broadcast = value;
        }
        const auto text = [&](HRESULT (IZDAConfig::*get)(BSTR*), std::optional<std::string>& into)
        { return read_modem_text(*config.get(), get, into); };
        // The `||` chain stops at the first failing text, so the ones after it are not asked for
        // and their optionals stay empty.
        if (!text(&IZDAConfig::GetLabel, label_) || !text(&IZDAConfig::GetLocation, location) ||
            !text(&IZDAConfig::GetNotes, notes))
            return;
        if (real)
        {
            if (!text(&IZDAConfig::GetFirmwareRevision, firmwareRevision) ||
                !text(&IZDAConfig::GetModelNumber, modelNumber) ||
                !text(&IZDAConfig::GetSerialNumber, serialNumber))
                return;
            // Read into a local first, so that `frequency` stays empty if the call fails.
            double readFrequency = 0;
            if (FAILED(config->GetTelemetryFrequency(&readFrequency)))
                return;
            frequency = readFrequency;
            ULONG readLevel = 0;
            if (FAILED(config->GetTelemetryLevel(&readLevel)))
                return;
            level = readLevel;
        }
        done = true;
    };
    read();
    config.release();

    return in_database_frame(path, label, TransactionKind::Update,
                             [&](Transaction& tx) -> HRESULT
                             {
                                 // The modem is looked up again because the first frame's pointer
                                 // ended with that frame, and the element may have been removed
                                 // during the calls.
                                 auto* modem = dynamic_cast<CZDA*>(find_element(tx, uid));
                                 if (!modem)
                                     return ZPS_E_NO_SUCH_ELEMENT;
                                 link.report(tx, *modem);
                                 // What was read is stored, in the order of the reads.
                                 if (state)
                                 {
                                     // The modem's own route removal is completed before
                                     // set_enabled_state switches it off. The virtual modems'
                                     // steps go in with that call, already run at the device.
                                     if (removed && ownRemoval)
                                         (void)end_routes_change(tx, *ownRemoval);
                                     if (removed)
                                     {
                                         virtualRemovals.apply = true;
                                         modem->set_enabled_state(tx, 0, &virtualRemovals);
                                     }
                                     else
                                         modem->set_enabled_state(tx, 1);
                                 }
                                 // Any nonzero answer is stored as 1, so a device that reports
                                 // "true" as -1 gives 1.
                                 if (broadcast)
                                     modem->set_broadcast_state(tx, *broadcast != 0 ? 1 : 0);
                                 if (label_)
                                     modem->store_label(tx, *label_);
                                 if (location)
                                     modem->m_general.m_location = *location;
                                 if (notes)
                                     modem->m_notes = *notes;
                                 if (firmwareRevision)
                                     modem->m_hardware.set_firmware_revision(*firmwareRevision);
                                 if (modelNumber)
                                     modem->m_hardware.set_model_number(*modelNumber);
                                 if (serialNumber)
                                     modem->m_hardware.set_serial_number(*serialNumber);
                                 if (frequency)
                                     modem->m_hardware.m_telemetryFrequency = *frequency;
                                 if (level)
                                     modem->m_hardware.m_telemetryLevel = *level;
                                 // If GetNotes fails, for example, state, broadcast, label and
                                 // location have been stored above, the notes keep their old
                                 // value, and the modem is then reported as disconnected.
                                 if (!done)
                                 {
                                     (void)modem->connection_lost(tx);
                                     return ZPS_E_NO_CONNECTION;
                                 }
                                 modem->notify_name_and_state(tx, true);
                                 return S_OK;
                             });
}
} // namespace zp::server
