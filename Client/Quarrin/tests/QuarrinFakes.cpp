#include "QuarrinFakes.h"

#include "Client/Quarrin/QuarrinTypes.h"

#include <chrono>

QuarrinReadReply MakeQuarrinReply(int points, const std::vector<std::uint16_t>& levels, double f0,
                                  QuarrinPlanRevision rev)
{
    QuarrinReadReply reply;
    reply.numArrays = 1 + static_cast<int>(levels.size());
    reply.numPoints = points;
    reply.base.push_back(f0);
    reply.step.push_back(0.5);
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        reply.base.push_back(-50.0);
        reply.step.push_back(0.25);
    }
    // Sized and zeroed first, because SetQuarrinRaw changes half a word in place; points past the
    // given count stay 0.
    reply.packed.assign(static_cast<std::size_t>(reply.numArrays) * kQuarrinPackedWords, 0);
    for (int p = 0; p < points; ++p)
    {
        SetQuarrinRaw(reply, 0, p, static_cast<std::uint16_t>(p));
        for (std::size_t t = 0; t < levels.size(); ++t)
            SetQuarrinRaw(reply, static_cast<int>(t) + 1, p, levels[t]);
    }
    for (int t = 0; t < reply.numArrays; ++t)
    {
        QuarrinTraceInfo info;
        info.numDataPoints = static_cast<std::uint16_t>(points);
        info.monPlanRev = rev;
        reply.info.push_back(info);
    }
    return reply;
}

void SetQuarrinRaw(QuarrinReadReply& reply, int t, int p, std::uint16_t raw)
{
    // Even points take the low half, odd ones the high half. Point 5 of array 1 is the high half
    // of word kQuarrinPackedWords + 2.
    auto& word = reinterpret_cast<std::uint32_t&>(
        reply.packed[static_cast<std::size_t>(t) * kQuarrinPackedWords + p / 2]);
    if (p % 2 == 0)
        word = (word & 0xFFFF0000u) | raw;
    else
        word = (word & 0x0000FFFFu) | (static_cast<std::uint32_t>(raw) << 16);
}

QuarrinRig::QuarrinRig() : app(server)
{
    app.SetCheckPause(nullptr);
    app.SetStartPause(nullptr);
    app.SetServerInfoSource([](const std::string&) { return std::make_unique<CViewerServerInfo>(); });
    app.SetLiveClock(nullptr, std::chrono::milliseconds(5));
    app.Attach(chart, frame);
}

QuarrinRig::~QuarrinRig()
{
    app.SetMonitoring(false);
}

HRESULT QuarrinRig::Launch(int ports, short units)
{
    std::vector<std::string> names;
    std::vector<long> cards;
    std::vector<long> uids;
    for (int i = 0; i < ports; ++i)
    {
        names.push_back("Port " + std::to_string(i + 1));
        cards.push_back(40);
        uids.push_back(100 + i);
    }
    return app.LaunchWendle3D(100, kQuarrinFrontPortManagerClass, "localhost", 77, names, cards, uids,
                              static_cast<short>(ports), units);
}
