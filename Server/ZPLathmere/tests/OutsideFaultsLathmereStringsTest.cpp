// The event server's string table: every id it holds with its text as written, and the ids around it empty.
#include "Server/ZPLathmere/LathmereStrings.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(OutsideFaultsLathmereStringsTest, TheTableHoldsIds100To108Verbatim)
{
    struct Row
    {
        unsigned id;
        const char* text;
    };
    const Row rows[] = {
        {99, ""},
        {100, "Lathmere"},
        {101, "Cannot create instance of Security Server Interface"},
        {102, "Threshold Violation"},
        {103, "Security Violation"},
        {104, "Configuration Change"},
        {105, "Comm Failures"},
        {106, "Offline"},
        {107, "Online"},
        {108, "Watchdog"},
        {109, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.text, std::string(zp::lathmere::lathmere_string(row.id))) << row.id;
}
} // namespace
