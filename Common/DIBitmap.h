// A device-independent bitmap (header, colour table, bottom-up pixel rows padded to 4 bytes) read from a
// bitmap resource of the program, turned into a QImage and drawn at its own size or stretched.
//
// Reading checks the bytes before it trusts a field: a header that is not the 40-byte one, a size beyond
// kMaxPixelBytes, a bit count the drawing cannot decode, a compressed bitmap, and pixel data shorter than
// the header claims are all refused, and the object is left empty. Nothing is ever drawn from memory that
// the resource did not fill.
#pragma once

#include "Com/Types.h"

#include <QImage>
#include <QRgb>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QRect;

struct BITMAPINFOHEADER
{
    DWORD biSize = 0;
    LONG biWidth = 0;
    LONG biHeight = 0;
    WORD biPlanes = 0;
    WORD biBitCount = 0;
    DWORD biCompression = 0;
    DWORD biSizeImage = 0;
    LONG biXPelsPerMeter = 0;
    LONG biYPelsPerMeter = 0;
    DWORD biClrUsed = 0;
    DWORD biClrImportant = 0;
};

struct RGBQUAD
{
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

struct PALETTEENTRY
{
    BYTE peRed = 0;
    BYTE peGreen = 0;
    BYTE peBlue = 0;
    BYTE peFlags = 0;
};

struct LOGPALETTE
{
    WORD palVersion = 0x300;
    std::vector<PALETTEENTRY> palPalEntry;
};

// Raster operations of Draw.
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD SRCPAINT = 0x00EE0086;
inline constexpr DWORD SRCAND = 0x008800C6;
inline constexpr DWORD SRCINVERT = 0x00660046;
inline constexpr DWORD NOTSRCCOPY = 0x00330008;

inline constexpr DWORD BI_RGB = 0;

class CDIBitmap
{
public:
    static constexpr DWORD kHeaderSize = 40;
    static constexpr LONG kMaxSide = 32768;
    static constexpr size_t kMaxPixelBytes = size_t(256) << 20;

    // An empty object: header with biSize 40 and biPlanes 1, a colour table of one zero entry, no pixels.
    CDIBitmap();
    ~CDIBitmap();
    CDIBitmap(const CDIBitmap&) = delete;
    CDIBitmap& operator=(const CDIBitmap&) = delete;

    // A bitmap resource: the Qt resource ":/bitmaps/<name>.bmp" (or the path itself when it starts with
    // ":/"), with or without the 14-byte file header of a .bmp file. FALSE when missing or refused.
    BOOL LoadFromResource(const std::string& name);
    // Header, colour table and pixels from the bytes; FALSE (object empty) on any refusal above.
    BOOL Read(const BYTE* data, size_t size);

    BOOL IsValid() const { return !m_pixels.empty() ? TRUE : FALSE; }
    void Reset();
    // Resizes the colour table for the bit count (1 entry for 0 bits, 2^n for 1 to 8, none above) and
    // zeroes it.
    void SetColorTableSize(int nBitCount);
    static int ColorTableSize(int nBitCount);
    // ((bit count x width + 31) >> 3) with the two low bits cleared; 0 for a negative width or bit count.
    static size_t BytesPerLine(LONG nWidth, int nBitCount);
    // Version 0x300 and each entry's red, green, blue from the table; null for 0 entries or no table.
    static std::unique_ptr<LOGPALETTE> CreateLogPalette(size_t nEntries, const RGBQUAD* table);

    // The palette (biClrUsed, or the table size when 0, never more than the table holds) and the image in
    // the shared screen format. Either pointer may be null. FALSE only when an image was wanted and none
    // was made.
    BOOL CreatePaletteAndBitmap(QImage* bitmap, std::vector<QRgb>* palette) const;
    // The image alone; a null image when the object is not valid.
    QImage ToImage() const;

    // Draws into the rectangle: a plain copy at its top-left when it has the bitmap's size, else
    // stretched; with the raster operation. Returns the number of palette entries used (0 without a palette
    // or with bUsePalette FALSE, or when nothing was drawn).
    int Draw(QPainter& painter, const QRect& target, BOOL bUsePalette, DWORD dwRop = SRCCOPY) const;

    const BITMAPINFOHEADER& Header() const { return m_header; }
    const std::vector<RGBQUAD>& ColorTable() const { return m_colors; }
    const std::vector<BYTE>& Pixels() const { return m_pixels; }

    // The shared conversion context of the living objects: made by the first, released by the last.
    static int SharedContextUsers();
    // How many times the context was made in this process.
    static int SharedContextGeneration();

private:
    BITMAPINFOHEADER m_header;
    std::vector<RGBQUAD> m_colors;
    std::vector<BYTE> m_pixels;
};
