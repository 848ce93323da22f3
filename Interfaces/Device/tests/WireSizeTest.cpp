// Wire sizes and round trips of the device records through the generated XDR routines: fixed character
// fields as one 4-byte item per character, 16-bit fields as 4 bytes, unbounded strings, and counted arrays
// that refuse more than their maximum (the bounded demodulator decoder cuts instead).
#include "Interfaces/Device/DeviceBodies.h"
#include "Interfaces/Device/JBN1Records.h"
#include "Interfaces/Device/QNBRecords.h"
#include "Interfaces/Device/ZDARecords.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using namespace zp::device;

namespace
{
template <typename T> std::vector<char> Encode(bool_t (*proc)(XDR*, T*), const T& record)
{
    std::vector<char> out(64 * 1024);
    std::size_t written = 0;
    if (!EncodeBody(ZP_XDRPROC(proc), &record, out.data(), out.size(), written))
        return {};
    out.resize(written);
    return out;
}

std::uint32_t WireWordAt(const std::vector<char>& bytes, std::size_t offset)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

struct SizeCase
{
    const char* name;
    std::size_t actual;
    std::size_t expected;
};
} // namespace

// Each row encodes a zeroed record (arrays empty unless said) and compares its size with the layout.
TEST(WireSize, RecordsHaveTheirLayoutSizes)
{
    JBN1PutMeasConfigStc plan{};
    std::vector<JBN1MonMeasXdrStc> meas(250);
    plan.Meas.Meas_len = 250;
    plan.Meas.Meas_val = meas.data();
    JBN1MonDataTraceMsgStc trace{};
    std::vector<u_int> words(250);
    trace.ulPackedVals.ulPackedVals_len = 250;
    trace.ulPackedVals.ulPackedVals_val = words.data();

    const SizeCase cases[] = {
        {"header", Encode(xdr_MsgHeaderStc, MsgHeaderStc{}).size(), 20},
        {"char[40] result", Encode(xdr_QNBRetString40Stc, QNBRetString40Stc{}).size(), 4 + 160},
        {"char[1024] result", Encode(xdr_QNBRetString1024Stc, QNBRetString1024Stc{}).size(), 4 + 4096},
        {"short result", Encode(xdr_QNBRetShortStc, QNBRetShortStc{}).size(), 8},
        {"slot info put", Encode(xdr_QNBPutSlotInfoStc, QNBPutSlotInfoStc{}).size(), 11 * 4},
        {"phone record", Encode(xdr_QNBPhoneAddrStc, QNBPhoneAddrStc{}).size(), 4 + 160 + 80},
        {"event interface", Encode(xdr_QNBEventIfaceStc, QNBEventIfaceStc{}).size(), 80 + 4},
        {"event body", Encode(xdr_QNBEventMsgStc, QNBEventMsgStc{}).size(), 44},
        {"online notice", Encode(xdr_QNBOnlineNotifyStc, QNBOnlineNotifyStc{}).size(), 4 + 80 + 4},
        {"one measurement", Encode(xdr_JBN1MonMeasXdrStc, JBN1MonMeasXdrStc{}).size(), 164},
        {"plan of 250", Encode(xdr_JBN1PutMeasConfigStc, plan).size(), 4 + 4 + 8 + 4 + 41000},
        {"live connect request", Encode(xdr_JBN1MonConnectReqStc, JBN1MonConnectReqStc{}).size(),
         80 + 8 + 64},
        {"live trace of 250 words", Encode(xdr_JBN1MonDataTraceMsgStc, trace).size(), 52 + 4 + 1000},
        {"analyzer request", Encode(xdr_JBN1SAReqStc, JBN1SAReqStc{}).size(), 112},
        {"demodulator request", Encode(xdr_Jbn3DemodReqXdrStc, Jbn3DemodReqXdrStc{}).size(), 44},
        {"firmware listing", Encode(xdr_JBN1RetFirmwareFileInfoStc, JBN1RetFirmwareFileInfoStc{}).size(),
         1020 + 20},
        {"threshold request", Encode(xdr_JBN1ThresholdStatsReqStc, JBN1ThresholdStatsReqStc{}).size(),
         8 + 16},
        {"archive directory", Encode(xdr_JBN1RetArchDirInfoStc, JBN1RetArchDirInfoStc{}).size(), 4 + 32},
        {"modem route", Encode(xdr_ZDARouteParmsStc, ZDARouteParmsStc{}).size(), 16 + 16 + 12},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A text that fills its field has no terminator on the wire or after decoding; each character is the low
// byte of its own 4-byte item.
TEST(WireSize, FullCharFieldWithoutTerminatorRoundTrips)
{
    QNBRetString40Stc sent{};
    sent.ulReturn = 0;
    std::memset(sent.szValue, 'A', sizeof sent.szValue);
    const auto bytes = Encode(xdr_QNBRetString40Stc, sent);
    ASSERT_EQ(bytes.size(), 164u);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_EQ(WireWordAt(bytes, 4 + 4 * i), std::uint32_t{'A'}) << "character " << i;

    QNBRetString40Stc got{};
    ASSERT_TRUE(DecodeBody(ZP_XDRPROC(xdr_QNBRetString40Stc), bytes.data(), bytes.size(), &got));
    EXPECT_EQ(std::string(got.szValue, sizeof got.szValue), std::string(40, 'A'));
}

// 16-bit fields take 4 bytes: a short is sign-extended, an unsigned short is not.
TEST(WireSize, ShortsTakeFourBytes)
{
    JBN1PortStateStc state{};
    state.usJBNID = 65535;
    state.usPortID = 7;
    state.nState = -2;
    const auto bytes = Encode(xdr_JBN1PortStateStc, state);
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(WireWordAt(bytes, 0), 0x0000FFFFu);
    EXPECT_EQ(WireWordAt(bytes, 4), 7u);
    EXPECT_EQ(WireWordAt(bytes, 8), 0xFFFFFFFEu);
    JBN1PortStateStc back{};
    ASSERT_TRUE(DecodeBody(ZP_XDRPROC(xdr_JBN1PortStateStc), bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.usJBNID, 65535);
    EXPECT_EQ(back.nState, -2);
}

// The free texts of the put procedures have no maximum.
TEST(WireSize, UnboundedStringRoundTrips)
{
    std::string notes(5000, 'n');
    DeviceString text = notes.data();
    const auto bytes = Encode(xdr_DeviceString, text);
    ASSERT_EQ(bytes.size(), 4u + 5000u);
    EXPECT_EQ(WireWordAt(bytes, 0), 5000u);
    DeviceString back = nullptr;
    ASSERT_TRUE(DecodeBody(ZP_XDRPROC(xdr_DeviceString), bytes.data(), bytes.size(), &back));
    EXPECT_EQ(std::string(back), notes);
    FreeBody(ZP_XDRPROC(xdr_DeviceString), &back);
}

// A plan of 251 measurements neither encodes nor decodes; a reply announcing 251 counts as no reply.
TEST(WireSize, PlanOf251MeasurementsIsRefused)
{
    std::vector<JBN1MonMeasXdrStc> meas(251);
    JBN1PutMeasConfigStc plan{};
    plan.Meas.Meas_len = 251;
    plan.Meas.Meas_val = meas.data();
    EXPECT_TRUE(Encode(xdr_JBN1PutMeasConfigStc, plan).empty());

    plan.Meas.Meas_len = 250;
    auto bytes = Encode(xdr_JBN1PutMeasConfigStc, plan);
    ASSERT_FALSE(bytes.empty());
    // Patch the count to 251 and append one more measurement's worth of bytes.
    bytes[4 + 4 + 8 + 3] = static_cast<char>(251);
    bytes.resize(bytes.size() + 164, 0);
    JBN1PutMeasConfigStc back{};
    EXPECT_FALSE(DecodeBody(ZP_XDRPROC(xdr_JBN1PutMeasConfigStc), bytes.data(), bytes.size(), &back));
    FreeBody(ZP_XDRPROC(xdr_JBN1PutMeasConfigStc), &back);
}

// Every field of a measurement comes back as sent, with the archive limit's level before its operator.
TEST(WireSize, MeasurementRoundTripKeepsArchiveLevelBeforeOperator)
{
    JBN1MonMeasXdrStc m{};
    m.uMeasID = 3;
    m.nEnabled = 1;
    m.dwFreq = 27.125;
    m.ArchLimit[0].nRelationalOp = 1;
    m.ArchLimit[0].dwLevel = 20.0;
    m.MeasLimit[3].ulResetTime = 77;
    const auto bytes = Encode(xdr_JBN1MonMeasXdrStc, m);
    ASSERT_EQ(bytes.size(), 164u);
    // Archive limit: state, stat id, level (8 bytes), operator last.
    EXPECT_EQ(WireWordAt(bytes, 160), 1u);
    JBN1MonMeasXdrStc back{};
    ASSERT_TRUE(DecodeBody(ZP_XDRPROC(xdr_JBN1MonMeasXdrStc), bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.dwFreq, 27.125);
    EXPECT_EQ(back.ArchLimit[0].dwLevel, 20.0);
    EXPECT_EQ(back.MeasLimit[3].ulResetTime, 77u);
}

// A live trace record decodes into the caller's 250 words; 251 words do not decode.
TEST(WireSize, LiveTraceDecodesIntoCallerWords)
{
    std::uint16_t codes[7] = {1, 2, 3, 4, 5, 6, 7};
    std::uint32_t packed[kMaxPackedWords] = {};
    ASSERT_EQ(PackTraceCodes(codes, 7, packed), 4u);
    EXPECT_EQ(packed[0], 0x00020001u);
    EXPECT_EQ(packed[3], 0x00000007u);

    JBN1MonDataTraceMsgStc sent{};
    sent.ulSeqNum = 41;
    sent.usJBNID = 3;
    sent.usNumPnts = 7;
    sent.dwBase = -12.5;
    sent.ulPackedVals.ulPackedVals_len = 4;
    sent.ulPackedVals.ulPackedVals_val = packed;
    auto bytes = Encode(xdr_JBN1MonDataTraceMsgStc, sent);
    JBN1MonDataTraceMsgStc got{};
    std::uint32_t words[kMaxPackedWords] = {};
    ASSERT_TRUE(DecodeMonDataTrace(bytes.data(), bytes.size(), got, words));
    EXPECT_EQ(got.ulPackedVals.ulPackedVals_val, words);
    EXPECT_EQ(got.ulSeqNum, 41u);
    EXPECT_EQ(words[3], 7u);

    std::vector<std::uint32_t> many(251);
    sent.ulPackedVals.ulPackedVals_len = 250;
    sent.ulPackedVals.ulPackedVals_val = many.data();
    bytes = Encode(xdr_JBN1MonDataTraceMsgStc, sent);
    bytes[52 + 3] = static_cast<char>(251); // count word follows the 52 bytes of scalars
    bytes.resize(bytes.size() + 4, 0);
    EXPECT_FALSE(DecodeMonDataTrace(bytes.data(), bytes.size(), got, words));
}

namespace
{
// A demodulator body with n constellation points written by hand, as a sender that ignores the maximum.
std::vector<char> DemodBody(std::uint32_t n, bool complete)
{
    Jbn3DemodReturnXdrStc r{};
    r.ulMsgSeqNum = 9;
    r.mer = 2000;
    r.numErredSymbols = 4;
    std::vector<char> bytes = Encode(xdr_Jbn3DemodReturnXdrStc, r);
    // The encoded record ends with: constellation count (0), startFreq, stepFreq, fft count, eq count.
    bytes.resize(bytes.size() - 20);
    auto put = [&](std::uint32_t w)
    {
        for (int s = 24; s >= 0; s -= 8)
            bytes.push_back(static_cast<char>((w >> s) & 0xFF));
    };
    put(n);
    for (std::uint32_t i = 0; i < n && complete; ++i)
        put(i + 1);
    if (complete)
    {
        put(5000000);
        put(1000);
        put(0);
        put(0);
    }
    return bytes;
}
} // namespace

// The generated decoder refuses 600 points; ours keeps the first 512, skips the rest and reads the fields
// that follow. A body that announces points it does not carry is refused by both.
TEST(WireSize, DemodResultOf600PointsIsCutTo512)
{
    const auto body = DemodBody(600, true);
    Jbn3DemodReturnXdrStc plain{};
    EXPECT_FALSE(DecodeBody(ZP_XDRPROC(xdr_Jbn3DemodReturnXdrStc), body.data(), body.size(), &plain));
    FreeBody(ZP_XDRPROC(xdr_Jbn3DemodReturnXdrStc), &plain);

    auto bounded = std::make_unique<Jbn3DemodReturnBounded>();
    ASSERT_TRUE(DecodeJbn3DemodReturn(body.data(), body.size(), *bounded));
    EXPECT_EQ(bounded->ulConstellationAnnounced, 600u);
    EXPECT_EQ(bounded->rec.constellationData.constellationData_len, 512u);
    EXPECT_EQ(bounded->constellation[511], 512);
    EXPECT_EQ(bounded->rec.startFreq, 5000000u);
    EXPECT_EQ(bounded->rec.stepFreq, 1000u);
    EXPECT_EQ(bounded->rec.mer, 2000);

    const auto truncated = DemodBody(600, false);
    EXPECT_FALSE(DecodeJbn3DemodReturn(truncated.data(), truncated.size(), *bounded));
}

// The live-trace fast path reads exactly what the generated routine reads, and refuses what it refuses:
// rows are whole records of 0, 1 and 250 words, and a record cut inside its words.
TEST(WireSize, LiveTraceFastPathMatchesGeneratedDecoder)
{
    for (std::uint32_t n : {0u, 1u, 250u})
    {
        std::vector<std::uint32_t> sentWords(n);
        for (std::uint32_t i = 0; i < n; ++i)
            sentWords[i] = 0x80000001u * (i + 1);
        JBN1MonDataTraceMsgStc sent{};
        sent.ulSeqNum = 0xFFFFFFFEu;
        sent.dwTestPntComp = -3.25;
        sent.usJBNID = 15;
        sent.usPortID = 7;
        sent.MonPlanRev = {4, 2};
        sent.dwBase = -40.5;
        sent.dwStep = 0.0001;
        sent.usNumPnts = static_cast<u_short>(2 * n);
        sent.ulPackedVals.ulPackedVals_len = n;
        sent.ulPackedVals.ulPackedVals_val = sentWords.data();
        auto bytes = Encode(xdr_JBN1MonDataTraceMsgStc, sent);

        JBN1MonDataTraceMsgStc plain{};
        ASSERT_TRUE(DecodeBody(ZP_XDRPROC(xdr_JBN1MonDataTraceMsgStc), bytes.data(), bytes.size(), &plain))
            << n;
        JBN1MonDataTraceMsgStc fast{};
        std::uint32_t words[kMaxPackedWords] = {};
        ASSERT_TRUE(DecodeMonDataTrace(bytes.data(), bytes.size(), fast, words)) << n;
        EXPECT_EQ(fast.ulSeqNum, plain.ulSeqNum);
        EXPECT_EQ(fast.dwTestPntComp, plain.dwTestPntComp);
        EXPECT_EQ(fast.usPortID, plain.usPortID);
        EXPECT_EQ(fast.MonPlanRev.uMinorRevNo, plain.MonPlanRev.uMinorRevNo);
        EXPECT_EQ(fast.dwStep, plain.dwStep);
        EXPECT_EQ(fast.usNumPnts, plain.usNumPnts);
        ASSERT_EQ(fast.ulPackedVals.ulPackedVals_len, plain.ulPackedVals.ulPackedVals_len);
        for (std::uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(words[i], plain.ulPackedVals.ulPackedVals_val[i]) << n << " word " << i;
        FreeBody(ZP_XDRPROC(xdr_JBN1MonDataTraceMsgStc), &plain);

        if (n > 0)
        {
            bytes.resize(bytes.size() - 2);
            EXPECT_FALSE(DecodeMonDataTrace(bytes.data(), bytes.size(), fast, words)) << n;
        }
    }
}
