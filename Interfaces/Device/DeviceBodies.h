// Encoding and decoding of data-socket message headers and bodies from memory, with the bounds the
// receivers need: nothing is read past the given bytes and no variable array grows past its maximum.
#pragma once

// Before any RPC header: those define TRUE and FALSE as macros, which the platform types declare as
// constants.
#include "Com/Types.h"

#include "Interfaces/Device/DeviceCommon.h"
#include "Interfaces/Device/DevicePrograms.h"
#include "Interfaces/Device/JBN1Records.h"
#include "Interfaces/Device/QNBRecords.h"

#include <cstddef>
#include <cstdint>

namespace zp::device
{
inline constexpr std::size_t kMsgHeaderSize = 20;   // MsgHeaderStc on the wire
inline constexpr std::size_t kMsgAckSize = 24;      // header and one sequence number
inline constexpr std::uint32_t kEventMsgId = 1000;  // QNBEventMsgStc bodies
inline constexpr std::size_t kMaxPackedWords = 250; // packed trace words of one record
inline constexpr std::size_t kMaxTracePoints = 500;
inline constexpr std::size_t kMaxConstellation = 512;
inline constexpr std::size_t kMaxFft = 512;
inline constexpr std::size_t kMaxEq = 64;
inline constexpr std::size_t kMaxArchPoints = 500;

// The 20 header bytes to and from the record. Decoding needs exactly kMsgHeaderSize bytes.
bool EncodeMsgHeader(const MsgHeaderStc& header, char* out20);
bool DecodeMsgHeader(const char* in20, MsgHeaderStc& header);

// Decodes a body with a generated routine. Variable arrays the record points at (non-null) are filled in
// place, so a caller can decode into buffers it owns; null ones are allocated and must go to FreeBody.
// False when the bytes run out or an array is longer than its maximum.
bool DecodeBody(xdrproc_t proc, const char* body, std::size_t length, void* record);
bool EncodeBody(xdrproc_t proc, const void* record, char* out, std::size_t capacity, std::size_t& written);
void FreeBody(xdrproc_t proc, void* record);

// A live trace record decoded into the caller's storage: rec.ulPackedVals points at words.
bool DecodeMonDataTrace(const char* body, std::size_t length, JBN1MonDataTraceMsgStc& rec,
                        std::uint32_t (&words)[kMaxPackedWords]);

// A demodulator result whose arrays are cut to their maxima (512, 512, 64): a sender that puts more
// points in a message still gets the first ones through, the rest is skipped when the bytes are there.
struct Jbn3DemodReturnBounded
{
    Jbn3DemodReturnXdrStc rec;              // arrays point into the three buffers below
    std::uint32_t ulConstellationAnnounced; // counts as sent, before cutting
    std::uint32_t ulFftAnnounced;
    std::uint32_t ulEqAnnounced;
    int constellation[kMaxConstellation];
    int fft[kMaxFft];
    int eq[kMaxEq];
};
bool DecodeJbn3DemodReturn(const char* body, std::size_t length, Jbn3DemodReturnBounded& out);

// Packs 16-bit codes two to a word, the earlier point in the low half; returns the number of words,
// ((n - 1) / 2) + 1, with the high half of the last word 0 when n is odd (one word 0 when n is 0).
std::size_t PackTraceCodes(const std::uint16_t* codes, std::size_t n, std::uint32_t* words);
} // namespace zp::device
