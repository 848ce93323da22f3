// Where a side server's database lives: its value under HKLM "Software\Kestrow\YD\Server" ("ZPEventDatabase",
// ...), read by one of three rules. A missing key or value, or a text that does not fit the servers' buffer
// of 260 characters, reads as an empty path: every open then fails and the methods answer
// CALL_NO_DATABASE_EXISTS.
#pragma once

#include "Server/ZPServer/ElementServer/ServerUtilities/ServerKey.h"

#include <mutex>
#include <string>

namespace zp::server
{
enum class DatabasePathRule
{
    // Read once and kept for the life of the process; an empty result is read again at the next use
    // (Lathmere, Sedgefall, Nettleby).
    ReadOnce,
    // Read whenever the server asks: at each object's construction (Pimbrook) or at every database access
    // (Hobrin).
    ReadEachTime,
};

// The text of a value under the server key, or an empty text.
std::string ReadServerValue(const std::string& valueName);

class CDatabasePath
{
public:
    CDatabasePath(std::string valueName, DatabasePathRule rule);

    // The path by the rule; empty when it cannot be read. Any thread.
    std::string Get();
    const std::string& ValueName() const { return m_valueName; }

private:
    std::string m_valueName;
    DatabasePathRule m_rule;
    std::mutex m_mutex;
    std::string m_kept;
};
} // namespace zp::server
