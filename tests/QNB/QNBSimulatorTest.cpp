// The QNB classes against a Brackwater simulator on a loopback address of its own (the normal paths):
// configuration read and written back, events pushed by the simulator and fired to a sink, software
// listing and revision, a backup session, and the communication reset that frees the unit's host marks.
#include "Drivers/QNB/QNBBackupRestoreWrapper.h"
#include "Drivers/QNB/QNBComm.h"
#include "Drivers/QNB/QNBConfig.h"
#include "Drivers/QNB/QNBEvent.h"
#include "Drivers/QNB/QNBService.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/DeviceRpcClient.h"

#include "ChildProcess.h"
#include "FreePort.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using zp::com::CBstr;
using zp::com::ComPtr;

namespace
{
using zp::testing::FreePortOn;
constexpr const char* kQnbSimUnit = "127.0.9.6";
constexpr const char* kQnbSimServer = "127.0.0.1";

// One headless Brackwater with its standard input and output on pipes; stopped at destruction.
class CQnbSimulator : public zp::testing::CChildProcess
{
public:
    CQnbSimulator(std::uint16_t usPortMapperPort, const std::filesystem::path& dir)
        : CChildProcess(ZP_BRACKWATER,
                        {"--headless", "--boot", "--address", kQnbSimUnit, "--host", kQnbSimServer,
                         "--portmapper-port", std::to_string(usPortMapperPort), "--firmware",
                         (dir / "Firmware").string()},
                        dir, false)
    {
    }
    ~CQnbSimulator()
    {
        // Best effort at the end of a test: CChildProcess's destructor ends one that did not quit.
        (void)Command("quit");
        (void)Wait(5000);
    }
};

class CEventSink final : public zp::com::CUnknownImpl<CEventSink, IQNBEventCP>
{
public:
    HRESULT EventNotify(QNBEventStc Event) override
    {
        std::lock_guard guard(m_lock);
        m_events.push_back(Event);
        m_changed.notify_all();
        return S_OK;
    }
    // The first event with this id, waiting at most ten seconds.
    std::optional<QNBEventStc> WaitForId(ULONG id)
    {
        std::unique_lock guard(m_lock);
        std::optional<QNBEventStc> found;
        m_changed.wait_for(guard, std::chrono::seconds(10),
                           [&]
                           {
                               for (const auto& e : m_events)
                                   if (e.ulEventID == id)
                                       found = e;
                               return found.has_value();
                           });
        return found;
    }

