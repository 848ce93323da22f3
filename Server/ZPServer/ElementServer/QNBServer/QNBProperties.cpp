// The control unit's stored parts.
#include "Server/ZPServer/ElementServer/QNBServer/QNBProperties.h"

#include "Common/ZPDateTime.h"

namespace zp::server
{
// Keeps the disk figures in one flat array, three numbers per disk, so disk 1 starts at element 3.
// The disk count guards reads and writes alike, so it has to be set before figures are stored. The
// calibration date is converted in place.
QNBHardDiskInfoStc CQNBHardware::get_disk(int index) const
{
    if (index < 0 || index >= m_diskCount || index >= kStoredHardDisks)
        return {0, 0, 0};
    const ULONG* entry = &m_hardDisks[index * 3];
    return {entry[0], entry[1], entry[2]};
}

void CQNBHardware::set_disk(int index, const QNBHardDiskInfoStc& disk)
{
    if (index < 0 || index >= m_diskCount || index >= kStoredHardDisks)
        return;
    ULONG* entry = &m_hardDisks[index * 3];
    entry[0] = disk.ulUsedSpace;
    entry[1] = disk.ulFreeSpace;
    entry[2] = disk.ulCapacity;
}

void CQNBHardware::convert_time(std::FILE* log)
{
    if (log)
        std::fprintf(log, "CQNBHardware::m_calibrationDate,%lf,", m_calibrationDate);
    // Nothing marks the date as converted, so a second call would shift it by the local offset
    // again.
    CZPDateTime dt;
    dt.SetOleDate(m_calibrationDate);
    dt.LocalToUtc();
    m_calibrationDate = dt.m_dtValue.m_dt;
    if (log)
        std::fprintf(log, "%lf\n", m_calibrationDate);
}
} // namespace zp::server
