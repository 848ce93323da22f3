/*
 * Serves one client's event list: it selects events, parks them as a list under a root in the
 * event database, and hands them out in segments until the client concludes. Retrieve must come
 * first, since it sets m_result, the number that Segment and RemoveResult build the root name
 * from. The remote methods only translate arguments and results; the work lies in Retrieve,
 * Segment and Conclude, which check the token before anything else. m_mutex guards the result, its
 * labels and the cached database handle, and RunOnEventDatabase is the one way to the store.
 */
#include "Server/ZPLathmere/EventListHandlerObject.h"

#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/LabelCollection/SourceNames.h"

#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Log/Log.h"
#include "ObjectStore/Transaction.h"
#include "Remote/VariantWire.h"

#include <limits>
#include <map>
#include <random>
#include <unordered_map>

namespace zp::lathmere
{
using zp::objectstore::Order;
using zp::objectstore::Query;
using zp::objectstore::Ref;
using zp::objectstore::Transaction;
using zp::objectstore::TransactionKind;
using zp::server::RequireRoot;
using zp::server::RunSideTransaction;

namespace
{
// The numbers of the result roots: unlikely to repeat within the process.
std::int64_t DrawResultNumber()
{
    // The generator is shared by the handler objects of the process and is not thread-safe by
    // itself, hence a mutex of its own besides their m_mutex.
    static std::mutex mutex;
    static std::mt19937 generator{std::random_device{}()};
    std::lock_guard lock(mutex);
    return std::uniform_int_distribution<std::int32_t>(0,
                                                       std::numeric_limits<std::int32_t>::max())(generator);
}

void DeleteResult(Transaction& tx, const std::string& root)
{
    // Used when a new result replaces the old one and when a result is dropped. The list goes
    // first, while its root still leads to it.
    if (auto list = tx.RootRef<EventList>(root); list)
        tx.Delete(list);
    tx.DeleteRoot(root);
}

} // namespace

// Builds a two-dimensional array of VARIANTs, one row per event and six columns. `out` is written
// only on success and then owns the array, so the caller has to clear it; on failure the array is
// destroyed here.
HRESULT SegmentArray(const std::vector<SegmentRow>& rows, VARIANT& out)
{
    SAFEARRAYBOUND bounds[2];
    bounds[0].cElements = static_cast<ULONG>(rows.size());
    bounds[1].cElements = kSegmentColumns;
    SAFEARRAY* array = SafeArrayCreate(VT_VARIANT, 2, bounds);
    if (!array)
        return E_OUTOFMEMORY;
    for (std::size_t r = 0; r < rows.size(); ++r)
    {
        const SegmentRow& row = rows[r];
        zp::com::CVariant cells[kSegmentColumns] = {zp::com::CVariant(row.uid),
                                                    zp::com::CVariant::FromDate(row.date),
                                                    zp::com::CVariant(row.source),
                                                    zp::com::CVariant(std::string_view(row.description)),
                                                    zp::com::CVariant(std::string_view(row.typeName)),
                                                    zp::com::CVariant(std::string_view(row.sourceName))};
        for (LONG c = 0; c < kSegmentColumns; ++c)
        {
            // The row is the first index and the column the second: {2, 3} is the description of
            // the third event. SafeArrayPutElement stores a copy, so the cells may go at the end
            // of each round.
            const LONG index[2] = {static_cast<LONG>(r), c};
            if (const HRESULT hr = SafeArrayPutElement(array, index, &cells[c]); FAILED(hr))
            {
                SafeArrayDestroy(array);
                return hr;
            }
        }
    }
    out.vt = VT_ARRAY; // the element type travels in the array itself
    out.parray = array;
    return S_OK;
}

// Number 17 gives the prefix followed by "17". SweepEventLists finds leftover results by the same
// prefix, so the two have to stay in step.
std::string ResultRootName(std::int64_t number)
{
    return kEventListRootPrefix + std::to_string(number);
}

// `purging` may be empty, which Retrieve tests for. `check` and `path` are called without a test
// and must be set.
CEventListHandlerObject::CEventListHandlerObject(RightCheck check, std::function<std::string()> path,
                                                 std::function<bool()> purging)
    : m_check(std::move(check)), m_path(std::move(path)), m_purging(std::move(purging))
{
}

// Only the handle is closed. A result that neither Conclude nor Drop removed keeps its root in the
// database until SweepEventLists runs.
CEventListHandlerObject::~CEventListHandlerObject()
{
    if (m_db)
        m_db->Close();
}

// The caller must hold m_mutex, because the cached handle and its path are changed here. The
// handle stays open between calls and is opened again when the path has changed or a store error
// made the last one doubtful.
std::int32_t
CEventListHandlerObject::RunOnEventDatabase(const zp::objectstore::TransactionLabel& label,
                                            const std::function<std::int32_t(Transaction&)>& body)
{
    // The path is asked for at every call. When it differs from the one the handle was opened
    // with, the old database is closed before the new one is opened.
    const std::string path = m_path();
    if (m_db && path != m_dbPath)
    {
        m_db->Close();
        m_db.reset();
    }
    if (!m_db)
    {
        if (path.empty())
            return CALL_NO_DATABASE_EXISTS;
        std::shared_ptr<zp::objectstore::Database> db;
        std::string why;
        const HRESULT hr =
            zp::objectstore::Database::Open(path, zp::objectstore::OpenMode::Update, db, {}, &why);
        if (FAILED(hr))
        {
            // No file, or one this process may not open: no database. Anything else is the store's error.
            if (hr == HRESULT_FROM_WIN32(2) || hr == E_ACCESSDENIED)
                return CALL_NO_DATABASE_EXISTS;
            zp::log::Write(zp::log::Level::Error, "Lathmere", "database %s, transaction %s: %s", path.c_str(),
                           label.Text().c_str(), why.c_str());
            return CALL_MISC_OSTORE_ERROR;
        }
        // Handle and path are kept only after a successful open, so a failed one is tried again by
        // the next call.
        m_db = std::move(db);
        m_dbPath = path;
    }
    const std::int32_t code = RunSideTransaction(*m_db, label, TransactionKind::Update, body);
    if (code == CALL_MISC_OSTORE_ERROR)
    {
        // A file replaced under the handle, among others: the next call opens the path again.
        m_db->Close();
        m_db.reset();
    }
    return code;
}

// Replaces the client's result by the events that match the filter and answers the number of
// segments. The old result is deleted in the same transaction that stores the new one, and the
// members change only after that transaction has succeeded; any failure leaves m_result and
// m_labels as they were.
std::int32_t CEventListHandlerObject::Retrieve(int token, const EventListFilter& filter, int& howManyParts)
{
    howManyParts = 0;
    if (const std::int32_t refused = m_check(token, kEventListRight); refused != CALL_OK)
        return refused;
    if (m_purging && m_purging())
        return CALL_PURGING_GOING_ON;

    // The central labels, read-only, opened only when a source text needs them; they serve the new
    // result's segments too.
    std::unique_ptr<zp::server::LabelCollection> labels;
    const auto search = [&](const std::string& pattern)
    {
        if (!labels)
            labels = std::make_unique<zp::server::LabelCollection>(true);
        return labels->search(pattern);
    };
    // The labels are searched here, before the lock is taken and the transaction begins, so a slow
    // search holds up neither.
    const std::optional<zp::objectstore::Predicate> where = EventSelection(filter, UtcNowOleDate(), search);
    if (!where)
        return CALL_EMPTY_QUERY_STRING;

    std::lock_guard lock(m_mutex);
    // Both are set inside the transaction and read after it, when the members are updated.
    std::int64_t matched = 0;
    std::int64_t number = 0;
    const std::int32_t code = RunOnEventDatabase(
        ZP_TX_LABEL("tx1"),
        [&](Transaction& tx)
        {
            matched = 0;
            CEventCollection* collection = tx.Get(RequireRoot<CEventCollection>(tx, kEventCollectionRoot));
            // The collection object can exist while its list does not, so the list is tested
            // separately.
            if (!tx.Exists(collection->m_pEvents))
                return static_cast<std::int32_t>(CALL_NO_COLLECTION_EXISTS);
            // Newest first (equal dates in descending UID), so that each segment takes the first entries.
            // The events are found by their indexes (a date range). Every event is either stored (in the
            // collection) or staged, so the staged ones are left out by the staging list, which is short,
            // rather than each match looked up in the collection's list of every event.
            zp::objectstore::Predicate selection = *where;
            if (const auto staged = tx.RootRef<EventList>(kNewEventCollectionRoot); staged)
                selection = std::move(selection) && !zp::objectstore::ObjectIds().InList(staged);
            auto* result = tx.New<EventList>(100);
            matched = tx.AppendSelected(*result, Query<CEvent>()
                                                     .Where(std::move(selection))
                                                     .OrderBy(&CEvent::m_dateLoggedDate, Order::Descending)
                                                     .OrderBy(&CEvent::m_lUID, Order::Descending));
            // An empty selection answers CALL_OK with 0 parts. m_result stays too, so Segment goes
            // on with the earlier result if there is one.
            if (matched == 0)
            {
                tx.Delete(result); // the earlier result stays
                return static_cast<std::int32_t>(CALL_OK);
            }
            if (m_result)
                DeleteResult(tx, ResultRootName(*m_result));
            // Results of other handler objects and leftovers of earlier runs may lie in the same
            // database, so a number is drawn again until its root name is free.
            do
                number = DrawResultNumber();
            while (tx.FindRoot(ResultRootName(number)));
            tx.SetRoot(ResultRootName(number), Ref<EventList>(result));
            return static_cast<std::int32_t>(CALL_OK);
        });
    if (code != CALL_OK || matched == 0)
        return code;
    m_result = number;
    m_labels = std::move(labels); // the earlier result's labels close
    // Rounded up to whole segments: 80 events give (80 + 39) / 40 = 2 parts, 81 give 120 / 40 = 3.
    const std::int64_t parts = (matched + kSegmentRows - 1) / kSegmentRows;
    howManyParts = static_cast<int>(std::min<std::int64_t>(parts, std::numeric_limits<int>::max()));
    return CALL_OK;
}

// Hands out the next rows of the result, at most 40. The entries are taken off the stored list, so
// each call moves on and a segment cannot be fetched twice. `rows` is set to VT_EMPTY without
// being cleared, so it must own nothing on entry.
std::int32_t CEventListHandlerObject::Segment(int token, int& numEvents, VARIANT& rows)
{
    numEvents = 0;
    rows.vt = VT_EMPTY;
    if (const std::int32_t refused = m_check(token, kEventListRight); refused != CALL_OK)
        return refused;
    std::lock_guard lock(m_mutex);
    if (!m_result)
        return CALL_NO_COLLECTION_EXISTS;
    std::vector<SegmentRow> filled;
    const std::int32_t code =
        RunOnEventDatabase(ZP_TX_LABEL("tx1"),
                           [&](Transaction& tx)
                           {
                               filled.clear();
                               EventList* list =
                                   tx.Get(RequireRoot<EventList>(tx, ResultRootName(*m_result)));
                               // The segment's events in one statement, handed out in the list's order.
                               // An entry whose event was purged meanwhile is skipped; every entry taken
                               // goes.
                               const std::vector<Ref<CEvent>> refs = list->TakeFirst(kSegmentRows);
                               // The query does not promise the order of `refs`. The map finds
                               // each event by its object id, so that the loop below can keep the
                               // list's newest-first order.
                               std::unordered_map<zp::objectstore::ObjectId, const CEvent*> events;
                               for (const CEvent* event :
                                    tx.Select(Query<CEvent>().Where(zp::objectstore::ObjectIds().In(refs))))
                                   events.emplace(event->oid(), event);
                               for (const Ref<CEvent>& ref : refs)
                                   if (auto it = events.find(ref.oid()); it != events.end())
                                   {
                                       const CEvent* event = it->second;
                                       // The rows are copied out of the stored events, so the
                                       // label lookup and the array can wait until the transaction
                                       // is over. The source name stays empty until then.
                                       filled.push_back({event->m_lUID,
                                                         event->m_dateLoggedDate,
                                                         event->m_lSourceID,
                                                         event->m_strDescription,
                                                         EventTypeDisplayName(event->m_nTypeOfEvent),
                                                         {}});
                                   }
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    // An exhausted result answers CALL_OK with 0 events and an empty VARIANT. A segment whose
    // events were all purged looks the same.
    if (code != CALL_OK || filled.empty())
        return code;

    // Each source's label once per segment, all in one read; without a label (or without the central
    // labels) "ID %d".
    std::vector<LONG> sources;
    sources.reserve(filled.size());
    for (const SegmentRow& row : filled)
        sources.push_back(row.source);
    // Still unset when the retrieval had no source text to search for. Once opened, the labels
    // serve the later segments of this result too.
    if (!m_labels)
        m_labels = std::make_unique<zp::server::LabelCollection>(true);
    std::map<LONG, std::string> names = zp::server::source_names(*m_labels, sources);
    for (SegmentRow& row : filled)
        row.sourceName = names[row.source];
    if (FAILED(SegmentArray(filled, rows)))
        return CALL_MISC_OSTORE_ERROR;
    numEvents = static_cast<int>(filled.size());
    return CALL_OK;
}

// Ends the client's result. The token is checked with 0 in place of the event list's right.
// Calling it without a result, or a second time, answers CALL_OK.
std::int32_t CEventListHandlerObject::Conclude(int token)
{
    if (const std::int32_t refused = m_check(token, 0); refused != CALL_OK)
        return refused;
    std::lock_guard lock(m_mutex);
    return RemoveResult();
}

// The same removal without a token, for a caller that has none to show. The code is discarded, as
// there is nobody to give it to.
void CEventListHandlerObject::Drop()
{
    std::lock_guard lock(m_mutex);
    (void)RemoveResult();
}

// Does not lock: Conclude and Drop already hold m_mutex when they call it.
std::int32_t CEventListHandlerObject::RemoveResult()
{
    if (!m_result)
        return CALL_OK;
    // The name is built before the reset, because the number is gone afterwards and the
    // transaction still needs it.
    const std::string root = ResultRootName(*m_result);
    m_result.reset(); // forgotten whatever the deletion answers
    m_labels.reset();
    const std::int32_t code = RunOnEventDatabase(ZP_TX_LABEL("tx1"),
                                                 [&](Transaction& tx)
                                                 {
                                                     DeleteResult(tx, root);
                                                     return static_cast<std::int32_t>(CALL_OK);
                                                 });
    // A database that cannot be opened keeps the root until the start-up sweep of the next run.
    return code == CALL_OK || code == CALL_NO_DATABASE_EXISTS ? CALL_OK : CALL_MISC_OSTORE_ERROR;
}

std::optional<std::string> CEventListHandlerObject::ResultRoot() const
{
    std::lock_guard lock(m_mutex);
    return m_result ? std::optional<std::string>(ResultRootName(*m_result)) : std::nullopt;
}

int CEventListHandlerObject::RetrieveEventList(int token, double startDate, double stopDate, int timePeriod,
                                               std::string sourceString, int typeMask,
                                               Zephrin::Lathmere::UidSeq uidArray, int uidArraySize,
                                               short parmsMask, int retrievalType, int& howManyParts,
                                               int& result, const Ice::Current&)
{
    EventListFilter filter;
    filter.startDate = startDate;
    filter.stopDate = stopDate;
    filter.timePeriod = timePeriod;
    filter.sourceText = std::move(sourceString);
    filter.typeMask = typeMask;
    // The UIDs that arrived, never more than the caller's count.
    const std::size_t count =
        uidArraySize <= 0 ? 0 : std::min(uidArray.size(), static_cast<std::size_t>(uidArraySize));
    filter.sourceUids.assign(uidArray.begin(), uidArray.begin() + static_cast<std::ptrdiff_t>(count));
    // Going through unsigned short keeps a set top bit from being extended: the bits 0x8001 stay
    // 0x8001 instead of becoming 0xFFFF8001.
    filter.parmsMask = static_cast<unsigned short>(parmsMask);
    filter.retrievalType = retrievalType;
    // The outcome travels in `result`; the return value is S_OK even when the retrieval was
    // refused.
    result = Retrieve(token, filter, howManyParts);
    return S_OK;
}

int CEventListHandlerObject::SendSegment(int token, int& numEvents,
                                         std::shared_ptr<Zephrin::Types::Variant>& events, int& result,
                                         const Ice::Current&)
{
    VARIANT rows;
    // Segment overwrites the type without clearing, so the VARIANT starts out empty. It is cleared
    // once the wire form has been made, which frees the array.
    VariantInit(&rows);
    result = Segment(token, numEvents, rows);
    const HRESULT hr = zp::remote::VariantToWire(rows, events);
    VariantClear(&rows);
    // A conversion failure is reported only if Segment succeeded, so an earlier code is not
    // overwritten. The count goes back to 0 so that it does not announce rows that could not be
    // sent.
    if (FAILED(hr) && result == CALL_OK)
    {
        numEvents = 0;
        result = CALL_MISC_OSTORE_ERROR;
    }
    return S_OK;
}

int CEventListHandlerObject::SendConclude(int token, int& result, const Ice::Current&)
{
    result = Conclude(token);
    return S_OK;
}

int CEventListHandlerObject::GetSegment(int, int size, Zephrin::Lathmere::EventsSeq eventsIn, int& sizeOut,
                                        Zephrin::Lathmere::EventsSeq& events, int& result,
                                        const Ice::Current&)
{
    // Does nothing: the in/out values travel back as they came, the result reads as 0.
    sizeOut = size;
    events = std::move(eventsIn);
    result = 0;
    return S_OK;
}
} // namespace zp::lathmere
