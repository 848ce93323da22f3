/*
 * Turns argument values into fixed text, so that recorded calls can be compared as plain strings.
 * SpellVariant puts the type word and the bounds first and then the values, using Quote for texts
 * and SpellDouble for reals, and calls itself for variants inside an array.
 */
#include "VariantSpelling.h"

#include "ZpTypes.h"

#include <cstdio>

namespace zp::test
{
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string SpellDouble(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

std::string SpellVariant(const std::shared_ptr<Zephrin::Types::Variant>& value)
{
    if (!value)
        return "Variant(null)";
    char vt[16];
    // The cast to 16 bits keeps a negative type word at four digits: -32765 prints as 0x8003.
    std::snprintf(vt, sizeof vt, "0x%04x", static_cast<unsigned>(static_cast<unsigned short>(value->vt)));
    std::string out = std::string("Variant(vt=") + vt;
    for (const auto& bound : value->bounds)
        out += ", [" + std::to_string(bound.lLbound) + ":" + std::to_string(bound.cElements) + "]";
    const bool array = (value->vt & 0x2000) != 0;
    if (!array)
    {
        // Drops the flag bits, so 0x4008 is spelled as text like 8. Types 0 and 1 carry no value
        // and add nothing.
        const int type = value->vt & 0x0fff;
        if (type == 8)
            out += ", " + (value->nullText ? std::string("null") : Quote(value->text));
        else if (type == 4 || type == 5 || type == 7)
            out += ", " + SpellDouble(value->real);
        else if (type != 0 && type != 1)
            out += ", " + std::to_string(value->integer);
        return out + ")";
    }
    // nullTexts may be shorter than texts; an entry without a flag counts as not null.
    for (size_t i = 0; i < value->texts.size(); ++i)
        out += ", " + (i < value->nullTexts.size() && value->nullTexts[i] ? std::string("null")
                                                                          : Quote(value->texts[i]));
    for (const auto n : value->integers)
        out += ", " + std::to_string(n);
    for (const auto d : value->reals)
        out += ", " + SpellDouble(d);
    for (const auto& v : value->variants)
        out += ", " + SpellVariant(v);
    return out + ")";
}
} // namespace zp::test
