// What the dialogs decide without a window: the known unit events of the event-control dialog, the card
// dialog's events and the monitoring plan view's rows.
#include "Simulator/CJbnPort.h"
#include "Simulator/CPlanViewRows.h"
#include "Simulator/SimDialogEvents.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Choosing an entry of "Event Select:": id, the unit's UID, priority 0, length and the enabled payload
// edits. Rows: the custom entry, the new-device event (three words), a one-word event, the overflow
// event's id, an index past the table (the custom entry).
TEST(DialogTables, UnitEventChoices)
{
    const struct
    {
        const char* name;
        int nIndex;
        std::uint32_t ulId;
        std::uint16_t uLength;
        bool bLength;
        int nPayload;
    } rows[] = {
        {"CUSTOM", 0, 0x20001, 1, true, 5},
        {"EVENT_QNB_NEW_DEVICE", 6, 0x20006, 3, false, 3},
        {"EVENT_QNB_WATCHDOG", 7, 0x20007, 1, false, 1},
        {"EVENT_QNB_EVENT_OVERFLOW", 10, 0x20010, 1, false, 1},
        {"past the table", 11, 0x20001, 1, true, 5},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        if (row.nIndex < kUnitEventChoices)
        {
            EXPECT_STREQ(kUnitEventChoiceTable[row.nIndex].szName, row.name);
        }
        const SimEventChoice choice = ChooseUnitEvent(row.nIndex, 77);
        EXPECT_EQ(choice.event.ulEventID, row.ulId);
        EXPECT_EQ(choice.event.ulSrcUID, 77u);
        EXPECT_EQ(choice.event.nPriority, 0);
        EXPECT_EQ(choice.event.uPayloadLen, row.uLength);
        EXPECT_EQ(choice.bLengthEnabled, row.bLength);
        EXPECT_EQ(choice.nPayloadEnabled, row.nPayload);
        for (std::uint32_t w : choice.event.ulPayload)
            EXPECT_EQ(w, 0u);
    }
}

// The card events: priority 1 and one zero word, but the calibration event with priority 0 and the two
// calibration times.
TEST(DialogTables, CardEvents)
{
    for (int i = 0; i < 4; ++i)
    {
        const SimEvent e = CardDialogEvent(i, 500, 10, 20);
        EXPECT_EQ(e.ulEventID, 0x30001u + static_cast<std::uint32_t>(i)) << i;
        EXPECT_EQ(e.ulSrcUID, 500u);
        EXPECT_EQ(e.nPriority, 1);
        EXPECT_EQ(e.uPayloadLen, 1);
        EXPECT_EQ(e.ulPayload[0], 0u);
    }
    const SimEvent calib = CardDialogEvent(4, 500, 10, 20);
    EXPECT_STREQ(kCardEventChoiceTable[4].szName, "EVENT_JBN_CALIB_REQUIRED");
    EXPECT_EQ(calib.ulEventID, 0x30005u);
    EXPECT_EQ(calib.nPriority, 0);
    EXPECT_EQ(calib.uPayloadLen, 3);
    EXPECT_EQ(calib.ulPayload[0], 10u);
    EXPECT_EQ(calib.ulPayload[1], 20u);
    EXPECT_EQ(calib.ulPayload[2], 0u);
}

// Slots 0, 3 and 7 enabled give three rows in slot order and "Num Meas:" 3; disabled slots are absent.
// The texts of one row, names out of their tables as numbers, the revision and the latched limits.
TEST(DialogTables, PlanViewRows)
{
    CJbnPort port(2, 0);
    for (int id : {7, 0, 3})
        port.m_meas[id].nEnabled = 1;
    port.m_meas[5].nEnabled = 2; // only exactly 1 is enabled
    SimMeasurement& m = port.m_meas[3];
    m.dFreq = 12.345;
    m.nDetMode = 1;
    m.nRBW = 3;
    m.nVBW = 9;
    m.limits[1] = {0, 1, -2.5, 60, 3, 7};
    m.archLimit = {1, 8, 40.0, 1};
    port.m_ulPlanMajor = 2;
    port.m_ulPlanMinor = 13;
    port.m_usLimitType[2] = 0;

    const PlanViewContents c = CPlanViewRows::Build(port);
    ASSERT_EQ(c.rows.size(), 3u);
    EXPECT_EQ(c.strNumMeas, "3");
    EXPECT_EQ(c.strVersion, "2.13");
    EXPECT_EQ(c.rows[0][0], "0");
    EXPECT_EQ(c.rows[2][0], "7");
    const std::vector<std::string>& r = c.rows[1];
    ASSERT_EQ(r.size(), static_cast<std::size_t>(CPlanViewRows::kColumns));
    const std::vector<std::string> expected = {
        "3",   "12.345", "2000",  "MAX", "  30", "9", "En", "<", "60.00", "0",    "0", "0",
        "Dis", ">",      "-2.50", "60",  "3",    "7", "En", "<", "60.00", "0",    "0", "0",
        "En",  "<",      "60.00", "0",   "0",    "0", "En", ">", "% 2",   "40.00"};
    EXPECT_EQ(r, expected);
    EXPECT_EQ(c.rows[0][1], " 5.000");
    const bool latched[5] = {true, true, false, true, true};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(c.bLatched[k], latched[k]) << k;
    EXPECT_STREQ(CPlanViewRows::kColumnTitles[33], "ZP Lev");
}
