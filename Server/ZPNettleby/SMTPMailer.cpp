/*
 * Builds one plain-text mail and passes it to an SMTP server through libcurl. Send sorts out the
 * recipients and checks server and sender before it opens a connection; MessageText then renders
 * headers and body into one string, which ReadUpload hands to libcurl piece by piece. The helpers
 * in the unnamed namespace turn raw text into forms that headers and bodies allow. The setters
 * must have run before Send, which changes no member and reports failure through its SendResult.
 */
#include "Server/ZPNettleby/SMTPMailer.h"

#include <curl/curl.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

namespace zp::nettleby
{
namespace
{
// CR and LF count as not plain, so a subject or label with a line break goes through EncodedWords
// and cannot start a header line of its own. Empty text is plain.
bool PlainAscii(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

std::string Base64(const std::string& bytes)
{
    static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3)
    {
        // The casts keep bytes from 0x80 up from being sign-extended over the neighbouring bits.
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One or two bytes are left: "Ma" gives "TWE=" and "M" gives "TQ==", so the output length
    // stays a multiple of four.
    if (i < bytes.size())
    {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// RFC 2047 B-encoded words of at most 45 bytes of text each (72 characters a word), split between UTF-8
// characters, joined by folding white space.
std::string EncodedWords(const std::string& text)
{
    std::string out;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = std::min(text.size(), start + 45);
        // Steps back while the cut would fall on a UTF-8 continuation byte: with a two-byte
        // character at offsets 44 and 45, end goes from 45 to 44 and the character opens the next
        // word. Keeping end above start + 1 leaves at least one byte per word, so the outer loop
        // advances even through a run of stray continuation bytes.
        while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + Base64(text.substr(start, end - start)) + "?=";
        start = end;
    }
    return out.empty() ? "\"\"" : out;
}

// Every line end (CRLF, a lone CR or LF) becomes CRLF.
std::string WithCrlf(const std::string& body)
{
    std::string out;
    out.reserve(body.size() + body.size() / 32 + 2);
    for (std::size_t i = 0; i < body.size(); ++i)
    {
        const char c = body[i];
        if (c == '\r')
        {
            // Swallows the LF of a CRLF pair, which would otherwise count as a second line end.
            if (i + 1 < body.size() && body[i + 1] == '\n')
                ++i;
            out += "\r\n";
        }
        else if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    // A body without a final line end gets one, and an empty body becomes a single CRLF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    return out;
}

std::string DateHeader()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Fixed English names, because mail dates require them and strftime would follow the process
    // locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Minutes east of UTC. The sign is printed separately from the absolute value, so -12600
    // seconds become -210 minutes and "-0330".
    const long offset = local.tm_gmtoff / 60;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday],
                  local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return text;
}

// Time in microseconds, a random number drawn once per process, the process id and a counter
// together make the id unique. The atomic counter separates ids made by several threads in the
// same microsecond.
std::string MessageId(const std::string& host)
{
    static std::atomic<unsigned> counter{0};
    static const unsigned long seed = std::random_device{}();
    const auto stamp = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    char text[96];
    std::snprintf(text, sizeof text, "%llx.%lx.%x.%u", static_cast<unsigned long long>(stamp), seed,
                  static_cast<unsigned>(::getpid()), ++counter);
    return "<" + std::string(text) + "@" + (host.empty() ? std::string("localhost") : host) + ">";
}

// Read position of one transfer. The text is only pointed to, so it must outlive
// curl_easy_perform.
struct Upload
{
    const std::string* text;
    std::size_t offset = 0;
};

// libcurl calls this repeatedly, and a return of 0 means the end of the data. With 16384 bytes of
// room, a text of 40000 bytes goes out as 16384, 16384 and 7232.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->text->size() - upload->offset;
    const std::size_t n = std::min(room, left);
    std::memcpy(buffer, upload->text->data() + upload->offset, n);
    upload->offset += n;
    return n;
}

// Send holds this as a function-local static, so the global initialisation runs once, before the
// first easy handle, and concurrent first callers wait for it.
struct CurlGlobal
{
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};
} // namespace

// Returns an empty string when the host name cannot be read. The name lookup may ask a resolver
// and so can block the caller.
std::string MachineMailDomain()
{
    // Zero-filled and passed one byte short, so the name stays terminated even if it is cut off.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        return {};
    std::string name = host;
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) == 0 && found)
    {
        if (found->ai_canonname && *found->ai_canonname)
            name = found->ai_canonname;
        ::freeaddrinfo(found);
    }
    // "mail.example.org" gives "example.org"; "mail" and "mail." come back whole.
    const auto dot = name.find('.');
    return dot == std::string::npos || dot + 1 >= name.size() ? name : name.substr(dot + 1);
}

