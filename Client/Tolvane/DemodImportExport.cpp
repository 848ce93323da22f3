/*
 * Writes and reads a record as text lines through a raw file descriptor, either one label with its
 * value or one demodulation packet per line. One object handles one file in one direction at a
 * time: an open call comes first, then the lines in the same order for writing and reading, then
 * Close. Reading goes from ReadLine through NextLine to Split, and the typed readers then check
 * the label, parse the text and test the range before the caller's variable changes. Writing and
 * reading share m_current and the byte order mark flag, and the free functions turn codes and
 * numbers into text and back.
 */
#include "Client/Tolvane/DemodImportExport.h"

#include "Client/Tolvane/LevelConvert.h"
#include "Client/Tolvane/TolvaneTypes.h"

#include "Common/SplitString.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace
{
// The UTF-8 byte order mark. ReadLine compares and erases exactly 3 bytes for it, so that count
// must follow the length of this text.
constexpr const char* kRecordBom = "\xEF\xBB\xBF";

// Both directions search these tables, so a text written from a code is read back to the same
// code. Changing a text makes files already written with the old one unreadable, because the match
// is exact.
struct RecordCode
{
    int code;
    const char* text;
};
constexpr RecordCode kRecordSymbolRates[] = {{5120, "5.12 / 6.4"}, {2560, "2.56 / 3.2"}, {1280, "1.28 / 1.6"},
                                             {640, "0.64 / 0.8"},  {320, "0.32 / 0.4"},  {160, "0.16 / 0.2"}};
// Searched by code and not used as an array index: 32QAM has code 4 although 64QAM has code 3.
constexpr RecordCode kRecordModes[] = {{0, "Mixed"}, {1, "QPSK"}, {2, "16QAM"}, {3, "64QAM"}, {4, "32QAM"}};
// Indexed directly by the code, here and in the next table. The bound of 3 in MerRangeTopText and
// MerRangeBottomText must change together with the number of entries.
constexpr const char* kRecordMerTop[] = {"30.00", "35.00", "40.00", "45.00"};
constexpr const char* kRecordMerBottom[] = {"0.00", "5.00", "10.00", "15.00"};

bool RecordBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The number's text without its surrounding blanks; false when there is nothing else.
bool RecordTrim(const std::string& text, std::size_t& begin, std::size_t& end)
{
    begin = 0;
    end = text.size();
    while (begin < end && RecordBlank(text[begin]))
        ++begin;
    while (end > begin && RecordBlank(text[end - 1]))
        --end;
    return begin < end;
}

// A plain range test does not depend on the locale and accepts a negative char, which the
// library's isdigit does not.
bool RecordDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether a zero result may stand: the first character after an optional sign is the digit 0.
bool RecordZeroAllowed(const std::string& text, std::size_t begin)
{
    if (begin < text.size() && (text[begin] == '-' || text[begin] == '+'))
        ++begin;
    return begin < text.size() && text[begin] == '0';
}

// The format must take exactly one int. A result longer than 31 characters would be cut off.
std::string RecordPrintf(const char* format, std::int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Goes through DateTimeText so that packet rows and date lines have the same form, the one
// ParseDateTime reads.
std::string RecordTimeText(std::uint32_t seconds)
{
    CZPDateTime t;
    const time_t value = static_cast<time_t>(seconds);
    t.SetFromTimeT(&value);
    return CDemodImportExport::DateTimeText(t);
}
} // namespace

std::string StandardText(int code)
{
    return code == 0 ? "DOCSIS" : std::string();
}

// The codes have texts only under standard 0. Another standard or an unknown code gives an empty
// text, which ParseSymbolRateText does not accept.
std::string SymbolRateText(int standard, int code)
{
    if (standard != 0)
        return {};
    for (const RecordCode& r : kRecordSymbolRates)
        if (r.code == code)
            return r.text;
    return {};
}

std::string ModeText(int code)
{
    for (const RecordCode& r : kRecordModes)
        if (r.code == code)
            return r.text;
    return {};
}

std::string MerRangeTopText(int code)
{
    return code >= 0 && code <= 3 ? kRecordMerTop[code] : std::string();
}

std::string MerRangeBottomText(int code)
{
    return code >= 0 && code <= 3 ? kRecordMerBottom[code] : std::string();
}

bool ParseStandardText(const std::string& text, int& code)
{
    if (text != "DOCSIS")
        return false;
    code = 0;
    return true;
}

// The standard must be known before the symbol rate can be parsed. On failure the caller's code is
// left as it was.
bool ParseSymbolRateText(const std::string& text, int standard, int& code)
{
    if (standard != 0)
        return false;
    for (const RecordCode& r : kRecordSymbolRates)
        if (text == r.text)
        {
            code = r.code;
            return true;
        }
    return false;
}

bool ParseModeText(const std::string& text, int& code)
{
    for (const RecordCode& r : kRecordModes)
        if (text == r.text)
        {
            code = r.code;
            return true;
        }
    return false;
}

// Checks the whole grammar by hand before strtod runs, because strtod alone would also take
// hexadecimal, "inf", "nan" and trailing text. The value is written only on success.
bool ParseNumber(const std::string& text, double& value)
{
    std::size_t begin = 0, end = 0;
    if (!RecordTrim(text, begin, end))
        return false;
    // Decimal only: optional sign, digits, point, digits, exponent; no hexadecimal, no infinity or NaN.
    std::size_t at = begin;
    if (text[at] == '-' || text[at] == '+')
        ++at;
    // Counts the digits on both sides of the point together, so "5." and ".5" pass while "." and
    // "-" fail.
    std::size_t digits = 0;
    while (at < end && RecordDigit(text[at]))
        ++at, ++digits;
    if (at < end && text[at] == '.')
    {
        ++at;
        while (at < end && RecordDigit(text[at]))
            ++at, ++digits;
    }
    if (digits == 0)
        return false;
    if (at < end && (text[at] == 'e' || text[at] == 'E'))
    {
        ++at;
        if (at < end && (text[at] == '-' || text[at] == '+'))
            ++at;
        std::size_t exponent = 0;
        while (at < end && RecordDigit(text[at]))
            ++at, ++exponent;
        // An exponent letter needs at least one digit after it: "1e3" passes, "1e" and "1e+" do
        // not.
        if (exponent == 0)
            return false;
    }
    // Something other than number characters stands before the trailing blanks, such as the second
    // part of "1 2".
    if (at != end)
        return false;
    const std::string number = text.substr(begin, end - begin);
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const double v = std::strtod(number.c_str(), nullptr);
    if (!std::isfinite(v) || errno == ERANGE)
        return false;
    if (v == 0.0 && !RecordZeroAllowed(text, begin))
        return false;
    value = v;
    return true;
}

// Same contract as ParseNumber for whole numbers: surrounding blanks and one sign are allowed, a
// point or exponent is not, and the value is written only on success.
bool ParseInteger(const std::string& text, std::int32_t& value)
{
    std::size_t begin = 0, end = 0;
    if (!RecordTrim(text, begin, end))
        return false;
    std::size_t at = begin;
    const bool negative = text[at] == '-';
    if (text[at] == '-' || text[at] == '+')
        ++at;
    if (at == end)
        return false;
    std::int64_t v = 0;
    for (; at < end; ++at)
    {
        if (!RecordDigit(text[at]))
            return false;
        v = v * 10 + (text[at] - '0');
        // Stops at the first value above 2147483648, so the 64-bit sum cannot overflow however
        // many digits follow. The extra 1 lets the digits of -2147483648 through; the test after
        // the sign is applied then refuses +2147483648.
        if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v > std::numeric_limits<std::int32_t>::max() || v < std::numeric_limits<std::int32_t>::min())
        return false;
    if (v == 0 && !RecordZeroAllowed(text, begin))
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

std::int32_t DemodTruncHundredths(double value)
{
    // The record's texts have two decimals: a nudge far below 0.01 keeps the binary fraction of such a text
    // from truncating to the hundredth below it.
    const double scaled = value * 100.0;
    // For example 0.29 * 100 gives 28.999999999999996, which would truncate to 28; with the nudge
    // it becomes 29.0000009… and gives 29. The nudge points away from zero, so -0.29 gives -29 in
    // the same way.
    const double nudged = scaled + (scaled >= 0 ? 1e-6 : -1e-6);
    // The clamp comes before the cast because converting a double outside the 32-bit range is
    // undefined.
    return static_cast<std::int32_t>(std::clamp(std::trunc(nudged), -2147483648.0, 2147483647.0));
}

std::string DemodFormatNumber(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    // Drops the sign of a number that rounds to zero: -0.001 with "%.2f" prints "-0.00" and is
    // returned as "0.00". "-0.50" keeps its sign because the 5 ends the run of zeros and points.
    if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1))
        return text + 1;
    return text;
}

