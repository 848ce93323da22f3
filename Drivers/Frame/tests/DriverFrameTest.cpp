// The driver frame against the scriptable test unit: address checks of Connect before any network
// activity, methods of an unconnected object, Disconnect without a reply, and the "get" and "put" rules.
// The sample class below is the shape of every driver class (here the control unit's configuration
// program, procedures 38 and 39 for Connect and Disconnect, 11 and 12 for the label).
#include "Drivers/Frame/CDriverConnection.h"
#include "Drivers/TestUnit/CTestUnit.h"

#include "Log/Log.h"

#include "Interfaces/Device/CRpcTcpServer.h"
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"
#include "Interfaces/Device/QNBCFGSVR.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace zp::driver;

namespace
{
class CSampleConfig
{
public:
    HRESULT Connect(std::string_view /*scAddress*/, std::string_view unitAddress)
    {
        if (m_connection.IsConnected())
            return S_OK;
        HRESULT hr = m_connection.Open(unitAddress);
        if (FAILED(hr))
            return hr;
        return m_connection.CallConnect([](CLIENT* client, std::uint32_t& ulStatus)
                                        { return qnbcfgsvr_connect_1(nullptr, &ulStatus, client); });
    }
    HRESULT Disconnect()
    {
        if (!m_connection.IsConnected())
            return DEVERR_NOT_CONNECTED;
        u_int status = 0;
        const clnt_stat stat = qnbcfgsvr_disconnect_1(nullptr, &status, m_connection.Client());
        const HRESULT hr = m_connection.CallResult(stat, status);
        m_connection.Close();
        return hr;
    }
    HRESULT PutLabel(std::string_view label)
    {
        if (!m_connection.IsConnected())
            return DEVERR_NOT_CONNECTED;
        std::string narrow = NarrowText(label);
        if (narrow.size() > 40)
            return DEVERR_BAD_ARGUMENT;
        DeviceString text = narrow.data();
        u_int status = 0;
        const clnt_stat stat = qnbcfgsvr_putlabel_1(&text, &status, m_connection.Client());
        return m_connection.CallResult(stat, status);
    }
    HRESULT GetLabel(std::string* pLabel)
    {
        if (!m_connection.IsConnected())
            return DEVERR_NOT_CONNECTED;
        QNBRetString40Stc result{};
        const clnt_stat stat = qnbcfgsvr_getlabel_1(nullptr, &result, m_connection.Client());
        const HRESULT hr = m_connection.CallResult(stat, result.ulReturn);
        if (hr != S_OK)
            return hr;
        *pLabel = TextFromField(result.szValue, sizeof result.szValue);
        return S_OK;
    }

private:
    CDriverConnection m_connection{QNBCFGSVR};
};

// A unit on a 15-character loopback address, behind its own port mapper.
class DriverFrame : public ::testing::Test
{
protected:
    static constexpr const char* kUnit = "127.100.100.100";
    void SetUp() override
    {
        ASSERT_HR(S_OK, m_unit.Start(kUnit, 0, {"QNBCFGSVR"}));
        zp::device::SetDevicePortMapperPort(m_unit.PortMapperPort());
    }
    void TearDown() override { zp::device::SetDevicePortMapperPort(0); }
    CTestUnit m_unit;
};
} // namespace

// Rows: address texts; only a dotted IPv4 text of at most 15 characters reaches the unit.
TEST_F(DriverFrame, ConnectChecksTheAddressBeforeAnyNetworkActivity)
{
    struct Row
    {
        const char* name;
        const char* address;
        HRESULT expected;
    };
    const Row rows[] = {
        {"15 characters", kUnit, S_OK},
        {"16 characters", "127.100.100.1000", DEVERR_BAD_ARGUMENT},
        {"16 characters of spaces", "127.0.0.1       ", DEVERR_BAD_ARGUMENT},
        {"host name", "localhost", DEVERR_BAD_ARGUMENT},
        {"three numbers", "127.100.100", DEVERR_BAD_ARGUMENT},
        {"empty", "", DEVERR_BAD_ARGUMENT},
    };
    for (const auto& row : rows)
    {
        m_unit.ClearRequests();
        CSampleConfig config;
        EXPECT_HR(row.expected, config.Connect("127.0.0.1", row.address)) << row.name;
        EXPECT_EQ(m_unit.Requests().size(), row.expected == S_OK ? 1u : 0u) << row.name;
    }
}

