// The fake JBN1MonDat of the recording fake drivers: a live-data object that serves the data sets a test
// queues, as the real driver serves those its receive thread gathered. Its calls are recorded like every
// fake's ("IJBN1MonDat.Connect" with "server,unit,ports,queue", the ports as "n:card/port;card/port") and
// answer the script (FakeDrivers::Fail; a failing ReadTrace writes nothing).
//
// ReadTrace as the driver's: 0x0004100F with every output untouched on an empty queue; mode 0 takes the
// oldest set, any other the newest and empties the queue; the traces waiting before the read in the last
// output. The queue is one for all objects and keeps at most the queue size of the last Connect (5 until
// then); a full queue drops its oldest set. Reset (FakeDrivers::Reset) empties it.
#pragma once

#include "Com/Module.h"
#include "Interfaces/Drivers/JBN1DataLib.h"

#include <cstddef>
#include <vector>

namespace zp::testing
{
struct FakeLiveTrace
{
    double base = 0;
    double step = 0;
    std::vector<ULONG> packed; // at most 250 words
    JBN1MonDataInfoStc info{};
};

// One data set: the frequency trace first, then one per port.
struct FakeLiveSet
{
    USHORT numPoints = 0;
    std::vector<FakeLiveTrace> traces;
};

class FakeLiveDriver
{
public:
    // A set of `traces` traces of `points` points each: trace t has base tag + t, step 0.5, card t and port
    // t (0 for the frequency trace), revision (1, tag), and packed words tag * 1000 + t * 250 + word.
    static FakeLiveSet MakeSet(USHORT traces, USHORT points, int tag);
    // Queues a set for the next reads.
    static void Queue(FakeLiveSet set);
    static std::size_t Queued();
    // The JBN1MonDat objects alive now (made and not yet released).
    static std::size_t Alive();
};

// For the fake library's object map and its Reset.
zp::com::ObjectMapEntry FakeLiveDriverEntry();
void ResetFakeLiveDriver();
} // namespace zp::testing
