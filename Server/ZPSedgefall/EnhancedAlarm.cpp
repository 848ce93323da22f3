/*
 * Serves the list, data and delete calls for stored card threshold records; each call works on a
 * database handle of its own and the servant objects keep no state. A list call runs PlanFetch
 * first and, only when that asks for a fetch, goes on to AskCentralServer, AskCard and
 * StoreFetched in that order. When the server or the card fails, the stored records are still
 * listed beside the failure code, except when the server says to try again later. The data and
 * delete calls are one store step each, with conversions between the signed interface types and
 * the unsigned record types.
 */
#include "EnhancedAlarm.h"

#include "AlarmRecords.h"
#include "EnhancedAlarmStore.h"

#include "Server/SideServer/DatabasePath.h"

#include "Drivers/Frame/DriverClasses.h"
#include "Interfaces/Drivers/JBN1ConfigLib.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "ObjectStore/Database.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"

#include "BRENMARSHLibCards.h"
#include "SEDGEFALLLib.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <memory>
#include <string>

namespace zp::sedgefall
{
namespace
{
namespace B = Zephrin::Brenmarsh;
using zp::objectstore::Database;

// The severity bit is clear, so FAILED does not catch this code; AskCard has to compare for it by
// value before it takes an answer as success.
constexpr HRESULT kCardNotReady = static_cast<HRESULT>(0x0004100F); // statistics not ready: ask again
// This one is a failure code by its severity bit, so AskCard tests for it before the general
// FAILED branch, which would report a refusal.
constexpr HRESULT kCardNoData = static_cast<HRESULT>(0x8004100D);
constexpr int kMaxNotReady = 12;

// The database of this call: the path read now, the file opened for this call and closed with it.
class CCallDatabase
{
public:
    CCallDatabase()
    {
        const std::string path =
            zp::server::CDatabasePath(kAlarmDatabaseValue, zp::server::DatabasePathRule::ReadEachTime).Get();
        // An empty path and a failed open both end with a null handle, which callers see through
        // operator bool; they must test it before using * or ->, as neither checks.
        if (!path.empty() && FAILED(Database::Open(path, zp::objectstore::OpenMode::Update, m_db)))
            m_db.reset();
    }
    ~CCallDatabase()
    {
        if (m_db)
            m_db->Close();
    }
    // Not copyable, because the destructor of one copy would close the database while the other
    // still used it.
    CCallDatabase(const CCallDatabase&) = delete;
    CCallDatabase& operator=(const CCallDatabase&) = delete;

