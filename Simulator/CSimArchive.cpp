/*
 * Writes integers, doubles and texts as little-endian bytes and reads them back in the same order.
 * Put and Get do the byte work for the other methods. The first failed read sets a lasting flag,
 * after which reads yield zeros and empty texts.
 */
#include "Simulator/CSimArchive.h"

#include <bit>
#include <cstring>

void CSimArchive::Put(std::uint64_t v, int width)
{
    // Lowest byte first: Put(0x1234, 2) appends 34 12.
    for (int i = 0; i < width; ++i)
        m_out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t CSimArchive::Get(int width)
{
    // A short read consumes nothing; m_pos stays where it was.
    if (m_bFailed || !m_pIn || Remaining() < static_cast<std::size_t>(width))
    {
        m_bFailed = true;
        return 0;
    }
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= static_cast<std::uint64_t>((*m_pIn)[m_pos + i]) << (8 * i);
    m_pos += width;
    return v;
}

void CSimArchive::WriteDouble(double v)
{
    Put(std::bit_cast<std::uint64_t>(v), 8);
}

double CSimArchive::ReadDouble()
{
    return std::bit_cast<double>(Get(8));
}

void CSimArchive::WriteText(const std::string& text)
{
    const std::size_t n = text.size();
    // Lengths 255 and 0xFFFE take the next wider form because ReadText treats those values as
    // marks. A 300-character text starts FF 2C 01.
    if (n < 255)
        Put(n, 1);
    else if (n < 0xFFFE)
    {
        Put(0xFF, 1);
        Put(n, 2);
    }
    else
    {
        Put(0xFF, 1);
        Put(0xFFFF, 2);
        Put(n, 4);
    }
    m_out.insert(m_out.end(), text.begin(), text.end());
}

std::string CSimArchive::ReadText()
{
    std::uint64_t n = Get(1);
    if (n == 0xFF)
    {
        n = Get(2);
        if (n == 0xFFFE) // the class library's wide-text mark: never written by this program
            m_bFailed = true;
        else if (n == 0xFFFF)
            n = Get(4);
    }
    // Checked before the string is built, so a corrupt length neither allocates nor reads past the
    // input.
    if (m_bFailed || n > Remaining())
    {
        m_bFailed = true;
        return {};
    }
    std::string text(reinterpret_cast<const char*>(m_pIn->data() + m_pos), static_cast<std::size_t>(n));
    m_pos += static_cast<std::size_t>(n);
    return text;
}
