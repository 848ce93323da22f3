// The cards' string table (CardIds.h), added once with the control units' and the client's own.
#pragma once

void AddCardStrings();
