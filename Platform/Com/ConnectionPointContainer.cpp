/*
 * Answers both container calls from m_points, the list AddConnectionPoint fills while the owner is
 * being built. EnumConnectionPoints copies the list into a snapshot enumerator, while
 * FindConnectionPoint hands out the point itself. Nothing here takes a lock, so the list must not
 * change once other threads can reach the object.
 */
#include "ConnectionPointContainer.h"

#include "ComPtr.h"
#include "ConnectionPoint.h"
#include "EnumSnapshot.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace zp::com
{
namespace
{
struct PointTraits
{
    using Stored = ComPtr<IConnectionPoint>;
    // Copying a held pointer only adds a reference.
    static void Out(const Stored& item, IConnectionPoint** out) { (void)item.CopyTo(out); }
};
using CEnumConnectionPoints = detail::CEnumSnapshot<IEnumConnectionPoints, IConnectionPoint*, PointTraits>;
} // namespace

HRESULT CConnectionPointContainer::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    if (!ppEnum)
        return E_POINTER;
    *ppEnum = nullptr;
    // Building the list can throw, and the caller expects an HRESULT, so bad_alloc is turned into
    // one here; *ppEnum is already null by then.
    try
    {
        auto items = std::make_shared<CEnumConnectionPoints::Items>();
        for (CConnectionPoint* point : m_points)
            items->emplace_back(point);
        return CEnumConnectionPoints::CreateInstance(nullptr, IID_IEnumConnectionPoints,
                                                     reinterpret_cast<void**>(ppEnum), std::move(items),
                                                     std::size_t{0});
    }
    catch (const std::bad_alloc&)
    {
        return E_OUTOFMEMORY;
    }
}

HRESULT CConnectionPointContainer::FindConnectionPoint(REFIID iid, IConnectionPoint** ppCP)
{
    if (!ppCP)
        return E_POINTER;
    *ppCP = nullptr;
    // If two points carry the same interface, the one added first is found.
    for (CConnectionPoint* point : m_points)
        if (point->ConnectionInterface() == iid)
        {
            *ppCP = point;
            point->AddRef();
            return S_OK;
        }
    return CONNECT_E_NOCONNECTION;
}
} // namespace zp::com
