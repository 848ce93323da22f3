// The card configuration group over RPC (configuration, limit events, monitoring plan, firmware service)
// against an in-process simulator: addressing checks, one-client flags, the plan store with its frequency
// cut and ids out of range, limit acknowledgements and limit-status events, and the firmware folder.
#include "SimTestSupport.h"

#include "Simulator/CHeadlessControl.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Interfaces/Device/JBN1EVTSVR.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"
#include "Interfaces/Device/JBN1SERVICESVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct SimCards : CSimProgramsTest
{
    CLIENT* cfg = nullptr;
    CLIENT* evt = nullptr;
    CLIENT* plan = nullptr;
    CLIENT* svc = nullptr;
    SimCards()
        : CSimProgramsTest(
              {{&cfg, JBN1CFGSVR}, {&evt, JBN1EVTSVR}, {&plan, JBN1MONPLANSVR}, {&svc, JBN1SERVICESVR}})
    {
    }
    // The unit's event channel connected to host with event transfer on, as the host does it.
    void ConnectEvents(const CFakeEventHost& host)
    {
        CLIENT* unitEvt = sim.Client(QNBEVTSVR);
        ASSERT_NE(unitEvt, nullptr);
        QNBEventIfaceStc iface{};
        std::strcpy(iface.szIPAddr, "127.0.0.1");
        iface.usPort = host.Port();
        EXPECT_EQ(SimCall(qnbevtsvr_connect_1, unitEvt, iface), 0u);
        EXPECT_EQ(SimCall(qnbevtsvr_enableeventtransfer_1, unitEvt), 0u);
        clnt_destroy(unitEvt);
    }
};

// The window messages the model posts (from the server threads), in order.
class CPostedMessages
{
public:
    std::function<void(unsigned)> Sink()
    {
        return [this](unsigned msg)
        {
            std::lock_guard guard(m_lock);
            m_messages.push_back(msg);
        };
    }
    std::vector<unsigned> Get() const
    {
        std::lock_guard guard(m_lock);
        return m_messages;
    }

private:
    mutable std::mutex m_lock;
    std::vector<unsigned> m_messages;
};

JBN1MonMeasXdrStc Meas(u_int id, double freq, int enabled = 1)
{
    JBN1MonMeasXdrStc m{};
    m.uMeasID = id;
    m.nEnabled = enabled;
    m.dwFreq = freq;
    m.ulDwellTime = 1000;
    return m;
}

u_int PutPlan(CLIENT* plan, u_short card, u_short port, u_int major, std::vector<JBN1MonMeasXdrStc> meas)
{
    JBN1PutMeasConfigStc a{};
    a.usJBNID = card;
    a.usPortID = port;
    a.MonPlanRev = {major, 0};
    a.Meas.Meas_len = static_cast<u_int>(meas.size());
    a.Meas.Meas_val = meas.data();
    return SimCall(jbn1monplansvr_monplanputmeasconfig_1, plan, a);
}

struct PlanGot
{
    u_int status = 0;
    u_int major = 0;
    std::vector<JBN1MonMeasXdrStc> meas;
};

PlanGot GetPlan(CLIENT* plan, u_short card, u_short port)
{
    JBN1PortIdStc id{card, port};
    JBN1RetMeasConfigStc r{};
    EXPECT_EQ(jbn1monplansvr_monplangetmeasconfig_1(&id, &r, plan), RPC_SUCCESS);
    PlanGot got{r.ulReturn, r.MonPlanRev.uMajorRevNo, {r.Meas.Meas_val, r.Meas.Meas_val + r.Meas.Meas_len}};
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_JBN1RetMeasConfigStc), reinterpret_cast<char*>(&r));
    return got;
}
} // namespace

