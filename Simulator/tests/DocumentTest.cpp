// The document file: its layout (no header, little-endian, length-prefixed texts), a byte-for-byte round
// trip of every record, and short or corrupt files that must leave the model as it was.
#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/CSimArchive.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace
{
struct SimDocument : ::testing::Test
{
    zp::testing::ScratchDir dir;
    CBrackwaterDoc doc{"127.0.0.2", "127.0.0.1", dir / "Firmware"};
};

// Changes a field of every record, so that a round trip that drops one shows.
void ChangeEverything(CBrackwaterDoc& d)
{
    std::lock_guard guard(d.m_lock);
    d.m_qnb.m_strLabel = std::string(300, 'L'); // a text past 254 characters takes the long length form
    d.m_qnb.m_ulUID = 4711;
    d.m_qnb.m_slots[3].usDevTypeAssigned = 8;
    d.m_qnb.m_slots[4].usDevId = 0x1234;
    EXPECT_HR(S_OK, d.m_qnb.PutSCPhoneAddr(127, "5551234", "10.1.2.3"));
    d.m_qnb.m_ioPorts[1].usDevTypeDetected = 3;
    d.m_qnb.m_nWatchDogState = 1;
    d.m_qnb.m_zda.m_bDetected = true;
    d.m_qnb.m_zda.m_dTelemetryFreq = 48.25;
    d.m_qnb.m_zda.m_routes[2] = {3, 5, 1000, 5.0, 65.0, 1, 2, 3, 77, "JBN 3 Port 6"};
    d.m_qnb.m_zda.m_usRouteCount = 1;
    d.m_jbnMgr.GetCard(7)->m_ulUID = 700;
    d.m_jbnMgr.GetPort(7, 2)->m_meas[249].dFreq = 64.5;
    d.m_jbnMgr.m_bLimitEventsEnabled = true;
    d.m_events.SetNotifyMark(555);
}
} // namespace

// The file starts with the unit's model text and ends with the notify mark; saving what was opened
// reproduces the file byte for byte.
TEST_F(SimDocument, RoundTripsByteForByte)
{
    ChangeEverything(doc);
    const std::vector<std::uint8_t> first = doc.Store();
    ASSERT_GE(first.size(), 5u);
    EXPECT_EQ(first[0], 4); // "QNB5"
    EXPECT_EQ(std::string(first.begin() + 1, first.begin() + 5), "QNB5");
    const std::size_t n = first.size();
    EXPECT_EQ(first[n - 4] | first[n - 3] << 8 | first[n - 2] << 16 | first[n - 1] << 24, 555);

    CBrackwaterDoc other("127.0.0.9", "127.0.0.8", dir / "Other");
    std::string error;
    ASSERT_HR(S_OK, other.Load(first, error));
    EXPECT_EQ(other.Store(), first);
    EXPECT_EQ(other.m_qnb.m_slots[4].usDevId, 0x34); // one byte in the file
    EXPECT_EQ(other.m_qnb.m_strLabel, std::string(300, 'L'));
    EXPECT_EQ(other.m_qnb.m_zda.m_routes[2].strPortLabel, "JBN 3 Port 6");
    EXPECT_EQ(other.m_jbnMgr.GetPort(7, 2)->m_meas[249].dFreq, 64.5);
    EXPECT_EQ(other.m_events.NotifyMark(), 555u);

    // Through a file as well.
    ASSERT_HR(S_OK, doc.Save(dir / "unit.qnb", error));
    CBrackwaterDoc third("127.0.0.9", "127.0.0.8", dir / "Third");
    ASSERT_HR(S_OK, third.Open(dir / "unit.qnb", error));
    EXPECT_EQ(third.Store(), first);
}

