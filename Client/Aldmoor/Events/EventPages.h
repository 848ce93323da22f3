// The pages of one event-log retrieval without the dialog: a segment of the event server read into records
// (its shape and every field's type checked first), and the paging state of the viewer: the segment count,
// the page on show, the pages fetched and the cache of every page received, so that each segment is asked
// for once and later visits come from the cache. GUI thread.
#pragma once

#include "Com/Types.h"

#include <string>
#include <vector>

struct VARIANT;

// One event of a segment, fields in the server's order.
struct EventRecord
{
    long lUid = 0;
    DATE dtDate = 0;
    long lSourceId = 0;
    std::string strDescription;
    std::string strType;
    std::string strSourceName;
};

struct EventPage
{
    std::vector<EventRecord> events;
};

// A segment as SendSegment gives it: VT_ARRAY | VT_VARIANT over a two-dimensional array with bounds
// (count, 6), indexed (row, field), fields long, DATE, long, BSTR, BSTR, BSTR. FALSE when it does not match
// (page left empty); an array of no rows matches a count of 0.
BOOL ParseEventSegment(const VARIANT& segment, long lCount, EventPage& page);

class CEventPages
{
public:
    // A new retrieval of nParts segments (0: none open); the cache is emptied.
    void Reset(int nParts);
    int Parts() const { return m_nParts; }
    int CurrentPage() const { return m_nCurrentPage; }
    int PagesFetched() const { return m_nPagesFetched; }
    int CachedPages() const { return static_cast<int>(m_pages.size()); }

    // Next: TRUE when the page after the current one is in the cache (then it is current), FALSE when it
    // must be fetched (BeginFetch, then AddFetched or FetchFailed).
    BOOL NextFromCache();
    void BeginFetch();
    void AddFetched(EventPage page);
    void FetchFailed();
    // Prev: the page before the current one becomes current; FALSE on the first page.
    BOOL Prev();

    // The page on show; null before the first.
    const EventPage* Current() const;
    BOOL CanNext() const { return m_nCurrentPage < m_nParts; }
    BOOL CanPrev() const { return m_nCurrentPage > 1; }

private:
    int m_nParts = 0;
    int m_nCurrentPage = 0;
    int m_nPagesFetched = 0;
    std::vector<EventPage> m_pages;
};
