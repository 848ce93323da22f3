// Small text helpers of the client: lower case as user names are kept, and wiping a secret's characters
// before its memory is freed.
#pragma once

#include <string>

std::string LowerCase(std::string text);
void WipeSecret(std::string& text);