// What the file does not hold stays as it was: connection flags, the disks, the slot count, limit flags.
TEST_F(SimDocument, OpenKeepsWhatTheFileDoesNotHold)
{
    const std::vector<std::uint8_t> bytes = doc.Store();
    {
        std::lock_guard guard(doc.m_lock);
        doc.m_qnb.m_usCfgConnected = 1;
        doc.m_qnb.m_disks[0].ulUsedSpace = 99;
        doc.m_jbnMgr.GetPort(1, 0)->m_bLimitViolated[2] = true;
        doc.m_jbnMgr.GetCard(1)->m_bCfgClient = true;
    }
    std::string error;
    ASSERT_HR(S_OK, doc.Load(bytes, error));
    EXPECT_EQ(doc.m_qnb.m_usCfgConnected, 1);
    EXPECT_EQ(doc.m_qnb.m_disks[0].ulUsedSpace, 99u);
    EXPECT_TRUE(doc.m_jbnMgr.GetPort(1, 0)->m_bLimitViolated[2]);
    EXPECT_FALSE(doc.m_jbnMgr.GetCard(1)->m_bCfgClient); // cleared on reading
}

// A document cut anywhere, or with a text length that runs past its end, gives "Unexpected file format."
// and changes nothing; an empty file opens and changes nothing.
TEST_F(SimDocument, ShortOrCorruptFileChangesNothing)
{
    ChangeEverything(doc);
    const std::vector<std::uint8_t> good = doc.Store();
    CBrackwaterDoc fresh("127.0.0.2", "127.0.0.1", dir / "Fresh");
    const std::vector<std::uint8_t> before = fresh.Store();

    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases = {
        {"one byte", {good.begin(), good.begin() + 1}},
        {"inside the unit record", {good.begin(), good.begin() + 200}},
        {"inside the card records", {good.begin(), good.begin() + good.size() / 2}},
        {"without the notify mark", {good.begin(), good.end() - 4}},
        {"last byte missing", {good.begin(), good.end() - 1}},
    };
    std::vector<std::uint8_t> longText = good;
    longText[0] = 0xFF; // long form: the next 16 bits say 0xFFFF, then a 32-bit length far past the end
    longText.insert(longText.begin() + 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    cases.push_back({"text length past the end", longText});
    std::vector<std::uint8_t> wide = good;
    wide[0] = 0xFF;
    wide.insert(wide.begin() + 1, {0xFE, 0xFF});
    cases.push_back({"wide-text mark", wide});

    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_HR(E_FAIL, fresh.Load(c.bytes, error)) << c.name;
        EXPECT_EQ(error, "Unexpected file format.") << c.name;
        EXPECT_EQ(fresh.Store(), before) << c.name;
    }
    std::string error;
    EXPECT_HR(S_OK, fresh.Load({}, error));
    EXPECT_EQ(fresh.Store(), before);
    EXPECT_HR(E_FAIL, fresh.Open(dir / "missing.qnb", error));
    EXPECT_EQ(error, "Failed to open document.");
}

// Text lengths: below 255 one byte; 255 to 65533 the byte 255 and 16 bits; above that 255, 65535, 32 bits.
TEST(SimArchive, TextLengthForms)
{
    struct Row
    {
        std::size_t length;
        std::vector<std::uint8_t> prefix;
    };
    const Row rows[] = {{0, {0}},
                        {254, {254}},
                        {255, {255, 255, 0}},
                        {65533, {255, 0xFD, 0xFF}},
                        {65534, {255, 0xFF, 0xFF, 0xFE, 0xFF, 0, 0}},
                        {70000, {255, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0}}};
    for (const Row& row : rows)
    {
        CSimArchive out;
        out.WriteText(std::string(row.length, 'x'));
        const auto& bytes = out.Bytes();
        ASSERT_EQ(bytes.size(), row.prefix.size() + row.length) << row.length;
        EXPECT_TRUE(std::equal(row.prefix.begin(), row.prefix.end(), bytes.begin())) << row.length;
        CSimArchive in(bytes);
        EXPECT_EQ(in.ReadText().size(), row.length);
        EXPECT_FALSE(in.Failed());
        EXPECT_EQ(in.Remaining(), 0u);
    }
}
