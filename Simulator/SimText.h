// Texts between the model and the fixed character fields of the wire records and the model's own fixed
// fields: a field of n characters holds at most n - 1 characters and a terminator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Copies text into field (size n), cut to n - 1 characters, and zero-fills the rest.
void CopyToField(char* field, std::size_t n, std::string_view text);
template <std::size_t N> void CopyToField(char (&field)[N], std::string_view text)
{
    CopyToField(field, N, text);
}

// The text of a received field: up to its first zero, never past its size (a peer may fill it all).
std::string FieldText(const char* field, std::size_t n);
template <std::size_t N> std::string FieldText(const char (&field)[N])
{
    return FieldText(field, N);
}

// The text cut to what a field of n characters holds (n - 1 characters).
std::string CutToField(std::string_view text, std::size_t n);
