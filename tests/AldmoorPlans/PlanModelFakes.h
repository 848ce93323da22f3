// The plan functions' tests in process: the client's remoting run time on the GUI thread with an adapter on
// this loopback address, and recording stand-ins served by it: the central server's plan editing
// (ports with 250 slots and edit versions as the server keeps them, every call recorded), the card
// properties (a scripted frequency range) and the hierarchy model (a scripted parent table). QtTest only;
// header only. Test code only.
#pragma once

#include "Remote/QtApartment.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibPlans.h"
#include "PIMBROOKLib.h"

#include <Ice/Current.h>
#include <Ice/Proxy.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zp::client::test::plans
{
namespace B = Zephrin::Brenmarsh;
namespace P = Zephrin::Pimbrook;

inline constexpr int kPlanStale = static_cast<int>(0x80044021u);
// Answered for a uid that has no port, and by the hierarchy for a uid without a parent.
inline constexpr int kPlanNoElement = static_cast<int>(0x80044020u);

// A slot as the server makes it: free, its index as measID, the server's defaults.
inline B::MONITORING_PLAN_MEAS_TAG FreshPlanSlot(int index)
{
    // Value initialization leaves present, enabled and freq at 0, which is what makes the slot
    // free.
    B::MONITORING_PLAN_MEAS_TAG m{};
    m.measID = static_cast<short>(index);
    m.dwellTime = 20;
    m.rbw = 2;
    m.vbw = 3;
    m.detMode = 1;
    // The sizes matter as much as the values: tests index measLimit up to 3 and archLimit at 0
    // without checking.
    m.measLimit.assign(4, B::MONITORING_PLAN_MEAS_LIMIT_TAG{0, 1, 0.0, 1, 0, 0});
    m.archLimit.assign(1, B::MONITORING_PLAN_ARCH_LIMIT_TAG{0, 0, 1, 0.0});
    return m;
}

// A present measurement at the frequency in slot index.
inline B::MONITORING_PLAN_MEAS_TAG PlanPoint(int index, double freq, short percentile = 0)
{
    // The index becomes measID, and a save files records by measID. Put the result into the slot
    // of the same index, or a later save will write it to a different one.
    B::MONITORING_PLAN_MEAS_TAG m = FreshPlanSlot(index);
    m.present = 1;
    m.enabled = 1;
    m.freq = freq;
    m.percentile = percentile;
    return m;
}

// One port's stored plan together with its scripted results. A nonzero loadHr, saveHr or validHr
// is returned by the matching call, and a failed load or save leaves the plan as it was.
struct FakePlanPort
{
    std::vector<B::MONITORING_PLAN_MEAS_TAG> meas;
    B::MONITORING_PLAN_HEADER_TAG header{{1, 0}, 1, 0, "", 0, "", {1, 1, 1, 1, 1}};
    int editCounter = 1; // the edit version handed out is this plus 1
    int loadHr = 0;
    int saveHr = 0;
    int validHr = 0;
    // Must lie between 0 and 250, since GetLatest copies that many records from the front of meas
    // without a check.
    short answered = 250; // how many records GetLatest answers

    FakePlanPort()
    {
        for (int i = 0; i < 250; ++i)
            meas.push_back(FreshPlanSlot(i));
    }
    int PresentCount() const
    {
        int n = 0;
        for (const auto& s : meas)
            n += s.present != 0;
        return n;
    }
};

// The arguments of one save as they arrived, kept whether or not the save was accepted.
struct PlanSaveCall
{
    int uid = 0;
    int editVersion = 0;
    B::MONITORING_PLAN_HEADER_TAG header;
    std::vector<B::MONITORING_PLAN_MEAS_TAG> records;
};

// The public fields are both script and record: a test fills ports and result codes before the
// call and reads the saves, loads and validCalls after it.
class CFakePlanEdit final : public B::IMonitoringPlanEdit
{
public:
    // A uid that is not in the map is answered with kPlanNoElement, so a test has to create the
    // port first.
    std::map<int, FakePlanPort> ports;
    B::MONITORING_PLAN_HEADER_TAG defaultHeader{{0, 0}, 0, 0, "", 0, "", {1, 1, 1, 1, 1}};
    B::MONITORING_PLAN_MEAS_TAG defaultRecord = PlanPoint(0, 12.5);
    int defaultLoadHr = 0;
    int defaultSaveHr = 0;
    std::vector<PlanSaveCall> saves;
    std::vector<PlanSaveCall> defaultSaves; // VerifyAndSetDefault and SetDefault (editVersion -1)
    int loads = 0;
    std::vector<int> validCalls;
    std::chrono::milliseconds validDelay{0};

    int GetLatest(int uid, int, short, short& sizeOut, int& editVersion,
                  B::MONITORING_PLAN_HEADER_TAG& header, B::PlanMeasSeq& measurements,
                  const Ice::Current&) override
    {
        // Counted before any check, so failed loads are included.
        ++loads;
        // Set first so that each failing return below reports zero records.
        sizeOut = 0;
        auto it = ports.find(uid);
        if (it == ports.end())
            return kPlanNoElement;
        if (it->second.loadHr != 0)
            return it->second.loadHr;
        // A new port has counter 1 and gives out 2; after one accepted save it gives out 3.
        editVersion = it->second.editCounter + 1;
        header = it->second.header;
        // Free slots are sent as well, so the caller has to look at present and not at the number
        // of records.
        measurements.assign(it->second.meas.begin(), it->second.meas.begin() + it->second.answered);
        sizeOut = it->second.answered;
        return 0;
    }
    int GetVersioned(int, int, B::MONITORING_PLAN_REV_TAG, short, short&, B::MONITORING_PLAN_HEADER_TAG&,
                     B::PlanMeasSeq&, const Ice::Current&) override
    {
        return static_cast<int>(0x80004001u);
    }
    int VerifyAndModify(int uid, int, int editVersion, B::MONITORING_PLAN_HEADER_TAG header, short size,
                        B::PlanMeasSeq measurements, const Ice::Current&) override
    {
        // Recorded before the checks, so a refused save is in the list too, and an empty list
        // proves that no call came.
        saves.push_back({uid, editVersion, header, measurements});
        auto it = ports.find(uid);
        if (it == ports.end())
            return kPlanNoElement;
        FakePlanPort& port = it->second;
        // The scripted failure comes before the version check, so it is returned even for a stale
        // version.
        if (port.saveHr != 0)
            return port.saveHr;
        // With counter 1 only version 2 passes. The counter is then 2, so sending 2 again is stale
        // and 3 is expected.
        if (editVersion != port.editCounter + 1)
            return kPlanStale;
        port.header = header;
        // Bounded by the stated size and by the records received, so a size that is too large does
        // not read past the end.
        for (short i = 0; i < size && i < static_cast<short>(measurements.size()); ++i)
        {
            const auto& m = measurements[static_cast<size_t>(i)];
            // The record's measID picks the slot, not its position, and ids outside 0 to 249 are
            // dropped silently. Slots without a record keep their contents, so a measurement is
            // deleted only by sending its slot with present 0.
            if (m.measID >= 0 && m.measID < 250)
                port.meas[static_cast<size_t>(m.measID)] = m;
        }
        // Reached by accepted saves only, so a failed one can be repeated with the same version.
        ++port.editCounter;
        return 0;
    }
    int GetDefault(int, int& editVersion, B::MONITORING_PLAN_HEADER_TAG& header,
                   B::MONITORING_PLAN_MEAS_TAG& measurement, const Ice::Current&) override
    {
        if (defaultLoadHr != 0)
            return defaultLoadHr;
        // The default plan's version is fixed: VerifyAndSetDefault accepts 2 and does not count
        // up, so saving repeatedly with 2 keeps working.
        editVersion = 2;
        header = defaultHeader;
        measurement = defaultRecord;
        return 0;
    }
    int SetDefault(int, B::MONITORING_PLAN_HEADER_TAG header, B::MONITORING_PLAN_MEAS_TAG measurement,
                   const Ice::Current&) override
    {
        // No version comes with this call, so -1 marks it in the list. Neither defaultSaveHr nor a
        // version check applies here.
        defaultSaves.push_back({0, -1, header, {measurement}});
        defaultHeader = header;
        defaultRecord = measurement;
        return 0;
    }
    int VerifyAndSetDefault(int, int editVersion, B::MONITORING_PLAN_HEADER_TAG header,
                            B::MONITORING_PLAN_MEAS_TAG measurement, const Ice::Current&) override
    {
        // Recorded first, as in VerifyAndModify, so refused saves of the default are in the list
        // as well.
        defaultSaves.push_back({0, editVersion, header, {measurement}});
        if (defaultSaveHr != 0)
            return defaultSaveHr;
        if (editVersion != 2)
            return kPlanStale;
        defaultHeader = header;
        defaultRecord = measurement;
        return 0;
    }
    int ValidMonitoringPlan(int, int uid, const Ice::Current&) override
    {
        validCalls.push_back(uid);
        // Holds up the thread that serves the call, so the caller waits at least this long for its
        // answer. The uid is already recorded by then.
        if (validDelay.count() > 0)
            std::this_thread::sleep_for(validDelay);
        auto it = ports.find(uid);
        return it == ports.end() ? kPlanNoElement : it->second.validHr;
    }
    int MPGetVersionNumber(int, int, int&, B::MONITORING_PLAN_REV_TAG&, const Ice::Current&) override
    {
        return static_cast<int>(0x80004001u);
    }
};

// The card range of GetFreqRange; every other method refuses.
class CFakeJbnProperties final : public B::IJBNProperties
{
public:
    double minFreq = 5.0;
    double maxFreq = 65.0;
    int rangeHr = 0;
    std::vector<int> rangeCards;

    // The uid is recorded but not looked up, so every card has the same range. The range is filled
    // in even when rangeHr is a failure.
    int GetFreqRange(int, int uid, double& lo, double& hi, const Ice::Current&) override
    {
        rangeCards.push_back(uid);
        lo = minFreq;
        hi = maxFreq;
        return rangeHr;
    }
#define ZP_PLAN_REFUSE(...)                                                                                  \
    {                                                                                                        \
        return static_cast<int>(0x80004001u);                                                                \
    }
    int GetAll(int, int, B::GENERALPROP&, B::JBNHARDWAREPROP&, B::NOTESPROP&, B::JBNSTATUSPROP&, int&,
               const Ice::Current&) override ZP_PLAN_REFUSE();
    int SetAll(int, int, B::GENERALPROP, B::JBNHARDWAREPROP, B::NOTESPROP, B::JBNSTATUSPROP, B::GENERALPROP&,
               const Ice::Current&) override ZP_PLAN_REFUSE();
    int VerifyAndSetAll(int, int, int, B::GENERALPROP, B::JBNHARDWAREPROP, B::NOTESPROP, B::JBNSTATUSPROP,
                        B::GENERALPROP&, std::string&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetVersionNumber(int, int, int&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int EnableAllPorts(int, int, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetReportData(int, int, std::string&, std::string&, short&, const Ice::Current&) override
        ZP_PLAN_REFUSE();
    int GetLiveHWProperties(int, int, B::JBNHARDWAREPROP&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetSlotNumber(int, int, short&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetModelNumber(int, int, std::string&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetHardwareEx(int, int, B::JBNHARDWAREEXTPROP&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetLiveHWPropertiesEx(int, int, B::JBNHARDWAREEXTPROP&, const Ice::Current&) override
        ZP_PLAN_REFUSE();
};

// GetParent from the table (every call fails when bFailAll); every other method refuses.
class CFakeHierarchy final : public P::IHierarchy
{
public:
    // From a uid to its parent's uid. A root is simply left out, so a walk upwards ends with
    // kPlanNoElement.
    std::map<int, int> parents;
    bool bFailAll = false;

    int GetParent(int, int uid, int& parent, const Ice::Current&) override
    {
        auto it = parents.find(uid);
        if (bFailAll || it == parents.end())
            return kPlanNoElement;
        parent = it->second;
        return 0;
    }
    int GetFirstRoot(int, int&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetNext(int, int, int&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetFirstChild(int, int, int&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int SendHierarchy(int, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetName(int, int, std::string&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetState(int, int, int&, int&, int&, int&, int&, int&, int&, const Ice::Current&) override
        ZP_PLAN_REFUSE();
    int GetType(int, int, int&, const Ice::Current&) override ZP_PLAN_REFUSE();
    int SetQNBAutosort(int, const Ice::Current&) override ZP_PLAN_REFUSE();
    int GetQNBAutosort(int&, const Ice::Current&) override ZP_PLAN_REFUSE();
#undef ZP_PLAN_REFUSE
};

// The run time and the three stand-ins, served on address (the block, 127.0.84.x).
class CPlanFakeSite
{
public:
    bool Start(const char* address)
    {
        // Made before the run time, which is given a pointer to it, and released after the run
        // time in Stop.
        m_apartment = std::make_unique<zp::remote::CQtApartment>();
        static std::string arg0 = "AldmoorPlanModelTests";
        static std::string endpoints;
        endpoints = std::string("--Zephrin.Endpoints=tcp -h ") + address;
        static std::string transport = "--Zephrin.Transport=tcp"; // one process, no site: plain TCP
        static char* argv[] = {arg0.data(), endpoints.data(), transport.data(), nullptr};
        // Counts the three arguments without the closing null pointer.
        int argc = 3;
        if (FAILED(
                zp::remote::CRemoteRuntime::Initialize(argc, argv, zp::remote::ApartmentModel::SingleThreaded,
                                                       m_apartment.get(), zp::remote::ProcessRole::Server)))
            return false;
        zp::remote::CRemoteRuntime::ActivateAdapter();
        plans = std::make_shared<CFakePlanEdit>();
        properties = std::make_shared<CFakeJbnProperties>();
        hierarchy = std::make_shared<CFakeHierarchy>();
        zp::remote::CObjectFacets facets;
        // The facet names must match those that PlanEdit, Properties and Hierarchy ask for below.
        facets.facets["IMonitoringPlanEdit"] = plans;
        facets.facets["IJBNProperties"] = properties;
        facets.facets["IHierarchy"] = hierarchy;
        m_object = zp::remote::ExportObject(std::move(facets));
        return m_object != nullptr;
    }
    void Stop()
    {
        m_object.reset();
        zp::remote::CRemoteRuntime::Uninitialize();
        m_apartment.reset();
    }
    std::shared_ptr<B::IMonitoringPlanEditPrx> PlanEdit() const
    {
        // An unchecked cast does not contact the server, so a wrong facet name would show only at
        // the first call. It needs m_object, and so a successful Start.
        return Ice::uncheckedCast<B::IMonitoringPlanEditPrx>(m_object->ice_facet("IMonitoringPlanEdit"));
    }
    std::shared_ptr<B::IJBNPropertiesPrx> Properties() const
    {
        return Ice::uncheckedCast<B::IJBNPropertiesPrx>(m_object->ice_facet("IJBNProperties"));
    }
    std::shared_ptr<P::IHierarchyPrx> Hierarchy() const
    {
        return Ice::uncheckedCast<P::IHierarchyPrx>(m_object->ice_facet("IHierarchy"));
    }

    // The same instances that serve the calls, so a value set here takes effect with the next call
    // and needs no restart.
    std::shared_ptr<CFakePlanEdit> plans;
    std::shared_ptr<CFakeJbnProperties> properties;
    std::shared_ptr<CFakeHierarchy> hierarchy;

private:
    std::unique_ptr<zp::remote::CQtApartment> m_apartment;
    std::shared_ptr<Ice::ObjectPrx> m_object;
};
} // namespace zp::client::test::plans
