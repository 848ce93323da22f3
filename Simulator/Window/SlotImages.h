// The simulator's pictures, drawn: the slot list's row images (0 no device, 1 SBC, 2 card, 3 card detected
// only, 4 card assigned only, 5 error) at 16 pixels, as the report view shows them, and the about box's
// picture.
#pragma once

#include <QPixmap>

#include <vector>

namespace SlotImages
{
std::vector<QPixmap> Small();
QPixmap AboutPicture();
} // namespace SlotImages
