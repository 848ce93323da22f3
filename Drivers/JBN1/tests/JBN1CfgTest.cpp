// JBN1Cfg against the scriptable test unit: the port ranges of each method (0 to 8, 0 to 7 or the card's
// to decide), the inclusive and exclusive +-99.0 bounds, how states are normalised both ways, the text
// limits that fill a field without a terminator, the card id in every request, and what an unconnected
// object, a failed status and a silent unit leave behind.
#include "Drivers/JBN1/JBN1Cfg.h"

#include "Drivers/QNB/tests/QNBTestSupport.h"

#include "Com/ComPtr.h"
#include "Interfaces/Device/JBN1CFGSVR.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using zp::com::CBstr;
using zp::qnb::testing::LastArgs;

namespace
{
constexpr const char* kCfgUnit = "127.0.31.1";
constexpr USHORT kCfgCard = 3;

class JBN1CfgTest : public zp::qnb::testing::UnitFixture
{
protected:
    void SetUp() override
    {
        StartUnit(kCfgUnit, {"JBN1CFGSVR"});
        ASSERT_HR(S_OK, CJBN1Cfg::CreateInstance(nullptr, IID_PPV_ARGS(&m_cfg)));
    }
    void ConnectCfg() { ASSERT_HR(S_OK, m_cfg->Connect(nullptr, Address(), kCfgCard)); }
    std::size_t Sent(std::uint32_t proc) const { return m_unit.CountOf("JBN1CFGSVR", proc); }
    zp::com::ComPtr<IJBN1Cfg> m_cfg;
};

// The port identifier of the last request of a procedure whose argument starts with card and port.
JBN1PortIdStc LastPort(const CTestUnit& unit, std::uint32_t proc)
{
    // Every port-addressed record starts with usJBNID and usPortID, so the first two items decode alike.
    const auto requests = unit.Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if (it->ulProc == proc && it->args.size() >= 8)
        {
            std::uint32_t words[2];
            std::memcpy(words, it->args.data(), sizeof words);
            return {static_cast<u_short>(ntohl(words[0])), static_cast<u_short>(ntohl(words[1]))};
        }
    return {0xFFFF, 0xFFFF};
}
} // namespace

