// The four configuration classes against an in-process simulator (the normal paths): a card's identity
// and settings written and read back, port 8 sent for states and refused by the card, a plan stored and
// read back with nPercentile kept, an empty plan, limit switches, limit acknowledgements (the card checks
// the limit id), and the firmware listing and installation of a listed and of an unknown file.
#include "Drivers/Frame/DriverCalls.h"
#include "Drivers/JBN1/JBN1Cfg.h"
#include "Drivers/JBN1/JBN1MonCfg.h"
#include "Drivers/JBN1/JBN1MonEvnt.h"
#include "Drivers/JBN1/JBN1Service.h"

#include "SimTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

using zp::com::CBstr;
using zp::com::ComPtr;

namespace
{
constexpr const char* kSimulatorUnit = "127.0.31.10";
constexpr USHORT kSimulatorCard = 2;

class JBN1SimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_sim.strBootError, "");
        zp::device::SetDevicePortMapperPort(m_sim.App().PortMapperPort());
        zp::driver::SetCallTimeoutForTesting(5);
    }
    void TearDown() override
    {
        zp::device::SetDevicePortMapperPort(0);
        zp::driver::SetCallTimeoutForTesting(0);
    }
    CSimUnderTest m_sim{kSimulatorUnit};
    CBstr m_unit{kSimulatorUnit};
};

std::string Text(BSTR bstr)
{
    std::string text(zp::com::BstrView(bstr));
    SysFreeString(bstr);
    return text;
}
} // namespace

// Card and port settings written and read back; the card's identity readable; port 8 passes the driver's
// state check and the card (ports 0 to 7) refuses it.
TEST_F(JBN1SimulatorTest, CardSettingsRoundTrip)
{
    ComPtr<IJBN1Cfg> cfg;
    ASSERT_HR(S_OK, CJBN1Cfg::CreateInstance(nullptr, IID_PPV_ARGS(&cfg)));
    ASSERT_HR(S_OK, cfg->Connect(nullptr, m_unit.Get(), kSimulatorCard));
    CBstr label("Node 12 return"), notes("spliced 2024"), portLabel("Port A"), location("Hub 3, rack 2");
    BSTR out = nullptr;
    EXPECT_HR(S_OK, cfg->PutLabel(label.Get()));
    ASSERT_HR(S_OK, cfg->GetLabel(&out));
    EXPECT_EQ(Text(out), "Node 12 return");
    EXPECT_HR(S_OK, cfg->PutNotes(notes.Get()));
    ASSERT_HR(S_OK, cfg->GetNotes(&out));
    EXPECT_EQ(Text(out), "spliced 2024");
    EXPECT_HR(S_OK, cfg->PutPortLabel(7, portLabel.Get()));
    ASSERT_HR(S_OK, cfg->GetPortLabel(7, &out));
    EXPECT_EQ(Text(out), "Port A");
    EXPECT_HR(S_OK, cfg->PutPortLocation(3, location.Get()));
    ASSERT_HR(S_OK, cfg->GetPortLocation(3, &out));
    EXPECT_EQ(Text(out), "Hub 3, rack 2");

    double value = 0;
    EXPECT_HR(S_OK, cfg->PutPortTestPntComp(1, -99.0));
    ASSERT_HR(S_OK, cfg->GetPortTestPntComp(1, &value));
    EXPECT_EQ(value, -99.0);
    EXPECT_HR(S_OK, cfg->PutPortMaxInputPower(1, 42.5));
    ASSERT_HR(S_OK, cfg->GetPortMaxInputPower(1, &value));
    EXPECT_EQ(value, 42.5);

    ULONG uid = 0;
    EXPECT_HR(S_OK, cfg->PutUID(5001));
    ASSERT_HR(S_OK, cfg->GetUID(&uid));
    EXPECT_EQ(uid, 5001u);
    EXPECT_HR(S_OK, cfg->PutPortUID(4, 5005));
    ASSERT_HR(S_OK, cfg->GetPortUID(4, &uid));
    EXPECT_EQ(uid, 5005u);

    SHORT state = 7;
    EXPECT_HR(S_OK, cfg->PutState(1));
    ASSERT_HR(S_OK, cfg->GetState(&state));
    EXPECT_EQ(state, 1);
    EXPECT_HR(S_OK, cfg->PutPortState(0, 1));
    ASSERT_HR(S_OK, cfg->GetPortState(0, &state));
    EXPECT_EQ(state, 1);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, cfg->PutPortState(8, 1)); // sent; the card has no port 8

    USHORT ports = 0;
    ASSERT_HR(S_OK, cfg->GetNumPorts(&ports));
    EXPECT_EQ(ports, 8);
    {
        std::lock_guard guard(m_sim.Doc().m_lock);
        CJbn* card = m_sim.Doc().m_jbnMgr.GetCard(kSimulatorCard);
        ASSERT_NE(card, nullptr);
        card->m_dFreqStart = 5.0;
        card->m_dFreqStop = 65.0;
    }
    double low = -1, high = -1;
    ASSERT_HR(S_OK, cfg->GetFreqRange(&low, &high));
    EXPECT_EQ(low, 5.0);
    EXPECT_EQ(high, 65.0);
    ASSERT_HR(S_OK, cfg->GetModelNo(&out));
    EXPECT_FALSE(Text(out).empty());
    ASSERT_HR(S_OK, cfg->GetFirmwareRev(&out));
    EXPECT_FALSE(Text(out).empty());
    LONG calib = 0;
    EXPECT_HR(S_OK, cfg->GetCalibTime(&calib));
    EXPECT_HR(S_OK, cfg->SyncConfig());
    EXPECT_HR(S_OK, cfg->SyncPortConfig(0));
    EXPECT_HR(S_OK, cfg->Disconnect());
}

