/*
 * Holds one unit code from which both the text and the offset are derived. Each accepted SetUnits
 * call also sends the text out. 10 dBmV shows as 70 dBµV.
 */
#include "Client/ViewerCommon/LevelUnits.h"

bool CLevelUnits::SetUnits(short units)
{
    if (units < 0 || units > 2)
        return false;
    m_nUnits = units;
    if (m_sink)
        m_sink(GetUnitsText());
    return true;
}

std::string CLevelUnits::GetUnitsText() const
{
    switch (m_nUnits)
    {
    case 1:
        return "dBm";
    case 2:
        return "dB\xC2\xB5V";
    default:
        return "dBmV";
    }
}

double CLevelUnits::GetOffset() const
{
    switch (m_nUnits)
    {
    case 1:
        return -48.75;
    case 2:
        return 60.0;
    default:
        return 0.0;
    }
}
