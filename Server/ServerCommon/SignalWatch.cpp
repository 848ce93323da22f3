// A server's control signals on a thread of their own.
#include "Server/ServerCommon/SignalWatch.h"

#include <csignal>
#include <system_error>

namespace zp::server
{
namespace
{
template <typename Signals> sigset_t SignalSet(const Signals& signals)
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : signals)
        sigaddset(&set, s);
    return set;
}
} // namespace

bool BlockSignals(std::initializer_list<int> signals)
{
    const sigset_t set = SignalSet(signals);
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

CSignalWatch::CSignalWatch(std::initializer_list<int> signals, std::function<void(int signal)> onSignal)
    : m_signals(signals), m_onSignal(std::move(onSignal))
{
    try
    {
        m_thread = std::thread(
            [this]
            {
                const sigset_t set = SignalSet(m_signals);
                ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
                for (;;)
                {
                    int signal = 0;
                    if (::sigwait(&set, &signal) != 0)
                        continue;
                    if (m_ending)
                        return;
                    m_onSignal(signal);
                }
            });
    }
    catch (const std::system_error&)
    {
        // Not installed: Installed() says so.
    }
}

CSignalWatch::~CSignalWatch()
{
    if (!m_thread.joinable() || m_signals.empty())
        return;
    m_ending = true;
    // The watch's own signal wakes it; the mask keeps it from anyone else.
    ::pthread_kill(m_thread.native_handle(), m_signals.front());
    m_thread.join();
}
} // namespace zp::server
