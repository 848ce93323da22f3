// The modems' string table (ModemIds.h), added once with the client's own.
#pragma once

void AddModemStrings();
