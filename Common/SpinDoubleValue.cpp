/*
 * Snaps a value to the step grid, moves it by the spin delta and bounds it.
 */
#include "Common/SpinDoubleValue.h"

#include <cmath>

double SpinDoubleValue(int delta, double value, double lower, double upper, double step)
{
    double result = value;
    if (step != 0.0 && std::isfinite(step))
    {
        const double ratio = value / step;
        // Value 1.3, step 0.5, delta -1: ratio 2.6 gives 3 steps, the result is 2.0.
        const double steps = std::trunc(ratio >= 0.0 ? ratio + 0.5 : ratio - 0.5);
        result = (steps - delta) * step;
    }
    if (result > upper)
        result = upper;
    if (result < lower)
        result = lower;
    return result;
}
