/*
 * Turns a server segment into event records and keeps the viewer's place among the fetched pages.
 * Parsing accepts a segment whole or not at all. Paging works on 1-based page numbers over a cache
 * that grows only at its end: NextFromCache is tried first, and when it returns FALSE the caller
 * runs BeginFetch, then either AddFetched or FetchFailed.
 */
#include "Client/Aldmoor/Events/EventPages.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"

namespace
{
constexpr LONG kEventSegmentFields = 6;
} // namespace

BOOL ParseEventSegment(const VARIANT& segment, long lCount, EventPage& page)
{
    page.events.clear();
    // The wire names the element type in the type word; an array made in this process may leave it out.
    const VARTYPE element = static_cast<VARTYPE>(segment.vt & VT_TYPEMASK);
    // Any flag besides VT_ARRAY, such as VT_BYREF, is refused here, because parray below is valid
    // only for an array held directly.
    if (lCount < 0 || (segment.vt & ~VT_TYPEMASK) != VT_ARRAY ||
        (element != VT_VARIANT && element != VT_EMPTY))
        return FALSE;
    SAFEARRAY* array = segment.parray;
    VARTYPE vt = VT_EMPTY;
    if (array == nullptr || SafeArrayGetDim(array) != 2 || FAILED(SafeArrayGetVartype(array, &vt)) ||
        vt != VT_VARIANT)
        return FALSE;
    LONG lower[2] = {0, 0}, upper[2] = {-1, -1};
    for (UINT d = 0; d < 2; ++d)
        if (FAILED(SafeArrayGetLBound(array, d + 1, &lower[d])) ||
            FAILED(SafeArrayGetUBound(array, d + 1, &upper[d])))
            return FALSE;
    // Lengths are taken from both bounds, so arrays need not start at 0: rows 1 to 3 give 3 - 1 +
    // 1 = 3. An empty array has its upper bound one below the lower and gives 0.
    if (upper[0] - lower[0] + 1 != lCount || upper[1] - lower[1] + 1 != kEventSegmentFields)
        return FALSE;
    // Rows collect in a local vector, so a bad field in a late row leaves the page empty and not
    // half filled.
    std::vector<EventRecord> events(static_cast<std::size_t>(lCount));
    for (LONG r = 0; r < lCount; ++r)
    {
        // SafeArrayGetElement hands out copies, including the strings; fresh cells for each row
        // release them once the record has its own.
        zp::com::CVariant cells[kEventSegmentFields];
        for (LONG f = 0; f < kEventSegmentFields; ++f)
        {
            const LONG index[2] = {lower[0] + r, lower[1] + f};
            if (FAILED(SafeArrayGetElement(array, index, static_cast<VARIANT*>(&cells[f]))))
                return FALSE;
        }
        if (cells[0].vt != VT_I4 || cells[1].vt != VT_DATE || cells[2].vt != VT_I4 ||
            cells[3].vt != VT_BSTR || cells[4].vt != VT_BSTR || cells[5].vt != VT_BSTR)
            return FALSE;
        EventRecord& event = events[static_cast<std::size_t>(r)];
        event.lUid = cells[0].lVal;
        event.dtDate = cells[1].date;
        event.lSourceId = cells[2].lVal;
        event.strDescription = std::string(zp::com::BstrView(cells[3].bstrVal));
        event.strType = std::string(zp::com::BstrView(cells[4].bstrVal));
        event.strSourceName = std::string(zp::com::BstrView(cells[5].bstrVal));
    }
    page.events = std::move(events);
    return TRUE;
}

void CEventPages::Reset(int nParts)
{
    m_nParts = nParts > 0 ? nParts : 0;
    m_nCurrentPage = 0;
    m_nPagesFetched = 0;
    m_pages.clear();
}

BOOL CEventPages::NextFromCache()
{
    // With three pages fetched and page 2 on show, this moves to page 3; the next call finds 3 >=
    // 3 and leaves the page unchanged.
    if (m_nCurrentPage >= m_nPagesFetched)
        return FALSE;
    ++m_nCurrentPage;
    return TRUE;
}

void CEventPages::BeginFetch()
{
    // Both counters move before the page arrives. Until AddFetched runs, Current finds the number
    // beyond the cache and returns null.
    ++m_nCurrentPage;
    ++m_nPagesFetched;
}

void CEventPages::AddFetched(EventPage page)
{
    m_pages.push_back(std::move(page));
}

void CEventPages::FetchFailed()
{
    // Undoes BeginFetch exactly, putting the earlier page back on show. It must not follow
    // AddFetched, since the cached page would then no longer be counted.
    --m_nCurrentPage;
    --m_nPagesFetched;
}

BOOL CEventPages::Prev()
{
    if (m_nCurrentPage <= 1)
        return FALSE;
    --m_nCurrentPage;
    return TRUE;
}

const EventPage* CEventPages::Current() const
{
    if (m_nCurrentPage < 1 || m_nCurrentPage > static_cast<int>(m_pages.size()))
        return nullptr;
    return &m_pages[static_cast<std::size_t>(m_nCurrentPage - 1)];
}
