// The ports' texts (the processor, the viewer launches, the property sheet, the broadcast commands).
#pragma once

void AddPortStrings();