// A method of a fresh object returns DEVERR_NOT_CONNECTED and sends nothing; so does a second Disconnect.
TEST_F(DriverFrame, UnconnectedObjectSendsNothing)
{
    CSampleConfig config;
    std::string label = "kept";
    EXPECT_HR(DEVERR_NOT_CONNECTED, config.GetLabel(&label));
    EXPECT_HR(DEVERR_NOT_CONNECTED, config.PutLabel("x"));
    EXPECT_HR(DEVERR_NOT_CONNECTED, config.Disconnect());
    EXPECT_EQ(label, "kept");
    EXPECT_TRUE(m_unit.Requests().empty());
}

// A Disconnect that gets no reply still leaves the object unconnected; the next one is refused.
TEST_F(DriverFrame, DisconnectWithoutReply)
{
    CSampleConfig config;
    ASSERT_HR(S_OK, config.Connect("127.0.0.1", kUnit));
    m_unit.CloseOn("QNBCFGSVR", QNBCFGSVR_Disconnect);
    EXPECT_HR(DEVERR_COMM_FAILURE, config.Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, config.Disconnect());
    EXPECT_EQ(m_unit.CountOf("QNBCFGSVR", QNBCFGSVR_Disconnect), 1u);
}

// A unit that refuses Connect leaves the object unconnected with its status; a unit that is gone gives
// DEVERR_COMM_FAILURE.
TEST_F(DriverFrame, ConnectRefusedOrUnitGone)
{
    CSampleConfig config;
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_Connect, zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
    EXPECT_HR(DEVERR_TOO_MANY_CONNECTIONS, config.Connect("127.0.0.1", kUnit));
    EXPECT_HR(DEVERR_NOT_CONNECTED, config.PutLabel("x"));
    m_unit.Stop();
    EXPECT_HR(DEVERR_COMM_FAILURE, config.Connect("127.0.0.1", kUnit));
}

// A call without a reply writes one line naming the program, the unit and the RPC error, the first on a
// connection only; a unit that cannot be reached writes a line that names the program, the unit and the
// failed OS call beneath.
TEST_F(DriverFrame, FailuresWriteLogLines)
{
    zp::log::CCapture capture;
    CSampleConfig config;
    ASSERT_HR(S_OK, config.Connect("127.0.0.1", kUnit));
    m_unit.CloseOn("QNBCFGSVR", QNBCFGSVR_PutLabel);
    EXPECT_HR(DEVERR_COMM_FAILURE, config.PutLabel("x"));
    EXPECT_HR(DEVERR_COMM_FAILURE, config.PutLabel("x"));
    EXPECT_EQ(capture.Count({"warning driver: call to QNBCFGSVR on 127.100.100.100 failed: RPC: "}), 1u);

    m_unit.Stop();
    CSampleConfig unreachable;
    EXPECT_HR(DEVERR_COMM_FAILURE, unreachable.Connect("127.0.0.1", kUnit));
    EXPECT_EQ(capture.Count({"warning driver: cannot reach QNBCFGSVR on 127.100.100.100: connect to "
                             "127.100.100.100:",
                             ": Connection refused"}),
              1u);
}

