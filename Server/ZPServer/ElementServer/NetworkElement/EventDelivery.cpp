#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Common/ZPDateTime.h"
#include "Interfaces/Slice/CallKey.h"
#include "Log/Log.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Modal.h"

#include "LATHMERELib.h"
#include "NETTLEBYLib.h"
#include "SEDGEFALLLib.h"

#include <Ice/Proxy.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace zp::server
{
namespace
{
namespace DL = Zephrin::Lathmere;
namespace DA = Zephrin::Sedgefall;
namespace DN = Zephrin::Nettleby;

constexpr const char* kDeliveryArea = "server";
// The events of one batch call.
constexpr std::size_t kLogBatch = 1024;
// The alarm rows (each of another element) whose calls are under way together.
constexpr std::size_t kAlarmWindow = 32;

// The event log could not store for now: the row waits as for a silent server.
// The row's key on its calls: a server answers a row sent again after a restart as it answered the first.
Ice::Context keyed(const OutboxRow& row)
{
    return row.sender.empty() ? Ice::Context{} : zp::callkey::context_of(row.sender, row.seq);
}

bool log_must_wait(int result)
{
    return result == CALL_NO_DATABASE_EXISTS || result == CALL_NO_COLLECTION_EXISTS ||
           result == CALL_MISC_OSTORE_ERROR;
}

class CSideServerDelivery final : public IOutboxDelivery
{
public:
    explicit CSideServerDelivery(DeliveryServiceSource source) : m_source(std::move(source)) {}

    OutboxDelivered Deliver(zp::objectstore::Database& db, std::span<const OutboxRow> rows) override
    {
        switch (rows.front().kind)
        {
        case OUTBOX_LOG:
            return DeliverLog(rows);
        case OUTBOX_MAIL:
            return DeliverMail(rows.front());
        case OUTBOX_ALARM:
            return DeliverAlarms(db, rows);
        case OUTBOX_ACK:
            return DeliverAck(rows.front());
        case OUTBOX_SOURCE:
            return DeliverSourceName(rows.front());
        default:
            zp::log::Write(zp::log::Level::Error, kDeliveryArea,
                           "event outbox: a row of unknown kind %d dropped",
                           static_cast<int>(rows.front().kind));
            return {1, nullptr, false};
        }
    }

    // The ids the alarm rows handed out whose frame is held: the next rows of those elements read them here.
    bool ReadsHeldSteps() const override { return true; }
    void HeldStored(OutboxLane lane, bool) override
    {
        if (lane != OutboxLane::Alarms)
            return;
        std::lock_guard lock(m_heldMutex);
        m_held.clear();
    }

    void ReportFull(std::int64_t bytes, std::int64_t limit) override
    {
        HRESULT hr = S_OK;
        auto log = delivery_service<DL::ILogEventPrx>(SLOT_LOG_EVENT, hr);
        if (!log)
            return;
        char text[160];
        std::snprintf(text, sizeof text,
                      "The event outbox is full (%lld of %lld bytes): new unit events are refused",
                      static_cast<long long>(bytes), static_cast<long long>(limit));
        // Severity 0: logged at every level the site's event log keeps (the default site keeps 0).
        const int token = get_element_token();
        const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        int result = 0;
        (void)zp::remote::Modal(
            [&] { return log->LogInternalEvent(token, now, 0, text, DL::EVENT_INTERNAL_EVENT, 0, result); });
    }

private:
    template <class Prx> std::shared_ptr<Prx> delivery_service(short slot, HRESULT& hr)
    {
        std::shared_ptr<Ice::ObjectPrx> itf;
        if (m_source)
            itf = m_source(slot, hr);
        else
            hr = get_interface(slot, itf);
        if (SUCCEEDED(hr) && !itf)
            hr = E_UNEXPECTED;
        return SUCCEEDED(hr) ? Ice::uncheckedCast<Prx>(itf) : nullptr;
    }

    // The batch facet of the event log's object, asked once per object (the cache hands out a new proxy of
    // the same object at each use). Null with `wait` set when the server did not answer the question.
    std::shared_ptr<DL::ILogEventBatchPrx> BatchOf(const std::shared_ptr<DL::ILogEventPrx>& log, bool& wait)
    {
        wait = false;
        if (m_batchOf && Ice::targetEqualTo(log, m_batchOf))
            return m_batch;
        std::shared_ptr<DL::ILogEventBatchPrx> batch;
        const HRESULT hr = zp::remote::Modal(
            [&]
            {
                batch = Ice::checkedCast<DL::ILogEventBatchPrx>(log, "ILogEventBatch");
                return S_OK;
            });
        if (FAILED(hr))
        {
            wait = true;
            return nullptr;
        }
        m_batchOf = log;
        m_batch = batch;
        return m_batch;
    }

    OutboxDelivered DeliverLog(std::span<const OutboxRow> rows)
    {
        HRESULT hr = S_OK;
        auto log = delivery_service<DL::ILogEventPrx>(SLOT_LOG_EVENT, hr);
        if (!log)
            return {0, nullptr, true};
        const int token = get_element_token();
        bool wait = false;
        auto batch = BatchOf(log, wait);
        if (wait)
            return {0, nullptr, true};
        if (batch)
        {
            DL::LogEntrySeq events;
            // One sender per batch: its rows' numbers go in the records, the sender in the context.
            const std::string& sender = rows.front().sender;
            for (const OutboxRow& row : rows)
            {
                if (row.kind != OUTBOX_LOG || events.size() == kLogBatch || row.sender != sender)
                    break;
                events.push_back({row.date, row.uid, row.text, row.type, sender.empty() ? 0 : row.seq});
            }
            const Ice::Context context = sender.empty() ? Ice::Context{} : zp::callkey::context_of(sender, 0);
            int stored = 0;
            int result = 0;
            hr = zp::remote::Modal([&] { return batch->LogEvents(token, events, stored, result, context); });
            if (FAILED(hr) || log_must_wait(result))
            {
                m_batchOf.reset(); // asked again: the server may have been replaced meanwhile
                return {0, nullptr, true};
            }
            if (result != CALL_OK)
                zp::log::Write(zp::log::Level::Error, kDeliveryArea,
                               "event outbox: the event log refused %zu events (%d); they are not logged",
                               events.size(), result);
            return {events.size(), nullptr, false};
        }
        const OutboxRow& row = rows.front();
        int result = 0;
        hr = zp::remote::Modal(
            [&] { return log->LogEvent(token, row.date, row.uid, row.text, row.type, result, keyed(row)); });
        if ((FAILED(hr) && is_link_failure(hr)) || (SUCCEEDED(hr) && log_must_wait(result)))
            return {0, nullptr, true};
        if (FAILED(hr) || result != CALL_OK)
            zp::log::Write(zp::log::Level::Error, kDeliveryArea,
                           "event outbox: the event log refused an event of element %d: %s (%d)",
                           static_cast<int>(row.uid), HResultText(hr).c_str(), result);
        return {1, nullptr, false};
    }

    OutboxDelivered DeliverMail(const OutboxRow& row)
    {
        HRESULT hr = S_OK;
        auto mail = delivery_service<DN::IMessageServerPrx>(SLOT_MESSAGE_SERVER, hr);
        if (!mail)
            return {0, nullptr, true};
        DN::AddressInfoSeq to;
        for (const std::string& name : row.names)
            to.push_back({name});
        const int token = get_element_token();
        int result = 0;
        hr = zp::remote::Modal(
            [&]
            {
                return mail->SendMessageToRelevantUsers(row.unit, token, static_cast<int>(to.size()), to,
                                                        row.text, result, keyed(row));
            });
        if (FAILED(hr) && is_link_failure(hr))
            return {0, nullptr, true};
        return {1, nullptr, false};
    }

    OutboxDelivered DeliverAck(const OutboxRow& row)
    {
        HRESULT hr = S_OK;
        auto alarms = delivery_service<DA::IAlarmManagerPrx>(SLOT_ALARM_MANAGER, hr);
        if (!alarms)
            return {0, nullptr, true};
        const int token = get_element_token();
        hr = zp::remote::Modal(
            [&] { return alarms->UpdateAckState(row.field, row.level, row.text, token, keyed(row)); });
        if (FAILED(hr) && is_link_failure(hr))
            return {0, nullptr, true};
        return {1, nullptr, false};
    }

    // A rename of an element's alarms. Sent again it renames to the same name: it needs no key.
    OutboxDelivered DeliverSourceName(const OutboxRow& row)
    {
        HRESULT hr = S_OK;
        auto alarms = delivery_service<DA::IAlarmManagerPrx>(SLOT_ALARM_MANAGER, hr);
        if (!alarms)
            return {0, nullptr, true};
        const int token = get_element_token();
        hr = zp::remote::Modal([&] { return alarms->UpdateSourceName(row.uid, row.text, token); });
        if (FAILED(hr) && is_link_failure(hr))
            return {0, nullptr, true};
        return {1, nullptr, false};
    }

    // What the alarm step of one row came to: wait (the link failed), or done, with the id to store.
    struct AlarmOutcome
    {
        bool wait = false;
        bool store = false;
        LONG value = 0;
    };

    // The alarm step of one row on the field as the rows before it left it: the calls, and the id to store in
    // the frame that removes the row.
    static AlarmOutcome AlarmCalls(DA::IAlarmManagerPrx& alarms, const OutboxRow& row, LONG field, int token)
    {
        if (static_cast<ULONG>(row.eventId) == kEventThresholdClear && field == 0)
            return {}; // a clear without an open alarm
        const DA::ALARMINFO info{row.uid, row.level, row.text, row.type, row.date, row.latched};
        if (row.type == DA::EVENT_PORT_LIMIT_VIOLATION)
        {
            const HRESULT hr =
                zp::remote::Modal([&] { return alarms.UpdateAlarm(field, info, token, 0, keyed(row)); });
            if (FAILED(hr) && is_link_failure(hr))
                return {true};
            return {false, true, 0};
        }
        if (field != 0)
        {
            // The same kind again: the open alarm is acknowledged by the system and a new one takes its
            // place. Sent again after a failure below, it acknowledges an alarm that is gone, which changes
            // nothing. It goes without the row's key, which the NewAlarm of the same row carries.
            const HRESULT hr =
                zp::remote::Modal([&] { return alarms.UpdateAckState(field, 1, "system", token); });
            if (FAILED(hr))
                return is_link_failure(hr) ? AlarmOutcome{true} : AlarmOutcome{};
        }
        int newId = 0;
        const HRESULT hr = zp::remote::Modal([&] { return alarms.NewAlarm(info, token, newId, keyed(row)); });
        if (FAILED(hr) && is_link_failure(hr))
            return {true};
        return {false, true, newId < 0 ? 0 : newId};
    }

    // The alarm steps of the first rows, each of another element (at most kAlarmWindow): their fields read in
    // one short frame once every earlier row is done (the worker offers no row of an element whose id it
    // still holds), their calls made at once, so that the alarm server stores them together, and the new ids
    // stored in the frame that removes the rows. Each element's rows stay in their order; a row whose link
    // failed is done with only after every row before it, so it and the rows after it are sent again, with
    // their keys.
    OutboxDelivered DeliverAlarms(zp::objectstore::Database& db, std::span<const OutboxRow> rows)
    {
        HRESULT hr = S_OK;
        auto alarms = delivery_service<DA::IAlarmManagerPrx>(SLOT_ALARM_MANAGER, hr);
        if (!alarms)
            return {0, nullptr, true};
        std::vector<const OutboxRow*> window;
        std::set<LONG> elements;
        for (const OutboxRow& row : rows)
        {
            if (row.kind != OUTBOX_ALARM || window.size() == kAlarmWindow || !elements.insert(row.uid).second)
                break;
            window.push_back(&row);
        }
        std::vector<std::optional<LONG>> fields(window.size()); // none: the element was removed meanwhile
        if (FAILED(ZP_READ_TRANSACTION(
                db, "event_outbox_alarm_field",
                [&](Transaction& tx)
                {
                    for (std::size_t i = 0; i < window.size(); ++i)
                    {
                        const CNetworkElement* element = find_element(tx, window[i]->uid);
                        fields[i] = element ? std::optional<LONG>(element->m_alarmIds[window[i]->field])
                                            : std::nullopt;
                        if (!fields[i])
                            continue;
                        // An id handed out by a row whose frame is held is not stored yet.
                        std::lock_guard lock(m_heldMutex);
                        if (const auto held = m_held.find({window[i]->uid, window[i]->field});
                            held != m_held.end())
                            fields[i] = held->second;
                    }
                })))
            return {0, nullptr, true};
        const int token = get_element_token();
        std::vector<AlarmOutcome> outcomes(window.size());
        const auto one = [&](std::size_t i)
        {
            if (fields[i])
                outcomes[i] = AlarmCalls(*alarms, *window[i], *fields[i], token);
        };
        {
            std::vector<std::jthread> calls;
            for (std::size_t i = 1; i < window.size(); ++i)
                calls.emplace_back(one, i);
            one(0);
        }
        std::size_t taken = 0;
        std::vector<std::pair<const OutboxRow*, LONG>> stores;
        for (; taken < window.size() && !outcomes[taken].wait; ++taken)
            if (outcomes[taken].store)
                stores.emplace_back(window[taken], outcomes[taken].value);
        {
            std::lock_guard lock(m_heldMutex);
            for (const auto& [row, value] : stores)
                m_held[{row->uid, row->field}] = value;
        }
        OutboxDelivered done{taken, nullptr, taken < window.size()};
        if (!stores.empty())
        {
            std::vector<std::tuple<LONG, LONG, LONG>> values;
            for (const auto& [row, value] : stores)
                values.emplace_back(row->uid, row->field, value);
            done.step = [values = std::move(values)](Transaction& tx)
            {
                for (const auto& [uid, index, value] : values)
                    if (CNetworkElement* element = find_element(tx, uid))
                        element->m_alarmIds[index] = value;
            };
        }
        return done;
    }

    DeliveryServiceSource m_source;
    std::mutex m_heldMutex;
    std::map<std::pair<LONG, LONG>, LONG> m_held; // (element, alarm-id field) to the id its held step stores
    std::shared_ptr<DL::ILogEventPrx> m_batchOf;
    std::shared_ptr<DL::ILogEventBatchPrx> m_batch;
};
} // namespace

bool is_link_failure(HRESULT hr)
{
    if (SUCCEEDED(hr))
        return false;
    const auto code = static_cast<ULONG>(hr);
    // RPC_E_* (the call rejected, disconnected, timed out) and the RPC status codes of the remoting layer
    // (no server, the call failed); E_UNEXPECTED is the interface cache's empty slot.
    return (code & 0xFFFF0000u) == 0x80010000u || (code & 0xFFFFFF00u) == 0x80070600u || hr == E_UNEXPECTED ||
           hr == CO_E_NOTINITIALIZED;
}

std::shared_ptr<IOutboxDelivery> make_side_server_delivery(DeliveryServiceSource source)
{
    return std::make_shared<CSideServerDelivery>(std::move(source));
}
} // namespace zp::server
