// The fake JBN3Demod of the recording fake drivers: a demodulator object that keeps its settings with the
// driver's range checks and serves the records a test queues, as the real driver serves those its receive
// thread gathered. Its calls are recorded like every fake's ("IJBN3Demod.Connect" with
// "server,unit,card,port,queue") and answer the script (FakeDrivers::Fail) before anything else.
//
// Connect refuses a queue size of 0, PutCarrierLevel a level outside -1500 to 6000 and PutAttenuation one
// outside 0 to 50 (65535 allowed), each with E_INVALIDARG and the setting unchanged. ReadTrace as the
// driver's: 0x0004100F with the outputs untouched on an empty queue; mode 0 takes the oldest record, any
// other the newest and empties the queue; the records waiting before the read in the last output. The
// queue is one for all objects. Reset (FakeDrivers::Reset) empties it.
#pragma once

#include "Com/Module.h"
#include "Interfaces/Drivers/JBN1DataLib.h"

#include <cstddef>

namespace zp::testing
{
class FakeDemodDriver
{
public:
    // A record whose sequence number, MER and first constellation, FFT and tap values come from `tag`.
    static Jbn3DemodReturnStc MakeRecord(int tag);
    static void Queue(const Jbn3DemodReturnStc& record);
    static std::size_t Queued();
    // The JBN3Demod objects alive now (made and not yet released).
    static std::size_t Alive();
};

// For the fake library's object map and its Reset.
zp::com::ObjectMapEntry FakeDemodDriverEntry();
void ResetFakeDemodDriver();
} // namespace zp::testing