// "get": a non-zero status comes back unchanged and the [out] text stays as the caller had it; a full
// field without terminator gives a text of exactly the field's length. "put": the status passes through.
TEST_F(DriverFrame, GetAndPutStatusRules)
{
    CSampleConfig config;
    ASSERT_HR(S_OK, config.Connect("127.0.0.1", kUnit));

    // A unit's own value, outside the table of named codes: it passes through as it is.
    constexpr std::uint32_t kUnitsOwnStatus = 0x8004101Du;
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_GetLabel, kUnitsOwnStatus);
    std::string label = "untouched";
    EXPECT_HR(zp::device::DeviceStatusToHResult(kUnitsOwnStatus), config.GetLabel(&label));
    EXPECT_EQ(label, "untouched");

    m_unit.AnswerWith("QNBCFGSVR", QNBCFGSVR_GetLabel,
                      [](void* p)
                      {
                          auto* result = static_cast<QNBRetString40Stc*>(p);
                          std::memset(result->szValue, 'L', sizeof result->szValue);
                      });
    EXPECT_HR(S_OK, config.GetLabel(&label));
    EXPECT_EQ(label, std::string(40, 'L'));

    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_PutLabel, zp::device::DeviceStatusWord(DEVERR_BAD_ARGUMENT));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config.PutLabel("label"));
    m_unit.Answer("QNBCFGSVR", QNBCFGSVR_PutLabel, 0);
    EXPECT_HR(S_OK, config.PutLabel(std::string(40, 'p')));
    EXPECT_HR(DEVERR_BAD_ARGUMENT, config.PutLabel(std::string(41, 'p')));
    const auto requests = m_unit.Requests();
    ASSERT_FALSE(requests.empty());
    DeviceString sent = nullptr;
    ASSERT_TRUE(CTestUnit::DecodeArgs(requests.back(), &sent));
    EXPECT_EQ(std::string(sent), std::string(40, 'p'));
    zp::device::FreeBody(ZP_XDRPROC(xdr_DeviceString), &sent);
    EXPECT_HR(S_OK, config.Disconnect());
}

// Texts cross the boundary as one byte per character; characters the unit cannot hold become '?'.
TEST(DriverText, NarrowAndBack)
{
    EXPECT_EQ(NarrowText("abc"), "abc");
    EXPECT_EQ(NarrowText("K\xC3\xB6ln"), "K\xF6ln");
    EXPECT_EQ(NarrowText("\xE2\x82\xAC"), "?");
    EXPECT_EQ(TextFromField("K\xF6ln\0zz", 8), "K\xC3\xB6ln");
    char field[4];
    EXPECT_TRUE(TextToField("abc", field, sizeof field));
    EXPECT_FALSE(TextToField("abcd", field, sizeof field));
}

// The program's port is kept after the first Connect. Rows: what answers at the kept port once the unit
// has come back with its programs elsewhere. Nothing (refused) or another program (PROG_UNAVAIL): Connect
// reaches the unit at its new port, which sees one connect call, as from a fresh driver. A server that
// closes without an answer may have been the unit itself: that Connect fails and is not repeated, and the
// next one looks the port up again. A second Connect reaches the new port in every row.
TEST(DriverFrameKeptPort, ConnectFollowsTheUnitToItsNewPort)
{
    struct Row
    {
        const char* name;
        const char* unit;
        std::optional<zp::device::RpcAction> atOldPort; // none: the old port is closed
        HRESULT expected;
        std::size_t callsAtOldPort;
    };
    const Row rows[] = {
        {"old port closed", "127.99.1.1", std::nullopt, S_OK, 0},
        {"another program there", "127.99.1.2", zp::device::RpcAction::ProgUnavail, S_OK, 1},
        {"a server there that closes", "127.99.1.3", zp::device::RpcAction::Close, DEVERR_COMM_FAILURE, 1},
    };
    for (const auto& row : rows)
    {
        CTestUnit before;
        ASSERT_HR(S_OK, before.Start(row.unit, 0, {"QNBCFGSVR"})) << row.name;
        const std::uint16_t pmPort = before.PortMapperPort();
        zp::device::SetDevicePortMapperPort(pmPort);
        CSampleConfig config;
        ASSERT_HR(S_OK, config.Connect("127.0.0.1", row.unit)) << row.name;
        ASSERT_HR(S_OK, config.Disconnect()) << row.name;
        const std::uint16_t oldPort = zp::device::LookUpDeviceProgramPort(row.unit, QNBCFGSVR, 1, pmPort, 5);
        ASSERT_NE(oldPort, 0) << row.name;
        before.Stop();

        // Whatever holds the old port, the unit's program comes back on another one.
        std::atomic<std::size_t> calls{0};
        zp::device::CRpcTcpServer atOldPort;
        ASSERT_HR(S_OK, atOldPort.Start(row.unit, oldPort,
                                        [&](const zp::device::RpcCall&, zp::device::RpcReply&)
                                        {
                                            ++calls;
                                            return row.atOldPort.value_or(zp::device::RpcAction::Close);
                                        }))
            << row.name;
        CTestUnit after;
        ASSERT_HR(S_OK, after.Start(row.unit, pmPort, {"QNBCFGSVR"})) << row.name;
        if (!row.atOldPort)
            atOldPort.Stop();

        EXPECT_HR(row.expected, config.Connect("127.0.0.1", row.unit)) << row.name;
        EXPECT_EQ(calls.load(), row.callsAtOldPort) << row.name;
        EXPECT_EQ(after.CountOf("QNBCFGSVR", QNBCFGSVR_Connect), row.expected == S_OK ? 1u : 0u) << row.name;
        if (row.expected == S_OK)
        {
            EXPECT_HR(S_OK, config.Disconnect()) << row.name;
        }

        EXPECT_HR(S_OK, config.Connect("127.0.0.1", row.unit)) << row.name;
        EXPECT_HR(S_OK, config.Disconnect()) << row.name;
        EXPECT_EQ(calls.load(), row.callsAtOldPort) << row.name;
        EXPECT_EQ(after.CountOf("QNBCFGSVR", QNBCFGSVR_Connect), row.expected == S_OK ? 2u : 1u) << row.name;
        zp::device::SetDevicePortMapperPort(0);
    }
}

