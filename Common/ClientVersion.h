// The client's own version and build date, and the server version texts it compares against.
#pragma once

#include "Com/Types.h"

#include <string>
#include <string_view>

// A server version as the central server reports it ("2.7 SP3"): major, minor, service pack.
struct ZPServerVersion
{
    SHORT sMajor = 0;
    SHORT sMinor = 0;
    SHORT sServicePack = 0;
};

// Reads "major.minor SPn". Each number is read as atoi reads it (leading digits, 0 when none); the minor
// needs a "." after the first character, the service pack a blank and an "SP" after the first character.
// "2.5" is 2.5 SP0, "3" is 3.0 SP0, ".5" is 0.0 SP0.
ZPServerVersion ParseServerVersion(std::string_view text);

// TRUE when the version is the given one or newer (major first, then minor, then service pack).
BOOL IsVersionAtLeast(const ZPServerVersion& version, SHORT major, SHORT minor, SHORT servicePack);

// The program's product version (major, minor) through a format with two "%d" inserts ("v%d.%d").
std::string GetClientVersionString(std::string_view format);

// GetClientVersionString and the about box's suffix, joined by a blank.
std::string GetClientVersionText(std::string_view format);

// The compiler's __DATE__ and __TIME__ ("Dec  6 2026", "21:41:33") as "Dec 06, 2026  09:41:33 PM" in the
// current locale; the texts unchanged, joined by a blank, when they cannot be read.
std::string FormatBuildDate(std::string_view date, std::string_view time);

// The build date of the program that calls it (the stamp is taken where this inline function is compiled).
inline std::string GetBuildDateString()
{
    return FormatBuildDate(__DATE__, __TIME__);
}