// Card ids 0 and 16, port index 8 and limit index 5 are refused by every kind of procedure.
TEST_F(SimCards, OutOfRangeAddressesAreRefused)
{
    struct Row
    {
        const char* name;
        u_int status;
    };
    const Row rows[] = {
        {"GetState card 0", SimCall(jbn1cfgsvr_getstate_1, cfg, u_short{0}).ulReturn},
        {"GetState card 16", SimCall(jbn1cfgsvr_getstate_1, cfg, u_short{16}).ulReturn},
        {"Connect card 16", SimCall(jbn1cfgsvr_connect_1, cfg, u_short{16})},
        {"PutLabel card 0", SimCall(jbn1cfgsvr_putlabel_1, cfg, JBN1LabelStc{0, "x"})},
        {"GetPortState port 8", SimCall(jbn1cfgsvr_getportstate_1, cfg, JBN1PortIdStc{1, 8}).ulReturn},
        {"PutPortUid port 8", SimCall(jbn1cfgsvr_putportuid_1, cfg, JBN1PortUIDStc{1, 8, 5})},
        {"plan Connect port 8", SimCall(jbn1monplansvr_connect_1, plan, JBN1PortIdStc{1, 8})},
        {"plan Init card 16", SimCall(jbn1monplansvr_monplaninitmeasconfig_1, plan, JBN1PortIdStc{16, 0})},
        {"PutLimitType limit 5",
         SimCall(jbn1monplansvr_monplanputlimittype_1, plan, JBN1LimitTypeStc{1, 0, 5, 0})},
        {"GetLimitType limit 5",
         SimCall(jbn1monplansvr_monplangetlimittype_1, plan, JBN1LimitIdStc{1, 0, 5}).ulReturn},
        {"AckLimitId limit 5", SimCall(jbn1evtsvr_evtacklimitid_1, evt, JBN1AckLimitStc{1, 0, 5})},
        {"AckLimit port 8", SimCall(jbn1evtsvr_evtacklimit_1, evt, JBN1PortIdStc{1, 8})},
        {"service Connect card 0", SimCall(jbn1servicesvr_connect_1, svc, u_short{0})},
        {"stats of port 8",
         SimCall(jbn1evtsvr_evtreqthresholdsstats_1, evt, JBN1ThresholdStatsReqStc{1, 8, {}}).ulReturn},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.status, kBad) << row.name;
    // The exceptions: Sync answers 0 without looking, statistics of an unknown card too.
    EXPECT_EQ(SimCall(jbn1cfgsvr_syncconfig_1, cfg, u_short{0}), 0u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_syncportconfig_1, cfg, JBN1PortIdStc{16, 9}), 0u);
    EXPECT_EQ(SimCall(jbn1evtsvr_evtreqthresholdsstats_1, evt, JBN1ThresholdStatsReqStc{20, 0, {}}).ulReturn,
              0u);
    // Nothing was changed.
    std::lock_guard guard(sim.Doc().m_lock);
    EXPECT_EQ(sim.Doc().m_jbnMgr.GetPort(1, 0)->m_usLimitType[0], 1);
}

// One client per card for configuration and firmware service, per port for the plan, per unit for limit
// events; Disconnect frees the place and tells the slot view.
TEST_F(SimCards, OneClientOfEachKind)
{
    CPostedMessages posted;
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.SetSlotView(posted.Sink());
    }
    EXPECT_EQ(SimCall(jbn1cfgsvr_connect_1, cfg, u_short{3}), 0u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_connect_1, cfg, u_short{3}), kTooMany);
    EXPECT_EQ(SimCall(jbn1cfgsvr_connect_1, cfg, u_short{4}), 0u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_disconnect_1, cfg, u_short{3}), 0u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_connect_1, cfg, u_short{3}), 0u);
    EXPECT_EQ(SimCall(jbn1servicesvr_connect_1, svc, u_short{2}), 0u);
    EXPECT_EQ(SimCall(jbn1servicesvr_connect_1, svc, u_short{2}), kTooMany);
    EXPECT_EQ(SimCall(jbn1monplansvr_connect_1, plan, JBN1PortIdStc{2, 7}), 0u);
    EXPECT_EQ(SimCall(jbn1monplansvr_connect_1, plan, JBN1PortIdStc{2, 7}), kTooMany);
    EXPECT_EQ(SimCall(jbn1monplansvr_connect_1, plan, JBN1PortIdStc{2, 6}), 0u);
    EXPECT_EQ(SimCall(jbn1evtsvr_connect_1, evt), 0u);
    EXPECT_EQ(SimCall(jbn1evtsvr_connect_1, evt), kTooMany);
    EXPECT_EQ(posted.Get(), std::vector<unsigned>{WM_SIM_CLIENT_GONE});
    std::lock_guard guard(sim.Doc().m_lock);
    sim.Doc().m_jbnMgr.SetSlotView(nullptr);
}

