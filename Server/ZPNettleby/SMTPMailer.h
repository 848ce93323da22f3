// CSMTPMailer: one outgoing mail and its SMTP session over libcurl. The members are plain values set one by
// one (subject, body, domain, host name, sender, mail server, port, recipients); Send connects to
// smtp://server:port/HOSTNAME (the host name is the EHLO name), gives the envelope by MAIL FROM and RCPT TO
// and uploads the message whose headers it builds itself:
//
//     From: <sender>
//     To: "Label" <address>, =?UTF-8?B?...?= <address>
//     Subject, Date, Message-ID, MIME-Version, Content-Type: text/plain; charset=UTF-8
//
// A display name that is not plain printable ASCII is RFC 2047-encoded; an address that could break a header
// or the envelope (CR, LF, blanks, control characters, angle brackets, or no "@") is not used as a recipient.
// The body's lines end in CRLF. A copy is a mail of its own: the server prepares one and hands the copy to
// the thread that sends it.
#pragma once

#include <string>
#include <vector>

namespace zp::nettleby
{
struct MailRecipient
{
    std::string displayName;
    std::string address;
};

struct SendResult
{
    bool sent = false;
    std::string error;                // why not, for the log
    std::vector<std::string> skipped; // recipients not used, with the reason
};

class CSMTPMailer
{
public:
    void SetSubject(std::string subject) { m_subject = std::move(subject); }
    void SetBody(std::string body) { m_body = std::move(body); }
    void SetDomain(std::string domain) { m_domain = std::move(domain); }
    // The domain set, or the machine's DNS domain (from its canonical host name, else the host name) when
    // none is.
    std::string Domain() const;
    void SetHostName(std::string hostName) { m_hostName = std::move(hostName); }
    void SetSender(std::string sender) { m_sender = std::move(sender); }
    void SetMailServer(std::string server) { m_server = std::move(server); }
    // The port as it is stored; the connection takes its low 16 bits as unsigned (0 means 25).
    void SetPort(int port) { m_port = port; }
    void ClearRecipients() { m_recipients.clear(); }
    void AddRecipient(std::string displayName, std::string address)
    {
        m_recipients.push_back({std::move(displayName), std::move(address)});
    }
    // Connect and transfer time-outs in seconds.
    void SetTimeouts(long connectSeconds, long transferSeconds)
    {
        m_connectTimeout = connectSeconds;
        m_transferTimeout = transferSeconds;
    }

    const std::string& Subject() const { return m_subject; }
    const std::string& Sender() const { return m_sender; }
    const std::vector<MailRecipient>& Recipients() const { return m_recipients; }

    // Sends the mail; sent only when the server took it for every usable recipient. Any thread.
    SendResult Send() const;

    // The pieces, for tests and the send itself.
    static unsigned short ConnectPort(int port);
    static bool UsableAddress(const std::string& address);
    // "Label" or an encoded word (several, folded) for a name that is not plain printable ASCII or is too
    // long for a quoted line of kQuotedNameLimit characters (a header line stays within RFC 5322's 998).
    static std::string EncodeDisplayName(const std::string& name);
    static constexpr std::size_t kQuotedNameLimit = 70;
    static bool UsableServer(const std::string& server);
    // The whole message text: headers, a blank line, the body with CRLF line ends.
    std::string MessageText(const std::vector<MailRecipient>& recipients) const;

private:
    std::string m_subject;
    std::string m_body;
    std::string m_domain;
    std::string m_hostName;
    std::string m_sender;
    std::string m_server;
    int m_port = 25;
    long m_connectTimeout = 30;
    long m_transferTimeout = 120;
    std::vector<MailRecipient> m_recipients;
};

// The machine's DNS domain: the canonical host name after its first dot, or the host name when it has none.
std::string MachineMailDomain();
} // namespace zp::nettleby