// Rows: each port method at its last accepted port (sent, with the card and port) and one past it
// (DEVERR_BAD_ARGUMENT, nothing sent). Port-state methods take 8; label, notes, test point, UID and input
// power stop at 7; location and SyncPortConfig send any port (the card decides).
TEST_F(JBN1CfgTest, PortRangesOfEachMethod)
{
    ConnectCfg();
    CBstr text("x");
    BSTR out = nullptr;
    SHORT state = 0;
    double value = 0;
    ULONG uid = 0;
    struct Case
    {
        const char* name;
        std::function<HRESULT(IJBN1Cfg&, USHORT)> call;
        std::uint32_t proc;
        USHORT lastAccepted; // 0xFFFF: no check
    };
    const Case cases[] = {
        {"PutPortState", [](IJBN1Cfg& c, USHORT p) { return c.PutPortState(p, 1); }, JBN1CFGSVR_PutPortState,
         8},
        {"GetPortState", [&](IJBN1Cfg& c, USHORT p) { return c.GetPortState(p, &state); },
         JBN1CFGSVR_GetPortState, 8},
        {"PutPortLabel", [&](IJBN1Cfg& c, USHORT p) { return c.PutPortLabel(p, text.Get()); },
         JBN1CFGSVR_PutPortLabel, 7},
        {"GetPortLabel", [&](IJBN1Cfg& c, USHORT p) { return c.GetPortLabel(p, &out); },
         JBN1CFGSVR_GetPortLabel, 7},
        {"PutPortNotes", [&](IJBN1Cfg& c, USHORT p) { return c.PutPortNotes(p, text.Get()); },
         JBN1CFGSVR_PutPortNotes, 7},
        {"GetPortNotes", [&](IJBN1Cfg& c, USHORT p) { return c.GetPortNotes(p, &out); },
         JBN1CFGSVR_GetPortNotes, 7},
        {"PutPortTestPntComp", [](IJBN1Cfg& c, USHORT p) { return c.PutPortTestPntComp(p, 1.5); },
         JBN1CFGSVR_PutPortTestPntComp, 7},
        {"GetPortTestPntComp", [&](IJBN1Cfg& c, USHORT p) { return c.GetPortTestPntComp(p, &value); },
         JBN1CFGSVR_GetPortTestPntComp, 7},
        {"PutPortUID", [](IJBN1Cfg& c, USHORT p) { return c.PutPortUID(p, 9); }, JBN1CFGSVR_PutPortUid, 7},
        {"GetPortUID", [&](IJBN1Cfg& c, USHORT p) { return c.GetPortUID(p, &uid); }, JBN1CFGSVR_GetPortUid,
         7},
        {"PutPortMaxInputPower", [](IJBN1Cfg& c, USHORT p) { return c.PutPortMaxInputPower(p, 10.0); },
         JBN1CFGSVR_PutPortMaxInputPower, 7},
        {"GetPortMaxInputPower", [&](IJBN1Cfg& c, USHORT p) { return c.GetPortMaxInputPower(p, &value); },
         JBN1CFGSVR_GetPortMaxInputPower, 7},
        {"PutPortLocation", [&](IJBN1Cfg& c, USHORT p) { return c.PutPortLocation(p, text.Get()); },
         JBN1CFGSVR_PutPortLocation, 0xFFFF},
        {"GetPortLocation", [&](IJBN1Cfg& c, USHORT p) { return c.GetPortLocation(p, &out); },
         JBN1CFGSVR_GetPortLocation, 0xFFFF},
        {"SyncPortConfig", [](IJBN1Cfg& c, USHORT p) { return c.SyncPortConfig(p); },
         JBN1CFGSVR_SyncPortConfig, 0xFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_unit.ClearRequests();
        const USHORT accepted = c.lastAccepted == 0xFFFF ? USHORT{500} : c.lastAccepted;
        EXPECT_HR(S_OK, c.call(*m_cfg.Get(), accepted));
        ASSERT_EQ(Sent(c.proc), 1u);
        const JBN1PortIdStc sent = LastPort(m_unit, c.proc);
        EXPECT_EQ(sent.usJBNID, kCfgCard);
        EXPECT_EQ(sent.usPortID, accepted);
        if (out)
            SysFreeString(std::exchange(out, nullptr));
        if (c.lastAccepted != 0xFFFF)
        {
            EXPECT_HR(DEVERR_BAD_ARGUMENT, c.call(*m_cfg.Get(), static_cast<USHORT>(c.lastAccepted + 1)));
            EXPECT_EQ(Sent(c.proc), 1u);
        }
    }
}

// Rows: the level bounds. Test-point compensation takes +-99.0 itself, maximum input power stays strictly
// inside; a NaN is refused by both; a refused value sends nothing.
TEST_F(JBN1CfgTest, LevelBounds)
{
    ConnectCfg();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        bool bTestPoint;
        double value;
        bool bSent;
    };
    const Case cases[] = {
        {"test point +99.0", true, 99.0, true},        {"test point -99.0", true, -99.0, true},
        {"test point past +99", true, 99.0001, false}, {"test point past -99", true, -99.0001, false},
        {"test point NaN", true, nan, false},          {"input power +99.0", false, 99.0, false},
        {"input power -99.0", false, -99.0, false},    {"input power just inside", false, 98.999, true},
        {"input power -98.999", false, -98.999, true}, {"input power NaN", false, nan, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::uint32_t proc =
            c.bTestPoint ? JBN1CFGSVR_PutPortTestPntComp : JBN1CFGSVR_PutPortMaxInputPower;
        const std::size_t before = Sent(proc);
        const HRESULT hr =
            c.bTestPoint ? m_cfg->PutPortTestPntComp(2, c.value) : m_cfg->PutPortMaxInputPower(2, c.value);
        EXPECT_HR(c.bSent ? S_OK : DEVERR_BAD_ARGUMENT, hr);
        EXPECT_EQ(Sent(proc), before + (c.bSent ? 1 : 0));
        if (!c.bSent)
            continue;
        JBN1PortDoubleStc sent{};
        ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", proc, &sent));
        EXPECT_EQ(sent.dwValue, c.value);
        EXPECT_EQ(sent.usPortID, 2);
    }
}

// Rows: the states sent. A port state of 1 goes as 1, anything below 2 else as 0 (negative values too),
// 2 is refused; the card state takes 0 and 1 only.
TEST_F(JBN1CfgTest, StatesSent)
{
    ConnectCfg();
    struct Case
    {
        bool bPort;
        SHORT given;
        HRESULT expected;
        short sent;
    };
    const Case cases[] = {
        {true, 1, S_OK, 1},
        {true, 0, S_OK, 0},
        {true, -3, S_OK, 0},
        {true, -32768, S_OK, 0},
        {true, 2, DEVERR_BAD_ARGUMENT, 0},
        {false, 1, S_OK, 1},
        {false, 0, S_OK, 0},
        {false, -1, DEVERR_BAD_ARGUMENT, 0},
        {false, 2, DEVERR_BAD_ARGUMENT, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.bPort ? "port " : "card ") + std::to_string(c.given));
        m_unit.ClearRequests();
        EXPECT_HR(c.expected, c.bPort ? m_cfg->PutPortState(0, c.given) : m_cfg->PutState(c.given));
        if (c.expected != S_OK)
        {
            EXPECT_TRUE(m_unit.Requests().empty());
            continue;
        }
        if (c.bPort)
        {
            JBN1PortStateStc sent{};
            ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", JBN1CFGSVR_PutPortState, &sent));
            EXPECT_EQ(sent.nState, c.sent);
            EXPECT_EQ(sent.usJBNID, kCfgCard);
        }
        else
        {
            JBN1PutStateStc sent{};
            ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", JBN1CFGSVR_PutState, &sent));
            EXPECT_EQ(sent.nState, c.sent);
        }
    }
}

