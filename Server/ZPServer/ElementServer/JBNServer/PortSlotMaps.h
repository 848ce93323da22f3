// The slot words of a port's data connections and the process-wide maps of their driver objects, shared by
// the live and analyzer families: a slot is free (0), reserved while a connect is under way (0xFFFFFFFF), or
// holds the key of its driver object in the family's map.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"

#include "Com/ComPtr.h"
#include "Com/HResult.h"
#include "Com/Types.h"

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
