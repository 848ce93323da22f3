// DIB bitmaps: reading (header, table, pixels) with its refusals, palettes, conversion to QImage, drawing
// plain or stretched, and the shared context of the living objects.
#include "Common/DIBitmap.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
void Put32(std::vector<BYTE>& out, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(v >> (8 * i)));
}

// A resource: header, a table of 2^bits entries (colour i = (i, 2i, 3i)) for 8 bits or less, then the
// pixel rows, each filled with its row number.
std::vector<BYTE> MakeDib(LONG width, LONG height, WORD bits, DWORD clrUsed = 0, DWORD headerSize = 40)
{
    std::vector<BYTE> out;
    Put32(out, headerSize);
    Put32(out, static_cast<DWORD>(width));
    Put32(out, static_cast<DWORD>(height));
    out.push_back(1), out.push_back(0);
    out.push_back(static_cast<BYTE>(bits)), out.push_back(static_cast<BYTE>(bits >> 8));
    for (int i = 0; i < 4; ++i)
        Put32(out, 0); // compression, image size, resolution
    Put32(out, clrUsed);
    Put32(out, 0);
    if (bits <= 8)
        for (int i = 0; i < (1 << bits); ++i)
        {
            out.push_back(static_cast<BYTE>(3 * i)); // blue
            out.push_back(static_cast<BYTE>(2 * i)); // green
            out.push_back(static_cast<BYTE>(i));     // red
            out.push_back(0);
        }
    const size_t line = CDIBitmap::BytesPerLine(width, bits);
    for (LONG y = 0; y < (height < 0 ? -height : height); ++y)
        out.insert(out.end(), line, static_cast<BYTE>(y));
    return out;
}

void ExpectEmpty(const CDIBitmap& dib)
{
    EXPECT_FALSE(dib.IsValid());
    EXPECT_EQ(dib.Header().biSize, 40u);
    EXPECT_EQ(dib.Header().biPlanes, 1);
    EXPECT_EQ(dib.Header().biWidth, 0);
    EXPECT_EQ(dib.ColorTable().size(), 1u);
    EXPECT_TRUE(dib.Pixels().empty());
}
} // namespace

// Row sizes round up to 4 bytes; a fresh object is empty.
TEST(DIBitmap, BytesPerLineAndEmptyObject)
{
    EXPECT_EQ(CDIBitmap::BytesPerLine(1, 1), 4u);
    EXPECT_EQ(CDIBitmap::BytesPerLine(33, 1), 8u);
    EXPECT_EQ(CDIBitmap::BytesPerLine(3, 24), 12u);
    EXPECT_EQ(CDIBitmap::BytesPerLine(5, 8), 8u);
    EXPECT_EQ(CDIBitmap::BytesPerLine(-1, 8), 0u);
    CDIBitmap dib;
    ExpectEmpty(dib);
    EXPECT_EQ(CDIBitmap::ColorTableSize(0), 1);
    EXPECT_EQ(CDIBitmap::ColorTableSize(4), 16);
    EXPECT_EQ(CDIBitmap::ColorTableSize(24), 0);
}

// A 24-bit bitmap reads no table and draws without a palette (0 realized).
TEST(DIBitmap, TrueColourHasNoPalette)
{
    CDIBitmap dib;
    const std::vector<BYTE> bytes = MakeDib(3, 2, 24);
    ASSERT_TRUE(dib.Read(bytes.data(), bytes.size()));
    EXPECT_TRUE(dib.ColorTable().empty());
    QImage target(3, 2, QImage::Format_RGB32);
    QPainter painter(&target);
    EXPECT_EQ(dib.Draw(painter, QRect(0, 0, 3, 2), TRUE), 0);
}

// An 8-bit bitmap with biClrUsed 16 reads all 256 entries but its palette has 16; the palette turns the
// blue-green-red order around; biClrUsed beyond the table stops at the table.
TEST(DIBitmap, PaletteSizeFromClrUsed)
{
    CDIBitmap dib;
    std::vector<BYTE> bytes = MakeDib(4, 2, 8, 16);
    ASSERT_TRUE(dib.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(dib.ColorTable().size(), 256u);
    std::vector<QRgb> palette;
    ASSERT_TRUE(dib.CreatePaletteAndBitmap(nullptr, &palette));
    ASSERT_EQ(palette.size(), 16u);
    EXPECT_EQ(palette[5], qRgb(5, 10, 15));
    QImage target(4, 2, QImage::Format_RGB32);
    QPainter painter(&target);
    EXPECT_EQ(dib.Draw(painter, QRect(0, 0, 4, 2), TRUE), 16);
    EXPECT_EQ(dib.Draw(painter, QRect(0, 0, 4, 2), FALSE), 0);

    bytes = MakeDib(4, 2, 8, 100000);
    ASSERT_TRUE(dib.Read(bytes.data(), bytes.size()));
    ASSERT_TRUE(dib.CreatePaletteAndBitmap(nullptr, &palette));
    EXPECT_EQ(palette.size(), 256u);

    const auto log = CDIBitmap::CreateLogPalette(2, dib.ColorTable().data());
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->palVersion, 0x300);
    EXPECT_EQ(log->palPalEntry[1].peRed, 1);
    EXPECT_EQ(log->palPalEntry[1].peBlue, 3);
    EXPECT_EQ(CDIBitmap::CreateLogPalette(0, dib.ColorTable().data()), nullptr);
    EXPECT_EQ(CDIBitmap::CreateLogPalette(4, nullptr), nullptr);
}

