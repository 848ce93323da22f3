/*
 * Answers client calls on the saved snapshots by passing them to the CSnapshotServerBase that each
 * log object holds, and gives the frame the class list with a maker for each class. A snapshot
 * call has two answers: the return value says whether the arguments were well formed, and result
 * carries the catalogue's code, so a caller reads both. Properties and levels go through FromWire
 * or ToWire and touch the stored object only inside a WithCurrent callback. What differs between
 * the kinds sits in WireOf and SnapshotKind, so one template serves all five logs.
 */
#include "Server/ZPHobrin/SnapshotLogs.h"

#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/SnapshotHeaders.h"
#include "Server/ZPHobrin/SnapshotServerBase.h"

#include "Server/SideServer/Ping.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "HOBRINLib.h"

#include <Ice/Current.h>

#include <memory>

namespace zp::hobrin
{
namespace
{
// Names the wire records of a stored class. The general form has no body, so a log over a class
// without its own entry does not compile; likewise an entry without Levels cannot be used for a 3D
// log.
template <class S> struct WireOf;
template <> struct WireOf<CWendleSnapshot>
{
    using Properties = H::MVProperties;
};
template <> struct WireOf<CThreeDWendleFATSnapshot>
{
    using Properties = H::FATMV3DHistoricalData;
    using Levels = H::FATSavedTraces;
};
template <> struct WireOf<CThreeDWendleFAPSnapshot>
{
    using Properties = H::FAPMV3DHistoricalData;
    using Levels = H::FAPSavedTraces;
};
template <> struct WireOf<CSpectrumAnalyzerSnapshot>
{
    using Properties = H::SAProperties;
};
template <> struct WireOf<CDemodAnalyzerSnapshot>
{
    using Properties = H::DemodHistory;
};

// The methods every snapshot log has, over its interface Itf and its stored class S.
template <class Itf, class S> class CSnapshotLog : public Itf
{
public:
    using WireProperties = typename WireOf<S>::Properties;

    // The kind is fixed for the life of the object; the 3D logs inherit this constructor.
    explicit CSnapshotLog(SnapshotKind kind) : m_base(std::move(kind)) {}

    int LogSnapshot(int token, H::HeaderInfo header, int& result, const Ice::Current&) override
    {
        // A refusal shows in result alone; the call itself still returns S_OK.
        result = m_base.LogSnapshot(token, header);
        return S_OK;
    }
    int RetrieveSnapshot(int token, int uid, std::string& label, std::string& user, int& result,
                         const Ice::Current&) override
    {
        result = m_base.RetrieveSnapshot(token, uid, label, user);
        return S_OK;
    }
    int LogOCData(int token, int size, H::ByteSeq bytes, int& result, const Ice::Current&) override
    {
        // Set before the length check, so a bad block gives E_INVALIDARG with result at CALL_OK. A
        // size of -1 counts as 4294967295 and so does not match an empty block.
        result = CALL_OK;
        // The block is exactly as long as its size says (the size is unsigned).
        if (bytes.size() != static_cast<std::uint32_t>(size))
            return E_INVALIDARG;
        result = m_base.LogOCData(token, bytes);
        return S_OK;
    }
    int RetrieveOCData(int token, int bufferLength, int& size, H::ByteSeq& bytes, int& result,
                       const Ice::Current&) override
    {
        // The same variable takes the client's buffer length in and is read again after the call
        // to give size.
        std::uint32_t length = static_cast<std::uint32_t>(bufferLength);
        result = m_base.RetrieveOCData(token, length, bytes);
        size = static_cast<int>(length);
        return S_OK;
    }
    int LogProperties(int token, WireProperties properties, int& result, const Ice::Current&) override
    {
        result = CALL_OK;
        // Converted into a local first: a wrong array length returns before WithCurrent runs, so
        // the stored snapshot is not touched.
        typename S::Properties stored;
        if (!FromWire(properties, stored))
            return E_INVALIDARG;
        // The cast picks the properties part of the snapshot, so the assignment replaces all of
        // those fields and leaves the levels and the rest alone. The flag is true in the calls
        // that store and false in those that read.
        result = m_base.template WithCurrent<S>(
            token, true, [&](S& s) { static_cast<typename S::Properties&>(s) = stored; });
        return S_OK;
    }
    int RetrieveProperties(int token, WireProperties& properties, int& result, const Ice::Current&) override
    {
        // The record is written only inside the callback; if that does not run, the caller's
        // properties stay as they were.
        result = m_base.template WithCurrent<S>(
            token, false, [&](S& s) { properties = ToWire(static_cast<const typename S::Properties&>(s)); });
        return S_OK;
    }

protected:
    CSnapshotServerBase m_base;
};

// The 3D logs add their levels.
template <class Itf, class S> class CSnapshotLog3D final : public CSnapshotLog<Itf, S>
{
public:
    using WireLevels = typename WireOf<S>::Levels;
    using CSnapshotLog<Itf, S>::CSnapshotLog;

    int LogLevels(int token, WireLevels levels, int& result, const Ice::Current&) override
    {
        result = CALL_OK;
        // Checked first, copied in only when every array fits.
        auto stored = std::make_unique<typename S::Levels>();
        // The block is on the heap because it is large: FAT levels are 15 x 500 doubles, 60000
        // bytes.
        if (!FromWire(levels, *stored))
            return E_INVALIDARG;
        // m_base belongs to a base class that depends on the template arguments, so it has to be
        // reached through this.
        result = this->m_base.template WithCurrent<S>(token, true, [&](S& s) { s.m_levels = *stored; });
        return S_OK;
    }
    int RetrieveLevels(int token, WireLevels& levels, int& result, const Ice::Current&) override
    {
        result =
            this->m_base.template WithCurrent<S>(token, false, [&](S& s) { levels = ToWire(s.m_levels); });
        return S_OK;
    }
};

class CPing final : public H::IZephrinPingSC
{
public:
    int Ping(const Ice::Current&) override { return zp::server::SidePing(); }
};

// Bundles the catalogue numbers of a kind with a function that creates its stored class, so that
// the base can make an S while knowing only CSnapshot.
template <class S> SnapshotKind KindOf(std::int32_t type, std::int32_t subType, std::int32_t bit)
{
    return {type, subType, bit, [](Transaction& tx) -> CSnapshot* { return tx.New<S>(); }};
}

// Returns a maker that builds a new log and a new ping at each run, so no two made objects share
// an m_base. The facet text is kept as a pointer and must outlive the maker; the callers pass
// literals.
template <class Log> zp::remote::ObjectMaker Maker(const char* facet, SnapshotKind (*kind)())
{
    return [facet, kind](zp::remote::CObjectFacets& made)
    {
        made.facets[facet] = std::make_shared<Log>(kind());
        made.facets["IZephrinPingSC"] = std::make_shared<CPing>();
        return S_OK;
    };
}

zp::com::ClassRegistration Registration(const CLSID& clsid, std::string_view description,
                                        std::string_view progId, std::string_view versionIndependent,
                                        bool programmable)
{
    return {.clsid = clsid,
            .description = description,
            .progId = progId,
            .versionIndependentProgId = versionIndependent,
            .typeLib = kLibId,
            .programmable = programmable};
}
} // namespace

// The two 3D classes share kTypeThreeD and are told apart by subtype; the other kinds use subtype
// 0. The spectrum and demodulation logs take kBitSpectrum, the rest kBitMonitoring. Only the FAP
// log is registered as not programmable.
std::vector<zp::server::SideServerClass> HobrinClasses()
{
    using FAT = CSnapshotLog3D<H::IThreeDWendleFATSnapshotLog, CThreeDWendleFATSnapshot>;
    using FAP = CSnapshotLog3D<H::IThreeDWendleFAPSnapshotLog, CThreeDWendleFAPSnapshot>;
    using Wendle = CSnapshotLog<H::IWendleSnapshotLog, CWendleSnapshot>;
    using SA = CSnapshotLog<H::ISpectrumAnalyzerSnapshotLog, CSpectrumAnalyzerSnapshot>;
    using Demod = CSnapshotLog<H::IDemodAnalyzerSnapshotLog, CDemodAnalyzerSnapshot>;
    return {
        {Registration(CLSID_WendleSnapshotLog, "WendleSnapshotLog Class",
                      "WendleSnapshotLog.WendleSnapshotLog.1", "WendleSnapshotLog.WendleSnapshotLog", true),
         Maker<Wendle>("IWendleSnapshotLog",
                       [] { return KindOf<CWendleSnapshot>(kTypeWendle, 0, kBitMonitoring); })},
        {Registration(CLSID_ThreeDWendleFATSnapshotLog, "ThreeDWendleFatSnapshotLog Class",
                      "ThreeDWendleFatSnapshotLog.ThreeDWendleFatSnapshotLog.1",
                      "ThreeDWendleFatSnapshotLog.ThreeDWendleFatSnapshotLog", true),
         Maker<FAT>("IThreeDWendleFATSnapshotLog", []
                    { return KindOf<CThreeDWendleFATSnapshot>(kTypeThreeD, kSubTypeFAT, kBitMonitoring); })},
        {Registration(CLSID_ThreeDWendleFAPSnapshotLog, "ThreeDWendleFAPSnapshotLog Class",
                      "ThreeDWendleFAPSnapshotLog.ThreeDWendleFAPSnapshotLog.1",
                      "ThreeDWendleFAPSnapshotLog.ThreeDWendleFAPSnapshotLog", false),
         Maker<FAP>("IThreeDWendleFAPSnapshotLog", []
                    { return KindOf<CThreeDWendleFAPSnapshot>(kTypeThreeD, kSubTypeFAP, kBitMonitoring); })},
        {Registration(CLSID_SpectrumAnalyzerSnapshotLog, "SpectrumAnalyzerSnapshotLog Class",
                      "SpectrumAnalyzerSnapshotLog.SpectrumAnalyzerSnapshotLog.1",
                      "SpectrumAnalyzerSnapshotLog.SpectrumAnalyzerSnapshotLog", true),
         Maker<SA>("ISpectrumAnalyzerSnapshotLog",
                   [] { return KindOf<CSpectrumAnalyzerSnapshot>(kTypeSpectrumAnalyzer, 0, kBitSpectrum); })},
        {Registration(CLSID_DemodAnalyzerSnapshotLog, "DemodAnalyzerSnapshotLog Class",
                      "DemodAnalyzerSnapshotLog.DemodAnalyzerSnapshotLog.1",
                      "DemodAnalyzerSnapshotLog.DemodAnalyzerSnapshotLog", true),
         Maker<Demod>("IDemodAnalyzerSnapshotLog",
                      [] { return KindOf<CDemodAnalyzerSnapshot>(kTypeDemodAnalyzer, 0, kBitSpectrum); })},
        {Registration(CLSID_SnapshotHeaders, "SnapshotHeaders Class", "SnapshotHeaders.SnapshotHeaders.1",
                      "SnapshotHeaders.SnapshotHeaders", true),
         [](zp::remote::CObjectFacets& made)
         {
             // Made by hand, as this class has no snapshot kind. Leaving out the second argument
             // would still compile but refuse every delete.
             made.facets["ISnapshotHeaders"] =
                 std::make_shared<CSnapshotHeaders>(MakeSessionCheck(), MakeDeleterLookup());
             made.facets["IZephrinPingSC"] = std::make_shared<CPing>();
             return S_OK;
         }},
    };
}
} // namespace zp::hobrin
