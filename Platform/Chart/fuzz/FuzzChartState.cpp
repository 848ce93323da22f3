// Chart state bytes as they come back from the snapshot server: every kind is read, and a state that reads
// must write back to the same bytes' meaning (read again, equal).
#include "Chart/ChartState.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    zp::chart::Chart2DModel m2;
    if (zp::chart::LoadState(bytes, m2))
    {
        zp::chart::Chart2DModel again;
        if (!zp::chart::LoadState(zp::chart::SaveState(m2), again) || !(again == m2))
            std::abort();
    }
    zp::chart::Chart3DModel m3;
    if (zp::chart::LoadState(bytes, m3))
    {
        zp::chart::Chart3DModel again;
        if (!zp::chart::LoadState(zp::chart::SaveState(m3), again) || !(again == m3))
            std::abort();
    }
    zp::chart::Group2D g;
    zp::chart::LoadGroupData(bytes, g);
    return 0;
}
