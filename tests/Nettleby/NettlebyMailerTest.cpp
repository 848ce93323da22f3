// The SMTP mailer's pieces in one process: the port carried in 16 bits, which addresses are used, how
// display names are encoded and how the message text is built.
#include "Server/ZPNettleby/SMTPMailer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zp::nettleby
{
namespace
{
// Gathers six bits per digit and gives out a byte as soon as eight are there. The first character
// outside the alphabet ends the run, so = padding stops it and the leftover bits are dropped:
// "QQ==" gives 16 and 16, twelve bits with the value 1040, of which the upper eight are 65, the
// letter A.
std::string DecodeBase64(const std::string& text)
{
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text)
    {
        const auto d = kDigits.find(c);
        if (d == std::string::npos)
            break;
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8)
        {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

// The text of a run of encoded words.
std::string DecodeWords(const std::string& words)
{
    std::string out;
    for (std::size_t pos = 0; (pos = words.find("=?UTF-8?B?", pos)) != std::string::npos;)
    {
        // The prefix is 10 characters long. A question mark is no Base64 digit, so the first ?=
        // after it closes the word. The line break and blank between two words are passed over by
        // the next search.
        const std::size_t end = words.find("?=", pos + 10);
        out += DecodeBase64(words.substr(pos + 10, end - pos - 10));
        pos = end + 2;
    }
    return out;
}

TEST(NettlebyMailerTest, ThePortIsTakenAsSixteenUnsignedBits)
{
    // A stored value is cut to its low 16 bits, and a result of 0 stands for port 25. So -25536 +
    // 65536 gives 40000, while 65536 leaves 0 and ends at 25 like a stored 0.
    const struct
    {
        int stored;
        unsigned short used;
    } cases[] = {{25, 25}, {0, 25}, {-25536, 40000}, {-1, 65535}, {32767, 32767}, {65536, 25}, {2525, 2525}};
    for (const auto& c : cases)
        EXPECT_EQ(c.used, CSMTPMailer::ConnectPort(c.stored)) << c.stored;
}

TEST(NettlebyMailerTest, OnlySingleMailboxesAreUsed)
{
    for (const char* good : {"a@example.test", "first.last+tag@sub.example.test", "x@y"})
        EXPECT_TRUE(CSMTPMailer::UsableAddress(good)) << good;
    // A line break inside an address would end the SMTP command line early and turn the rest into
    // a command of its own; an angle bracket would close or reopen the path around the address.
    for (const char* bad :
         {"", "no-at", "a@b\r\nRCPT TO:<c@d>", "a@b\n", "a b@c", "a\t@b", "<a@b>", "a@b>", "a@b\x7f"})
        EXPECT_FALSE(CSMTPMailer::UsableAddress(bad)) << bad;
    EXPECT_TRUE(CSMTPMailer::UsableServer("mail.example.test"));
    EXPECT_TRUE(CSMTPMailer::UsableServer("127.0.0.1"));
    for (const char* bad : {"", "a/b", "user@host", "host?x", "a b"})
        EXPECT_FALSE(CSMTPMailer::UsableServer(bad)) << bad;
}

TEST(NettlebyMailerTest, NamesAreQuotedOrEncoded)
{
    EXPECT_EQ("\"Operator One\"", CSMTPMailer::EncodeDisplayName("Operator One"));
    EXPECT_EQ("\"a \\\"b\\\" \\\\\"", CSMTPMailer::EncodeDisplayName("a \"b\" \\"));
    EXPECT_EQ("\"\"", CSMTPMailer::EncodeDisplayName(""));
    // CR LF and letters beyond ASCII: encoded words of at most 75 characters, split between characters.
    std::string name = "J\xc3\xb6rg\r\nBcc: x@y ";
    // Twenty letters of two bytes bring the name to 56 bytes, or 76 Base64 digits. A word of 75
    // characters has 63 left after its prefix and ending, so the name needs at least two words.
    for (int i = 0; i < 20; ++i)
        name += "\xc3\x85";
    const std::string encoded = CSMTPMailer::EncodeDisplayName(name);
    EXPECT_EQ(std::string::npos, encoded.find("Bcc"));
    EXPECT_EQ(name, DecodeWords(encoded));
    std::size_t start = 0;
    // The three characters of a fold are skipped and not counted. No fold follows the last word,
    // so it is measured after the loop.
    for (std::size_t end; (end = encoded.find("\r\n ", start)) != std::string::npos; start = end + 3)
        EXPECT_LE(end - start, 75u);
    EXPECT_LE(encoded.size() - start, 75u);
}

// A label of 100,000 plain characters is folded into encoded words: no line of the To: header passes
// RFC 5322's 998 characters, and the label comes back whole.
TEST(SiteRightsMailer, ALongLabelIsFoldedIntoShortLines)
{
    const std::string label(100000, 'x');
    CSMTPMailer mail;
    mail.SetSender("donotreply@example.test");
    mail.SetHostName("HOST");
    const std::string text = mail.MessageText({{label, "a@example.test"}, {"B", "b@example.test"}});
    // Adding 2 keeps the line break of the last header, without which the loop below would not
    // measure that line.
    const std::string headers = text.substr(0, text.find("\r\n\r\n") + 2);
    std::size_t longest = 0;
    for (std::size_t start = 0, end; (end = headers.find("\r\n", start)) != std::string::npos;
         start = end + 2)
        longest = std::max(longest, end - start);
    EXPECT_LE(longest, 998u);
    EXPECT_EQ(label, DecodeWords(CSMTPMailer::EncodeDisplayName(label)));
    // A name of 70 plain characters stays a quoted string, 72 with its quotes, so it is the length
    // that turns the long label into encoded words.
    EXPECT_EQ(std::string(70, 'y').insert(0, "\"") + "\"",
              CSMTPMailer::EncodeDisplayName(std::string(70, 'y')));
}

TEST(NettlebyMailerTest, TheMessageTextHasItsHeadersAndCrlfLines)
{
    CSMTPMailer mail;
    mail.SetSender("donotreply@example.test");
    mail.SetHostName("HOST");
    mail.SetSubject("Event Notification");
    mail.SetBody("one\ntwo\r\nthree\rfour");
    const std::string text = mail.MessageText({{"A", "a@example.test"}, {"B", "b@example.test"}});
    const std::size_t blank = text.find("\r\n\r\n");
    ASSERT_NE(std::string::npos, blank);
    EXPECT_EQ("one\r\ntwo\r\nthree\r\nfour\r\n", text.substr(blank + 4));
    const std::string headers = text.substr(0, blank + 2);
    for (const char* h :
         {"From: <donotreply@example.test>\r\n", "To: \"A\" <a@example.test>,\r\n \"B\" <b@example.test>\r\n",
          "Subject: Event Notification\r\n", "MIME-Version: 1.0\r\n",
          "Content-Type: text/plain; charset=UTF-8\r\n", "\r\nDate: ", "\r\nMessage-ID: <"})
        EXPECT_NE(std::string::npos, headers.find(h)) << h;
    EXPECT_NE(std::string::npos, headers.find("@HOST>\r\n"));
}

TEST(NettlebyMailerTest, ASendWithoutAUsableRecipientOrServerFails)
{
    CSMTPMailer mail;
    mail.SetSender("donotreply@example.test");
    mail.SetMailServer("127.0.0.1");
    mail.AddRecipient("x", "bad address");
    auto result = mail.Send();
    EXPECT_FALSE(result.sent);
    EXPECT_EQ(1u, result.skipped.size());
    // The second send has a good recipient, so the refused server name alone can make it fail.
    mail.ClearRecipients();
    mail.AddRecipient("x", "x@example.test");
    mail.SetMailServer("evil/host");
    EXPECT_FALSE(mail.Send().sent);
}
} // namespace
} // namespace zp::nettleby
