// The servers' optional trace file. It is written only while the DWORD "Logging" under
// HKLM "Software\Kestrow\YD\Server" is non-zero; otherwise every write does nothing, as it does when the file
// cannot be opened. Lines go to the file exactly as formatted (callers write their own line ends).
#pragma once

#include <cstdio>
#include <string>

namespace zp::server
{
class CDebugLog
{
public:
    // Reads "Logging" now; when it is set and a path is given, opens the file, replacing what it held.
    explicit CDebugLog(const std::string& path);
    ~CDebugLog();
    CDebugLog(const CDebugLog&) = delete;
    CDebugLog& operator=(const CDebugLog&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    // The open file for writers that take a stream (null while the log is off).
    std::FILE* File() const { return m_file; }

    // printf-style. The text is formatted into kBufferSize characters; an empty text or one that does not
    // fit (with its terminator) is dropped whole, never cut.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Close();

    static constexpr int kBufferSize = 512;

private:
    std::FILE* m_file = nullptr;
};

// True when the trace files are switched on in the machine's settings.
bool DebugLoggingEnabled();
} // namespace zp::server
