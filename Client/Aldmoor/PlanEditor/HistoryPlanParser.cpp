/*
 * Reads a performance-history export into two rows of text cells, frequencies and levels, and
 * answers questions about them. LoadFile passes the bytes to LoadText, which checks the layout and
 * fills the frequency row before the level row, since the second is compared with the first. Cell
 * 0 of each row is a label, so point i is cell i + 1. Refusals are thrown as CCMPFPHException, and
 * the rows may be partly replaced by then.
 */
#include "Client/Aldmoor/PlanEditor/HistoryPlanParser.h"

#include "Client/Aldmoor/PlanEditor/PlanEditorIds.h"
#include "Client/Aldmoor/Plans/PlanCsv.h"
#include "Common/SplitString.h"
#include "Common/UnitsOfMeasure.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

namespace
{
// Limits in dBmV, applied both to the levels read and to the thresholds derived from them.
constexpr double kHistoryLevelMin = -99.0;
constexpr double kHistoryLevelMax = 99.0;

// Throws and never returns, so callers need no return after it. Without a message the text of nId
// is used; the detail asks for another file.
[[noreturn]] void HistoryRefuse(UINT nId, std::string message = {})
{
    if (message.empty())
        message = PlanEditorText(nId);
    throw CCMPFPHException(nId, std::move(message), PlanEditorText(IDS_HISTPLAN_SELECT_OTHER));
}

// The lines of the file one at a time, without their CR LF or LF.
class CHistoryLines
{
public:
    // Skips a UTF-8 byte order mark. Only a view is kept, so the text must outlive this object.
    explicit CHistoryLines(std::string_view text) : m_text(text)
    {
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF")
            m_text.remove_prefix(3);
    }
    // Returns false at the end and empties the line, so a missing line reads as an empty one and
    // LoadText can ignore the result. A final line feed does not yield an extra empty line.
    bool Next(std::string& line)
    {
        if (m_pos >= m_text.size())
        {
            line.clear();
            return false;
        }
        const size_t end = m_text.find('\n', m_pos);
        const size_t stop = end == std::string_view::npos ? m_text.size() : end;
        line.assign(m_text.substr(m_pos, stop - m_pos));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_pos = end == std::string_view::npos ? m_text.size() : end + 1;
        return true;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

// Fixed notation with six decimals; to_chars writes a point whatever the locale, which matters
// because the text is parsed again.
std::string HistoryFixed(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
    return std::string(text, result.ptr);
}

double HistoryLevel(const std::string& cell, int nUnits)
{
    double level = PlanCsvLeadingDouble(cell);
    ConvertLevelUnits(nUnits, &level, CUnitsOfMeasure::UNITS_DBMV);
    return level;
}
} // namespace

std::string CCMPFPHException::GetText() const
{
    return m_strDetail.empty() ? m_strMessage : m_strMessage + "\n\n" + m_strDetail;
}

BOOL CCMPFPHParser::LoadFile(const std::string& path)
{
    if (path.empty())
        throw CCMPFPHException(IDS_HISTPLAN_NO_PATH, PlanEditorText(IDS_HISTPLAN_NO_PATH), {});
    // Binary mode leaves CR LF untouched; CHistoryLines removes it.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw CCMPFPHException(IDS_HISTPLAN_CANNOT_OPEN, PlanEditorText(IDS_HISTPLAN_CANNOT_OPEN), {});
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        throw CCMPFPHException(IDS_HISTPLAN_CANNOT_OPEN, PlanEditorText(IDS_HISTPLAN_CANNOT_OPEN), {});
    return LoadText(text);
}

BOOL CCMPFPHParser::LoadText(std::string_view text)
{
    CHistoryLines lines(text);
    std::string line;
    (void)lines.Next(line);
    (void)lines.Next(line);
    (void)lines.Next(line);
    if (line.find("Time Window Summary") == std::string::npos)
        HistoryRefuse(IDS_HISTPLAN_BAD_TYPE);
    (void)lines.Next(line);
    ReadFrequencyLine(line);
    (void)lines.Next(line);
    ReadLevelLine(line);
    // One trace only: a sixth line must be absent or empty, and nothing after it is read.
    if (lines.Next(line) && !line.empty())
        HistoryRefuse(IDS_HISTPLAN_ONE_TRACE);
    return TRUE;
}

void CCMPFPHParser::ReadFrequencyLine(const std::string& line)
{
    m_freqCells.clear();
    SplitString(line, ",", m_freqCells, FALSE);
    // With the label counted, 2 cells are the least that hold a frequency, and 251 cells hold the
    // most allowed, 250.
    if (m_freqCells.size() < 2)
        HistoryRefuse(IDS_HISTPLAN_NO_FREQUENCIES);
    if (m_freqCells.size() > 251)
        HistoryRefuse(IDS_HISTPLAN_TOO_MANY);
    std::set<long long> seen;
    for (size_t i = 1; i < m_freqCells.size(); ++i)
    {
        const double f = PlanCsvLeadingDouble(m_freqCells[i]);
        // Written so that a value that is no number (nan) is outside as well.
        if (!(f >= m_dMinFreq && f <= m_dMaxFreq))
        {
            char message[256];
            std::snprintf(message, sizeof message, PlanEditorText(IDS_HISTPLAN_FREQ_RANGE), m_dMinFreq,
                          m_dMaxFreq);
            HistoryRefuse(IDS_HISTPLAN_FREQ_RANGE, message);
        }
        // Works in whole thousandths and moves to the nearest multiple of 5: 55251 becomes 55250
        // and 55253 becomes 55255. A moved value is written back to its cell, here as "55.255000",
        // so GetFrequency returns the adjusted one.
        long long k = static_cast<long long>(f * 1000.0);
        const long long r = k % 5;
        const long long moved = r == 1 || r == 2 ? k - r : r == 3 || r == 4 ? k + (5 - r) : k;
        if (moved != k)
        {
            k = moved;
            m_freqCells[i] = HistoryFixed(static_cast<double>(k) * 0.001);
        }
        // Duplicates are judged after the move: 55249 and 55251 both become 55250, and the second
        // is refused. The message shows the value as read.
        if (!seen.insert(k).second)
        {
            char message[256];
            std::snprintf(message, sizeof message, PlanEditorText(IDS_HISTPLAN_DUPLICATE), f);
            HistoryRefuse(IDS_HISTPLAN_DUPLICATE, message);
        }
    }
}

void CCMPFPHParser::ReadLevelLine(const std::string& line)
{
    m_levelCells.clear();
    SplitString(line, ",", m_levelCells, FALSE);
    // Both rows include their label, so equal sizes mean one level per frequency.
    if (m_levelCells.size() != m_freqCells.size())
        HistoryRefuse(IDS_HISTPLAN_COUNT_MISMATCH);
    // The three words are each seven letters long, so the label has to begin with one of them.
    const std::string head = m_levelCells[0].substr(0, 7);
    if (head.find("Average") == std::string::npos && head.find("Maximum") == std::string::npos &&
        head.find("Minimum") == std::string::npos)
        HistoryRefuse(IDS_HISTPLAN_BAD_TRACE);
    const std::string& label = m_levelCells[0];
    // "dBmV" is tested first because it contains "dBm". A label without a known unit counts as
    // dBmV.
    if (label.find("dBmV") != std::string::npos)
        m_nUnits = CUnitsOfMeasure::UNITS_DBMV;
    else if (label.find("dBm") != std::string::npos)
        m_nUnits = CUnitsOfMeasure::UNITS_DBM;
    else if (label.find("dBuV") != std::string::npos)
        m_nUnits = CUnitsOfMeasure::UNITS_DBUV;
    else
        m_nUnits = CUnitsOfMeasure::UNITS_DBMV;
    for (size_t i = 1; i < m_levelCells.size(); ++i)
    {
        // Converted before the test, as the limits are in dBmV; the negated form refuses nan too.
        const double level = HistoryLevel(m_levelCells[i], m_nUnits);
        if (!(level >= kHistoryLevelMin && level <= kHistoryLevelMax))
            HistoryRefuse(IDS_HISTPLAN_LEVEL_RANGE);
    }
}

// i must be a valid point from 0; it is not checked.
double CCMPFPHParser::GetFrequency(int i) const
{
    return PlanCsvLeadingDouble(m_freqCells[static_cast<size_t>(i) + 1]);
}

// The cells stay in the file's unit, so each call converts to dBmV again.
double CCMPFPHParser::GetLevel(int i) const
{
    return HistoryLevel(m_levelCells[static_cast<size_t>(i) + 1], m_nUnits);
}

// Stops at the first point whose threshold leaves the limits and names its frequency: level -50
// with delta 60 below gives -110 and is refused. On success the message is untouched.
BOOL CCMPFPHParser::CheckThresholdRange(BOOL bFollowsAbove, double delta, const std::string& name,
                                        std::string& message) const
{
    // With no level row loaded this is negative, so the loop is skipped and the check passes.
    const int n = std::min(GetCount(), static_cast<int>(m_levelCells.size()) - 1);
    for (int i = 0; i < n; ++i)
    {
        const double level = GetLevel(i);
        const double threshold = bFollowsAbove ? level + delta : level - delta;
        if (threshold >= kHistoryLevelMin && threshold <= kHistoryLevelMax)
            continue;
        char head[256];
        std::snprintf(head, sizeof head, PlanEditorText(IDS_HISTPLAN_THRESHOLD_ERROR), name.c_str(),
                      GetFrequency(i));
        message = std::string(head) + "  " + PlanEditorText(IDS_HISTPLAN_LEVEL_OUTSIDE) + "\n\n" +
                  PlanEditorText(IDS_HISTPLAN_OTHER_DELTA);
        return FALSE;
    }
    return TRUE;
}
