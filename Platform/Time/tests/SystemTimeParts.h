// Calendar parts for tests: a SYSTEMTIME from a date and a time of day.
#pragma once

#include "Time/TimeTypes.h"

namespace zp::testing
{
inline SYSTEMTIME Parts(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(mo);
    st.wDay = static_cast<WORD>(d);
    st.wHour = static_cast<WORD>(h);
    st.wMinute = static_cast<WORD>(mi);
    st.wSecond = static_cast<WORD>(s);
    return st;
}
} // namespace zp::testing
