// VARIANT and SAFEARRAY wire forms survive encoding and decoding intact: bounds of 1-D and 2-D arrays, the
// array with no element type, null versus empty text, nested variants.
#include "ZpTypes.h"
#include "ZpTesting.h"

#include <Ice/Initialize.h>
#include <Ice/InputStream.h>
#include <Ice/OutputStream.h>

#include <memory>
#include <string>

namespace
{
using Zephrin::Types::SafeArrayBound;
using Zephrin::Types::Variant;

constexpr short VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_VARIANT = 12, VT_R8 = 5, VT_ARRAY = 0x2000;

std::shared_ptr<Variant> RoundTrip(const std::shared_ptr<Variant>& in)
{
    auto communicator = Ice::initialize();
    Ice::OutputStream out(communicator);
    out.write(in);
    out.writePendingValues();
    auto bytes = out.finished();
    Ice::InputStream is(communicator, bytes);
    std::shared_ptr<Variant> back;
    is.read(back);
    is.readPendingValues();
    communicator->destroy();
    return back;
}

std::shared_ptr<Variant> Make(short vt)
{
    auto v = std::make_shared<Variant>();
    v->vt = vt;
    return v;
}

struct Case
{
    const char* name;
    std::shared_ptr<Variant> value;
};

// Rows: a null BSTR, an empty BSTR, a 1-D array with a non-zero lower bound, a 2-D array, the array with no
// element type (bounds and nothing else), an array of variants that holds an array.
TEST(VariantWire, CrossesIntact)
{
    auto nullText = Make(VT_BSTR);
    nullText->nullText = true;
    auto emptyText = Make(VT_BSTR);
    auto oneD = Make(VT_ARRAY | VT_I4);
    oneD->bounds = {SafeArrayBound{3, -1}};
    oneD->integers = {7, 8, 9};
    auto twoD = Make(VT_ARRAY | VT_R8);
    twoD->bounds = {SafeArrayBound{2, 0}, SafeArrayBound{3, 1}};
    twoD->reals = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
    auto untyped = Make(VT_ARRAY | VT_EMPTY);
    untyped->bounds = {SafeArrayBound{4, 0}};
    auto nested = Make(VT_ARRAY | VT_VARIANT);
    nested->bounds = {SafeArrayBound{2, 0}};
    nested->variants = {oneD, nullText};

    const Case cases[] = {{"null BSTR", nullText}, {"empty BSTR", emptyText},    {"1-D", oneD},
                          {"2-D", twoD},           {"no element type", untyped}, {"nested", nested}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto back = RoundTrip(c.value);
        ASSERT_TRUE(back);
        EXPECT_EQ(c.value->vt, back->vt);
        EXPECT_EQ(c.value->nullText, back->nullText);
        EXPECT_EQ(c.value->text, back->text);
        ASSERT_EQ(c.value->bounds.size(), back->bounds.size());
        for (size_t i = 0; i < back->bounds.size(); ++i)
        {
            EXPECT_EQ(c.value->bounds[i].cElements, back->bounds[i].cElements);
            EXPECT_EQ(c.value->bounds[i].lLbound, back->bounds[i].lLbound);
        }
        EXPECT_EQ(c.value->integers, back->integers);
        EXPECT_EQ(c.value->reals, back->reals);
        ASSERT_EQ(c.value->variants.size(), back->variants.size());
        for (size_t i = 0; i < back->variants.size(); ++i)
        {
            EXPECT_EQ(c.value->variants[i]->vt, back->variants[i]->vt);
            EXPECT_EQ(c.value->variants[i]->integers, back->variants[i]->integers);
            EXPECT_EQ(c.value->variants[i]->nullText, back->variants[i]->nullText);
        }
    }
}
} // namespace
