// The mail thread: notices prepared on the apartment thread are sent here one after another, in the order
// they were queued. Each queued mail holds a lock on the server process (CoAddRefServerProcess) until it is
// sent or has failed, so the process does not end with mail in the queue. A failed send is logged.
#pragma once

#include "Server/ZPNettleby/SMTPMailer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zp::nettleby
{
class CMailQueue
{
public:
    CMailQueue() = default;
    ~CMailQueue() { Stop(); }
    CMailQueue(const CMailQueue&) = delete;
    CMailQueue& operator=(const CMailQueue&) = delete;

    // Queues a copy of the mail; the thread starts with the first one. Any thread.
    void Enqueue(const CSMTPMailer& mail);
    // Sends what is still queued, then ends the thread.
    void Stop();

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CSMTPMailer> m_mails;
    bool m_stopping = false;
    std::thread m_thread;
};
} // namespace zp::nettleby