// A plan of three measurements stored and read back equal, nPercentile kept as the caller had it; the
// revision comes back, also after a plan of no measurements; the switches and limit types stick.
TEST_F(JBN1SimulatorTest, PlanRoundTrip)
{
    ComPtr<IJBN1MonCfg> plan;
    ASSERT_HR(S_OK, CJBN1MonCfg::CreateInstance(nullptr, IID_PPV_ARGS(&plan)));
    ASSERT_HR(S_OK, plan->Connect(nullptr, m_unit.Get(), kSimulatorCard, 1));
    std::vector<JBN1MonMeasStc> written(3);
    for (USHORT i = 0; i < 3; ++i)
    {
        JBN1MonMeasStc& m = written[i];
        m = JBN1MonMeasStc{};
        m.uMeasID = i;
        m.nEnabled = 1;
        m.nPercentile = 90;
        m.dwFreq = 10.0 + 5.0 * i; // on the card's 0.005 MHz grid
        m.ulDwellTime = 2000;
        m.nRBW = 3;
        m.nVBW = 2;
        m.nDetMode = 1;
        for (int k = 0; k < 4; ++k)
            m.MeasLimit[k] = {1, static_cast<SHORT>(k % 2), 20.0 + k, 60, static_cast<USHORT>(k + 1), 300};
        m.ArchLimit[0] = {1, 2, 1, 20.0};
    }
    ASSERT_HR(S_OK, plan->PutMeasConfig({4, 2}, 3, written.data()));
    std::vector<JBN1MonMeasStc> read(kJBN1MaxMeasurements);
    for (auto& m : read)
        m.nPercentile = 33;
    JBN1MonPlanRevStc revision{};
    USHORT count = 0;
    ASSERT_HR(S_OK, plan->GetMeasConfig(&revision, &count, read.data()));
    EXPECT_EQ(revision.uMajorRevNo, 4);
    EXPECT_EQ(revision.uMinorRevNo, 2);
    ASSERT_EQ(count, 3);
    for (USHORT i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(read[i].nPercentile, 33);
        EXPECT_EQ(read[i].uMeasID, written[i].uMeasID);
        EXPECT_EQ(read[i].dwFreq, written[i].dwFreq);
        EXPECT_EQ(read[i].ulDwellTime, written[i].ulDwellTime);
        EXPECT_EQ(read[i].nRBW, 3);
        EXPECT_EQ(read[i].MeasLimit[3].dwLevel, 23.0);
        EXPECT_EQ(read[i].MeasLimit[1].nRelationalOp, 1);
        EXPECT_EQ(read[i].MeasLimit[2].uNumViolations, 3);
        EXPECT_EQ(read[i].ArchLimit[0].uStatID, 2);
        EXPECT_EQ(read[i].ArchLimit[0].nRelationalOp, 1);
        EXPECT_EQ(read[i].ArchLimit[0].dwLevel, 20.0);
    }

    // The card keeps its measurement slots: a plan of none changes only the revision.
    ASSERT_HR(S_OK, plan->PutMeasConfig({5, 0}, 0, nullptr));
    ASSERT_HR(S_OK, plan->GetMeasConfig(&revision, &count, read.data()));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(revision.uMajorRevNo, 5);

    SHORT value = 7;
    EXPECT_HR(S_OK, plan->PutMonState(1));
    ASSERT_HR(S_OK, plan->GetMonState(&value));
    EXPECT_EQ(value, 1);
    EXPECT_HR(S_OK, plan->PutLimitState(0));
    ASSERT_HR(S_OK, plan->GetLimitState(&value));
    EXPECT_EQ(value, 0);
    EXPECT_HR(S_OK, plan->PutLimitType(4, 1));
    ASSERT_HR(S_OK, plan->GetLimitType(4, &value));
    EXPECT_EQ(value, 1);
    EXPECT_HR(S_OK, plan->InitMeasConfig());
    ASSERT_HR(S_OK, plan->GetMeasConfig(&revision, &count, read.data()));
    EXPECT_EQ(count, kJBN1MaxMeasurements);
    EXPECT_HR(S_OK, plan->Disconnect());
}

