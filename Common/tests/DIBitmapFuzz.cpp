// Fuzz target of the bitmap reader: any bytes are read, and whatever is accepted is turned into an image
// and a palette and drawn.
#include "Common/DIBitmap.h"

#include <QPainter>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CDIBitmap dib;
    if (!dib.Read(data, size))
        return 0;
    std::vector<QRgb> palette;
    QImage image;
    dib.CreatePaletteAndBitmap(&image, &palette);
    QImage target(8, 8, QImage::Format_RGB32);
    QPainter painter(&target);
    dib.Draw(painter, QRect(0, 0, 8, 8), TRUE);
    return 0;
}
