// The stored snapshots: CSnapshot (the header and the opaque chart block shared by every kind), one class per
// viewer kind with its property record (the 3D kinds also with their levels), and the collection that indexes
// them by UID. Each kind has a typed table; the block lives in a row of its own (CSnapshotBlock), so that
// writing the properties never rewrites it.
#pragma once

#include "Server/ZPHobrin/SnapshotRecords.h"

#include "ObjectStore/Dictionary.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Ref.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zp::hobrin
{
using zp::objectstore::Persistent;
using zp::objectstore::Ref;
using zp::objectstore::Transaction;

// Snapshot kinds: type and subtype.
inline constexpr std::int32_t kTypeWendle = 1;
inline constexpr std::int32_t kTypeThreeD = 2;
inline constexpr std::int32_t kTypeSpectrumAnalyzer = 4;
inline constexpr std::int32_t kTypeDemodAnalyzer = 16;
inline constexpr std::int32_t kSubTypeFAT = 1;
inline constexpr std::int32_t kSubTypeFAP = 2;

inline constexpr const char* kSnapshotCollectionRoot = "SnapshotCollection";

// Bytes stored as one BLOB column.
struct SBlob
{
    std::string bytes;
};
} // namespace zp::hobrin

namespace zp::objectstore
{
template <> struct FieldTraits<zp::hobrin::SBlob>
{
    static constexpr ColumnType kType = ColumnType::Blob;
    static Value Write(const zp::hobrin::SBlob& v) { return Value::Blob(v.bytes); }
    static void Read(zp::hobrin::SBlob& v, const Value& x)
    {
        v.bytes = x.m_kind == Value::Kind::Null ? std::string() : x.m_text;
    }
};
} // namespace zp::objectstore

namespace zp::hobrin
{
// The opaque block of one snapshot (the chart control's own saved data).
class CSnapshotBlock : public Persistent
{
    ZP_PERSISTENT(CSnapshotBlock, Persistent)
public:
    SBlob m_bytes;
    static void Describe(zp::objectstore::Builder<CSnapshotBlock>& b)
    {
        b.Field("m_bytes", &CSnapshotBlock::m_bytes);
    }
};

class CSnapshot : public Persistent
{
    ZP_PERSISTENT(CSnapshot, Persistent)
public:
    double m_dTime = 0;
    std::int32_t m_lUID = 0;
    std::int32_t m_lSourceID = 0;
    std::int32_t m_nSnapshotType = 0;
    std::int32_t m_nSnapshotSubType = 0;
    std::string m_ostrLabel;
    std::string m_ostrUser;
    Ref<CSnapshotBlock> m_pOCData;
    std::uint32_t m_ulOCDataSize = 0;

    // The stored kind's date and time texts; null for a kind without them (demodulation).
    virtual std::string* DateText() = 0;
    virtual std::string* TimeText() = 0;

    // Replaces the block (the old one is deleted).
    void SetOCData(Transaction& tx, const std::vector<std::uint8_t>& bytes);
    // CALL_BUFFER_TOO_SMALL with size and bytes untouched when size is smaller than the block; else CALL_OK,
    // size = the block's length and bytes = the block.
    std::int32_t GetOCData(Transaction& tx, std::uint32_t& size, std::vector<std::uint8_t>& bytes);