// Card and port fields read back as stored; texts cut to their wire fields.
TEST_F(SimCards, CardAndPortFields)
{
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getmodelno_1, cfg, u_short{1}).szValue), "JBN1");
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getlabel_1, cfg, u_short{12}).szValue), "JBN 12");
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getportlabel_1, cfg, JBN1PortIdStc{2, 0}).szValue),
              "JBN 2 Port 1");
    EXPECT_EQ(SimCall(jbn1cfgsvr_getporttestpntcomp_1, cfg, JBN1PortIdStc{2, 7}).dwValue, 28.0);
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getfirmwarejbn3rev_1, cfg, JBN1FirmwareTypeStc{1, 7}).szValue),
              "2.1");
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getfirmwarejbn3rev_1, cfg, JBN1FirmwareTypeStc{1, 3}).szValue),
              "2.4");
    EXPECT_EQ(SimCall(jbn1cfgsvr_getnumports_1, cfg, u_short{15}).usValue, 8);

    // Before the models are aligned with the slots the range is 0 to 0; a JBN1 slot gives 5 to 65.
    JBN1RetFreqRangeStc range = SimCall(jbn1cfgsvr_getfreqs_1, cfg, u_short{4});
    EXPECT_EQ(range.dwStartFreq, 0.0);
    EXPECT_EQ(range.dwStopFreq, 0.0);
    {
        std::lock_guard guard(sim.Doc().m_lock);
        EXPECT_HR(S_OK, sim.Doc().m_qnb.SetSlotTypes(4, 2, 2));
        sim.Doc().AlignCardModels();
    }
    range = SimCall(jbn1cfgsvr_getfreqs_1, cfg, u_short{4});
    EXPECT_EQ(range.dwStartFreq, 5.0);
    EXPECT_EQ(range.dwStopFreq, 65.0);

    JBN1LabelStc label{5, {}};
    std::memset(label.szLabel, 'L', sizeof label.szLabel); // no terminator: the whole field
    EXPECT_EQ(SimCall(jbn1cfgsvr_putlabel_1, cfg, label), 0u);
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getlabel_1, cfg, u_short{5}).szValue), std::string(39, 'L'));
    EXPECT_EQ(SimCall(jbn1cfgsvr_putstate_1, cfg, JBN1PutStateStc{5, 1}), 0u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_getstate_1, cfg, u_short{5}).nValue, 1);
    EXPECT_EQ(SimCall(jbn1cfgsvr_putportuid_1, cfg, JBN1PortUIDStc{5, 3, 4242}), 0u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_getportuid_1, cfg, JBN1PortIdStc{5, 3}).ulValue, 4242u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_putportmaxinputpower_1, cfg, JBN1PortDoubleStc{5, 3, 42.5}), 0u);
    EXPECT_EQ(SimCall(jbn1cfgsvr_getportmaxinputpower_1, cfg, JBN1PortIdStc{5, 3}).dwValue, 42.5);
    EXPECT_EQ(SimCall(jbn1cfgsvr_putportlocation_1, cfg, JBN1PortLocationStc{5, 3, "Node 9"}), 0u);
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getportlocation_1, cfg, JBN1PortIdStc{5, 3}).szValue), "Node 9");
}

// Put stores ids below 250 in the slot of their id with the frequency cut to 0.005 MHz and counts the
// enabled slots over all 250; Get lists the enabled slots in id order; Init then Get gives 250 slots.
TEST_F(SimCards, PlanStore)
{
    EXPECT_EQ(PutPlan(plan, 2, 1, 4, {Meas(7, 10.0), Meas(0, 20.0)}), 0u);
    EXPECT_EQ(PutPlan(plan, 2, 1, 5, {Meas(3, 27.0013), Meas(300, 30.0)}), 0u);
    PlanGot got = GetPlan(plan, 2, 1);
    EXPECT_EQ(got.status, 0u);
    EXPECT_EQ(got.major, 5u);
    ASSERT_EQ(got.meas.size(), 3u); // 0, 3 and 7: the count covers all slots, not the ones received
    EXPECT_EQ(got.meas[0].uMeasID, 0u);
    EXPECT_EQ(got.meas[1].uMeasID, 3u);
    EXPECT_EQ(got.meas[1].dwFreq, 27.0);
    EXPECT_EQ(got.meas[2].uMeasID, 7u);

    EXPECT_EQ(SimCall(jbn1monplansvr_monplaninitmeasconfig_1, plan, JBN1PortIdStc{2, 1}), 0u);
    got = GetPlan(plan, 2, 1);
    ASSERT_EQ(got.meas.size(), 250u);
    for (u_int i = 0; i < 250; ++i)
    {
        EXPECT_EQ(got.meas[i].uMeasID, i);
        EXPECT_EQ(got.meas[i].nEnabled, 0);
        EXPECT_EQ(got.meas[i].dwFreq, 5.0);
    }
}

