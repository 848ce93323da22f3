// The document file's encoding, as the class library's archive wrote it: no header, no class tags, integers
// little-endian in the width each record names, doubles as 8-byte IEEE values, texts as a length (one byte
// below 255; else 255 and a 16-bit length below 65534; else 255, 65535 and a 32-bit length) followed by
// single-byte characters without terminator.
//
// Reading never trusts a length: every read checks that the bytes are there; the first short read marks
// the archive failed and every later read gives zeros, so a loader reads on and tests Failed() once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSimArchive
{
public:
    // An archive that stores into its own buffer (Bytes()).
    CSimArchive() = default;
    // An archive that loads from data (kept by reference: it must outlive the archive).
    explicit CSimArchive(const std::vector<std::uint8_t>& data) : m_pIn(&data) {}

    bool IsStoring() const { return m_pIn == nullptr; }
    bool Failed() const { return m_bFailed; }
    // Bytes not read yet (loading).
    std::size_t Remaining() const { return m_pIn ? m_pIn->size() - m_pos : 0; }
    const std::vector<std::uint8_t>& Bytes() const { return m_out; }

    // Storing. Each writes the value's low bytes in the width of its name.
    void WriteByte(std::uint32_t v) { Put(v, 1); }
    void WriteWord(std::uint32_t v) { Put(v, 2); }
    void WriteDword(std::uint32_t v) { Put(v, 4); }
    void WriteLong(std::int32_t v) { Put(static_cast<std::uint32_t>(v), 4); }
    void WriteDouble(double v);
    void WriteText(const std::string& text);

    // Loading; after a failure every read answers 0 (or an empty text).
    std::uint8_t ReadByte() { return static_cast<std::uint8_t>(Get(1)); }
    std::uint16_t ReadWord() { return static_cast<std::uint16_t>(Get(2)); }
    std::uint32_t ReadDword() { return static_cast<std::uint32_t>(Get(4)); }
    std::int32_t ReadLong() { return static_cast<std::int32_t>(Get(4)); }
    double ReadDouble();
    std::string ReadText();

private:
    void Put(std::uint64_t v, int width);
    std::uint64_t Get(int width);

    const std::vector<std::uint8_t>* m_pIn = nullptr;
    std::size_t m_pos = 0;
    bool m_bFailed = false;
    std::vector<std::uint8_t> m_out;
};
