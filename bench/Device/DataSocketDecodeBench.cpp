// Decode rate of live trace records (JBN1MonDataTraceMsgStc, 250 packed words, 1076 bytes with header):
// the body decoder alone, and the whole data-socket path (framing, decode, acknowledgement) over a
// local socket pair. The limit is memory bandwidth; the decoder should reach several hundred thousand
// messages per second on one core.
#include "Drivers/Frame/CSocketSvr.h"

#include "Interfaces/Device/DeviceBodies.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace zp::device;

namespace
{
std::vector<char> TraceBody(std::uint32_t seq)
{
    std::vector<std::uint32_t> words(kMaxPackedWords);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint32_t>(i * 2654435761u);
    JBN1MonDataTraceMsgStc rec{};
    rec.ulSeqNum = seq;
    rec.dwTestPntComp = 21.0;
    rec.usJBNID = 3;
    rec.usPortID = 5;
    rec.dwBase = -12.0;
    rec.dwStep = 0.001;
    rec.usNumPnts = 500;
    rec.ulPackedVals.ulPackedVals_len = kMaxPackedWords;
    rec.ulPackedVals.ulPackedVals_val = words.data();
    std::vector<char> out(4096);
    std::size_t written = 0;
    EncodeBody(ZP_XDRPROC(xdr_JBN1MonDataTraceMsgStc), &rec, out.data(), out.size(), written);
    out.resize(written);
    return out;
}

void BM_DecodeLiveTraceBody(benchmark::State& state)
{
    const auto body = TraceBody(1);
    JBN1MonDataTraceMsgStc rec{};
    std::uint32_t words[kMaxPackedWords];
    for (auto _ : state)
    {
        const bool ok = DecodeMonDataTrace(body.data(), body.size(), rec, words);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(words[kMaxPackedWords - 1]);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_DecodeLiveTraceBody);

// The whole receive path on one core: each round the unit side puts a batch of framed records into the
// socket (it fits the socket buffer), then the receiver reads, decodes and acknowledges each one as a
// receive thread does, and the acknowledgements are drained.
void BM_ReceiveDecodeAckLiveTrace(benchmark::State& state)
{
    const auto body = TraceBody(1);
    std::vector<char> message(kMsgHeaderSize + body.size());
    MsgHeaderStc header{static_cast<u_int>(message.size()), 0, 0, 0, 0};
    EncodeMsgHeader(header, message.data());
    std::copy(body.begin(), body.end(), message.begin() + kMsgHeaderSize);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    {
        state.SkipWithError("socketpair failed");
        return;
    }
    const int bufferSize = 1 << 20;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(pair[1], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    CSocketSvr socket;
    if (FAILED(socket.Attach(pair[1])))
    {
        state.SkipWithError("attach failed");
        return;
    }
    constexpr int kBatch = 64;
    std::vector<char> batch;
    for (int i = 0; i < kBatch; ++i)
        batch.insert(batch.end(), message.begin(), message.end());

    std::vector<char> buffer(4095);
    JBN1MonDataTraceMsgStc rec{};
    std::uint32_t words[kMaxPackedWords];
    std::int64_t messages = 0;
    for (auto _ : state)
    {
        if (::send(pair[0], batch.data(), batch.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(batch.size()))
        {
            state.SkipWithError("send failed");
            break;
        }
        for (int i = 0; i < kBatch; ++i)
        {
            MsgHeaderStc got{};
            std::size_t cb = 0;
            if (FAILED(socket.Receive(got, buffer.data(), buffer.size(), cb)) ||
                !DecodeMonDataTrace(buffer.data(), cb, rec, words) ||
                FAILED(socket.SendAck(got, rec.ulSeqNum)))
            {
                state.SkipWithError("receive failed");
                break;
            }
            ++messages;
        }
        char acks[kBatch * kMsgAckSize];
        std::size_t drained = 0;
        while (drained < sizeof acks)
        {
            const ssize_t n = ::recv(pair[0], acks + drained, sizeof acks - drained, 0);
            if (n <= 0)
                break;
            drained += static_cast<std::size_t>(n);
        }
    }
    state.SetItemsProcessed(messages);
    socket.Close();
    ::close(pair[0]);
}
BENCHMARK(BM_ReceiveDecodeAckLiveTrace);
} // namespace

BENCHMARK_MAIN();
