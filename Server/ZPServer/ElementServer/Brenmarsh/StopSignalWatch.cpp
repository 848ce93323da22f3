// SIGTERM and SIGINT as the central server's stop control.
#include "Server/ZPServer/ElementServer/Brenmarsh/StopSignalWatch.h"

#include <csignal>
#include <system_error>

namespace zp::server
{
namespace
{
sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}
} // namespace

bool BlockStopSignals()
{
    const sigset_t set = StopSignals();
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

CStopSignalWatch::CStopSignalWatch(std::function<void(int signal)> onStop) : m_onStop(std::move(onStop))
{
    try
    {
        m_thread = std::thread(
            [this]
            {
                const sigset_t set = StopSignals();
                ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
                for (;;)
                {
                    int signal = 0;
                    if (::sigwait(&set, &signal) != 0)
                        continue;
                    if (m_ending)
                        return;
                    m_onStop(signal);
                }
            });
    }
    catch (const std::system_error&)
    {
        // Not installed: Installed() says so.
    }
}

CStopSignalWatch::~CStopSignalWatch()
{
    if (!m_thread.joinable())
        return;
    m_ending = true;
    // The watch's own signal wakes it; the mask keeps it from anyone else.
    ::pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}
} // namespace zp::server