// A reply that does not decode counts as no reply: rows are a plan of 251 measurements (one over the
// maximum) and a result cut short; a plan of 250 decodes.
TEST(DriverFrameReply, UndecodableReplyIsNoReply)
{
    CTestUnit unit;
    ASSERT_HR(S_OK, unit.Start("127.0.0.6", 0, {"JBN1MONPLANSVR"}));
    CDriverConnection connection{JBN1MONPLANSVR};

    auto reply = [](std::uint32_t count, std::size_t measurements)
    {
        std::vector<char> bytes;
        auto put = [&](std::uint32_t w)
        {
            for (int s = 24; s >= 0; s -= 8)
                bytes.push_back(static_cast<char>((w >> s) & 0xFF));
        };
        put(0); // ulReturn
        put(1); // plan revision 1.0
        put(0);
        put(count);
        bytes.resize(bytes.size() + measurements * 164, 0);
        return bytes;
    };
    struct Row
    {
        const char* name;
        std::vector<char> bytes;
        HRESULT expected;
    };
    const Row rows[] = {
        {"250 measurements", reply(250, 250), S_OK},
        {"251 measurements", reply(251, 251), DEVERR_COMM_FAILURE},
        {"cut short", reply(2, 1), DEVERR_COMM_FAILURE},
    };
    for (const auto& row : rows)
    {
        // A fresh client per row: one that failed to decode a reply is out of step with its stream.
        ASSERT_HR(S_OK,
                  [&]
                  {
                      zp::device::SetDevicePortMapperPort(unit.PortMapperPort());
                      const HRESULT hr = connection.Open("127.0.0.6");
                      zp::device::SetDevicePortMapperPort(0);
                      return hr;
                  }());
        unit.AnswerRaw("JBN1MONPLANSVR", JBN1MONPLANSVR_MonPlanGetMeasConfig, row.bytes);
        JBN1PortIdStc port{3, 5};
        JBN1RetMeasConfigStc result{};
        const clnt_stat stat = jbn1monplansvr_monplangetmeasconfig_1(&port, &result, connection.Client());
        EXPECT_HR(row.expected, GetResult(stat, result.ulReturn)) << row.name;
        if (row.expected == S_OK)
        {
            EXPECT_EQ(result.Meas.Meas_len, 250u) << row.name;
        }
        zp::device::FreeBody(ZP_XDRPROC(xdr_JBN1RetMeasConfigStc), &result);
    }
}
