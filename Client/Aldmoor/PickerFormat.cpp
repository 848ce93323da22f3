/*
 * Walks the pattern once, turning each known % field into its Qt letters and gathering everything
 * else into quoted runs. For example, "%d.%m.%Y" becomes "dd'.'MM'.'yyyy".
 */
#include "Client/Aldmoor/PickerFormat.h"

QString PickerFormat(const std::string& pattern)
{
    QString out;
    QString literal;
    // Writes the gathered text in quotes, since Qt would read bare letters such as d or m as
    // fields. An empty run writes nothing.
    auto flush = [&]
    {
        if (!literal.isEmpty())
        {
            out += "'" + literal + "'";
            literal.clear();
        }
    };
    for (std::size_t i = 0; i < pattern.size(); ++i)
    {
        // A % that ends the pattern has no field letter and is kept as text.
        if (pattern[i] != '%' || i + 1 == pattern.size())
        {
            literal += QChar(pattern[i]);
            continue;
        }
        const char c = pattern[++i];
        const char* field = nullptr;
        switch (c)
        {
        case 'd':
            field = "dd";
            break;
        case 'e':
            field = "d";
            break;
        case 'm':
            field = "MM";
            break;
        case 'y':
            field = "yy";
            break;
        case 'Y':
            field = "yyyy";
            break;
        case 'b':
        case 'h':
            field = "MMM";
            break;
        case 'B':
            field = "MMMM";
            break;
        case 'a':
            field = "ddd";
            break;
        case 'A':
            field = "dddd";
            break;
        case 'H':
            field = "HH";
            break;
        case 'I':
            field = "hh";
            break;
        case 'M':
            field = "mm";
            break;
        case 'S':
            field = "ss";
            break;
        case 'p':
            field = "AP";
            break;
        case 'T':
            field = "HH:mm:ss";
            break;
        case 'D':
            field = "MM/dd/yy";
            break;
        case '%':
            literal += '%';
            continue;
        // An unknown field is dropped without a flush, so the text on both sides joins: "%d-%Z-%m"
        // gives "dd'--'MM".
        default:
            continue;
        }
        flush();
        out += field;
    }
    flush();
    return out;
}
