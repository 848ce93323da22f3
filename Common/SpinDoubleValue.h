// Stepping a floating value with a spin control.
#pragma once

// The value moved to the step grid and stepped against the spin delta (a delta of -1 is one step up):
// (value / step rounded half away from zero - delta) x step, limited to the upper bound and then raised to
// the lower bound (so a lower bound above the upper one wins). A zero or non-finite step leaves the value
// unstepped, only bounded.
double SpinDoubleValue(int delta, double value, double lower, double upper, double step);
