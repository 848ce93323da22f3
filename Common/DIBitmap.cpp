/*
 * Reads an uncompressed bitmap from bytes and converts it to a QImage for drawing.
 * LoadFromResource finds the bytes and passes them to Read, which checks them against the header
 * before it stores anything. Draw and ToImage both go through CreatePaletteAndBitmap, which
 * decodes the stored rows into 32-bit pixels at every call, as no image is cached. The objects
 * share one counted context that holds the target image format; a mutex guards that context, not
 * the objects' own data.
 */
#include "Common/DIBitmap.h"

#include <QFile>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{
// What every object shares: the image format of the screen-compatible bitmaps it makes. Made by the
// first object, released by the last, under one lock.
struct SharedContext
{
    QImage::Format format = QImage::Format_RGB32;
};

std::mutex g_sharedMutex;
SharedContext* g_pShared = nullptr;
int g_nSharedUsers = 0;
int g_nSharedGeneration = 0;

void JoinShared()
{
    std::lock_guard lock(g_sharedMutex);
    // The count before the increment is tested, so just the step from 0 to 1 makes the context.
    // The generation goes up again if all objects die and a new one is made.
    if (g_nSharedUsers++ == 0)
    {
        g_pShared = new SharedContext;
        ++g_nSharedGeneration;
    }
}

void LeaveShared()
{
    std::lock_guard lock(g_sharedMutex);
    if (--g_nSharedUsers == 0)
    {
        delete g_pShared;
        g_pShared = nullptr;
    }
}

QImage::Format SharedFormat()
{
    std::lock_guard lock(g_sharedMutex);
    // Returns the format by value, so no caller holds the shared pointer outside the lock.
    return g_pShared != nullptr ? g_pShared->format : QImage::Format_RGB32;
}

