// The EventListHandler class: IEventListHandler over the event database. One object holds at most one result
// (root "EventList" followed by its number, a list of the matching events newest first); each segment takes
// the list's first 40 entries. The object's destruction (a release, or its client's connection lost) removes
// the result as SendConclude would.
#pragma once

#include "Server/ZPLathmere/EventList.h"
#include "Server/ZPLathmere/LogEventObject.h"

#include "Com/Variant.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"

#include "LATHMERELib.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zp::server
{
class LabelCollection;
}

namespace zp::lathmere
{
class CEventListHandlerObject final : public Zephrin::Lathmere::IEventListHandler
{
public:
    // path: the event database's; purging: whether the purge of the whole log runs.
    CEventListHandlerObject(RightCheck check, std::function<std::string()> path,
                            std::function<bool()> purging);
    ~CEventListHandlerObject() override;

    int RetrieveEventList(int token, double startDate, double stopDate, int timePeriod,
                          std::string sourceString, int typeMask, Zephrin::Lathmere::UidSeq uidArray,
                          int uidArraySize, short parmsMask, int retrievalType, int& howManyParts,
                          int& result, const Ice::Current& = Ice::emptyCurrent) override;
    int SendSegment(int token, int& numEvents, std::shared_ptr<Zephrin::Types::Variant>& events, int& result,
                    const Ice::Current& = Ice::emptyCurrent) override;
    int SendConclude(int token, int& result, const Ice::Current& = Ice::emptyCurrent) override;
    int GetSegment(int securityToken, int size, Zephrin::Lathmere::EventsSeq eventsIn, int& sizeOut,
                   Zephrin::Lathmere::EventsSeq& events, int& result,
                   const Ice::Current& = Ice::emptyCurrent) override;

    // In process: the selection, and the next segment as a VARIANT (VT_ARRAY over a (rows, 6) array of
    // VARIANT, VT_EMPTY without rows) that the caller clears. _RETURN_CODEs.
    std::int32_t Retrieve(int token, const EventListFilter& filter, int& howManyParts);
    std::int32_t Segment(int token, int& numEvents, VARIANT& rows);
    std::int32_t Conclude(int token);
    // Removes the result without a session check (the object's destruction).
    void Drop();

    // The root of the result held, if any (tests).
    std::optional<std::string> ResultRoot() const;

private:
    // Forgets the result and removes its root; the result's labels are closed.
    std::int32_t RemoveResult();
    // One update transaction on the event database, on a handle the object keeps between calls (opened at
    // the first call, again when the path changes or a transaction failed). The side servers' codes.
    std::int32_t RunOnEventDatabase(const zp::objectstore::TransactionLabel& label,
                                    const std::function<std::int32_t(zp::objectstore::Transaction&)>& body);

    RightCheck m_check;
    std::function<std::string()> m_path;
    std::function<bool()> m_purging;
    mutable std::mutex m_mutex; // the calls of one object are not meant to overlap; this keeps them apart
    std::optional<std::int64_t> m_result;
    // The central labels for the result held: opened by its retrieval (a source text) or its first segment,
    // closed with the result. Each segment reads them in a read transaction of its own.
    std::unique_ptr<zp::server::LabelCollection> m_labels;
    std::shared_ptr<zp::objectstore::Database> m_db;
    std::string m_dbPath;
};

// The rows as a (rows, 6) array of VARIANT addressed (row, column) in `out`, of type VT_ARRAY.
HRESULT SegmentArray(const std::vector<SegmentRow>& rows, VARIANT& out);

// "EventList" followed by the number.
std::string ResultRootName(std::int64_t number);
} // namespace zp::lathmere
