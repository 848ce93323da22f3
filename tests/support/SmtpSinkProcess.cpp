/*
 * Runs a Python SMTP server as a child process and gives the mails it received back to the test in
 * parsed form. The mails cross over as files in m_folder: the script writes each under a .tmp name
 * and renames it once complete, and Mails reads and parses the finished ones. Control lines on the
 * script's stdin change how it treats later SMTP commands. The constructor waits for the script's
 * ready line; without a port from it, the control methods do nothing.
 */
#include "SmtpSinkProcess.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace zp::testing
{
namespace
{
// Available spells out the same path in its shell command, so the two must change together.
constexpr const char* kSmtpPython = "/usr/bin/python3";

// Prints "ready PORT" once it listens; then takes control lines on stdin and answers "ok" to each.
// Each message goes to FOLDER/mail-NNNN.txt: "ehlo NAME", "from ADDR", "rcpt ADDR"..., a line "data", and
// the message as received.
constexpr const char* kSmtpServerScript = R"(
import asyncio, os, sys, threading
from aiosmtpd.smtp import SMTP
folder, address, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
state = {"refuse": "", "delay": 0.0, "close": False, "count": 0}

class Handler:
    async def handle_MAIL(self, server, session, envelope, address, options):
        if state["close"]:
            server.transport.close()
            return "421 closing"
        envelope.mail_from = address
        return "250 OK"
    async def handle_RCPT(self, server, session, envelope, address, options):
        if state["refuse"] and state["refuse"] in address:
            return "550 no such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        if state["delay"] > 0:
            await asyncio.sleep(state["delay"])
        state["count"] += 1
        name = os.path.join(folder, "mail-%04d.txt" % state["count"])
        with open(name + ".tmp", "wb") as f:
            f.write(("ehlo %s\nfrom %s\n" % (session.host_name, envelope.mail_from)).encode())
            for r in envelope.rcpt_tos:
                f.write(("rcpt %s\n" % r).encode())
            f.write(b"data\n")
            f.write(envelope.original_content)
        os.rename(name + ".tmp", name)
        return "250 OK"

def control():
    for line in sys.stdin:
        words = line.split(None, 1)
        if not words:
            continue
        rest = words[1].strip() if len(words) > 1 else ""
        if words[0] == "refuse":
            state["refuse"] = rest
        elif words[0] == "delay":
            state["delay"] = int(rest) / 1000.0
        elif words[0] == "close":
            state["close"] = rest == "1"
        print("ok", flush=True)
    os._exit(0)

async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(
        lambda: SMTP(Handler(), decode_data=False, enable_SMTPUTF8=True, hostname="sink"), address, port)
    print("ready", server.sockets[0].getsockname()[1], flush=True)
    threading.Thread(target=control, daemon=True).start()
    await server.serve_forever()

asyncio.run(main())
)";

std::string Lower(std::string text)
{
    // The unsigned char parameter matters: std::tolower is undefined for the negative values that
    // bytes above 127 have where char is signed.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Splits one file of the script: envelope lines ending in a bare \n, up to the line "data", then
// the message, whose bytes stay unchanged.
ReceivedMail Parse(const std::string& text)
{
    ReceivedMail mail;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        const std::size_t end = text.find('\n', pos);
        // For a last line without \n, end is npos; the oversized length then makes substr stop at
        // the end of the text.
        const std::string line = text.substr(pos, end - pos);
        pos = end == std::string::npos ? text.size() : end + 1;
        if (line == "data")
            break;
        if (line.rfind("ehlo ", 0) == 0)
            mail.ehlo = line.substr(5);
        else if (line.rfind("from ", 0) == 0)
            mail.sender = line.substr(5);
        else if (line.rfind("rcpt ", 0) == 0)
            mail.recipients.push_back(line.substr(5));
    }
    // pos stands just after the "data" line, so a message line starting with "from " cannot be
    // taken for the envelope.
    const std::string content = text.substr(pos);
    const std::size_t blank = content.find("\r\n\r\n");
    // + 2 keeps the CRLF of the last header line and + 4 skips the blank line too: "A:
    // b\r\n\r\nhi" has blank at 4, which gives the headers "A: b\r\n" and the body "hi". Without a
    // blank line the whole content counts as headers.
    mail.headers = blank == std::string::npos ? content : content.substr(0, blank + 2);
    mail.body = blank == std::string::npos ? std::string() : content.substr(blank + 4);
    return mail;
}
} // namespace

