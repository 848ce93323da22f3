// CEnumSnapshot: the enumerators handed out by connection points and their containers. Each enumerates a copy
// of the list taken when it was made (clones share that copy), so it stays valid whatever happens to the
// source. Internal to this library.
#pragma once

#include "UnknownImpl.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zp::com::detail
{
// Traits: `Stored` (what the copy holds) and `static void Out(const Stored&, Item*)` (one new reference out).
template <class IEnum, class Item, class Traits>
class CEnumSnapshot final : public CUnknownImpl<CEnumSnapshot<IEnum, Item, Traits>, IEnum>
{
public:
    using Items = std::vector<typename Traits::Stored>;

    CEnumSnapshot(std::shared_ptr<const Items> items, std::size_t position)
        : m_items(std::move(items)), m_position(position)
    {
    }

    HRESULT Next(ULONG celt, Item* rgelt, ULONG* pceltFetched) override
    {
        if (!rgelt || (celt != 1 && !pceltFetched))
            return E_POINTER;
        ULONG fetched = 0;
        while (fetched < celt && m_position < m_items->size())
            Traits::Out((*m_items)[m_position++], &rgelt[fetched++]);
        if (pceltFetched)
            *pceltFetched = fetched;
        return fetched == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override
    {
        const std::size_t left = m_items->size() - m_position;
        m_position += std::min<std::size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnum** ppEnum) override
    {
        return CEnumSnapshot::CreateInstance(nullptr, IEnum::kIID, reinterpret_cast<void**>(ppEnum), m_items,
                                             m_position);
    }

private:
    const std::shared_ptr<const Items> m_items;
    std::size_t m_position; // only the enumerator's own thread moves it, as with any enumerator
};
} // namespace zp::com::detail
