// What the plan editor's windows take from the application: the user's level unit, the threshold names
// (the fixed "Threshold N" while none were read), the help pages. GUI thread.
#pragma once

#include "Com/Types.h"
#include "Common/UnitsOfMeasure.h"

#include <array>
#include <functional>
#include <string>

CUnitsOfMeasure PlanEditorUnits();
std::array<std::string, 4> PlanEditorThresholdNames();
// The help page of a context through the application's help (nothing without an application), or through
// the handler set (tests record the numbers; an empty handler puts the application's back).
void PlanEditorHelp(DWORD dwContext);
void SetPlanEditorHelpHandler(std::function<void(DWORD)> handler);
// "%0.3f" and "%0.2f" as the editors show numbers (always with a point).
std::string PlanEditorNumber(double value, int nDecimals);
