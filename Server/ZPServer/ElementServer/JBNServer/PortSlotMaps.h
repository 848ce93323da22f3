// The slot words of a port's data connections and the process-wide maps of their driver objects, shared by
// the live, analyzer and archive families: a slot is free (0), reserved while a connect is under way
// (0xFFFFFFFF), or holds the key of its driver object in the family's map. The connect is split so that no
// transaction is open while the unit answers: the slot is reserved in one transaction, the unit called
// outside any, and the slot opened or freed in the next (`open_slot`, with `undo_open` after that
// transaction for what it did not keep).
#pragma once

#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceErrorMap.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"

#include "Com/ComPtr.h"
#include "Com/HResult.h"
#include "Com/Types.h"

#include <algorithm>
#include <span>
#include <unordered_map>

namespace zp::server::slots
{
inline constexpr ULONG kFree = 0;
inline constexpr ULONG kReserved = 0xFFFFFFFFu;

inline bool is_open(ULONG word)
{
    return word != kFree && word != kReserved;
}

// What a check of connection `id` answers by the slot word alone: 0x80044022 free (or an id past the
// slots), 0x80044023 reserved, S_OK open.
inline HRESULT judge(std::span<const ULONG> words, ULONG id)
{
    if (id >= words.size() || words[id] == kFree)
        return ZPS_E_NO_CONNECTION;
    return words[id] == kReserved ? ZPS_E_NOT_CONNECTED : S_OK;
}

template <class I> using DriverMap = std::unordered_map<ULONG, zp::com::ComPtr<I>>;

// The open driver object of connection `id`, or null (an id past the slots, a free or reserved slot, a key
// the map does not hold).
template <class I> I* driver_of(std::span<const ULONG> words, ULONG id, const DriverMap<I>& map)
{
    if (id >= words.size() || !is_open(words[id]))
        return nullptr;
    const auto found = map.find(words[id]);
    return found != map.end() ? found->second.Get() : nullptr;
}

// The slot's driver object out of the map (null when it held none); the slot ends free.
template <class I> zp::com::ComPtr<I> take_driver(ULONG& word, DriverMap<I>& map)
{
    zp::com::ComPtr<I> object;
    if (const auto found = map.find(word); is_open(word) && found != map.end())
    {
        object = std::move(found->second);
        map.erase(found);
    }
    word = kFree;
    return object;
}

// The check of connection `id` on a port (`disabled`: 0x80044024 first), by the slot word alone.
inline HRESULT check(bool disabled, std::span<const ULONG> words, ULONG id)
{
    return disabled ? kPortDisabled : judge(words, id);
}

// A disconnect: the slot freed by `release(object)` (the family's release step, which hands out the object
// the slot held), then that object disconnected. One out of step after a time-out answers at once without
// reaching the card; its release ends the data socket either way. The release's answer.
template <class I, class Release> HRESULT disconnect(Release&& release)
{
    zp::com::ComPtr<I> object;
    const HRESULT hr = release(object);
    if (object)
        (void)object->Disconnect();
    return hr;
}

// The first free slot reserved for a connect: its index, or -1 when every slot is taken.
inline long reserve(std::span<ULONG> words)
{
    const auto free = std::find(words.begin(), words.end(), kFree);
    if (free == words.end())
        return -1;
    *free = kReserved;
    return static_cast<long>(free - words.begin());
}

// What tells one family's slot connect apart: its driver map and next key, the driver's answer for a card
// with no free connection and the family's answer for it, and the driver interface named in the unit's
// failure report.
template <class I> struct SlotFamily
{
    DriverMap<I>& map;
    ULONG& nextKey;
    HRESULT cardBusy;
    HRESULT busyAnswer;
};

// The end of a slot connect, in the transaction after the unit's Connect (`step`: the family's connect step
// with its object, `connected`, `key` and `reported`). Run again with the same step (its transaction
// retried) it keeps the connection it opened. A slot no longer reserved (closed while the unit answered)
// is not opened; a failed Connect frees the slot and calls `report` once unless the card was only busy.
// An opened slot takes a new key, its object goes into the map and `opened(key)` records what else the
// family keeps of it. Connect's answer, else the family's failure.
template <class I, class Step, class Report, class Opened>
HRESULT open_slot(ULONG& word, Step& step, const SlotFamily<I>& family, Report&& report, Opened&& opened)
{
    if (step.key != 0)
    {
        word = step.key;
        return S_OK;
    }
    const HRESULT hr = step.connected;
    if (word != kReserved)
        return ZPS_E_NO_CONNECTION;
    if (FAILED(hr))
    {
        if (hr != family.cardBusy && !step.reported)
            report();
        step.reported = true;
        word = kFree;
        return hr == family.cardBusy ? family.busyAnswer : ZPS_E_NO_CONNECTION;
    }
    step.key = family.nextKey++;
    family.map[step.key] = step.object;
    opened(step.key);
    word = step.key;
    return hr;
}

// After the end's transaction: a connect the end did not keep (`ended` failed) takes its key out of the
// map (`forget(key)` for the family's own records) and disconnects an object the unit connected.
template <class I, class Step, class Forget>
void undo_open(Step& step, HRESULT ended, DriverMap<I>& map, Forget&& forget)
{
    if (SUCCEEDED(ended) || !step.object)
        return;
    if (step.key != 0)
    {
        map.erase(step.key);
        forget(step.key);
    }
    if (SUCCEEDED(step.connected))
        (void)step.object->Disconnect();
}

// The read of a connection's queue into the caller's record (cleared first by the caller, so that the rule
// below never reads what the caller held): nothing while a retired object waits for the next request to
// connect a new one (0x00044315), 0x80044311 without an open object, else `read(driver)`. Only a read that
// went through (S_OK, or the driver's 0x0004100F) says "no new data" by its record's point count
// (`noPoints()`); a failure (the card closed the socket) stays a failure, mapped, so that the viewer ends
// its thread.
template <class I, class Read, class NoPoints>
HRESULT read_queue(bool retired, I* driver, Read&& read, NoPoints&& noPoints)
{
    constexpr HRESULT kDriverQueueEmpty = static_cast<HRESULT>(0x0004100Fu);
    if (retired)
        return kLiveEmptyRead;
    if (!driver)
        return kLiveNoConnection;
    const HRESULT hr = read(*driver);
    if ((hr == S_OK || hr == kDriverQueueEmpty) && noPoints())
        return kLiveEmptyRead;
    return map_device_error(hr);
}

// Every slot's object released; with `disconnect` halted and disconnected first. Every slot ends free.
template <class I> void release_all(std::span<ULONG> words, DriverMap<I>& map, bool disconnect)
{
    for (ULONG& word : words)
        if (zp::com::ComPtr<I> object = take_driver(word, map); object && disconnect)
        {
            (void)object->HaltMultTrace();
            (void)object->Disconnect();
        }
}
} // namespace zp::server::slots
