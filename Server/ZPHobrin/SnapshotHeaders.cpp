/*
 * Answers header queries over the stored snapshots and deletes single snapshots for remote
 * callers. The Ice entry points unpack their arguments and call Retrieve or Delete, which check
 * the session token before anything else and then run one side transaction on the database. The
 * outcome travels in plResult, while the entry points themselves return S_OK. Retrieve does its
 * label work before and after its transaction, not inside it: first to turn the source text into a
 * predicate, later to name the sources found.
 */
#include "Server/ZPHobrin/SnapshotHeaders.h"

#include "Server/ZPHobrin/Snapshot.h"
#include "Server/ZPHobrin/SnapshotServerBase.h"

#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/SideTransaction.h"
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"
#include "Server/ZPServer/ElementServer/LabelCollection/SourceNames.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/Variant.h"
#include "Common/ZPDateTime.h"
#include "ObjectStore/Transaction.h"
#include "Remote/VariantWire.h"

#include <algorithm>
#include <map>
#include <optional>

namespace zp::hobrin
{
using zp::objectstore::Query;
using zp::server::RunSideTransaction;
using zp::server::TransactionKind;

// The deleter lookup may be empty, and Delete then uses a default SnapshotDeleter. The session
// check is called without a test, so it must be set.
CSnapshotHeaders::CSnapshotHeaders(SessionCheck check, DeleterLookup deleter)
    : m_check(std::move(check)), m_deleter(std::move(deleter))
{
}

std::int32_t CSnapshotHeaders::Retrieve(std::int32_t token, const SnapshotFilter& filter, VARIANT& headers)
{
    if (const std::int32_t refused = m_check(token); refused != CALL_OK)
        return refused;

    // The central labels, read-only for this call, opened only when the source text needs them.
    std::optional<zp::server::LabelCollection> labels;
    const auto search = [&](const std::string& pattern)
    {
        // Opened at the first search and reused for further patterns of the same call.
        if (!labels)
            labels.emplace(true);
        return labels->search(pattern);
    };
    const DATE now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    const std::optional<zp::objectstore::Predicate> where = SnapshotSelection(filter, now, search);
    if (labels)
        labels->close();
    // Without a predicate the call ends here, before the snapshot database is opened.
    if (!where)
        return CALL_EMPTY_QUERY_STRING;

    std::vector<HeaderRow> rows;
    const std::int32_t code = RunSideTransaction(
        DatabasePath().Get(), ZP_TX_LABEL("txRetrieveSnapshotHeaders"), TransactionKind::ReadOnly,
        [&](Transaction& tx)
        {
            // Starting from an empty list keeps the body repeatable; a second run would otherwise
            // add every row twice.
            rows.clear();
            if (!FindCollection(tx))
                return static_cast<std::int32_t>(CALL_NO_COLLECTION_EXISTS);
            // Every stored snapshot is in the collection (saved into it and deleted from it in one
            // transaction), so the kinds' tables are read by their time index rather than through the
            // dictionary; only the header's members are read, never the properties, levels or blocks.
            for (const auto& [type, label, user, source, uid, time, subType] :
                 tx.SelectMembers(Query<CSnapshot>().Where(*where), &CSnapshot::m_nSnapshotType,
                                  &CSnapshot::m_ostrLabel, &CSnapshot::m_ostrUser, &CSnapshot::m_lSourceID,
                                  &CSnapshot::m_lUID, &CSnapshot::m_dTime, &CSnapshot::m_nSnapshotSubType))
                rows.push_back({static_cast<SHORT>(type),
                                label,
                                user,
                                source,
                                uid,
                                time,
                                {},
                                static_cast<SHORT>(subType)});
            return static_cast<std::int32_t>(CALL_OK);
        });
    if (code != CALL_OK)
        return code;
    // The dictionary's order: ascending snapshot UID.
    std::sort(rows.begin(), rows.end(), [](const HeaderRow& a, const HeaderRow& b) { return a.uid < b.uid; });

    // The rows were collected with empty source names, which are filled in here. An empty result
    // skips the label collection but still goes on to produce an array.
    if (!rows.empty())
    {
        std::vector<LONG> sources;
        sources.reserve(rows.size());
        for (const HeaderRow& row : rows)
            sources.push_back(row.source);
        zp::server::LabelCollection central(true);
        const std::map<LONG, std::string> names = zp::server::source_names(central, sources);
        central.close();
        // at() throws for a missing key, so source_names has to return an entry for each source
        // passed to it. Rows that share a source share its entry.
        for (HeaderRow& row : rows)
            row.sourceName = names.at(row.source);
    }
    // The array is built in a local variant, so headers stays untouched on every failure. The
    // final assignment hands it over without clearing what headers held, so callers should pass an
    // empty variant.
    VARIANT made;
    VariantInit(&made);
    if (FAILED(HeaderArray(rows, made)))
        return CALL_MISC_OSTORE_ERROR;
    headers = made;
    return CALL_OK;
}

std::int32_t CSnapshotHeaders::Delete(std::int32_t token, std::int32_t uid)
{
    if (const std::int32_t refused = m_check(token); refused != CALL_OK)
        return refused;
    // Asked before the transaction begins (SnapshotServerBase.h).
    const SnapshotDeleter deleter = m_deleter ? m_deleter(token) : SnapshotDeleter{};
    return RunSideTransaction(DatabasePath().Get(), ZP_TX_LABEL("txDeleteSnapshot"), TransactionKind::Update,
                              [&](Transaction& tx)
                              {
                                  CSnapshotCollection* collection = FindCollection(tx);
                                  if (!collection)
                                      return static_cast<std::int32_t>(CALL_NO_COLLECTION_EXISTS);
                                  SnapshotDictionary* dictionary = tx.Get(collection->m_pSnapshots);
                                  // An unknown UID is reported before permission is considered, so
                                  // it gives CALL_NO_SNAPSHOT_EXISTS to every caller with a valid
                                  // session.
                                  const auto ref = dictionary->Pick(uid);
                                  if (!ref)
                                      return static_cast<std::int32_t>(CALL_NO_SNAPSHOT_EXISTS);
                                  const CSnapshot* snapshot = tx.Get(*ref);
                                  // The user names must match exactly, including case. An empty
                                  // name owns nothing: a snapshot stored with user "" is not
                                  // matched by a session whose user could not be determined.
                                  const bool owner = snapshot && !deleter.user.empty() &&
                                                     snapshot->m_ostrUser == deleter.user;
                                  // Either ground is enough: the owner needs no administer
                                  // privilege, and an administrator need not be the owner.
                                  if (!owner && !deleter.administer)
                                      return static_cast<std::int32_t>(CALL_NO_PERMISSION);
                                  // The index entry and the object go in the same transaction.
                                  // Retrieve depends on this, because it reads the kinds' tables
                                  // directly and would still list a snapshot that was only taken
                                  // out of the dictionary.
                                  dictionary->RemoveAll(uid);
                                  // As its kind: the row with its strings and levels, and the block.
                                  if (!tx.Delete(*ref))
                                      return static_cast<std::int32_t>(CALL_NO_SNAPSHOT_EXISTS);
                                  return static_cast<std::int32_t>(CALL_OK);
                              });
}

int CSnapshotHeaders::RetrieveSnapshotHeaders(int lToken, double dateStartDate, double dateStopDate,
                                              int eTimePeriod, std::string bstrSourceString, short nTypeMask,
                                              Zephrin::Hobrin::IntSeq nUIDArray, int nUIDArraySize,
                                              short nParmsMask,
                                              std::shared_ptr<Zephrin::Types::Variant>& pvaSnapshotHeaders,
                                              int& plResult, const Ice::Current&)
{
    SnapshotFilter filter;
    filter.startDate = dateStartDate;
    filter.stopDate = dateStopDate;
    filter.timePeriod = eTimePeriod;
    filter.sourceText = std::move(bstrSourceString);
    // Going through unsigned short keeps the sign bit from spreading when the mask is widened: -1
    // becomes 65535.
    filter.typeMask = static_cast<unsigned short>(nTypeMask);
    // The UIDs that arrived, never more than the caller's count.
    const std::size_t count =
        nUIDArraySize <= 0 ? 0 : std::min(nUIDArray.size(), static_cast<std::size_t>(nUIDArraySize));
    // With three UIDs received, a count of 5 takes all three, a count of 2 takes the first two,
    // and zero or a negative count takes none.
    filter.sourceUids.assign(nUIDArray.begin(), nUIDArray.begin() + static_cast<std::ptrdiff_t>(count));
    filter.parmsMask = static_cast<unsigned short>(nParmsMask);

    zp::com::CVariant headers;
    plResult = Retrieve(lToken, filter, headers);
    pvaSnapshotHeaders = nullptr; // untouched: nothing travels
    // Only a successful result is put on the wire. If that conversion fails, the success code is
    // replaced and the partial output dropped, so the caller does not see CALL_OK without its
    // headers.
    if (plResult == CALL_OK && FAILED(zp::remote::VariantToWire(headers, pvaSnapshotHeaders)))
    {
        pvaSnapshotHeaders = nullptr;
        plResult = CALL_MISC_OSTORE_ERROR;
    }
    return S_OK;
}

int CSnapshotHeaders::DeleteSnapshot(int lToken, int lUID, int& plResult, const Ice::Current&)
{
    plResult = Delete(lToken, lUID);
    return S_OK;
}

SessionCheck MakeSessionCheck()
{
    // Held by shared_ptr so that copies of the returned callable use the same checker.
    auto check = std::make_shared<zp::server::CPermissionCheck>();
    return [check](std::int32_t token)
    { return zp::server::ReturnCodeOf(check->CheckSession(token, zp::server::kSnapshotPermissionRule)); };
}

DeleterLookup MakeDeleterLookup()
{
    auto check = std::make_shared<zp::server::CPermissionCheck>();
    auto session = std::make_shared<CSessionLookup>();
    return [check, session](std::int32_t token)
    {
        SnapshotDeleter deleter;
        // Any outcome other than Granted, a failed check included, counts as not administering and
        // leaves ownership to decide.
        deleter.administer = check->Check(token, PRIV_ADMINISTER, zp::server::kSnapshotPermissionRule) ==
                             zp::server::PermissionOutcome::Granted;
        // The user is looked up only when ownership matters. For an administrator the name stays
        // empty, which Delete accepts because administer alone is sufficient.
        if (!deleter.administer)
            deleter.user = session->UserOf(token);
        return deleter;
    };
}
} // namespace zp::hobrin
