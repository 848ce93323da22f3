// The fake JBN1ArchDat of the recording fake drivers: an archive object with the driver's three request
// slots (summary, time, and one shared by multi traces, their continuation and multi-day traces) whose
// traces a test delivers, as the real driver's receive thread stores those the card pushes. Every call is
// recorded like every fake's ("IJBN1ArchDat.Connect" with "server,unit,card,port") and answers the script
// (FakeDrivers::Fail) before it does anything else.
//
// As the driver: a request checks its arguments (start after stop, window opening after closing, a
// statistic outside 0 to 7: 0x80041001), fails with 0x8004100A while its slot holds a request and hands
// out a new handle; a read with the outstanding handle before the trace came writes 0 into dataValid and
// answers 0x0004100F, after it copies the trace and frees the slot; a read with another handle answers
// 0x80041001 and keeps the slot; a read of a free slot 0x8004100B. AbortMultTrace frees the shared slot.
// The directory is a list the test sets; FindDirInfoNext answers the entry after the one whose reserved
// word it is given, and 0x8004100D past the last (FindDirInfoFirst on an empty list too). The slots and the
// directory are one for all objects; Reset (FakeDrivers::Reset) empties them.
#pragma once

#include "Com/Module.h"
#include "Interfaces/Drivers/JBN1DataLib.h"

#include <cstddef>
#include <vector>

namespace zp::testing
{
class FakeArchiveDriver
{
public:
    // The trace the card pushes for the outstanding request of its slot; false when the slot holds none.
    static bool DeliverSum(const JBN1ArchSumTraceStc& trace);
    static bool DeliverTime(const JBN1ArchTimeTraceStc& trace);
    // For the multi slot: a multi trace, or a multi-day time-window trace.
    static bool DeliverMult(const JBN1ArchMultTraceStc& trace);
    static bool DeliverMultDayTimeWindow(const JBN1ArchMultDTWTraceStc& trace);
    static void SetDirectory(std::vector<JBN1ArchDirInfoStc> entries);
    // While set, no JBN1ArchDat object can be made (its class factory is refused).
    static void FailCreation(bool fail);
    // The JBN1ArchDat objects alive now.
    static std::size_t Alive();
};

// For the fake library's object map and its Reset.
zp::com::ObjectMapEntry FakeArchiveDriverEntry();
void ResetFakeArchiveDriver();
} // namespace zp::testing
