// Fuzz target of VariantFromWire, the reader of every VARIANT a peer sends. The bytes build a wire value
// field by field (what Ice would hand over after unmarshalling, shared and cyclic elements included):
// any value either converts or is refused with VT_EMPTY; what converts goes out and in again unchanged.
//
// Layout of one value (little-endian, missing bytes read as zero): vt i16, integer i64, real f64,
// nullText u8, text (u8 length, bytes), bounds (u8 count, then i32 cElements and i32 lLbound each),
// features i16, elementSize i32, integers (u8 count, i64 each), reals (u8 count, f64 each), texts (u8 count,
// each as text), nullTexts (u8 count, u8 each), bytes (u16 count, bytes), variants (u8 count, each a u8
// tag: 0 null, 1 a value that follows, otherwise a reference to the value numbered tag - 2 modulo the
// values read so far, which may be one of its own holders).
#include "Remote/VariantWire.h"

#include "ZpTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using zp::remote::VariantFromWire;
using zp::remote::VariantToWire;
using WireVariant = Zephrin::Types::Variant;
using WirePtr = std::shared_ptr<WireVariant>;

namespace
{
class CWireBuilder
{
public:
    CWireBuilder(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    ~CWireBuilder()
    {
        // Cycles would keep their values alive.
        for (const auto& w : m_values)
            w->variants.clear();
    }

    WirePtr Value(unsigned depth)
    {
        auto w = std::make_shared<WireVariant>();
        m_values.push_back(w);
        w->vt = static_cast<short>(Integer(2));
        w->integer = static_cast<std::int64_t>(Integer(8));
        w->real = Real();
        w->nullText = Byte() != 0;
        w->text = Text();
        for (unsigned n = Byte(); n > 0; --n)
            w->bounds.push_back({static_cast<int>(Integer(4)), static_cast<int>(Integer(4))});
        w->features = static_cast<short>(Integer(2));
        w->elementSize = static_cast<int>(Integer(4));
        for (unsigned n = Byte(); n > 0; --n)
            w->integers.push_back(static_cast<std::int64_t>(Integer(8)));
        for (unsigned n = Byte(); n > 0; --n)
            w->reals.push_back(Real());
        for (unsigned n = Byte(); n > 0; --n)
            w->texts.push_back(Text());
        for (unsigned n = Byte(); n > 0; --n)
            w->nullTexts.push_back(Byte() != 0);
        for (auto n = static_cast<std::size_t>(Integer(2)); n > 0; --n)
            w->bytes.push_back(static_cast<std::uint8_t>(Byte()));
        for (unsigned n = Byte(); n > 0; --n)
        {
            const unsigned tag = Byte();
            if (tag == 0)
                w->variants.push_back(nullptr);
            else if (tag == 1 && depth < kBuildDepth)
                w->variants.push_back(Value(depth + 1));
            else
                w->variants.push_back(m_values[(tag - 2) % m_values.size()]);
        }
        return w;
    }

private:
    // Deeper than the reader accepts, so that its own limit is what refuses.
    static constexpr unsigned kBuildDepth = zp::remote::kMaxWireNesting + 4;

    unsigned Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
    std::uint64_t Integer(int bytes)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= std::uint64_t{Byte()} << (8 * i);
        return value;
    }
    double Real()
    {
        const std::uint64_t bits = Integer(8);
        double x = 0;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }
    std::string Text()
    {
        std::string text;
        for (unsigned n = Byte(); n > 0; --n)
            text.push_back(static_cast<char>(Byte()));
        return text;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::vector<WirePtr> m_values;
};

bool SameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameWire(const WirePtr& a, const WirePtr& b)
{
    if (!a || !b)
        return !a && !b;
    if (a->vt != b->vt || a->integer != b->integer || !SameBits(a->real, b->real) || a->text != b->text ||
        a->nullText != b->nullText || a->bounds != b->bounds || a->features != b->features ||
        a->integers != b->integers || a->reals.size() != b->reals.size() || a->texts != b->texts ||
        a->nullTexts != b->nullTexts || a->elementSize != b->elementSize || a->bytes != b->bytes ||
        a->variants.size() != b->variants.size())
        return false;
    for (std::size_t i = 0; i < a->reals.size(); ++i)
        if (!SameBits(a->reals[i], b->reals[i]))
            return false;
    for (std::size_t i = 0; i < a->variants.size(); ++i)
        if (!SameWire(a->variants[i], b->variants[i]))
            return false;
    return true;
}

// Converts and checks the result: a refusal is DISP_E_BADVARTYPE or E_INVALIDARG and leaves VT_EMPTY. Memory
// never runs short here (a value may unfold to kMaxWireBytes at most), so E_OUTOFMEMORY is a value the
// reader let through and the COM core then refused.
HRESULT FromWireChecked(const WirePtr& w, VARIANT& out)
{
    out.vt = VT_I4;
    out.lVal = 5;
    const HRESULT hr = VariantFromWire(w, &out);
    if (FAILED(hr) && (out.vt != VT_EMPTY || (hr != DISP_E_BADVARTYPE && hr != E_INVALIDARG)))
        std::abort();
    return hr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CWireBuilder builder(data, size);
    const WirePtr wire = builder.Value(0);
    VARIANT v;
    if (FAILED(FromWireChecked(wire, v)))
        return 0;
    WirePtr first;
    if (FAILED(VariantToWire(v, first)))
        std::abort();
    VARIANT again;
    if (FAILED(FromWireChecked(first, again)))
        std::abort();
    WirePtr second;
    if (FAILED(VariantToWire(again, second)) || !SameWire(first, second))
        std::abort();
    if (FAILED(VariantClear(&v)) || FAILED(VariantClear(&again)))
        std::abort();
    return 0;
}