// The frequency cut: trunc((f + 0.0005) x 200) / 200, without the 16-bit wrap at 163.835 MHz.
TEST(SimPlanFrequency, CutToFiveKilohertz)
{
    const struct
    {
        double in, out;
    } rows[] = {{27.0013, 27.0},  {5.0025, 5.0},    {5.0047, 5.005}, {65.0, 65.0},       {0.5, 0.5},
                {163.83, 163.83}, {163.84, 163.84}, {200.0, 200.0},  {1000.0025, 1000.0}};
    for (const auto& row : rows)
        EXPECT_DOUBLE_EQ(CJbnPort::CutFrequency(row.in), row.out) << row.in;
}

// Acknowledgements move violated limits to acknowledged and tell the card dialog; the limit-status request
// sends one event 0x30007 per port with the violated flags.
TEST_F(SimCards, LimitAcknowledgementsAndStatus)
{
    CPostedMessages posted;
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.SetCardDialog(posted.Sink());
        CJbnPort* p = sim.Doc().m_jbnMgr.GetPort(3, 2);
        p->m_ulUID = 77;
        EXPECT_TRUE(p->SetLimitViolated(1, true));
        EXPECT_TRUE(p->SetLimitViolated(4, true));
    }
    CFakeEventHost host;
    ASSERT_NO_FATAL_FAILURE(ConnectEvents(host));
    const std::size_t before = host.WaitFor(0, 0).size();

    EXPECT_EQ(SimCall(jbn1evtsvr_evtreqlimitstatus_1, evt), 0u);
    std::vector<ReceivedEvent> events = host.WaitFor(before + 120);
    ASSERT_EQ(events.size(), before + 120);
    int found = 0;
    for (std::size_t i = before; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].ulEventID, 0x30007u);
        EXPECT_EQ(events[i].uPayloadLen, 5u);
        if (events[i].ulSrcUID == 77)
        {
            ++found;
            const u_int expected[5] = {0, 1, 0, 0, 1};
            for (int k = 0; k < 5; ++k)
                EXPECT_EQ(events[i].ulPayload[k], expected[k]) << k;
        }
    }
    EXPECT_EQ(found, 1);

    EXPECT_EQ(SimCall(jbn1evtsvr_evtacklimitid_1, evt, JBN1AckLimitStc{3, 2, 4}), 0u);
    EXPECT_EQ(SimCall(jbn1evtsvr_evtackalllimits_1, evt), 0u);
    {
        std::lock_guard guard(sim.Doc().m_lock);
        const CJbnPort* p = sim.Doc().m_jbnMgr.GetPort(3, 2);
        const bool violated[5] = {false, false, false, false, false};
        const bool acked[5] = {false, true, false, false, true};
        for (int k = 0; k < 5; ++k)
        {
            EXPECT_EQ(p->m_bLimitViolated[k], violated[k]) << k;
            EXPECT_EQ(p->m_bLimitAcked[k], acked[k]) << k;
        }
        sim.Doc().m_jbnMgr.ClearCardDialog();
    }
    EXPECT_EQ(posted.Get(), (std::vector<unsigned>{WM_SIM_CARD_CHANGED, WM_SIM_CARD_CHANGED}));
}

