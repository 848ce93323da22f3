/*
 * Converts device messages between XDR bytes and records through in-memory streams. Headers and
 * ordinary bodies go through an XDR routine, while trace records and demodulator results are
 * decoded field by field, so that their arrays land in the caller's storage with the counts
 * checked before anything is stored. Each call has its own stream and reports failure as false; a
 * failed decode may leave the record partly filled.
 */
#include "Interfaces/Device/DeviceBodies.h"

#include <rpc/xdr.h>

#include <cstring>

namespace zp::device
{
namespace
{
// XDR memory streams want a non-const buffer even for decoding; they never write to it then.
struct MemDecoder
{
    XDR xdrs;
    MemDecoder(const char* data, std::size_t length)
    {
        xdrmem_create(&xdrs, const_cast<char*>(data), static_cast<u_int>(length), XDR_DECODE);
    }
    ~MemDecoder() { xdr_destroy(&xdrs); }
    MemDecoder(const MemDecoder&) = delete;
    MemDecoder& operator=(const MemDecoder&) = delete;
};

// Reads a counted array of 4-byte items, keeps at most maxKeep of them and skips the rest, provided the
// skipped items are really there.
bool DecodeCutIntArray(XDR* xdrs, std::size_t length, int* out, std::size_t maxKeep, u_int& kept,
                       std::uint32_t& announced)
{
    u_int count = 0;
    if (!xdr_u_int(xdrs, &count))
        return false;
    // Set before the checks, so the count as sent is known even when the array is then rejected.
    announced = count;
    // The length must be the one the stream was created with, as the position counts from its
    // start. With 100 bytes and position 40, 60 remain: 15 items pass and 16 fail, before any loop
    // runs on a count the bytes cannot back.
    const std::size_t remaining = length - xdr_getpos(xdrs);
    if (static_cast<std::size_t>(count) > remaining / 4)
        return false;
    kept = count < maxKeep ? count : static_cast<u_int>(maxKeep);
    for (u_int i = 0; i < kept; ++i)
        if (!xdr_int(xdrs, &out[i]))
            return false;
    // The surplus must be consumed, or the next field would be read from the middle of this array.
    // Of 600 items with maxKeep 512, 88 are read and dropped.
    for (u_int i = kept; i < count; ++i)
    {
        int skipped = 0;
        if (!xdr_int(xdrs, &skipped))
            return false;
    }
    return true;
}
} // namespace

bool EncodeMsgHeader(const MsgHeaderStc& header, char* out20)
{
    XDR xdrs;
    xdrmem_create(&xdrs, out20, static_cast<u_int>(kMsgHeaderSize), XDR_ENCODE);
    const bool ok = xdr_MsgHeaderStc(&xdrs, const_cast<MsgHeaderStc*>(&header));
    xdr_destroy(&xdrs);
    return ok;
}

bool DecodeMsgHeader(const char* in20, MsgHeaderStc& header)
{
    MemDecoder dec(in20, kMsgHeaderSize);
    return xdr_MsgHeaderStc(&dec.xdrs, &header);
}

bool DecodeBody(xdrproc_t proc, const char* body, std::size_t length, void* record)
{
    MemDecoder dec(body, length);
    return proc(&dec.xdrs, record, 0) != 0;
}

bool EncodeBody(xdrproc_t proc, const void* record, char* out, std::size_t capacity, std::size_t& written)
{
    XDR xdrs;
    xdrmem_create(&xdrs, out, static_cast<u_int>(capacity), XDR_ENCODE);
    const bool ok = proc(&xdrs, const_cast<void*>(record), 0) != 0;
    // A failed encode may have filled part of out; written is 0 then, so none of it counts as a
    // body.
    written = ok ? xdr_getpos(&xdrs) : 0;
    xdr_destroy(&xdrs);
    return ok;
}

void FreeBody(xdrproc_t proc, void* record)
{
    // Runs the routine in free mode, which releases the arrays the record points at but not the
    // record itself. A record pointing at the caller's own buffers must not come here, as those
    // would be freed too.
    xdr_free(proc, static_cast<char*>(record));
}

bool DecodeMonDataTrace(const char* body, std::size_t length, JBN1MonDataTraceMsgStc& rec,
                        std::uint32_t (&words)[kMaxPackedWords])
{
    // The hot path of live data: the same wire form as xdr_JBN1MonDataTraceMsgStc, with the packed words
    // taken in one block from the buffer instead of one routine call per word.
    std::memset(&rec, 0, sizeof rec);
    // Has to follow the memset, which would clear the pointer again.
    rec.ulPackedVals.ulPackedVals_val = words;
    MemDecoder dec(body, length);
    XDR* x = &dec.xdrs;
    u_int count = 0;
    if (!(xdr_u_int(x, &rec.ulSeqNum) && xdr_double(x, &rec.dwTestPntComp) && xdr_u_short(x, &rec.usJBNID) &&
          xdr_u_short(x, &rec.usPortID) && xdr_u_int(x, &rec.ulReserved) &&
          xdr_JBN1MonPlanRevXdrStc(x, &rec.MonPlanRev) && xdr_double(x, &rec.dwBase) &&
          xdr_double(x, &rec.dwStep) && xdr_u_short(x, &rec.usNumPnts) && xdr_u_int(x, &count)))
        return false;
    // Checked before the words are stored: it keeps the loop inside words and the block at 1000
    // bytes or less.
    if (count > kMaxPackedWords)
        return false;
    if (count)
    {
        // Null when fewer than count * 4 bytes are left, so a truncated record fails here.
        const auto* raw = reinterpret_cast<const unsigned char*>(xdr_inline(x, static_cast<int>(count * 4)));
        if (!raw)
            return false;
        // XDR is big-endian: bytes 00 01 02 03 give 0x00010203, whatever the host's byte order.
        for (u_int i = 0; i < count; ++i)
            words[i] = (std::uint32_t{raw[4 * i]} << 24) | (std::uint32_t{raw[4 * i + 1]} << 16) |
                       (std::uint32_t{raw[4 * i + 2]} << 8) | raw[4 * i + 3];
    }
    // Set last, so the length stays 0 when decoding fails.
    rec.ulPackedVals.ulPackedVals_len = count;
    return true;
}

bool DecodeJbn3DemodReturn(const char* body, std::size_t length, Jbn3DemodReturnBounded& out)
{
    std::memset(&out, 0, sizeof out);
    Jbn3DemodReturnXdrStc& r = out.rec;
    // The pointers refer to buffers inside out itself; a plain copy of the struct would still
    // point into the original.
    r.constellationData.constellationData_val = out.constellation;
    r.fftData.fftData_val = out.fft;
    r.eqData.eqData_val = out.eq;
    MemDecoder dec(body, length);
    XDR* x = &dec.xdrs;
    // The chain follows the wire order and stops at the first failure. Fields after an array are
    // found only because the array is consumed whole, cut or not.
    return xdr_u_int(x, &r.ulMsgSeqNum) && xdr_u_int(x, &r.timeStamp) &&
           xdr_Jbn3DemodReqXdrStc(x, &r.Config) && xdr_short(x, &r.status) && xdr_short(x, &r.carrierLevel) &&
           xdr_short(x, &r.carrierOffset) && xdr_short(x, &r.symbolOffset) && xdr_short(x, &r.mer) &&
           xdr_short(x, &r.mode) && xdr_u_int(x, &r.macAddressLow) && xdr_u_int(x, &r.macAddressHigh) &&
           xdr_short(x, &r.numErredSymbols) &&
           DecodeCutIntArray(x, length, out.constellation, kMaxConstellation,
                             r.constellationData.constellationData_len, out.ulConstellationAnnounced) &&
           xdr_u_int(x, &r.startFreq) && xdr_u_int(x, &r.stepFreq) &&
           DecodeCutIntArray(x, length, out.fft, kMaxFft, r.fftData.fftData_len, out.ulFftAnnounced) &&
           DecodeCutIntArray(x, length, out.eq, kMaxEq, r.eqData.eqData_len, out.ulEqAnnounced);
}

std::size_t PackTraceCodes(const std::uint16_t* codes, std::size_t n, std::uint32_t* words)
{
    // n = 0 is handled apart because n - 1 would wrap around. For n = 5 this gives 3, and words
    // must have room for that many.
    const std::size_t count = n == 0 ? 1 : (n - 1) / 2 + 1;
    for (std::size_t w = 0; w < count; ++w)
    {
        // Codes 1, 2, 3 become 0x00020001 and 0x00000003.
        const std::uint32_t low = 2 * w < n ? codes[2 * w] : 0;
        const std::uint32_t high = 2 * w + 1 < n ? codes[2 * w + 1] : 0;
        words[w] = low | (high << 16);
    }
    return count;
}
} // namespace zp::device
