// The class library's archive: a document's bytes written or read in order, integers little-endian in
// their own widths, DOUBLE as 8-byte IEEE 754, and texts as a length (one byte below 255, else 255 and a
// WORD below 0xFFFE, else 255, 0xFFFF and a DWORD) followed by the characters in the single-byte code page
// (Windows-1252; characters it lacks are written as "?"). Reading past the end throws CArchiveException.
#pragma once

#include "Com/Types.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zp::ui
{
class CArchiveException
{
public:
    enum Cause
    {
        endOfFile,
        badIndex
    };
    explicit CArchiveException(Cause cause) : m_cause(cause) {}
    Cause m_cause;
};

class CArchive
{
public:
    // Storing into bytes (appended to).
    explicit CArchive(std::vector<BYTE>& out);
    // Loading from bytes, which must outlive the archive.
    CArchive(const BYTE* data, size_t size);

    bool IsStoring() const { return m_pOut != nullptr; }
    bool IsLoading() const { return m_pOut == nullptr; }
    // Bytes left to read.
    size_t Remaining() const { return m_size - m_pos; }

    // Up to n bytes; returns how many were read (no exception).
    size_t Read(void* buffer, size_t n);
    void Write(const void* buffer, size_t n);

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(LONG v);
    CArchive& operator<<(DOUBLE v);
    // A UTF-8 text in the text form above.
    CArchive& operator<<(const std::string& text);

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(LONG& v);
    CArchive& operator>>(DOUBLE& v);
    // The text, back in UTF-8.
    CArchive& operator>>(std::string& text);

    // The code-page conversions of the text form.
    static std::string ToSingleByte(const std::string& utf8);
    static std::string FromSingleByte(const std::string& bytes);

private:
    void Need(size_t n) const;

    std::vector<BYTE>* m_pOut = nullptr;
    const BYTE* m_pData = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
};
} // namespace zp::ui
