// Carrier levels between the level units (0 dBmV, 1 dBm = dBmV - 48.75, 2 dBuV = dBmV + 60). Levels held as
// integers are signed 16-bit hundredths of a dB; a result beyond that range stays at its end (-327.68 or
// 327.67 dB) rather than wrapping round to the other sign. Any thread.
#pragma once

#include <cstdint>
#include <string>

// In place; FALSE when the from code is not a unit (the value is then left unless the to code is one).
bool ConvertLevelHundredths(std::int16_t& level, int fromUnits, int toUnits);
// In place through hundredths (the double truncated toward zero); left alone on failure.
bool ConvertLevel(double& level, int fromUnits, int toUnits);
// "dBmV", "dBm", "dBµV" (UTF-8); empty for other codes.
std::string LevelUnitsName(int units);
