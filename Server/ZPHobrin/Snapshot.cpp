/*
 * Keeps each snapshot together with its separately stored block, and sets up and finds the root
 * collection that indexes the snapshots. Everything here works in the caller's transaction and
 * leaves committing to it.
 */
#include "Server/ZPHobrin/Snapshot.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "ObjectStore/Transaction.h"

namespace zp::hobrin
{
void CSnapshot::SetOCData(Transaction& tx, const std::vector<std::uint8_t>& bytes)
{
    // The old block goes first, because once m_pOCData is overwritten this snapshot no longer
    // leads to it.
    if (m_pOCData)
        (void)tx.Delete(m_pOCData);
    auto* block = tx.New<CSnapshotBlock>();
    block->m_bytes.bytes.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    m_pOCData = Ref<CSnapshotBlock>(block);
    m_ulOCDataSize = static_cast<std::uint32_t>(bytes.size());
}

std::int32_t CSnapshot::GetOCData(Transaction& tx, std::uint32_t& size, std::vector<std::uint8_t>& bytes)
{
    if (size < m_ulOCDataSize)
        return CALL_BUFFER_TOO_SMALL;
    size = m_ulOCDataSize;
    bytes.clear();
    if (m_ulOCDataSize > 0 && m_pOCData)
        if (const CSnapshotBlock* block = tx.Get(m_pOCData))
            bytes.assign(block->m_bytes.bytes.begin(), block->m_bytes.bytes.end());
    // Keeps the length equal to the reported size: a block that cannot be fetched comes back as
    // zero bytes.
    bytes.resize(m_ulOCDataSize);
    return CALL_OK;
}

void CSnapshot::OnPersistentDelete(Transaction& tx)
{
    // The block is a row of its own, so it has to be deleted along with its snapshot.
    if (m_pOCData)
        (void)tx.Delete(m_pOCData);
}

void CreateSnapshotRoots(Transaction& tx)
{
    if (!tx.FindRoot(kSnapshotCollectionRoot))
        tx.CreateRoot(kSnapshotCollectionRoot);
    // The root may exist and still hold nothing, hence the second test; an existing collection is
    // kept.
    if (!tx.RootRef<CSnapshotCollection>(kSnapshotCollectionRoot))
    {
        auto* collection = tx.New<CSnapshotCollection>();
        collection->m_pSnapshots = Ref<SnapshotDictionary>(tx.New<SnapshotDictionary>(500));
        collection->m_lNextUID = 0;
        tx.SetRoot(kSnapshotCollectionRoot, Ref<CSnapshotCollection>(collection));
    }
}

CSnapshotCollection* FindCollection(Transaction& tx)
{
    const auto ref = tx.RootRef<CSnapshotCollection>(kSnapshotCollectionRoot);
    if (!ref)
        return nullptr;
    CSnapshotCollection* collection = tx.Get(ref);
    // A collection without a live dictionary counts as none, so callers can follow m_pSnapshots
    // without testing it.
    if (!collection || !collection->m_pSnapshots || !tx.Exists(collection->m_pSnapshots))
        return nullptr;
    return collection;
}

ZP_REGISTER_PERSISTENT(CSnapshotBlock)
ZP_REGISTER_PERSISTENT(CSnapshot)
ZP_REGISTER_PERSISTENT(CWendleSnapshot)
ZP_REGISTER_PERSISTENT(CThreeDWendleFATSnapshot)
ZP_REGISTER_PERSISTENT(CThreeDWendleFAPSnapshot)
ZP_REGISTER_PERSISTENT(CSpectrumAnalyzerSnapshot)
ZP_REGISTER_PERSISTENT(CDemodAnalyzerSnapshot)
ZP_REGISTER_PERSISTENT(CSnapshotCollection)
} // namespace zp::hobrin
