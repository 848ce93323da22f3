// The fake JBN1SA of the recording fake drivers: an analyzer object that keeps its settings, serves the
// traces a test queues and answers the script (FakeDrivers::Fail). Its calls are recorded like every
// fake's ("IJBN1SA.Connect" with "server,unit,card,port,queue", "IJBN1SA.PutDetMode" with the 16-bit value
// it received).
//
// As the driver: Connect refuses a queue below 5 (0x80041001); a single or repeated request while repeated
// traces run answers 0x8004100A; a halt without them 0x8004100B. ReadTrace writes 0 to the data-valid word
// and nothing else on an empty queue; mode 0 takes the oldest trace, any other the newest and empties the
// queue; the traces waiting before the read in the last output. The queue is one for all objects; Reset
// (FakeDrivers::Reset) empties it.
#pragma once

#include "Com/Module.h"
#include "Interfaces/Drivers/JBN1DataLib.h"

#include <cstddef>

namespace zp::testing
{
class FakeAnalyzerDriver
{
public:
    // A trace of `points` points whose centre frequency is `tag` (data-valid 1).
    static _SAPackedTrace MakeTrace(SHORT points, double tag);
    static void Queue(const _SAPackedTrace& trace);
    // The JBN1SA objects alive now (made and not yet released).
    static std::size_t Alive();
};

// For the fake library's object map and its Reset.
zp::com::ObjectMapEntry FakeAnalyzerDriverEntry();
void ResetFakeAnalyzerDriver();
} // namespace zp::testing
