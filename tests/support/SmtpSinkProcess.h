// A small SMTP server for mail tests (python3-aiosmtpd, run by /usr/bin/python3): listens on a loopback
// address on a port the system chooses (or a given one) and writes every message it receives to a folder:
// the EHLO name, the envelope sender and recipients, the headers and the body. It can refuse recipients,
// answer slowly or close the connection. Stopped at destruction.
#pragma once

#include "ChildProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zp::testing
{
struct ReceivedMail
{
    std::string ehlo;
    std::string sender;
    std::vector<std::string> recipients;
    std::string headers; // as received, CRLF line ends, folded lines kept
    std::string body;    // as received, CRLF line ends
    // The value of the first header of that name (case-insensitive), unfolded; empty when none.
    std::string Header(const std::string& name) const;
};

class CSmtpSinkProcess
{
public:
    explicit CSmtpSinkProcess(const std::filesystem::path& folder, std::uint16_t port = 0,
                              const std::string& address = "127.0.0.1");
    // 0 when the server did not start within ten seconds.
    std::uint16_t Port() const { return m_usPort; }
    // Whether /usr/bin/python3 with aiosmtpd is there (deploy/debian-packages.txt names it).
    static bool Available();

    // Recipients whose address contains text are refused with 550 (empty: none is).
    void Refuse(const std::string& text);
    // Each message is answered after ms milliseconds (0: at once).
    void Delay(int ms);
    // The connection is closed as soon as a mail begins.
    void CloseConnections(bool close);

    // The messages received so far, in the order they came.
    std::vector<ReceivedMail> Mails() const;
    // Waits until at least count messages came; the messages then.
    std::vector<ReceivedMail>
    WaitForMails(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    void Control(const std::string& line);

    std::filesystem::path m_folder;
    std::unique_ptr<CChildProcess> m_process;
    std::uint16_t m_usPort = 0;
};
} // namespace zp::testing