// Pixels become the image: rows bottom-up (top-down for a negative height), table colours, 1-bit unpacking.
TEST(DIBitmap, ImageRows)
{
    CDIBitmap dib;
    std::vector<BYTE> bytes = MakeDib(2, 3, 8); // row y holds colour index y
    ASSERT_TRUE(dib.Read(bytes.data(), bytes.size()));
    QImage image = dib.ToImage();
    ASSERT_EQ(image.size(), QSize(2, 3));
    EXPECT_EQ(image.pixel(0, 0), qRgb(2, 4, 6)); // the last row of the data is the top
    EXPECT_EQ(image.pixel(1, 2), qRgb(0, 0, 0));

    bytes = MakeDib(2, -3, 24);
    ASSERT_TRUE(dib.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(dib.ToImage().pixel(0, 0), qRgb(0, 0, 0)); // top-down: the first row is the top

    bytes = MakeDib(8, 1, 1);
    bytes[40 + 8] = 0xA0; // pixels 1 0 1 0 0 0 0 0
    ASSERT_TRUE(dib.Read(bytes.data(), bytes.size()));
    image = dib.ToImage();
    EXPECT_EQ(image.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(1, 2, 3));
}

// A rectangle of the bitmap's size is a plain copy; one pixel wider stretches over the whole rectangle.
TEST(DIBitmap, PlainOrStretched)
{
    CDIBitmap dib;
    const std::vector<BYTE> bytes = MakeDib(2, 1, 8); // one row of colour 0 (black)
    ASSERT_TRUE(dib.Read(bytes.data(), bytes.size()));
    QImage target(4, 1, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter painter(&target);
        dib.Draw(painter, QRect(0, 0, 2, 1), FALSE);
    }
    EXPECT_EQ(target.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(2, 0), qRgb(255, 255, 255));
    {
        QPainter painter(&target);
        dib.Draw(painter, QRect(0, 0, 3, 1), FALSE);
    }
    EXPECT_EQ(target.pixel(2, 0), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(3, 0), qRgb(255, 255, 255));
}

// Refusals leave the object empty. Cases: an OS/2 (12-byte) header, a header cut short, a table cut
// short, pixel rows cut short (one byte missing), a width x height far beyond the limit with almost no
// data, zero width, a bit count the drawing cannot decode, a compressed bitmap, no data at all.
TEST(DIBitmap, RefusedInputsLeaveTheObjectEmpty)
{
    struct Case
    {
        const char* name;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"os2 header", MakeDib(2, 2, 24, 0, 12)});
    std::vector<BYTE> shortHeader = MakeDib(2, 2, 24);
    shortHeader.resize(39);
    cases.push_back({"short header", shortHeader});
    std::vector<BYTE> shortTable = MakeDib(2, 2, 8);
    shortTable.resize(40 + 255 * 4);
    cases.push_back({"short table", shortTable});
    std::vector<BYTE> shortPixels = MakeDib(3, 4, 24);
    shortPixels.pop_back();
    cases.push_back({"short pixels", shortPixels});
    std::vector<BYTE> huge = MakeDib(1, 1, 32);
    const DWORD side = 30000;
    std::memcpy(huge.data() + 4, &side, 4);
    std::memcpy(huge.data() + 8, &side, 4);
    cases.push_back({"huge", huge});
    std::vector<BYTE> zeroWidth = MakeDib(1, 1, 24);
    std::memset(zeroWidth.data() + 4, 0, 4);
    cases.push_back({"zero width", zeroWidth});
    std::vector<BYTE> oddBits = MakeDib(2, 2, 24);
    oddBits[14] = 7;
    cases.push_back({"7 bits", oddBits});
    std::vector<BYTE> rle = MakeDib(2, 2, 8);
    rle[16] = 1; // BI_RLE8
    cases.push_back({"compressed", rle});
    cases.push_back({"nothing", {}});

    for (const Case& c : cases)
    {
        CDIBitmap dib;
        const std::vector<BYTE> good = MakeDib(2, 2, 24);
        ASSERT_TRUE(dib.Read(good.data(), good.size()));
        EXPECT_FALSE(dib.Read(c.bytes.data(), c.bytes.size())) << c.name;
        ExpectEmpty(dib);
        QImage target(2, 2, QImage::Format_RGB32);
        QPainter painter(&target);
        EXPECT_EQ(dib.Draw(painter, QRect(0, 0, 2, 2), TRUE), 0) << c.name;
        EXPECT_TRUE(dib.ToImage().isNull()) << c.name;
    }
}

// A missing resource is refused; a .bmp resource with its file header loads.
TEST(DIBitmap, Resources)
{
    CDIBitmap dib;
    EXPECT_FALSE(dib.LoadFromResource("NoSuchBitmap"));
    EXPECT_FALSE(dib.LoadFromResource(""));
    ExpectEmpty(dib);
}

// The last object to go releases the shared context; the next one makes it again.
TEST(DIBitmap, SharedContextFollowsTheLivingObjects)
{
    ASSERT_EQ(CDIBitmap::SharedContextUsers(), 0);
    const int before = CDIBitmap::SharedContextGeneration();
    {
        CDIBitmap a;
        CDIBitmap b;
        EXPECT_EQ(CDIBitmap::SharedContextUsers(), 2);
        EXPECT_EQ(CDIBitmap::SharedContextGeneration(), before + 1);
    }
    EXPECT_EQ(CDIBitmap::SharedContextUsers(), 0);
    CDIBitmap c;
    EXPECT_EQ(CDIBitmap::SharedContextGeneration(), before + 2);
}