    Database* operator->() const { return m_db.get(); }
    Database& operator*() const { return *m_db; }
    explicit operator bool() const { return m_db != nullptr; }

private:
    std::shared_ptr<Database> m_db;
};

// Where the port's card is, as the central server's port manager says (one object, one call).
struct CardAddress
{
    USHORT card = 0;
    USHORT port = 0;
    std::string systemController;
    std::string unit;
};

// Turns every failure into kEnhCentralFailed but one: RPC_E_SERVERCALL_RETRYLATER is passed on
// unchanged, and is tested before FAILED because it is itself a failure code. GetThresholdList
// relies on it to leave without storing or listing anything.
HRESULT AskCentralServer(ULONG uid, CardAddress& address)
{
    zp::remote::RemoteQI qi{"IJBNPortProperties", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    HRESULT hr = zp::remote::CreateInstanceEx(kCLSID_JBNPortManager, {}, 1, &qi, &object);
    if (hr == RPC_E_SERVERCALL_RETRYLATER)
        return hr;
    if (FAILED(hr) || !qi.itf)
        return kEnhCentralFailed;
    auto port = Ice::uncheckedCast<B::IJBNPortPropertiesPrx>(qi.itf);
    int card = 0;
    int portId = 0;
    hr = zp::remote::Modal(
        [&] {
            return port->GetJBNPortID(static_cast<int>(uid), card, portId, address.systemController,
                                      address.unit);
        });
    if (hr == RPC_E_SERVERCALL_RETRYLATER)
        return hr;
    if (FAILED(hr))
        return kEnhCentralFailed;
    address.card = static_cast<USHORT>(card);
    address.port = static_cast<USHORT>(portId);
    return S_OK;
}

// Asks the card through a driver object of this process; stored says whether statistics came.
HRESULT AskCard(const CardAddress& address, const FetchPlan& plan, CardStatistics& statistics, bool& stored)
{
    stored = false;
    MULTI_QI qi{&IJBN1MonEvnt::kIID, nullptr, S_OK};
    if (FAILED(CoCreateInstanceEx(zp::driver::CLSID_JBN1MonEvnt, nullptr, CLSCTX_ALL, nullptr, 1, &qi)) ||
        FAILED(qi.hr) || !qi.pItf)
        return kEnhCardUnreachable;
    zp::com::ComPtr<IJBN1MonEvnt> events;
    events.Attach(static_cast<IJBN1MonEvnt*>(qi.pItf)); // released at the end, connected or not

    zp::com::CBstr systemController(address.systemController);
    zp::com::CBstr unit(address.unit);
    if (FAILED(events->Connect(systemController.Get(), unit.Get())))
        return kEnhCardUnreachable;

    // This value stands only when the loop runs out: each not-ready answer raises notReady, and
    // after the twelfth it ends with no other result set. Any other answer breaks out at once.
    HRESULT result = kEnhCardNotReady;
    // An entry of 1 asks for that threshold and 0 leaves it out, as PlanFetch set them.
    LONG requested[kJBN1NumThresholds];
    for (int i = 0; i < kJBN1NumThresholds; ++i)
        requested[i] = plan.requested[static_cast<std::size_t>(i)];
    for (int notReady = 0; notReady < kMaxNotReady;)
    {
        const HRESULT hr = events->ReqThresholdStats(
            address.card, address.port, requested, &statistics.revision, &statistics.numThresh,
            &statistics.numPoints, statistics.thresh, statistics.points);
        if (hr == kCardNotReady)
        {
            ++notReady;
            continue;
        }
        // No data is a normal outcome: the call succeeds, stored stays false and nothing is
        // written to the database.
        if (hr == kCardNoData)
            result = S_OK;
        else if (FAILED(hr))
            result = kEnhCardRefused;
        else
        {
            // Set only here, so statistics from a failed or unfinished request never reach
            // StoreFetched. The card's own success code is kept as the result.
            stored = true;
            result = hr;
        }
        break;
    }
    (void)events->Disconnect();
    return result;
}

// The position in alarmIds is the threshold index, so exactly kJBN1NumThresholds entries are
// required, and 0 marks a threshold whose record is not stored. count and list are emptied first,
// so every early return leaves them empty.
HRESULT GetThresholdList(int existOnly, ULONG uid, const A::IdSeq& alarmIds, int& count,
                         A::ThresholdListSeq& list)
{
    count = 0;
    list.clear();
    if (alarmIds.size() != kJBN1NumThresholds)
        return E_INVALIDARG;
    PortAlarmIds ids{};
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = static_cast<ULONG>(alarmIds[i]);

    // Opened before anything remote is asked, so a missing database ends the call without
    // troubling the server or the card. The same handle serves both transactions.
    CCallDatabase db;
    if (!db)
        return kEnhNoDatabase;
    FetchPlan plan;
    if (const HRESULT hr = PlanFetch(*db, existOnly != 0, uid, ids, plan, list); FAILED(hr))
        return hr;
    // Without a fetch, PlanFetch has already filled list and this result stands; with one, list
    // stays empty until StoreFetched fills it.
    HRESULT result = S_OK;
    if (plan.fetch)
    {
        // No transaction is open from here until the answer is stored.
        CardAddress address;
        result = AskCentralServer(uid, address);
        if (result == RPC_E_SERVERCALL_RETRYLATER)
            return result; // the caller is to try again; nothing stored, nothing listed
        auto statistics = std::make_unique<CardStatistics>();
        bool stored = false;
        if (SUCCEEDED(result))
            result = AskCard(address, plan, *statistics, stored);
        // Runs after a failed fetch too, with a null pointer, and then only lists. With two
        // records stored and the card unreachable, count becomes 2 and the call returns
        // kEnhCardUnreachable. A database failure here takes precedence over the fetch result.
        if (const HRESULT hr = StoreFetched(*db, uid, ids, stored ? statistics.get() : nullptr, list);
            FAILED(hr))
            return hr;
    }
    count = static_cast<int>(list.size());
    return result;
}

class CEnhancedAlarm final : public A::IEnhancedAlarm
{
public:
    int GetThresholdList(int bExistOnly, int uid, A::IdSeq uPortAlarmID, int& pNum,
                         A::ThresholdListSeq& ppThresh, const Ice::Current&) override
    {
        // The qualified name is needed: inside the class the method's own name hides the free
        // function.
        return zp::sedgefall::GetThresholdList(bExistOnly, static_cast<ULONG>(uid), uPortAlarmID, pNum,
                                               ppThresh);
    }

    int GetThresholdData(int uAlarmId, short usAlarmType, A::JBN1MonPlanRevStc& pMonPlan, A::JBN1TSStc& pTS,
                         short& pNumFreqs, A::JBN1TSPointSeq& a_pTSPoint, const Ice::Current&) override
    {
        // The outputs are reset before the first return, so a failed call hands back no values
        // left by the caller.
        pMonPlan = {};
        pTS = {};
        pNumFreqs = 0;
        a_pTSPoint.clear();
        CCallDatabase db;
        if (!db)
            return kEnhNoDatabase;
        StoredThreshold stored;
        const HRESULT hr =
            ReadThreshold(*db, static_cast<ULONG>(uAlarmId), static_cast<USHORT>(usAlarmType), stored);
        if (FAILED(hr))
            return hr;
        pMonPlan = {static_cast<short>(stored.revision.uMajorRevNo),
                    static_cast<short>(stored.revision.uMinorRevNo)};
        pTS = {static_cast<int>(stored.thresh.ulStartTime), static_cast<int>(stored.thresh.ulStopTime),
               static_cast<short>(stored.thresh.usIndex), static_cast<short>(stored.thresh.usNumScans)};
        pNumFreqs = static_cast<short>(stored.numPoints);
        a_pTSPoint.reserve(stored.points.size());
        // The initialisers are positional, so their order must follow the member order of the
        // interface structs; a swap between members of like type would compile unnoticed.
        for (const JBN1TSPointStc& p : stored.points)
            a_pTSPoint.push_back({static_cast<short>(p.usValue1), p.nValue2, static_cast<short>(p.usValue3),
                                  static_cast<short>(p.usValue4), static_cast<short>(p.usValue5),
                                  static_cast<int>(p.ulValue6), static_cast<int>(p.ulValue7), p.nValue8,
                                  p.nValue9, p.nValue10, static_cast<short>(p.usValue11)});
        return S_OK;
    }

    int DeleteEnhancedAlarm(int uAlarmId, const Ice::Current&) override
    {
        CCallDatabase db;
        if (!db)
            return kEnhNoDatabase;
        return DeleteThreshold(*db, static_cast<ULONG>(uAlarmId));
    }
};

// Answers without opening the database, so a good ping says only that the object can be reached.
class CEnhancedAlarmPing final : public A::IZephrinPingAS
{
public:
    int Ping(const Ice::Current&) override { return S_OK; }
};
} // namespace

zp::remote::ObjectMaker EnhancedAlarmMaker()
{
    // Each made object gets fresh servants under both facet names.
    return [](zp::remote::CObjectFacets& made)
    {
        made.facets["IEnhancedAlarm"] = std::make_shared<CEnhancedAlarm>();
        made.facets["IZephrinPingAS"] = std::make_shared<CEnhancedAlarmPing>();
        return S_OK;
    };
}
} // namespace zp::sedgefall
