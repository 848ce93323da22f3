/*
 * Decides once, in the constructor, whether to trace: the setting is read there, and a later
 * change does not affect an existing log. From then on a null m_file means off, and both writing
 * and closing test it first.
 */
#include "Server/ServerCommon/DebugLog.h"

#include "Registry/RegistryKey.h"

#include <cstdarg>

namespace zp::server
{
bool DebugLoggingEnabled()
{
    zp::reg::CRegistryKey key;
    if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, "Software\\Kestrow\\YD\\Server", KEY_QUERY_VALUE,
                                    key) != ERROR_SUCCESS)
        return false;
    const std::optional<DWORD> logging = key.ReadDword("Logging");
    return logging && *logging != 0;
}

CDebugLog::CDebugLog(const std::string& path)
{
    if (!path.empty() && DebugLoggingEnabled())
        m_file = std::fopen(path.c_str(), "w");
}

CDebugLog::~CDebugLog()
{
    Close();
}

void CDebugLog::Write(const char* format, ...)
{
    if (m_file == nullptr)
        return;
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so 511 still fits beside the terminator
    // and 512 does not.
    if (length <= 0 || length >= kBufferSize)
        return;
    std::fwrite(buffer, 1, static_cast<std::size_t>(length), m_file);
    std::fflush(m_file);
}

void CDebugLog::Close()
{
    if (m_file != nullptr)
    {
        std::fclose(m_file);
        // Clearing the pointer keeps the destructor from closing the file again after an explicit
        // Close.
        m_file = nullptr;
    }
}
} // namespace zp::server
