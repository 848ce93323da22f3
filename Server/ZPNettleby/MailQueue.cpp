/*
 * Hands mails from the callers to one sending thread through a deque that m_mutex guards. Enqueue
 * starts that thread on first use and wakes it; Work takes one mail at a time and sends it
 * unlocked. Stop raises a flag and waits, and Work returns once the flag is up and the deque is
 * empty.
 */
#include "Server/ZPNettleby/MailQueue.h"

#include "Log/Log.h"
#include "Remote/ServerObjects.h"

namespace zp::nettleby
{
void CMailQueue::Enqueue(const CSMTPMailer& mail)
{
    // Taken before Work can see the mail, because Work gives this reference back after the send.
    zp::remote::CoAddRefServerProcess();
    std::lock_guard lock(m_mutex);
    m_mails.push_back(mail);
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Work(); });
    m_wake.notify_one();
}

void CMailQueue::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_wake.notify_one();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void CMailQueue::Work()
{
    for (;;)
    {
        CSMTPMailer mail;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_mails.empty(); });
            if (m_mails.empty())
                return;
            mail = std::move(m_mails.front());
            m_mails.pop_front();
        }
        const SendResult result = mail.Send();
        for (const std::string& skipped : result.skipped)
            zp::log::Write(zp::log::Level::Warning, "mail", "Notice: %s", skipped.c_str());
        if (!result.sent)
            zp::log::Write(zp::log::Level::Error, "mail",
                           "A notice to %zu recipient(s) could not be sent: %s", mail.Recipients().size(),
                           result.error.c_str());
        zp::remote::CoReleaseServerProcess();
    }
}
} // namespace zp::nettleby