std::string CSMTPMailer::Domain() const
{
    return m_domain.empty() ? MachineMailDomain() : m_domain;
}

unsigned short CSMTPMailer::ConnectPort(int port)
{
    // 65561 becomes 25, -1 becomes 65535, and 65536 becomes 0 and so falls back to 25.
    const auto low = static_cast<unsigned short>(static_cast<unsigned>(port) & 0xFFFFu);
    return low == 0 ? 25 : low;
}

bool CSMTPMailer::UsableAddress(const std::string& address)
{
    if (address.find('@') == std::string::npos)
        return false;
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f || c == '<' || c == '>')
            return false;
    return true;
}

// The name is pasted into the URL in Send, so characters such as "/", "@" or "?" that would shift
// the URL's parts are refused. Colons and brackets are allowed for IPv6 literals such as [::1].
bool CSMTPMailer::UsableServer(const std::string& server)
{
    if (server.empty())
        return false;
    for (unsigned char c : server)
        if (!(std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

std::string CSMTPMailer::EncodeDisplayName(const std::string& name)
{
    // A long label (an address book's label has no bound) is folded as encoded words, never one long line.
    if (!PlainAscii(name) || name.size() > kQuotedNameLimit)
        return EncodedWords(name);
    std::string quoted = "\"";
    for (char c : name)
    {
        // Inside a quoted string these two characters need a backslash. The length limit counts
        // the name before escaping, so 70 quotes give at most 142 characters.
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// Sender and addresses go in as they stand, so they must already have passed UsableAddress; Send
// sees to that.
std::string CSMTPMailer::MessageText(const std::vector<MailRecipient>& recipients) const
{
    std::string text = "From: <" + m_sender + ">\r\nTo: ";
    for (std::size_t i = 0; i < recipients.size(); ++i)
    {
        // The leading space marks a folded header line, so each further recipient gets a line of
        // its own within the To header.
        if (i > 0)
            text += ",\r\n ";
        text += EncodeDisplayName(recipients[i].displayName) + " <" + recipients[i].address + ">";
    }
    text += "\r\nSubject: " + (PlainAscii(m_subject) ? m_subject : EncodedWords(m_subject)) + "\r\n";
    text += "Date: " + DateHeader() + "\r\n";
    text += "Message-ID: " + MessageId(m_hostName) + "\r\n";
    text += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: "
            "8bit\r\n\r\n";
    return text + WithCrlf(m_body);
}

SendResult CSMTPMailer::Send() const
{
    static CurlGlobal global;
    SendResult result;
    std::vector<MailRecipient> usable;
    for (const MailRecipient& r : m_recipients)
    {
        // An unusable address drops only that recipient; the mail still goes to the others. The
        // note names the label, not the address.
        if (UsableAddress(r.address))
            usable.push_back(r);
        else
            result.skipped.push_back("address not used (not a single mailbox): label \"" + r.displayName +
                                     "\"");
    }
    if (usable.empty())
    {
        result.error = "no usable recipient";
        return result;
    }
    if (!UsableServer(m_server))
    {
        result.error = "the mail server \"" + m_server + "\" is not a host name";
        return result;
    }
    if (!UsableAddress(m_sender))
    {
        result.error = "the sender \"" + m_sender + "\" is not a mailbox";
        return result;
    }

    CURL* curl = curl_easy_init();
    if (!curl)
    {
        result.error = "libcurl could not be initialised";
        return result;
    }
    const std::string url = "smtp://" + m_server + ":" + std::to_string(ConnectPort(m_port)) + "/" +
                            (m_hostName.empty() ? std::string("localhost") : m_hostName);
    const std::string from = "<" + m_sender + ">";
    curl_slist* rcpt = nullptr;
    // curl_slist_append copies the string, so the temporary may go at once.
    for (const MailRecipient& r : usable)
        rcpt = curl_slist_append(rcpt, ("<" + r.address + ">").c_str());
    // Must stay alive and unchanged until the transfer ends, since upload points into it.
    const std::string text = MessageText(usable);
    Upload upload{&text};
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(text.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_connectTimeout);
    // This limit covers the whole operation, connecting included, not just the time after the
    // connection stands.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, m_transferTimeout);
    // Keeps libcurl from using signals for time-outs, which matters because Send may run on any
    // thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK)
        result.sent = true;
    else
    {
        // Stays 0 when no reply came, for example after a failed connection, and the error text
        // then leaves the server's answer out.
        long response = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response);
        result.error = std::string(curl_easy_strerror(code)) + (error[0] ? std::string(": ") + error : "") +
                       (response ? " (server answered " + std::to_string(response) + ")" : "");
    }
    // Only after the transfer: libcurl keeps the pointer to the recipient list and does not copy
    // it.
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(curl);
    return result;
}
} // namespace zp::nettleby
