// The baseline server of HobrinHeadersBench: ISnapshotHeaders whose RetrieveSnapshotHeaders hands out the
// same 8 x 500 array every time, built once as the catalogue builds its result, with no database and no
// checks; a bare Ice call carrying the same array. The class ids come from Zephrin.ClassIds (the site's
// manifest).
#include "Server/ZPHobrin/SnapshotSelection.h"

#include "BareServer.h"
#include "Remote/ServerObjects.h"
#include "Remote/VariantWire.h"

#include "HOBRINLib.h"

#include <Ice/Current.h>

#include <memory>
#include <string>

namespace
{
using namespace zp::remote;
namespace H = Zephrin::Hobrin;

class CBareHeaders final : public H::ISnapshotHeaders
{
public:
    explicit CBareHeaders(std::shared_ptr<Zephrin::Types::Variant> rows) : m_rows(std::move(rows)) {}
    int RetrieveSnapshotHeaders(int, double, double, int, std::string, short, H::IntSeq, int, short,
                                std::shared_ptr<Zephrin::Types::Variant>& headers, int& result,
                                const Ice::Current&) override
    {
        headers = m_rows;
        result = 0;
        return S_OK;
    }
    int DeleteSnapshot(int, int, int& result, const Ice::Current&) override
    {
        result = 0;
        return S_OK;
    }

private:
    std::shared_ptr<Zephrin::Types::Variant> m_rows;
};

// 500 rows shaped as the bench's past day: the five kinds in turn, labels and source names of its lengths.
std::shared_ptr<Zephrin::Types::Variant> CannedRows()
{
    static const short kTypes[] = {1, 2, 2, 4, 16};
    static const short kSubTypes[] = {0, 1, 2, 0, 0};
    std::vector<zp::hobrin::HeaderRow> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back({kTypes[i % 5], "Snapshot " + std::to_string(9500 + i), "bench", 9500 + i, 9500 + i,
                        45000.5 + i / 500.0, "Port " + std::to_string(9500 + i) + " node", kSubTypes[i % 5]});
    VARIANT v;
    VariantInit(&v);
    std::shared_ptr<Zephrin::Types::Variant> wire;
    if (SUCCEEDED(zp::hobrin::HeaderArray(rows, v)))
        (void)VariantToWire(v, wire);
    VariantClear(&v);
    return wire;
}
} // namespace

int main(int argc, char* argv[])
{
    const auto rows = CannedRows();
    return zp::bench::RunBareServer(argc, argv, "bare headers server",
                                    [rows](CObjectFacets& made) {
                                        made.facets["ISnapshotHeaders"] =
                                            std::make_shared<CBareHeaders>(rows);
                                    });
}
