// The baseline server of LathmereIceBench: IEventListHandler whose SendSegment hands out the same 40 x 6
// array every time, built once as the event list builds its segments, with no database and no checks; a
// bare Ice call carrying the same array. The class ids come from Zephrin.ClassIds (the site's manifest).
#include "Server/ZPLathmere/EventListHandlerObject.h"

#include "BareServer.h"
#include "Remote/ServerObjects.h"
#include "Remote/VariantWire.h"

#include "LATHMERELib.h"

#include <Ice/Current.h>

#include <memory>
#include <string>

namespace
{
using namespace zp::remote;
namespace L = Zephrin::Lathmere;

class CBareSegment final : public L::IEventListHandler
{
public:
    explicit CBareSegment(std::shared_ptr<Zephrin::Types::Variant> rows) : m_rows(std::move(rows)) {}
    int RetrieveEventList(int, double, double, int, std::string, int, L::UidSeq, int, short, int, int& parts,
                          int& result, const Ice::Current&) override
    {
        parts = 1;
        result = 0;
        return S_OK;
    }
    int SendSegment(int, int& numEvents, std::shared_ptr<Zephrin::Types::Variant>& events, int& result,
                    const Ice::Current&) override
    {
        numEvents = zp::lathmere::kSegmentRows;
        events = m_rows;
        result = 0;
        return S_OK;
    }
    int SendConclude(int, int& result, const Ice::Current&) override
    {
        result = 0;
        return S_OK;
    }
    int GetSegment(int, int size, L::EventsSeq in, int& sizeOut, L::EventsSeq& out, int& result,
                   const Ice::Current&) override
    {
        sizeOut = size;
        out = std::move(in);
        result = 0;
        return S_OK;
    }

private:
    std::shared_ptr<Zephrin::Types::Variant> m_rows;
};

std::shared_ptr<Zephrin::Types::Variant> CannedRows()
{
    std::vector<zp::lathmere::SegmentRow> rows;
    for (int i = 0; i < zp::lathmere::kSegmentRows; ++i)
        rows.push_back({1000000 - i, 45000.5 - i / 86400.0, i % 200, "Port 3 threshold 2 violation",
                        "Threshold 2 Violation", "Port " + std::to_string(i % 200) + " node"});
    VARIANT v;
    VariantInit(&v);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    if (SUCCEEDED(zp::lathmere::SegmentArray(rows, v)))
        (void)VariantToWire(v, wire);
    VariantClear(&v);
    return wire;
}
} // namespace

int main(int argc, char* argv[])
{
    const auto rows = CannedRows();
    return zp::bench::RunBareServer(argc, argv, "bare segment server",
                                    [rows](CObjectFacets& made) {
                                        made.facets["IEventListHandler"] =
                                            std::make_shared<CBareSegment>(rows);
                                    });
}