// Rows: the states read. The card state is on for any non-zero value, a port state only for exactly 1;
// whatever the caller's variable held is overwritten.
TEST_F(JBN1CfgTest, StatesRead)
{
    ConnectCfg();
    for (const short card : {short{0}, short{1}, short{2}, short{-1}})
    {
        SCOPED_TRACE(card);
        m_unit.AnswerWith("JBN1CFGSVR", JBN1CFGSVR_GetState,
                          [card](void* p) { static_cast<JBN1RetShortStc*>(p)->nValue = card; });
        m_unit.AnswerWith("JBN1CFGSVR", JBN1CFGSVR_GetPortState,
                          [card](void* p) { static_cast<JBN1RetShortStc*>(p)->nValue = card; });
        SHORT state = 7, portState = 7;
        ASSERT_HR(S_OK, m_cfg->GetState(&state));
        ASSERT_HR(S_OK, m_cfg->GetPortState(8, &portState));
        EXPECT_EQ(state, card != 0 ? 1 : 0);
        EXPECT_EQ(portState, card == 1 ? 1 : 0);
    }
}

// Rows: every text put at its field's length (sent filling the field, no terminator) and one past it
// (refused, nothing sent): card label 40, card notes 1024, port label 40, port notes 1024, location 255.
TEST_F(JBN1CfgTest, TextLimits)
{
    ConnectCfg();
    struct Case
    {
        const char* name;
        std::function<HRESULT(IJBN1Cfg&, BSTR)> put;
        std::uint32_t proc;
        std::size_t limit;
        std::function<std::string()> sentText;
    };
    // The text of the last request's field, up to the field's end when it has no terminator.
    const auto sent = [this]<class Record, std::size_t N>(std::uint32_t proc, char(Record::*text)[N])
    {
        Record record{};
        if (!LastArgs(m_unit, "JBN1CFGSVR", proc, &record))
            return std::string("<none>");
        return std::string(record.*text, ::strnlen(record.*text, N));
    };
    const Case cases[] = {
        {"label", [](IJBN1Cfg& c, BSTR t) { return c.PutLabel(t); }, JBN1CFGSVR_PutLabel, 40,
         [&] { return sent(JBN1CFGSVR_PutLabel, &JBN1LabelStc::szLabel); }},
        {"notes", [](IJBN1Cfg& c, BSTR t) { return c.PutNotes(t); }, JBN1CFGSVR_PutNotes, 1024,
         [&] { return sent(JBN1CFGSVR_PutNotes, &JBN1NotesStc::szNotes); }},
        {"port label", [](IJBN1Cfg& c, BSTR t) { return c.PutPortLabel(1, t); }, JBN1CFGSVR_PutPortLabel, 40,
         [&] { return sent(JBN1CFGSVR_PutPortLabel, &JBN1PortLabelStc::szLabel); }},
        {"port notes", [](IJBN1Cfg& c, BSTR t) { return c.PutPortNotes(1, t); }, JBN1CFGSVR_PutPortNotes,
         1024, [&] { return sent(JBN1CFGSVR_PutPortNotes, &JBN1PortNotesStc::szNotes); }},
        {"port location", [](IJBN1Cfg& c, BSTR t) { return c.PutPortLocation(1, t); },
         JBN1CFGSVR_PutPortLocation, 255,
         [&] { return sent(JBN1CFGSVR_PutPortLocation, &JBN1PortLocationStc::szLocation); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string full(c.limit, 'x');
        CBstr atLimit(full), tooLong(full + "x");
        EXPECT_HR(S_OK, c.put(*m_cfg.Get(), atLimit.Get()));
        EXPECT_EQ(c.sentText(), full);
        EXPECT_HR(DEVERR_BAD_ARGUMENT, c.put(*m_cfg.Get(), tooLong.Get()));
        EXPECT_EQ(Sent(c.proc), 1u);
    }
    // The unused word of the card's notes record goes as 0.
    JBN1NotesStc notes{};
    ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", JBN1CFGSVR_PutNotes, &notes));
    EXPECT_EQ(notes.usUnused, 0);
    EXPECT_EQ(notes.usJBNID, kCfgCard);
}

// A full text field of the card (no terminator) comes back as a text of exactly the field's length; the
// firmware type of GetFirmware3000Rev goes as given, negative too.
TEST_F(JBN1CfgTest, FullFieldsAndFirmwareType)
{
    ConnectCfg();
    m_unit.AnswerWith("JBN1CFGSVR", JBN1CFGSVR_GetSerialNo,
                      [](void* p) { std::memset(static_cast<JBN1RetString15Stc*>(p)->szValue, 'S', 15); });
    BSTR serial = nullptr;
    ASSERT_HR(S_OK, m_cfg->GetSerialNo(&serial));
    EXPECT_EQ(zp::com::BstrView(serial), std::string(15, 'S'));
    SysFreeString(serial);

    m_unit.AnswerWith("JBN1CFGSVR", JBN1CFGSVR_GetFirmwareJbn3Rev,
                      [](void* p) { std::strcpy(static_cast<JBN1RetString10Stc*>(p)->szValue, "3.07"); });
    BSTR revision = nullptr;
    ASSERT_HR(S_OK, m_cfg->GetFirmware3000Rev(-2, &revision));
    EXPECT_EQ(zp::com::BstrView(revision), "3.07");
    SysFreeString(revision);
    JBN1FirmwareTypeStc sent{};
    ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", JBN1CFGSVR_GetFirmwareJbn3Rev, &sent));
    EXPECT_EQ(sent.nFwType, -2);
    EXPECT_EQ(sent.usJBNID, kCfgCard);
}

// A fresh object answers DEVERR_NOT_CONNECTED before any argument is looked at and sends nothing.
TEST_F(JBN1CfgTest, BeforeConnect)
{
    CBstr tooLong(std::string(41, 'x'));
    SHORT state = 0;
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->SyncConfig());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->PutPortState(99, 5));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->PutLabel(tooLong.Get()));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->GetState(&state));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->PutPortMaxInputPower(0, 500.0));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->Disconnect());
    EXPECT_TRUE(m_unit.Requests().empty());
}