    template <class B> static void Describe(B& b)
    {
        b.Field("m_dTime", &CSnapshot::m_dTime);
        b.Index(&CSnapshot::m_dTime); // the header query's date ranges
        b.Field("m_lUID", &CSnapshot::m_lUID);
        b.Field("m_lSourceID", &CSnapshot::m_lSourceID);
        b.Field("m_nSnapshotType", &CSnapshot::m_nSnapshotType);
        b.Field("m_nSnapshotSubType", &CSnapshot::m_nSnapshotSubType);
        b.Field("m_ostrLabel", &CSnapshot::m_ostrLabel);
        b.Field("m_ostrUser", &CSnapshot::m_ostrUser);
        b.Field("m_pOCData", &CSnapshot::m_pOCData);
        b.Field("m_ulOCDataSize", &CSnapshot::m_ulOCDataSize);
    }

protected:
    void OnPersistentDelete(Transaction& tx) override;
};

class CWendleSnapshot : public CSnapshot, public SMVProperties
{
    ZP_PERSISTENT(CWendleSnapshot, CSnapshot)
public:
    using Properties = SMVProperties;
    std::string* DateText() override { return &m_ostrDate; }
    std::string* TimeText() override { return &m_ostrTime; }
    static void Describe(zp::objectstore::Builder<CWendleSnapshot>& b)
    {
        CSnapshot::Describe(b);
        SMVProperties::DescribeFields(b);
    }
};

class CThreeDWendleFATSnapshot : public CSnapshot, public SFATProperties
{
    ZP_PERSISTENT(CThreeDWendleFATSnapshot, CSnapshot)
public:
    using Properties = SFATProperties;
    using Levels = SFATSavedTraces;
    SFATSavedTraces m_levels;
    std::string* DateText() override { return &m_ostrDate; }
    std::string* TimeText() override { return &m_ostrTime; }
    static void Describe(zp::objectstore::Builder<CThreeDWendleFATSnapshot>& b)
    {
        CSnapshot::Describe(b);
        SFATProperties::DescribeHead(b);
        b.Field("m_levels", &CThreeDWendleFATSnapshot::m_levels);
        SFATProperties::DescribeTail(b);
    }
};

class CThreeDWendleFAPSnapshot : public CSnapshot, public SFAPProperties
{
    ZP_PERSISTENT(CThreeDWendleFAPSnapshot, CSnapshot)
public:
    using Properties = SFAPProperties;
    using Levels = SFAPSavedTraces;
    SFAPSavedTraces m_levels;
    std::string* DateText() override { return &m_ostrDate; }
    std::string* TimeText() override { return &m_ostrTime; }
    static void Describe(zp::objectstore::Builder<CThreeDWendleFAPSnapshot>& b)
    {
        CSnapshot::Describe(b);
        SFAPProperties::DescribeHead(b);
        b.Field("m_levels", &CThreeDWendleFAPSnapshot::m_levels);
        SFAPProperties::DescribeTail(b);
    }
};

class CSpectrumAnalyzerSnapshot : public CSnapshot, public SSAProperties
{
    ZP_PERSISTENT(CSpectrumAnalyzerSnapshot, CSnapshot)
public:
    using Properties = SSAProperties;
    std::string* DateText() override { return &m_ostrDate; }
    std::string* TimeText() override { return &m_ostrTime; }
    static void Describe(zp::objectstore::Builder<CSpectrumAnalyzerSnapshot>& b)
    {
        CSnapshot::Describe(b);
        SSAProperties::DescribeFields(b);
    }
};

class CDemodAnalyzerSnapshot : public CSnapshot, public SDemodHistory
{
    ZP_PERSISTENT(CDemodAnalyzerSnapshot, CSnapshot)
public:
    using Properties = SDemodHistory;
    std::string* DateText() override { return nullptr; }
    std::string* TimeText() override { return nullptr; }
    static void Describe(zp::objectstore::Builder<CDemodAnalyzerSnapshot>& b)
    {
        CSnapshot::Describe(b);
        SDemodHistory::DescribeFields(b);
    }
};

using SnapshotDictionary = zp::objectstore::Dictionary<Ref<CSnapshot>>;

// The value of the root SnapshotCollection: every snapshot by UID, and the next UID to hand out.
class CSnapshotCollection : public Persistent
{
    ZP_PERSISTENT(CSnapshotCollection, Persistent)
public:
    Ref<SnapshotDictionary> m_pSnapshots;
    std::int32_t m_lNextUID = 0;

    // m_lNextUID, then counts it on.
    std::int32_t NextUID() { return m_lNextUID++; }

    static void Describe(zp::objectstore::Builder<CSnapshotCollection>& b)
    {
        b.Field("m_pSnapshots", &CSnapshotCollection::m_pSnapshots);
        b.Field("m_lNextUID", &CSnapshotCollection::m_lNextUID);
    }
};

// DBINIT's roots: SnapshotCollection with a new collection when it holds none.
void CreateSnapshotRoots(Transaction& tx);

// The collection of the root, or null when the root is missing or holds nothing.
CSnapshotCollection* FindCollection(Transaction& tx);
} // namespace zp::hobrin