// The card firmware folder: a name ending in "~" creates the file whatever the card; an existing file
// installs on a valid card (main revision "1.2"); names with separators are refused.
TEST_F(SimCards, FirmwareFolder)
{
    EXPECT_EQ(SimCall(jbn1servicesvr_findswfilefirst_1, svc, u_short{0}).ulReturn, kNoFile);
    EXPECT_EQ(SimCall(jbn1servicesvr_installsoftware_1, svc, JBN1InstallFirmwareStc{0, "JBN1_2_10.ext~"}),
              0u);
    JBN1RetFirmwareFileInfoStc first = SimCall(jbn1servicesvr_findswfilefirst_1, svc, u_short{0});
    EXPECT_EQ(first.ulReturn, 0u);
    EXPECT_EQ(std::string(first.szFileName), "JBN1_2_10.ext");
    EXPECT_EQ(first.usMajorRev, 1);
    EXPECT_GT(first.ulSize, 0u);
    EXPECT_EQ(SimCall(jbn1servicesvr_findswfilenext_1, svc, u_short{0}).ulReturn, kNoFile);

    EXPECT_EQ(SimCall(jbn1servicesvr_installsoftware_1, svc, JBN1InstallFirmwareStc{2, "JBN1_2_10.ext"}), 0u);
    EXPECT_EQ(std::string(SimCall(jbn1cfgsvr_getfirmwarerev_1, cfg, u_short{2}).szValue), "1.2");
    EXPECT_EQ(std::string(SimCall(jbn1servicesvr_getfirmwarerev_1, svc, u_short{2}).szValue), "1.2");
    EXPECT_EQ(SimCall(jbn1servicesvr_installsoftware_1, svc, JBN1InstallFirmwareStc{0, "JBN1_2_10.ext"}),
              kBad);
    EXPECT_EQ(SimCall(jbn1servicesvr_installsoftware_1, svc, JBN1InstallFirmwareStc{2, "missing.ext"}), kBad);
    EXPECT_EQ(SimCall(jbn1servicesvr_installsoftware_1, svc, JBN1InstallFirmwareStc{2, "../escape~"}), kBad);
    EXPECT_FALSE(std::filesystem::exists(sim.Firmware() / "escape"));
}

// The headless commands of the card dialog: an "Exceeded" box (events 0x30008 and 0x3000b with the limit,
// its type and the port's UID), the history-data box and "Enable All"; bad cards, ports and limits refused.
TEST_F(SimCards, CardDialogCommands)
{
    CFakeEventHost host;
    ASSERT_NO_FATAL_FAILURE(ConnectEvents(host));
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.GetPort(3, 2)->m_ulUID = 3002;
        sim.Doc().m_jbnMgr.GetPort(3, 2)->m_usLimitType[1] = 0;
    }
    const std::size_t before = host.WaitFor(0, 0).size();
    CHeadlessControl control(sim.App());
    bool quit = false;
    const struct
    {
        const char* line;
        const char* answerStart;
    } rows[] = {
        {"limit 3 2 1 on", "ok"},
        {"limit 3 2 1 off", "ok"},
        {"limit 3 8 1 on", "error: no such"},
        {"limit 16 0 1 on", "error"},
        {"limit 3 2 5 on", "error: usage"},
        {"limit 3 2 1 maybe", "error"},
        {"history 2 1 0", "ok"},
        {"history 2 9 0", "error"},
        {"enableall 6", "ok"},
        {"enableall 0", "error"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(control.Execute(row.line, quit).rfind(row.answerStart, 0), 0u) << row.line;
    const std::vector<ReceivedEvent> events = host.WaitFor(before + 2);
    ASSERT_EQ(events.size(), before + 2);
    // Payload: the limit, its type, 0.
    EXPECT_EQ(DescribeEvent(events[before]), "0x30008 from 3002 priority 1 payload 1,0,0");
    EXPECT_EQ(DescribeEvent(events[before + 1]), "0x3000b from 3002 priority 1 payload 1,0,0");
    std::lock_guard guard(sim.Doc().m_lock);
    EXPECT_FALSE(sim.Doc().m_jbnMgr.GetPort(3, 2)->m_bLimitViolated[1]);
    EXPECT_FALSE(sim.Doc().m_jbnMgr.GetPort(2, 1)->m_bHistoryDataAvail);
    for (u_short p = 0; p < 8; ++p)
        EXPECT_EQ(sim.Doc().m_jbnMgr.GetPort(6, p)->m_usPortState, 1) << p;
}

namespace
{
struct CardStatsGot
{
    u_int status = 0;
    u_short major = 0;
    std::vector<JBN1PortThresholdStatsStc> records; // points left out
    std::vector<std::vector<JBN1ThresholdStatStc>> points;
};

CardStatsGot GetCardStats(CLIENT* evt, u_short card, u_short port, std::vector<unsigned char> flags)
{
    JBN1ThresholdStatsReqStc a{card, port, {flags[0], flags[1], flags[2], flags[3]}};
    JBN1RetThresholdStatsStc r{};
    EXPECT_EQ(jbn1evtsvr_evtreqthresholdsstats_1(&a, &r, evt), RPC_SUCCESS);
    CardStatsGot got{r.ulReturn, r.Stats.uMajorRevNo, {}, {}};
    for (u_int t = 0; t < r.Stats.Thresholds.Thresholds_len; ++t)
    {
        const JBN1PortThresholdStatsStc& record = r.Stats.Thresholds.Thresholds_val[t];
        got.points.emplace_back(record.Points.Points_val,
                                record.Points.Points_val + record.Points.Points_len);
        got.records.push_back(record);
        got.records.back().Points = {};
    }
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_JBN1RetThresholdStatsStc), reinterpret_cast<char*>(&r));
    return got;
}
} // namespace

