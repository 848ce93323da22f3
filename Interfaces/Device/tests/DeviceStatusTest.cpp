// The device status table and the procedure table read from the program files.
#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/DevicePrograms.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <utility>

using namespace zp::device;

// Every code is a failure in the 0x8004 range but the one success code, and names are unique.
TEST(DeviceStatus, TableCodesAndNames)
{
    std::set<HRESULT> codes;
    std::set<std::string> names;
    for (const auto& row : DeviceStatusTable())
    {
        EXPECT_TRUE(codes.insert(row.hr).second) << row.szName;
        EXPECT_TRUE(names.insert(row.szName).second) << row.szName;
        if (row.hr == DEVSTAT_QUEUE_EMPTY)
            EXPECT_TRUE(SUCCEEDED(row.hr));
        else
            EXPECT_EQ(static_cast<std::uint32_t>(row.hr) & 0xFFFF0000u, 0x80040000u) << row.szName;
    }
    EXPECT_EQ(codes.size(), 25u);
    EXPECT_EQ(DeviceStatusText(DEVERR_COMM_FAILURE), "DEVERR_COMM_FAILURE");
    EXPECT_EQ(DeviceStatusText(static_cast<HRESULT>(0x8004101Du)), "0x8004101D"); // a unit's own value
    EXPECT_EQ(DeviceStatusText(E_INVALIDARG), "E_INVALIDARG");
}

// Rows: programs and procedure counts as the program files define them, and a few procedures by name.
TEST(DevicePrograms, EveryProgramIsInTheTable)
{
    struct Row
    {
        const char* program;
        std::uint32_t number;
        std::size_t procedures;
    };
    const Row rows[] = {
        {"QNBCFGSVR", 0x20000001, 45},      {"QNBEVTSVR", 0x20000002, 5},
        {"JBN1CFGSVR", 0x20000003, 35},     {"JBN1EVTSVR", 0x20000004, 9},
        {"JBN1MONPLANSVR", 0x20000005, 11}, {"JBN1MONDATASVR", 0x20000006, 5},
        {"JBN1SASVR", 0x20000007, 12},      {"JBN1ARCHIVESVR", 0x20000008, 12},
        {"QNBCOMMSVR", 0x20000009, 2},      {"QNBSERVICESVR", 0x2000000a, 7},
        {"JBN1SERVICESVR", 0x2000000b, 7},  {"ZDAROUTESVR", 0x2000000c, 8},
        {"ZDASERVICESVR", 0x2000000d, 7},   {"ZDACFGSVR", 0x2000000e, 21},
        {"QNBRCYSVR", 0x2000000f, 11},      {"QNBONLINESVR", 0x2000000f, 1},
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(DeviceProgramNumber(row.program), row.number) << row.program;
        std::size_t count = 0;
        for (const auto& p : DeviceProcedures())
            if (std::string(p.szProgram) == row.program)
                ++count;
        EXPECT_EQ(count, row.procedures) << row.program;
    }
    const DeviceProcedure* connect = FindDeviceProcedure("QNBCFGSVR", 38);
    ASSERT_NE(connect, nullptr);
    EXPECT_STREQ(connect->szName, "QNBCFGSVR::Connect");
    EXPECT_EQ(connect->cbArgument, 0u);
    const DeviceProcedure* notify = FindDeviceProcedure("QNBONLINESVR", 1);
    ASSERT_NE(notify, nullptr);
    EXPECT_STREQ(notify->szName, "QNBONLINESVR::OnlineNotify");
    EXPECT_EQ(FindDeviceProcedure("QNBCFGSVR", 46), nullptr);
}

// A test that links zp_testing_device prints device statuses by name in its failures; a status word
// round-trips; a program number names its program in log lines.
TEST(DeviceStatus, FailuresPrintNamesAndWordsRoundTrip)
{
    const auto failure =
        zp::testing::HrEquals("expected", "actual", DEVERR_BAD_ARGUMENT, DEVERR_NOT_CONNECTED);
    ASSERT_FALSE(failure);
    EXPECT_NE(std::string(failure.message()).find("actual is DEVERR_NOT_CONNECTED"), std::string::npos)
        << failure.message();
    EXPECT_NE(std::string(failure.message()).find("(DEVERR_BAD_ARGUMENT)"), std::string::npos)
        << failure.message();
    EXPECT_EQ(zp::testing::HrName(E_POINTER), "E_POINTER");
    for (const auto& row : DeviceStatusTable())
        EXPECT_EQ(DeviceStatusToHResult(DeviceStatusWord(row.hr)), row.hr) << row.szName;
    EXPECT_EQ(DeviceStatusWord(DEVERR_TOO_MANY_CONNECTIONS), 0x80041002u);
    EXPECT_STREQ(DeviceProgramName(0x20000001), "QNBCFGSVR");
    EXPECT_STREQ(DeviceProgramName(0x2FFFFFFF), "unknown program");
}
