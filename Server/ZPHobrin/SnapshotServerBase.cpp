/*
 * Serves snapshot calls for the one kind given at construction: the token is checked first, then
 * the work runs in a side transaction, and the outcome returns as a CALL_ code. LogSnapshot and
 * RetrieveSnapshot choose the current snapshot, which m_current holds between calls. LogOCData and
 * RetrieveOCData reach it through WithCurrentSnapshot, so one of the first two must have succeeded
 * before them. Results move to the members and the caller's variables only after the transaction
 * has returned CALL_OK. CSessionLookup supplies the user name stored with a new snapshot.
 */
#include "Server/ZPHobrin/SnapshotServerBase.h"

#include "Server/ZPHobrin/HobrinIds.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Common/ZPDateTime.h"
#include "Log/Log.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

namespace zp::hobrin
{
using zp::server::RunSideTransaction;
using zp::server::TransactionKind;

zp::server::CDatabasePath& DatabasePath()
{
    // Built on the first call and then shared by all callers, so the returned reference stays
    // valid between calls.
    static zp::server::CDatabasePath path(kDatabaseValue, zp::server::DatabasePathRule::ReadEachTime);
    return path;
}

// A failed activation does not make construction fail: it is logged, m_session stays empty, and
// UserOf then answers with an empty name.
CSessionLookup::CSessionLookup()
{
    // Preset to a failure, so an entry that the activation never fills in is not mistaken for a
    // usable interface.
    zp::remote::RemoteQI qi{"ISecuritySession", nullptr, E_NOINTERFACE};
    const HRESULT hr = zp::remote::CreateInstanceEx(CLSID_SecuritySession, {}, 1, &qi, &m_object);
    // The activation and the interface request report separately, so both results and the pointer
    // itself must be good before the cast, which does not ask the server about the type.
    if (SUCCEEDED(hr) && SUCCEEDED(qi.hr) && qi.itf)
        m_session = Ice::uncheckedCast<Zephrin::Security::ISecuritySessionPrx>(qi.itf);
    else
    {
        m_object.reset();
        zp::log::Write(zp::log::Level::Warning, "security",
                       "Cannot create instance of the security server's session (0x%08X)",
                       static_cast<unsigned>(FAILED(hr) ? hr : qi.hr));
    }
}

CSessionLookup::~CSessionLookup() = default;

// An empty result covers three cases the caller cannot tell apart: no session object, a failed
// call, and an answer other than CALL_OK.
std::string CSessionLookup::UserOf(std::int32_t token) const
{
    if (!m_session)
        return {};
    std::string user, fullName, group, version;
    short groupId = 0;
    int code = -1;
    const HRESULT hr = zp::remote::Modal(
        [&] { return m_session->GetSessionInfo(token, user, fullName, group, groupId, version, code); });
    return SUCCEEDED(hr) && code == CALL_OK ? user : std::string();
}

CSnapshotServerBase::CSnapshotServerBase(SnapshotKind kind) : m_kind(std::move(kind)) {}

CSnapshotServerBase::~CSnapshotServerBase() = default;

// The kind's own permission bit goes into the check, so the answer for one token can differ
// between kinds.
std::int32_t CSnapshotServerBase::Check(std::int32_t token) const
{
    return zp::server::ReturnCodeOf(m_check.Check(token, m_kind.bit, zp::server::kSnapshotPermissionRule));
}

// Stores a new snapshot under a fresh UID and makes it the current one. A missing user name does
// not stop it; on any other code than CALL_OK the previous current snapshot stays selected.
std::int32_t CSnapshotServerBase::LogSnapshot(std::int32_t token, const Zephrin::Hobrin::HeaderInfo& header)
{
    // The catalogue's own clock says when the snapshot arrived; the caller's time is not taken.
    const DATE received = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    if (const std::int32_t code = Check(token); code != CALL_OK)
        return code;
    // Asked before the transaction begins (see the header).
    const std::string user = m_session.UserOf(token);
    Ref<CSnapshot> made;
    const std::int32_t code =
        RunSideTransaction(DatabasePath().Get(), ZP_TX_LABEL("txLogSnapshot"), TransactionKind::Update,
                           [&](Transaction& tx)
                           {
                               // Reset first, so that nothing is left over from an earlier pass
                               // should the body run again.
                               made = {};
                               CSnapshotCollection* collection = FindCollection(tx);
                               if (!collection)
                                   return static_cast<std::int32_t>(CALL_NO_COLLECTION_EXISTS);
                               CSnapshot* snapshot = m_kind.make(tx);
                               // Taken once on entry, so time spent on the check, the user lookup
                               // or the transaction does not shift it.
                               snapshot->m_dTime = received;
                               snapshot->m_lSourceID = header.lSourceID;
                               snapshot->m_ostrLabel = header.bstrLabel;
                               snapshot->m_ostrUser = user;
                               snapshot->m_nSnapshotType = m_kind.type;
                               snapshot->m_nSnapshotSubType = m_kind.subType;
                               // The UID is drawn in the same transaction that inserts the
                               // snapshot, and it is the dictionary key by which RetrieveSnapshot
                               // finds it later.
                               snapshot->m_lUID = collection->NextUID();
                               SnapshotDictionary* dictionary = tx.Get(collection->m_pSnapshots);
                               dictionary->Insert(snapshot->m_lUID, Ref<CSnapshot>(snapshot));
                               made = Ref<CSnapshot>(snapshot);
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    // Set only after the transaction has succeeded, so m_current never refers to a snapshot whose
    // storing failed.
    if (code == CALL_OK)
        m_current = made;
    return code;
}

// Selects a stored snapshot by UID and returns its label and user. If UID 7 is current and a
// request for 9 fails, 7 stays current while both strings come back empty.
std::int32_t CSnapshotServerBase::RetrieveSnapshot(std::int32_t token, std::int32_t uid, std::string& label,
                                                   std::string& user)
{
    label.clear();
    user.clear();
    if (const std::int32_t code = Check(token); code != CALL_OK)
        return code;
    Ref<CSnapshot> found;
    std::string foundLabel, foundUser;
    const std::int32_t code =
        RunSideTransaction(DatabasePath().Get(), ZP_TX_LABEL("txRetrieveSnapshot"), TransactionKind::ReadOnly,
                           [&](Transaction& tx)
                           {
                               found = {};
                               CSnapshotCollection* collection = FindCollection(tx);
                               if (!collection)
                                   return static_cast<std::int32_t>(CALL_NO_COLLECTION_EXISTS);
                               // Two misses end in the same code: no entry under the UID, and an
                               // entry whose snapshot can no longer be opened.
                               const auto ref = tx.Get(collection->m_pSnapshots)->Pick(uid);
                               const CSnapshot* snapshot = ref ? tx.Get(*ref) : nullptr;
                               if (!snapshot)
                                   return static_cast<std::int32_t>(CALL_NO_SNAPSHOT_EXISTS);
                               found = *ref;
                               foundLabel = snapshot->m_ostrLabel;
                               foundUser = snapshot->m_ostrUser;
                               return static_cast<std::int32_t>(CALL_OK);
                           });
    if (code == CALL_OK)
    {
        m_current = found;
        label = foundLabel;
        user = foundUser;
    }
    return code;
}

// Runs `work` on the current snapshot inside a transaction and returns its code. Work that changes
// the snapshot must pass `update` as true, and must not keep the snapshot's address, since each
// call opens it anew from the reference in m_current.
std::int32_t
CSnapshotServerBase::WithCurrentSnapshot(std::int32_t token, bool update,
                                         const std::function<std::int32_t(Transaction&, CSnapshot&)>& work)
{
    if (const std::int32_t code = Check(token); code != CALL_OK)
        return code;
    // Nothing has been logged or retrieved yet; the caller gets the same code as for a deleted
    // snapshot.
    if (!m_current)
        return CALL_NO_SNAPSHOT_EXISTS;
    return RunSideTransaction(DatabasePath().Get(), ZP_TX_LABEL("txSnapshotData"),
                              update ? TransactionKind::Update : TransactionKind::ReadOnly,
                              [&](Transaction& tx)
                              {
                                  // A snapshot deleted since it was selected is found no more.
                                  CSnapshot* snapshot = tx.Get(m_current);
                                  if (!snapshot)
                                      return static_cast<std::int32_t>(CALL_NO_SNAPSHOT_EXISTS);
                                  // A refusal of the work has changed nothing.
                                  return work(tx, *snapshot);
                              });
}

std::int32_t CSnapshotServerBase::LogOCData(std::int32_t token, const std::vector<std::uint8_t>& bytes)
{
    return WithCurrentSnapshot(token, true,
                               [&](Transaction& tx, CSnapshot& snapshot)
                               {
                                   snapshot.SetOCData(tx, bytes);
                                   return static_cast<std::int32_t>(CALL_OK);
                               });
}

// `size` goes in as well as out: the caller's value is handed to GetOCData, and the length left
// there comes back.
std::int32_t CSnapshotServerBase::RetrieveOCData(std::int32_t token, std::uint32_t& size,
                                                 std::vector<std::uint8_t>& bytes)
{
    // Working on copies keeps the caller's size and bytes unchanged on failure.
    std::uint32_t length = size;
    std::vector<std::uint8_t> block;
    const std::int32_t code = WithCurrentSnapshot(token, false,
                                                  [&](Transaction& tx, CSnapshot& snapshot)
                                                  { return snapshot.GetOCData(tx, length, block); });
    if (code == CALL_OK)
    {
        size = length;
        bytes = std::move(block);
    }
    return code;
}
} // namespace zp::hobrin