// The thresholds' statistics that "thresholdstats" scripts: only the requested thresholds that keep some, in
// threshold order, with the port's plan revision and the made values (odd frequencies past the limit in
// every scan); bad arguments refused, N 0 forgets a threshold's statistics.
TEST_F(SimCards, ThresholdStatisticsAsScripted)
{
    {
        std::lock_guard guard(sim.Doc().m_lock);
        sim.Doc().m_jbnMgr.GetPort(3, 2)->m_ulPlanMajor = 6;
    }
    CardStatsGot none = GetCardStats(evt, 3, 2, {1, 1, 1, 1});
    EXPECT_EQ(none.status, 0u);
    EXPECT_TRUE(none.records.empty());

    CHeadlessControl control(sim.App());
    bool quit = false;
    const struct
    {
        const char* line;
        const char* answerStart;
    } rows[] = {
        {"thresholdstats 3 2 1 1000 2000 7 5", "ok"},
        {"thresholdstats 3 2 3 3000 4000 2 250", "ok"},
        {"thresholdstats 3 2 0 1 2 3 4", "ok"},
        {"thresholdstats 3 2 4 1 2 3 4", "error: usage"},
        {"thresholdstats 3 2 1 1 2 3 251", "error: usage"},
        {"thresholdstats 3 8 1 1 2 3 4", "error: no such card or port"},
        {"thresholdstats 3 2 1 x 2 3 4", "error: not a number: x"},
        {"thresholdstats 3 2 1 1 2 3", "error: unknown command or wrong arguments"},
        {"thresholdstats 3 2 0 0 0 0 0", "ok"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(control.Execute(row.line, quit).rfind(row.answerStart, 0), 0u) << row.line;

    const CardStatsGot got = GetCardStats(evt, 3, 2, {1, 1, 0, 1});
    EXPECT_EQ(got.status, 0u);
    EXPECT_EQ(got.major, 6);
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_EQ(got.records[0].usIndex, 1);
    EXPECT_EQ(got.records[0].ulStartTime, 1000u);
    EXPECT_EQ(got.records[0].ulStopTime, 2000u);
    EXPECT_EQ(got.records[0].usNumScans, 7);
    EXPECT_EQ(got.records[1].usIndex, 3);
    ASSERT_EQ(got.points[0].size(), 5u);
    EXPECT_EQ(got.points[1].size(), 250u);
    const JBN1ThresholdStatStc& even = got.points[0][2];
    const JBN1ThresholdStatStc& odd = got.points[0][3];
    EXPECT_EQ(even.usValue1, 1080); // 5.4 MHz in 5 kHz units
    EXPECT_EQ(even.nValue2, 1000);  // 10.00 dBmV
    EXPECT_EQ(even.usValue6, 1);    // an upper limit
    EXPECT_EQ(even.usValue7, 0);    // not violated
    EXPECT_EQ(even.nValue9, 80);    // 8.0 dBmV at most
    EXPECT_EQ(even.usValue11, 0);
    EXPECT_EQ(odd.usValue1, 1120);
    EXPECT_EQ(odd.usValue7, 1);
    EXPECT_EQ(odd.nValue9, 150);
    EXPECT_EQ(odd.usValue11, 7); // every scan
    EXPECT_EQ(got.points[1][249].usValue1, 1000 + 40 * 249);

    // Threshold 0 was forgotten, threshold 2 never kept any.
    EXPECT_TRUE(GetCardStats(evt, 3, 2, {1, 0, 1, 0}).records.empty());
    EXPECT_EQ(GetCardStats(evt, 3, 2, {1, 0, 1, 0}).status, 0u);
}
