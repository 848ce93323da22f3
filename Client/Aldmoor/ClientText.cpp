/*
 * Small string helpers: one lower-cases text, the other erases a secret's characters before
 * emptying the string.
 */
#include "Client/Aldmoor/ClientText.h"

#include <algorithm>
#include <cctype>
#include <cstring>

std::string LowerCase(std::string text)
{
    // Taking unsigned char keeps negative char values out of tolower, where they are undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void WipeSecret(std::string& text)
{
    // Must precede clear, which sets the size to zero; explicit_bzero is not optimised away.
    if (!text.empty())
        ::explicit_bzero(text.data(), text.size());
    text.clear();
}