// Connect sends the card id; a second Connect is refused without a call and keeps the first card id;
// Disconnect names the card; a refused Connect leaves the object unconnected.
TEST_F(JBN1CfgTest, ConnectTwiceKeepsTheFirstCard)
{
    ConnectCfg();
    EXPECT_HR(DEVERR_ALREADY_CONNECTED, m_cfg->Connect(nullptr, Address(), 9));
    EXPECT_EQ(Sent(JBN1CFGSVR_Connect), 1u);
    u_short card = 0;
    ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", JBN1CFGSVR_Connect, &card));
    EXPECT_EQ(card, kCfgCard);
    EXPECT_HR(S_OK, m_cfg->SyncConfig());
    ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", JBN1CFGSVR_SyncConfig, &card));
    EXPECT_EQ(card, kCfgCard);
    EXPECT_HR(S_OK, m_cfg->Disconnect());
    ASSERT_TRUE(LastArgs(m_unit, "JBN1CFGSVR", JBN1CFGSVR_Disconnect, &card));
    EXPECT_EQ(card, kCfgCard);
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->Disconnect());

    m_unit.Answer("JBN1CFGSVR", JBN1CFGSVR_Connect,
                  zp::device::DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS));
    EXPECT_HR(DEVERR_TOO_MANY_CONNECTIONS, m_cfg->Connect(nullptr, Address(), 4));
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->SyncConfig());
}

