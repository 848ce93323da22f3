// The control units' string table (UnitIds.h), added once with the client's own.
#pragma once

void AddUnitStrings();