DWORD ReadU32(const BYTE* p)
{
    // Put together byte by byte, low byte first, so neither the alignment of the data nor the
    // machine's byte order matters.
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

WORD ReadU16(const BYTE* p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

bool Decodable(int nBitCount)
{
    return nBitCount == 1 || nBitCount == 4 || nBitCount == 8 || nBitCount == 16 || nBitCount == 24 ||
           nBitCount == 32;
}

QPainter::CompositionMode ModeOf(DWORD dwRop)
{
    switch (dwRop)
    {
    case SRCPAINT:
        return QPainter::RasterOp_SourceOrDestination;
    case SRCAND:
        return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT:
        return QPainter::RasterOp_SourceXorDestination;
    case NOTSRCCOPY:
        return QPainter::RasterOp_NotSource;
    // SRCCOPY and any operation not listed above draw as a plain copy.
    default:
        return QPainter::CompositionMode_Source;
    }
}
} // namespace

CDIBitmap::CDIBitmap()
{
    // Paired with LeaveShared in the destructor. Copying is deleted, so no object can leave
    // without having joined.
    JoinShared();
    Reset();
}

CDIBitmap::~CDIBitmap()
{
    LeaveShared();
}

int CDIBitmap::SharedContextUsers()
{
    std::lock_guard lock(g_sharedMutex);
    return g_nSharedUsers;
}

int CDIBitmap::SharedContextGeneration()
{
    std::lock_guard lock(g_sharedMutex);
    return g_nSharedGeneration;
}

void CDIBitmap::Reset()
{
    m_header = BITMAPINFOHEADER{};
    m_header.biSize = kHeaderSize;
    m_header.biPlanes = 1;
    SetColorTableSize(0);
    m_pixels.clear();
    // clear keeps the capacity; this asks the vector to give back the memory of a large bitmap as
    // well.
    m_pixels.shrink_to_fit();
}

int CDIBitmap::ColorTableSize(int nBitCount)
{
    if (nBitCount <= 0)
        return 1;
    if (nBitCount <= 8)
        return 1 << nBitCount;
    return 0;
}

void CDIBitmap::SetColorTableSize(int nBitCount)
{
    m_colors.assign(static_cast<size_t>(ColorTableSize(nBitCount)), RGBQUAD{});
}

size_t CDIBitmap::BytesPerLine(LONG nWidth, int nBitCount)
{
    if (nWidth < 0 || nBitCount < 0)
        return 0;
    // Rounds the bits up to whole 32-bit units. A row of 5 pixels at 24 bits has 120 bits: (120 +
    // 31) >> 3 is 18, and clearing the two low bits gives 16, which is 15 bytes of pixels and 1 of
    // padding. The wide type keeps the product from overflowing.
    return static_cast<size_t>(
        ((static_cast<unsigned long long>(nBitCount) * static_cast<unsigned long long>(nWidth) + 31) >> 3) &
        ~3ull);
}

std::unique_ptr<LOGPALETTE> CDIBitmap::CreateLogPalette(size_t nEntries, const RGBQUAD* table)
{
    if (nEntries == 0 || table == nullptr)
        return nullptr;
    auto palette = std::make_unique<LOGPALETTE>();
    palette->palVersion = 0x300;
    palette->palPalEntry.resize(nEntries);
    // The table holds blue, green, red and the palette red, green, blue, so the fields are matched
    // by name.
    for (size_t i = 0; i < nEntries; ++i)
        palette->palPalEntry[i] = PALETTEENTRY{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return palette;
}

BOOL CDIBitmap::LoadFromResource(const std::string& name)
{
    const QString path = name.rfind(":/", 0) == 0 ? QString::fromStdString(name)
                                                  : QStringLiteral(":/bitmaps/") +
                                                        QString::fromStdString(name) + QStringLiteral(".bmp");
    QFile file(path);
    if (name.empty() || !file.open(QIODevice::ReadOnly))
    {
        Reset();
        return FALSE;
    }
    const QByteArray bytes = file.readAll();
    const auto* data = reinterpret_cast<const BYTE*>(bytes.constData());
    size_t size = static_cast<size_t>(bytes.size());
    // A .bmp file starts with a 14-byte file header that a resource does not have.
    if (size >= 14 && data[0] == 'B' && data[1] == 'M')
    {
        // Data without the file header cannot be mistaken here: a header that Read accepts begins
        // with the byte 40, not with "B".
        data += 14;
        size -= 14;
    }
    return Read(data, size);
}

BOOL CDIBitmap::Read(const BYTE* data, size_t size)
{
    // Emptied first, so that every refusal below leaves an empty object and not the previous
    // bitmap.
    Reset();
    if (data == nullptr || size < kHeaderSize)
        return FALSE;
    BITMAPINFOHEADER header;
    header.biSize = ReadU32(data);
    header.biWidth = static_cast<LONG>(ReadU32(data + 4));
    header.biHeight = static_cast<LONG>(ReadU32(data + 8));
    header.biPlanes = ReadU16(data + 12);
    header.biBitCount = ReadU16(data + 14);
    header.biCompression = ReadU32(data + 16);
    header.biSizeImage = ReadU32(data + 20);
    header.biXPelsPerMeter = static_cast<LONG>(ReadU32(data + 24));
    header.biYPelsPerMeter = static_cast<LONG>(ReadU32(data + 28));
    header.biClrUsed = ReadU32(data + 32);
    header.biClrImportant = ReadU32(data + 36);
    if (header.biSize != kHeaderSize)
        return FALSE; // an OS/2 or a later header
    if (!Decodable(header.biBitCount) || header.biCompression != BI_RGB)
        return FALSE;
    // Rows run bottom-up; a negative height (top-down rows) is taken by its size.
    const long long height = std::llabs(static_cast<long long>(header.biHeight));
    // The height was widened before its sign was dropped, because the most negative 32-bit value
    // has no positive counterpart in 32 bits. Zero sides are refused too, so an accepted bitmap
    // has pixels, which is what IsValid tests.
    if (header.biWidth <= 0 || height == 0 || header.biWidth > kMaxSide || height > kMaxSide)
        return FALSE;
    size_t offset = kHeaderSize;

    std::vector<RGBQUAD> colors;
    if (header.biBitCount <= 8)
    {
        // The whole table of the bit count, whatever biClrUsed says.
        const size_t entries = static_cast<size_t>(ColorTableSize(header.biBitCount));
        // The subtraction cannot wrap, as size was found to be at least kHeaderSize. An 8-bit
        // bitmap needs 256 entries, or 1024 bytes, here.
        if (size - offset < entries * 4)
            return FALSE;
        colors.resize(entries);
        for (size_t i = 0; i < entries; ++i, offset += 4)
            colors[i] = RGBQUAD{data[offset], data[offset + 1], data[offset + 2], data[offset + 3]};
    }

    const size_t line = BytesPerLine(header.biWidth, header.biBitCount);
    // Dividing the limit instead of multiplying line by height keeps the test itself from
    // overflowing.
    if (line == 0 || static_cast<size_t>(height) > kMaxPixelBytes / line)
        return FALSE;
    const size_t pixelBytes = line * static_cast<size_t>(height);
    // Short pixel data would leave rows that the resource never filled: refuse the bitmap.
    if (size - offset < pixelBytes)
        return FALSE;
    // The members change from here on, after the last check, so header, table and pixels always
    // belong together.
    m_header = header;
    if (header.biBitCount <= 8)
        m_colors = std::move(colors);
    else
        m_colors.clear();
    // Pixels are taken from right behind the header and table; bytes after the last row are
    // ignored.
    m_pixels.assign(data + offset, data + offset + pixelBytes);
    return TRUE;
}

QImage CDIBitmap::ToImage() const
{
    QImage image;
    CreatePaletteAndBitmap(&image, nullptr);
    return image;
}

BOOL CDIBitmap::CreatePaletteAndBitmap(QImage* bitmap, std::vector<QRgb>* palette) const
{
    if (!IsValid())
        return FALSE;
    const int bits = m_header.biBitCount;
    // Above 8 bits Read leaves the table empty, so whatever biClrUsed says, the limit below brings
    // the count to 0.
    size_t colours = m_header.biClrUsed != 0 ? m_header.biClrUsed
                                             : static_cast<size_t>(bits <= 8 ? ColorTableSize(bits) : 0);
    // biClrUsed may claim more entries than the table holds: the palette never reaches past it.
    if (colours > m_colors.size())
        colours = m_colors.size();
    std::vector<QRgb> entries;
    if (colours > 0)
    {
        // Not null here: colours is above 0 and no larger than the table, so the table has
        // entries.
        const std::unique_ptr<LOGPALETTE> log = CreateLogPalette(colours, m_colors.data());
        for (const PALETTEENTRY& e : log->palPalEntry)
            entries.push_back(qRgb(e.peRed, e.peGreen, e.peBlue));
    }
    if (bitmap != nullptr)
    {
        const int width = m_header.biWidth;
        const int height = static_cast<int>(std::llabs(static_cast<long long>(m_header.biHeight)));
        const bool bTopDown = m_header.biHeight < 0;
        const size_t line = BytesPerLine(m_header.biWidth, bits);
        QImage image(width, height, SharedFormat());
        // QImage yields a null image when it cannot allocate. Returning now leaves both outputs as
        // the caller passed them.
        if (image.isNull())
            return FALSE;
        for (int y = 0; y < height; ++y)
        {
            // QImage counts rows from the top. With 4 bottom-up rows, y 0 reads stored row 3 and y
            // 3 reads row 0.
            const BYTE* row = m_pixels.data() + line * static_cast<size_t>(bTopDown ? y : height - 1 - y);
            // Writing QRgb values directly depends on a 32-bit image format; a change of the
            // shared format would need a change here.
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
            {
                QRgb colour = 0;
                switch (bits)
                {
                case 1:
                case 4:
                case 8:
                {
                    // The leftmost pixel sits in the highest bits of its byte. At 4 bits, x 3
                    // starts at bit 12: byte 1, shift 8 - 4 - 4 = 0, so the low half of that byte
                    // is the index.
                    const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
                    const int shift = 8 - bits - static_cast<int>(bit % 8);
                    const size_t index = (row[bit / 8] >> shift) & ((1u << bits) - 1);
                    const RGBQUAD& q = m_colors[index]; // the table has 2^bits entries
                    colour = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
                    break;
                }
                case 16:
                {
                    const WORD v = ReadU16(row + 2 * x);
                    // Five bits per colour with the top bit unused. Repeating the high bits at the
                    // low end spreads 0 to 31 over 0 to 255: 31 becomes 248 | 7 = 255, where a
                    // plain shift would stop at 248.
                    const int r = (v >> 10) & 0x1F, g = (v >> 5) & 0x1F, b = v & 0x1F;
                    colour = qRgb(r << 3 | r >> 2, g << 3 | g >> 2, b << 3 | b >> 2);
                    break;
                }
                case 24:
                    // Stored as blue, green, red. The 32-bit case has the same order, and its
                    // fourth byte is ignored.
                    colour = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                    break;
                default: // 32
                    colour = qRgb(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
                    break;
                }
                out[x] = colour;
            }
        }
        *bitmap = image;
    }
    // Filled even when no image was asked for; it may be empty, as it is above 8 bits.
    if (palette != nullptr)
        *palette = std::move(entries);
    return TRUE;
}

int CDIBitmap::Draw(QPainter& painter, const QRect& target, BOOL bUsePalette, DWORD dwRop) const
{
    QImage image;
    std::vector<QRgb> palette;
    if (!IsValid() || !CreatePaletteAndBitmap(&image, &palette))
        return 0;
    const bool bStretch = target.width() != image.width() || target.height() != image.height();
    // The raster operation must not stay on the caller's painter, so its state is saved here and
    // restored after the drawing.
    painter.save();
    painter.setCompositionMode(ModeOf(dwRop));
    if (bStretch)
        painter.drawImage(target, image);
    else
        painter.drawImage(target.topLeft(), image);
    painter.restore();
    // True colour everywhere here: the palette is "realized" by using its entries as they are.
    return bUsePalette && !palette.empty() ? static_cast<int>(palette.size()) : 0;
}