std::string ReceivedMail::Header(const std::string& name) const
{
    // The colon belongs to the search text, so "To" does not match a line "Topic: x".
    const std::string wanted = Lower(name) + ":";
    std::size_t pos = 0;
    while (pos < headers.size())
    {
        std::size_t end = headers.find("\r\n", pos);
        if (end == std::string::npos)
            end = headers.size();
        if (Lower(headers.substr(pos, wanted.size())) == wanted)
        {
            // For "Subject: a\r\n b\r\n" this takes " a", the loop below adds " b" with its
            // leading space, and the result is "a b".
            std::string value = headers.substr(pos + wanted.size(), end - pos - wanted.size());
            // Folded continuation lines.
            while (end + 2 < headers.size() && (headers[end + 2] == ' ' || headers[end + 2] == '\t'))
            {
                // find gives npos when the last line has no CRLF; min turns that into the end of
                // the headers.
                const std::size_t next = std::min(headers.find("\r\n", end + 2), headers.size());
                value += headers.substr(end + 2, next - end - 2);
                end = next;
            }
            // A header holding only spaces gives an empty string, just as a missing one does.
            const std::size_t first = value.find_first_not_of(' ');
            return first == std::string::npos ? std::string() : value.substr(first);
        }
        // After a last line without CRLF this lies beyond headers.size(), which ends the loop.
        pos = end + 2;
    }
    return {};
}

CSmtpSinkProcess::CSmtpSinkProcess(const std::filesystem::path& folder, std::uint16_t port,
                                   const std::string& address)
    : m_folder(folder)
{
    // The script opens its files in this folder but does not create it.
    std::filesystem::create_directories(folder);
    m_process = std::make_unique<CChildProcess>(
        kSmtpPython,
        std::vector<std::string>{"-c", kSmtpServerScript, folder.string(), address, std::to_string(port)},
        folder, false);
    // The script reports the port it really bound, so a requested port 0 comes back as the
    // system's choice. An empty line leaves m_usPort at 0.
    std::istringstream words(m_process->ReadLine(10000));
    std::string ready;
    words >> ready >> m_usPort;
    if (ready != "ready")
        m_usPort = 0;
}

bool CSmtpSinkProcess::Available()
{
    // The import's exit status decides; its error text is discarded.
    return std::filesystem::exists(kSmtpPython) &&
           std::system("/usr/bin/python3 -c 'import aiosmtpd' 2>/dev/null") == 0;
}

void CSmtpSinkProcess::Control(const std::string& line)
{
    // Without a started server the line is dropped silently, so a test has to look at Port()
    // first.
    if (m_usPort != 0)
        (void)m_process->Command(line);
}

void CSmtpSinkProcess::Refuse(const std::string& text)
{
    // The script matches the text case-sensitively anywhere in the address. An empty text leaves
    // it a single word, which it takes as refusing nobody.
    Control("refuse " + text);
}

void CSmtpSinkProcess::Delay(int ms)
{
    // The script waits before it writes the file, so with 250 a mail also reaches Mails about 0.25
    // s late.
    Control("delay " + std::to_string(ms));
}

void CSmtpSinkProcess::CloseConnections(bool close)
{
    // The script closes at the MAIL command, so connecting and EHLO still succeed.
    Control(std::string("close ") + (close ? "1" : "0"));
}

std::vector<ReceivedMail> CSmtpSinkProcess::Mails() const
{
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    // The extension test leaves out .tmp files still being written. Through ec, a folder that
    // cannot be opened gives no mails instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder, ec))
        if (entry.path().extension() == ".txt" && entry.path().filename().string().rfind("mail-", 0) == 0)
            files.push_back(entry.path());
    // Directory order is unspecified; the script's zero-padded numbers make name order the order
    // of arrival, up to mail-9999.
    std::sort(files.begin(), files.end());
    std::vector<ReceivedMail> mails;
    for (const auto& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        mails.push_back(Parse(text.str()));
    }
    return mails;
}

std::vector<ReceivedMail> CSmtpSinkProcess::WaitForMails(std::size_t count,
                                                         std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;)
    {
        // Reads the whole folder anew in each round, and at least once even with a zero time-out.
        // The result may hold more than count mails or, after the time-out, fewer, so the caller
        // checks its size.
        auto mails = Mails();
        if (mails.size() >= count || std::chrono::steady_clock::now() >= deadline)
            return mails;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
} // namespace zp::testing