// A non-zero status of a "get" leaves the [out] values untouched (no text is made); a silent unit gives
// DEVERR_COMM_FAILURE, for Disconnect too, which still leaves the object unconnected.
TEST_F(JBN1CfgTest, StatusAndSilence)
{
    ConnectCfg();
    m_unit.Answer("JBN1CFGSVR", JBN1CFGSVR_GetLabel, zp::device::DeviceStatusWord(DEVERR_NOT_READY));
    BSTR label = nullptr;
    EXPECT_HR(DEVERR_NOT_READY, m_cfg->GetLabel(&label));
    EXPECT_EQ(label, nullptr);
    m_unit.Answer("JBN1CFGSVR", JBN1CFGSVR_GetFreqs, 0x1234u);
    double low = -1, high = -1;
    EXPECT_HR(static_cast<HRESULT>(0x1234), m_cfg->GetFreqRange(&low, &high));
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);
    m_unit.AnswerWith("JBN1CFGSVR", JBN1CFGSVR_GetFreqs,
                      [](void* p)
                      {
                          auto* r = static_cast<JBN1RetFreqRangeStc*>(p);
                          r->dwStartFreq = 5.0;
                          r->dwStopFreq = 65.0;
                      });
    ASSERT_HR(S_OK, m_cfg->GetFreqRange(&low, &high));
    EXPECT_EQ(low, 5.0);
    EXPECT_EQ(high, 65.0);

    m_unit.Silent("JBN1CFGSVR", JBN1CFGSVR_Disconnect);
    EXPECT_HR(DEVERR_COMM_FAILURE, m_cfg->Disconnect());
    EXPECT_HR(DEVERR_NOT_CONNECTED, m_cfg->Disconnect());
}