    bool Has(ULONG id)
    {
        std::lock_guard guard(m_lock);
        return std::any_of(m_events.begin(), m_events.end(),
                           [id](const QNBEventStc& e) { return e.ulEventID == id; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<QNBEventStc> m_events;
};

class QNBSimulatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const std::uint16_t port = FreePortOn(kQnbSimUnit);
        ASSERT_NE(port, 0);
        zp::device::SetDevicePortMapperPort(port);
        m_sim = std::make_unique<CQnbSimulator>(port, m_dir.path());
        ASSERT_EQ(m_sim->ReadLine().rfind("ok on line at 127.0.9.6", 0), 0u);
    }
    void TearDown() override
    {
        m_sim.reset();
        zp::device::SetDevicePortMapperPort(0);
    }
    zp::testing::ScratchDir m_dir;
    std::unique_ptr<CQnbSimulator> m_sim;
    CBstr m_unit{kQnbSimUnit};
    CBstr m_server{kQnbSimServer};
};
} // namespace

// Configuration: identity texts are read, the label and the UID written and read back, the slot table
// answered. (The simulator does not serve the SNMP procedures; the test unit covers them.)
TEST_F(QNBSimulatorTest, ConfigurationRoundTrip)
{
    ComPtr<IQNBConfig> config;
    ASSERT_HR(S_OK, CQNBConfig::CreateInstance(nullptr, IID_PPV_ARGS(&config)));
    ASSERT_HR(S_OK, config->Connect(m_server.Get(), m_unit.Get()));
    CBstr label("Headend North");
    EXPECT_HR(S_OK, config->PutLabel(label.Get()));
    BSTR got = nullptr;
    ASSERT_HR(S_OK, config->GetLabel(&got));
    EXPECT_EQ(zp::com::BstrView(got), "Headend North");
    SysFreeString(got);
    ASSERT_HR(S_OK, config->GetModelNo(&got));
    EXPECT_GT(SysStringLen(got), 0u);
    SysFreeString(got);
    EXPECT_HR(S_OK, config->PutUID(4711));
    ULONG uid = 0;
    ASSERT_HR(S_OK, config->GetUID(&uid));
    EXPECT_EQ(uid, 4711u);
    USHORT slots = 0;
    ASSERT_HR(S_OK, config->GetNumSlots(&slots));
    EXPECT_EQ(slots, 16);
    QNBSlotInfoStc slot{};
    EXPECT_HR(S_OK, config->GetSlotInfo(1, &slot));
    EXPECT_HR(S_OK, config->Disconnect());
}

// Events: the simulator connects back, an event it is told to send reaches the sink with its fields, and
// Disconnect ends the channel without an offline event.
TEST_F(QNBSimulatorTest, EventsReachTheSink)
{
    ComPtr<IQNBEvent> events;
    ASSERT_HR(S_OK, CQNBEvent::CreateInstance(nullptr, IID_PPV_ARGS(&events)));
    ComPtr<CEventSink> sink;
    ASSERT_HR(S_OK, CEventSink::CreateInstance(nullptr, IID_PPV_ARGS(&sink)));
    ComPtr<IConnectionPointContainer> container;
    ASSERT_HR(S_OK, events->QueryInterface(IID_PPV_ARGS(&container)));
    ComPtr<IConnectionPoint> point;
    ASSERT_HR(S_OK, container->FindConnectionPoint(IID_IQNBEventCP, &point));
    DWORD cookie = 0;
    ASSERT_HR(S_OK, point->Advise(sink.Get(), &cookie));

    ASSERT_HR(S_OK, events->Connect(m_server.Get(), m_unit.Get(), 99));
    ASSERT_HR(S_OK, events->EnableEventTransfer());
    // The simulator connects back on its own thread; ask until its channel says so.
    std::string status;
    for (int i = 0; i < 100 && status.find("events connected") == std::string::npos; ++i)
    {
        status = m_sim->Command("status");
        if (status.find("events connected") == std::string::npos)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(status.find("events connected"), std::string::npos) << status;
    ASSERT_EQ(m_sim->Command("event 0x30005 1234 3 2 11 22"), "ok");
    const auto event = sink->WaitForId(0x30005);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->ulSrcUID, 1234u);
    EXPECT_EQ(event->nPriority, 3);
    EXPECT_EQ(event->uPayloadLen, 2);
    EXPECT_EQ(event->ulPayload[0], 11u);
    EXPECT_EQ(event->ulPayload[1], 22u);
    EXPECT_HR(S_OK, events->IsSocketValid());
    EXPECT_HR(S_OK, events->Disconnect());
    // Disconnect has joined the listener: an offline event would have been fired by now.
    EXPECT_FALSE(sink->Has(0x20002));
    EXPECT_HR(S_OK, point->Unadvise(cookie));
}

// Service, backup and reset: the software revision and listing, a backup session opened and ended, and
// ResetConnections, after which a second host's Connect is accepted.
TEST_F(QNBSimulatorTest, ServiceBackupAndReset)
{
    ComPtr<IQNBService> service;
    ASSERT_HR(S_OK, CQNBService::CreateInstance(nullptr, IID_PPV_ARGS(&service)));
    ASSERT_HR(S_OK, service->Connect(m_server.Get(), m_unit.Get()));
    BSTR revision = nullptr;
    ASSERT_HR(S_OK, service->GetSoftwareRev(&revision));
    EXPECT_GT(SysStringLen(revision), 0u);
    SysFreeString(revision);

    ComPtr<IQNBBackupRestoreWrapper> backup;
    ASSERT_HR(S_OK, CQNBBackupRestoreWrapper::CreateInstance(nullptr, IID_PPV_ARGS(&backup)));
    ASSERT_HR(S_OK, backup->Connect(m_unit.Get()));
    ULONG flag = 0, cookie = 0;
    ASSERT_HR(S_OK, backup->BeginQNBBackup(&flag, &cookie));
    EXPECT_HR(S_OK, backup->EndQNBBackup(cookie));
    EXPECT_HR(S_OK, backup->Disconnect());

    ComPtr<IQNBComm> comm;
    ASSERT_HR(S_OK, CQNBComm::CreateInstance(nullptr, IID_PPV_ARGS(&comm)));
    EXPECT_HR(S_OK, comm->ResetConnections(m_server.Get(), m_unit.Get()));
    ComPtr<IQNBService> second;
    ASSERT_HR(S_OK, CQNBService::CreateInstance(nullptr, IID_PPV_ARGS(&second)));
    EXPECT_HR(S_OK, second->Connect(m_server.Get(), m_unit.Get()));
}
