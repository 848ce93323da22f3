// Fuzz target: decoding of every data-socket body from untrusted bytes. The first byte chooses the
// record; the rest is the body. Decoders must fail cleanly, never read past the bytes or write past
// their buffers, and free what they allocated.
#include "Interfaces/Device/DeviceBodies.h"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace zp::device;

namespace
{
// Runs one XDR record type through decode and release. The record starts zeroed, so pointers that
// a failed decode never reached are null when the release walks them.
template <typename T> void DecodeAndFree(xdrproc_t proc, const char* body, std::size_t size)
{
    T record{};
    DecodeBody(proc, body, size, &record);
    // Runs whatever the decode returned, because a decode that fails halfway may already have
    // allocated parts of the record.
    FreeBody(proc, &record);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is no record to choose, and data[0] would lie outside the input.
    if (size == 0)
        return 0;
    const char* body = reinterpret_cast<const char*>(data + 1);
    const std::size_t cb = size - 1;
    // The modulus equals the number of cases, so every byte value selects a decoder: 13 gives case
    // 1. Renumbering cases changes what saved inputs exercise.
    switch (data[0] % 12)
    {
    case 0:
    {
        MsgHeaderStc header{};
        // The header decoder is not told the size, so the length has to be checked here.
        if (cb >= kMsgHeaderSize)
            DecodeMsgHeader(body, header);
        break;
    }
    case 1:
        DecodeAndFree<QNBEventMsgStc>(ZP_XDRPROC(xdr_QNBEventMsgStc), body, cb);
        break;
    case 2:
    {
        JBN1MonDataTraceMsgStc rec{};
        // The caller supplies the buffer for the unpacked words, so it must hold kMaxPackedWords
        // entries.
        std::uint32_t words[kMaxPackedWords];
        DecodeMonDataTrace(body, cb, rec, words);
        break;
    }
    case 3:
        DecodeAndFree<JBN1SATraceMsgStc>(ZP_XDRPROC(xdr_JBN1SATraceMsgStc), body, cb);
        break;
    case 4:
    {
        // This record lives on the heap instead of the stack, and the unique_ptr releases it at
        // the end of the case.
        auto demod = std::make_unique<Jbn3DemodReturnBounded>();
        DecodeJbn3DemodReturn(body, cb, *demod);
        break;
    }
    case 5:
        DecodeAndFree<JBN1ArchSumTraceMsgStc>(ZP_XDRPROC(xdr_JBN1ArchSumTraceMsgStc), body, cb);
        break;
    case 6:
        DecodeAndFree<JBN1ArchTimeTraceMsgStc>(ZP_XDRPROC(xdr_JBN1ArchTimeTraceMsgStc), body, cb);
        break;
    case 7:
        DecodeAndFree<JBN1ArchMultTraceMsgStc>(ZP_XDRPROC(xdr_JBN1ArchMultTraceMsgStc), body, cb);
        break;
    case 8:
        DecodeAndFree<JBN1ArchMultDTWTraceMsgStc>(ZP_XDRPROC(xdr_JBN1ArchMultDTWTraceMsgStc), body, cb);
        break;
    case 9:
        DecodeAndFree<JBN1ArchMultFreqTimeTraceMsgStc>(ZP_XDRPROC(xdr_JBN1ArchMultFreqTimeTraceMsgStc), body,
                                                       cb);
        break;
    case 10:
        DecodeAndFree<JBN1RetThresholdStatsStc>(ZP_XDRPROC(xdr_JBN1RetThresholdStatsStc), body, cb);
        break;
    case 11:
        DecodeAndFree<JBN1RetMeasConfigStc>(ZP_XDRPROC(xdr_JBN1RetMeasConfigStc), body, cb);
        break;
    default:
        break;
    }
    return 0;
}