// Limit events: switched on and off, every limit of a port acknowledged (limit 5 refused by the card),
// all limits acknowledged, and statistics from a card that keeps none: no thresholds, no points.
TEST_F(JBN1SimulatorTest, LimitEvents)
{
    ComPtr<IJBN1MonEvnt> events;
    ASSERT_HR(S_OK, CJBN1MonEvnt::CreateInstance(nullptr, IID_PPV_ARGS(&events)));
    ASSERT_HR(S_OK, events->Connect(nullptr, m_unit.Get()));
    EXPECT_HR(S_OK, events->EnableLimitEvents());
    EXPECT_HR(S_OK, events->DisableLimitEvents());
    for (USHORT limit = 0; limit <= 4; ++limit)
        EXPECT_HR(S_OK, events->AckLimit(kSimulatorCard, 0, limit)) << limit;
    EXPECT_HR(DEVERR_BAD_ARGUMENT, events->AckLimit(kSimulatorCard, 0, 5));
    EXPECT_HR(S_OK, events->AckAllLimits());

    LONG flags[4] = {1, 1, 1, 1};
    JBN1MonPlanRevStc revision{9, 9};
    USHORT thresholds = 9, points = 9;
    std::vector<JBN1TSStc> thresh(4);
    std::vector<JBN1TSPointStc> pointData(4 * kJBN1MaxMeasurements);
    auto* rows = reinterpret_cast<JBN1TSPointStc(*)[kJBN1MaxMeasurements]>(pointData.data());
    ASSERT_HR(S_OK, events->ReqThresholdStats(kSimulatorCard, 0, flags, &revision, &thresholds, &points,
                                              thresh.data(), rows));
    EXPECT_EQ(thresholds, 0);
    EXPECT_EQ(points, 0);
    EXPECT_HR(DEVERR_BAD_ARGUMENT, events->ReqThresholdStats(kSimulatorCard, 8, flags, &revision, &thresholds,
                                                             &points, thresh.data(), rows));
    EXPECT_HR(S_OK, events->Disconnect());
}

// Firmware: an empty folder lists nothing and leaves the record; a file the unit holds is listed, installs
// and shows as the card's revision; an unknown file is refused by the unit.
TEST_F(JBN1SimulatorTest, FirmwareListingAndInstall)
{
    ComPtr<IJBN1Service> service;
    ASSERT_HR(S_OK, CJBN1Service::CreateInstance(nullptr, IID_PPV_ARGS(&service)));
    ASSERT_HR(S_OK, service->Connect(nullptr, m_unit.Get(), kSimulatorCard));
    JBN1FirmwareFileInfoStc info{};
    info.usMajorRev = 77;
    EXPECT_HR(DEVERR_ARCHIVE_INDEX, service->FindFirmwareFileFirst(&info));
    EXPECT_EQ(info.bstrFileName, nullptr);
    EXPECT_EQ(info.usMajorRev, 77);

    // The unit keeps card firmware in a folder of its own.
    std::ofstream(m_sim.Firmware() / "JBN1" / "JBN1_3_00.bin", std::ios::binary) << std::string(100, '\x5a');
    ASSERT_HR(S_OK, service->FindFirmwareFileFirst(&info));
    EXPECT_EQ(zp::com::BstrView(info.bstrFileName), "JBN1_3_00.bin");
    EXPECT_EQ(info.ulSize, 100u);
    EXPECT_HR(DEVERR_ARCHIVE_INDEX, service->FindFirmwareFileNext(&info));

    EXPECT_HR(S_OK, service->InstallFirmware(info));
    SysFreeString(info.bstrFileName);
    BSTR revision = nullptr;
    ASSERT_HR(S_OK, service->GetFirmwareRev(&revision));
    EXPECT_EQ(Text(revision), "1.2");
    ASSERT_HR(S_OK, service->GetBootFirmwareRev(&revision));
    EXPECT_FALSE(Text(revision).empty());

    CBstr unknown("JBN1_9_99.bin");
    EXPECT_HR(DEVERR_BAD_ARGUMENT, service->InstallFirmware({unknown.Get(), 0, 0, 0, 0}));
    EXPECT_HR(S_OK, service->Disconnect());
}