CDemodImportExport::CDemodImportExport() = default;

CDemodImportExport::~CDemodImportExport()
{
    Close();
}

void CDemodImportExport::Message(const std::string& text) const
{
    (void)zp::ui::UiMessageBox(m_pParent, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}

// Takes the errno of the failed open as an argument, so later calls that change errno cannot alter
// which text is chosen.
void CDemodImportExport::FileError(const std::string& path, int error) const
{
    // The texts of the class library's file errors.
    switch (error)
    {
    case ENOENT:
    case ENOTDIR:
        Message(path + " was not found.");
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        Message(path + " could not be accessed.");
        break;
    case ENOSPC:
        Message("There was not enough space on the disk for " + path + ".");
        break;
    default:
        Message("An unexpected error occurred while accessing " + path + ".");
        break;
    }
}

// An existing file is emptied as soon as it is opened, before a line is written. The open-file
// test therefore comes first, and it also keeps the current descriptor from being overwritten and
// leaked.
bool CDemodImportExport::OpenExport(const std::string& path)
{
    if (m_bReading || m_bWriting)
    {
        Message("Unable to open Import File.  A file is already open.");
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        FileError(path, errno);
        return false;
    }
    m_fd = fd;
    m_bWriting = true;
    // The mark goes with the first line.
    m_bFirstLine = true;
    return true;
}

bool CDemodImportExport::OpenImport(const std::string& path)
{
    if (m_bReading || m_bWriting)
    {
        Message("Unable to open Import File.  A file is already open.");
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        FileError(path, errno);
        return false;
    }
    m_fd = fd;
    m_bReading = true;
    m_bFirstLine = true;
    // Clears what an earlier import may have left: an end-of-file flag still set would make
    // ReadLine report the end without reading the new file.
    m_buffer.clear();
    m_at = 0;
    m_bEof = false;
    return true;
}

// May be called repeatedly and without an open file. Resetting the descriptor to -1 keeps a second
// call, such as the destructor's, from closing a number the system has since given to another
// file.
void CDemodImportExport::Close()
{
    if (m_fd >= 0)
        (void)::close(m_fd);
    m_fd = -1;
    m_bReading = m_bWriting = false;
    m_buffer.clear();
    m_at = 0;
}

// Expects the caller to have tested m_bWriting. On failure part of the line may already be in the
// file; nothing is taken back.
bool CDemodImportExport::WriteLine(const std::string& line)
{
    m_current = m_bFirstLine ? kRecordBom + line + m_lineEnd : line + m_lineEnd;
    const char* p = m_current.data();
    std::size_t left = m_current.size();
    while (left > 0)
    {
        // write may accept fewer bytes than asked, so the loop moves on by n until the line is
        // out. An interrupted call is repeated, and a result of 0 counts as a failure so that the
        // loop cannot spin forever.
        const ssize_t n = ::write(m_fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Cleared only after the full line is written, so the mark is put before the first line and no
    // later one.
    m_bFirstLine = false;
    return true;
}

bool CDemodImportExport::WriteLabelLine(const std::string& label)
{
    if (!m_bWriting)
    {
        Message("Unable to write to Export File.  File has not been opened.");
        return false;
    }
    if (!WriteLine(label))
    {
        Message("Failed trying to write to the Export File.");
        return false;
    }
    return true;
}

// Unlike WriteLabelLine, this and the other value writers show no message on failure. The caller
// has to check the result.
bool CDemodImportExport::WriteTextLine(const std::string& label, const std::string& text)
{
    return m_bWriting && WriteLine(label + m_separator + text);
}

bool CDemodImportExport::WriteNumberLine(const std::string& label, const char* format, double value)
{
    return m_bWriting && WriteLine(label + m_separator + DemodFormatNumber(format, value));
}

bool CDemodImportExport::WriteIntegerLine(const std::string& label, const char* format, std::int32_t value)
{
    return m_bWriting && WriteLine(label + m_separator + RecordPrintf(format, value));
}

bool CDemodImportExport::WriteDateTimeLine(const std::string& label, const CZPDateTime& value)
{
    return m_bWriting && WriteLine(label + m_separator + DateTimeText(value));
}

bool CDemodImportExport::WritePacketHeader()
{
    if (!m_bWriting)
        return false;
    // These five names contain fixed commas while the symbol columns use m_separator.
    // ReadPacketListHeader finds its 5 + 2 * kDemodMaxSymbols fields only when the separator is a
    // comma as well.
    std::string line = "Date/Time,Carrier Level (dBmV),Raw MER,Type,Symbols";
    for (int i = 0; i < kDemodMaxSymbols; ++i)
    {
        line += m_separator + "I[" + std::to_string(i) + "]";
        line += m_separator + "Q[" + std::to_string(i) + "]";
    }
    return WriteLine(line);
}

bool CDemodImportExport::WritePacket(const DemodPacket& packet, int units)
{
    if (!m_bWriting)
        return false;
    // A copy, because the conversion changes its argument in place and the packet is const.
    std::int16_t level = packet.carrierLevel;
    (void)ConvertLevelHundredths(level, units, 0);
    std::string line = RecordTimeText(packet.timeStamp);
    line += m_separator + DemodFormatNumber("%.2f", level / 100.0);
    line += m_separator + DemodFormatNumber("%.2f", packet.mer / 100.0);
    line += m_separator + ModeText(packet.mode);
    // The capped count is both written and used for the loop, so the row agrees with itself: 2
    // symbols give 5 + 2 * 2 = 9 fields, the number ReadPacket demands.
    const int n = std::min<int>(packet.symbolCount, kDemodMaxSymbols);
    line += m_separator + std::to_string(n);
    for (int i = 0; i < n; ++i)
    {
        line += m_separator + std::to_string(packet.i[static_cast<std::size_t>(i)]);
        line += m_separator + std::to_string(packet.q[static_cast<std::size_t>(i)]);
    }
    return WriteLine(line);
}

// Serves lines from m_buffer, where m_at marks the start of the unread part, and reads another
// chunk only when no full line is left. The line goes to m_current without its line end. A file
// holding "a\r\nb" gives "a", then "b", then End.
CDemodImportExport::ReadResult CDemodImportExport::ReadLine()
{
    for (;;)
    {
        const std::size_t end = m_buffer.find('\n', m_at);
        if (end != std::string::npos || m_bEof)
        {
            // With the file used up, remaining text without a line break still counts as a line.
            // End is reported only when nothing remains, so a final line break adds no empty line.
            if (end == std::string::npos && m_at >= m_buffer.size())
                return ReadResult::End;
            const std::size_t stop = end == std::string::npos ? m_buffer.size() : end;
            m_current.assign(m_buffer, m_at, stop - m_at);
            m_at = end == std::string::npos ? m_buffer.size() : end + 1;
            if (!m_current.empty() && m_current.back() == '\r')
                m_current.pop_back();
            if (m_bFirstLine)
            {
                m_bFirstLine = false;
                // The mark is optional: a file without it is read unchanged. Left in place, it
                // would become part of the first label and make the comparison fail.
                if (m_current.compare(0, 3, kRecordBom) == 0)
                    m_current.erase(0, 3);
            }
            return ReadResult::Line;
        }
        if (m_at > 0)
        {
            // Removes the lines already served before more is appended, so the buffer holds at
            // most the unfinished line plus one chunk.
            m_buffer.erase(0, m_at);
            m_at = 0;
        }
        char chunk[65536];
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ReadResult::Error;
        if (n == 0)
            m_bEof = true;
        else
            m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

void CDemodImportExport::Split()
{
    m_fields.clear();
    SplitString(m_current, m_separator, m_fields, TRUE);
}

// An Error has already been shown to the user when it is returned, so callers leave without a
// second message. End is passed on silently, because ReadPacket treats it as the normal finish.
CDemodImportExport::ReadResult CDemodImportExport::NextLine()
{
    if (!m_bReading)
    {
        Message("Unable to read from Import File.  File has not been opened.");
        return ReadResult::Error;
    }
    const ReadResult read = ReadLine();
    if (read == ReadResult::Error)
        Message("Failed to read from import file.");
    return read;
}

bool CDemodImportExport::ReadLabelLine(const std::string& label)
{
    const ReadResult read = NextLine();
    if (read == ReadResult::Error)
        return false;
    // The end of the file is reported as a read error is: the record cannot be read on.
    if (read != ReadResult::Line)
    {
        Message("Failed to read from import file.");
        return false;
    }
    Split();
    if (m_fields.size() != 1 || m_fields[0] != label)
    {
        Message("Import Format Error: Expected string: \\\"" + label + "\\\"");
        return false;
    }
    return true;
}

// The value of a label line: exactly two fields, the first the label.
bool CDemodImportExport::LabelValue(const std::string& label, std::string& value)
{
    const ReadResult read = NextLine();
    if (read == ReadResult::Error)
        return false;
    if (read == ReadResult::Line)
    {
        Split();
        if (m_fields.size() == 2 && m_fields[0] == label)
        {
            value = m_fields[1];
            return true;
        }
    }
    // Reached at the end of the file, with a wrong label or with a wrong number of fields; all
    // three give the same message.
    Message("Import Format Error: Invalid " + label + " Line Format");
    return false;
}

bool CDemodImportExport::ReadTextLine(const std::string& label, std::string& text)
{
    const ReadResult read = NextLine();
    if (read == ReadResult::Error)
        return false;
    // A name may hold the separator: the value is everything after the label's.
    const std::string head = label + m_separator;
    // Comparing label and separator together keeps a longer label that merely starts with this one
    // from matching.
    if (read == ReadResult::Line && m_current.compare(0, head.size(), head) == 0)
    {
        text = m_current.substr(head.size());
        // The value does not come from the fields; this only keeps m_fields in step with
        // m_current.
        Split();
        return true;
    }
    Message("Import Format Error: Invalid " + label + " Line Format");
    return false;
}

template <class T, class Parse>
bool CDemodImportExport::ReadParsedLine(const std::string& label, T& value, Parse parse)
{
    std::string text;
    if (!LabelValue(label, text))
        return false;
    // Parsed into a local first, so a failed parse leaves the caller's value alone.
    T v{};
    if (!parse(text, v))
    {
        Message("Import Format Error: Invalid " + label + " Line Format");
        return false;
    }
    value = v;
    return true;
}

// Both limits are inclusive. Integers pass through here too, and a double holds every 32-bit
// integer exactly.
bool CDemodImportExport::InRange(const std::string& label, double value, double minimum, double maximum) const
{
    if (value < minimum)
    {
        Message("The imported " + label + " property is below the minimum value.");
        return false;
    }
    if (value > maximum)
    {
        Message("The imported " + label + " property is above the maximum value.");
        return false;
    }
    return true;
}

bool CDemodImportExport::ReadNumberLine(const std::string& label, double& value, double minimum,
                                        double maximum)
{
    double v = 0.0;
    // The range is tested only after a successful parse, so a failure shows one message. The
    // caller's value changes after both have passed.
    if (!ReadParsedLine(label, v, [](const std::string& text, double& x) { return ParseNumber(text, x); }) ||
        !InRange(label, v, minimum, maximum))
        return false;
    value = v;
    return true;
}

bool CDemodImportExport::ReadIntegerLine(const std::string& label, std::int32_t& value, std::int32_t minimum,
                                         std::int32_t maximum)
{
    std::int32_t v = 0;
    if (!ReadParsedLine(label, v,
                        [](const std::string& text, std::int32_t& x) { return ParseInteger(text, x); }) ||
        !InRange(label, v, minimum, maximum))
        return false;
    value = v;
    return true;
}

bool CDemodImportExport::ReadDateTimeLine(const std::string& label, CZPDateTime& value)
{
    return ReadParsedLine(label, value, &CDemodImportExport::ParseDateTime);
}

bool CDemodImportExport::ReadPacketListHeader()
{
    const ReadResult read = NextLine();
    if (read == ReadResult::Error)
        return false;
    if (read == ReadResult::Line)
    {
        Split();
        // Checks the number of columns and the first letter of the first name, not the other
        // names.
        if (m_fields.size() == 5 + 2 * kDemodMaxSymbols && !m_fields[0].empty() && m_fields[0][0] == 'D')
            return true;
    }
    Message("Import Format Error: The packet list header is missing or invalid");
    return false;
}

// A true result has two meanings: with eof set the list is finished and packet is untouched,
// otherwise packet holds the row. Callers must test eof before using it.
bool CDemodImportExport::ReadPacket(DemodPacket& packet, bool& eof)
{
    eof = false;
    const ReadResult read = NextLine();
    if (read == ReadResult::End)
    {
        eof = true;
        return true;
    }
    if (read == ReadResult::Error)
        return false;
    Split();
    const auto bad = [this]
    {
        Message("Import Format Error: Invalid Packet Format");
        return false;
    };
    if (m_fields.size() < 5)
        return bad();
    DemodPacket p;
    CZPDateTime time;
    double level = 0.0, mer = 0.0;
    int mode = 0;
    std::int32_t n = 0;
    // The order matters, as the time is examined only after it parsed. The limits are those of the
    // unsigned 32-bit time stamp, so the later cast loses nothing.
    if (!ParseDateTime(m_fields[0], time) || time.GetTimeT() < 0 || time.GetTimeT() > 0xFFFFFFFFll)
        return bad();
    // Together with the MER limits below, this keeps the hundredths between -1500 and 6000, which
    // fit the 16-bit fields they are cast to.
    if (!ParseNumber(m_fields[1], level) || level < -15 || level > 60)
        return bad();
    if (!ParseNumber(m_fields[2], mer) || mer < 0 || mer > 45)
        return bad();
    if (!ParseModeText(m_fields[3], mode))
        return bad();
    if (!ParseInteger(m_fields[4], n) || n < 0 || n > kDemodMaxSymbols)
        return bad();
    // Must come before the loop, which indexes the fields by n without further checks.
    if (m_fields.size() != static_cast<std::size_t>(5 + 2 * n))
        return bad();
    for (int i = 0; i < n; ++i)
    {
        std::int32_t vi = 0, vq = 0;
        if (!ParseInteger(m_fields[static_cast<std::size_t>(5 + 2 * i)], vi) || vi < -32768 || vi > 32767 ||
            !ParseInteger(m_fields[static_cast<std::size_t>(6 + 2 * i)], vq) || vq < -32768 || vq > 32767)
            return bad();
        p.i[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(vi);
        p.q[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(vq);
    }
    p.timeStamp = static_cast<std::uint32_t>(time.GetTimeT());
    p.carrierLevel = static_cast<std::int16_t>(DemodTruncHundredths(level));
    p.mer = static_cast<std::int16_t>(DemodTruncHundredths(mer));
    p.mode = mode;
    p.symbolCount = static_cast<std::uint16_t>(n);
    // The packet is built in a local and handed over only here, so a bad row never leaves the
    // caller with a half-filled one.
    packet = p;
    return true;
}

// Reads month/day/year, a time and AM or PM, separated by spaces. "3/4/2021 12:05:09 AM" gives
// parts 3, 4, 2021, 12, 5, 9 and hour 0. The value is written only on success.
bool CDemodImportExport::ParseDateTime(const std::string& text, CZPDateTime& value)
{
    std::vector<std::string> tokens;
    SplitString(text, " ", tokens, TRUE);
    if (tokens.size() != 3)
        return false;
    std::vector<std::string> date, time;
    SplitString(tokens[0], "/", date, TRUE);
    SplitString(tokens[1], ":", time, TRUE);
    if (date.size() != 3 || time.size() != 3)
        return false;
    std::int32_t parts[6] = {};
    for (int k = 0; k < 3; ++k)
        if (!ParseInteger(date[static_cast<std::size_t>(k)], parts[k]) ||
            !ParseInteger(time[static_cast<std::size_t>(k)], parts[3 + k]))
            return false;
    // Twelve is the special case on both sides: 12 AM becomes 0 and 12 PM stays 12, while 1 PM
    // becomes 13. The range test below works on this 24-hour value.
    int hour = parts[3];
    if (tokens[2] == "PM")
    {
        if (hour < 12)
            hour += 12;
    }
    else if (tokens[2] == "AM")
    {
        if (hour == 12)
            hour = 0;
    }
    else
        return false;
    if (hour < 0 || hour > 23 || parts[4] < 0 || parts[4] > 59 || parts[5] < 0 || parts[5] > 59)
        return false;
    CZPDateTime v;
    // The parts are stored in the text's order, month first, but passed year first. A result other
    // than 0 refuses the date.
    if (v.SetFromParts(parts[2], parts[0], parts[1], hour, parts[4], parts[5], TRUE) != 0)
        return false;
    value = v;
    return true;
}

std::string CDemodImportExport::DateTimeText(const CZPDateTime& value)
{
    SYSTEMTIME st{};
    // A value without a local time still gives a text of the usual form, so the line keeps a date
    // that ParseDateTime can split.
    if (value.GetLocalSystemTime(&st) < 0)
        return "1/1/1970 12:00:00 AM";
    // Hours 0 and 12 both show as 12, and hour 13 shows as 1. AM or PM is chosen from the 24-hour
    // value, so the two stay distinct.
    const int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%02d:%02d %s", st.wMonth, st.wDay, st.wYear, hour12,
                  st.wMinute, st.wSecond, st.wHour < 12 ? "AM" : "PM");
    return text;
}
