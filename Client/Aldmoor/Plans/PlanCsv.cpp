// The vocabulary is the file format's (fixed, English whatever the client's language), so the reader keeps
// its own copy of the words instead of the client's string table: the fuzz target links nothing of the GUI.
#include "Client/Aldmoor/Plans/PlanCsv.h"

#include "Client/Aldmoor/Plans/PlanIds.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace
{
constexpr const char* kCsvUnits[] = {"dBmV", "dBm", "dBuV"}; // by CUnitsOfMeasure's code
// A code is the word's position counted from 1, here and in kCsvVbw: "30" is RBW code 3 but VBW
// code 4. Reordering a table changes the meaning of every code read or written.
constexpr const char* kCsvRbw[] = {"1000", "300", "30"};
constexpr const char* kCsvVbw[] = {"1000", "300", "100", "30", "10"};
// The irregular spacing and spelling are part of the written heading. The reader counts this line
// but does not compare its text.
constexpr const char* kCsvColumns =
    "Freq Status,Frequency,Dwell,RBW,VBW,Detector Mode,T1 Status,Trigger T1 When,T1 Level,T1 Z,T1 X,T1 Y,T2 "
    "Status, Trigger T2 When,T2 Level,T2 Z,T2 X,T2 Y,T3 Status, Trigger T3 When,T3 Level,T3 Z,T3X,T3 Y,T4 "
    "Status, Trigger T4 When,T4 Level,T4 Z,T4 X,T4 Y,Int Thresh Status,Int. Thresh Metric,Trigger Int. "
    "Thresh "
    "When,Int.Thresh. Level";
// Six general fields, four thresholds of six fields each and four for the interval threshold: 6 +
// 24 + 4.
constexpr int kCsvFields = 34;
// Data rows only; with the two heading lines a file may have 252 lines.
constexpr int kCsvMaxRows = 250;
constexpr UINT kCsvThresholdNames[] = {IDS_PLAN_THRESHOLD_1, IDS_PLAN_THRESHOLD_2, IDS_PLAN_THRESHOLD_3,
                                       IDS_PLAN_THRESHOLD_4};

// Folds only the letters A to Z, so the result does not depend on the locale.
bool CsvSameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto lower = [](char c)
        { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

bool CsvIsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The pieces between commas, empty pieces dropped.
std::vector<std::string_view> CsvSplit(std::string_view line)
{
    std::vector<std::string_view> fields;
    size_t start = 0;
    // Dropping empty pieces means "a,,b" gives two fields, so a blank value in a row shows up as a
    // wrong field count, while trailing commas do no harm. The loop ends because start moves one
    // past the end after the last piece.
    while (start <= line.size())
    {
        size_t end = line.find(',', start);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > start)
            fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

// The lines: a last line without a line break counts, a final line break adds none; CR before LF dropped.
std::vector<std::string_view> CsvLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        // Taken before end is adjusted, because a missing line break must not be skipped over.
        // "a\r\nb\n" gives the lines "a" and "b"; an extra blank line at the end is kept, and
        // fails the field count.
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        start = next;
    }
    return lines;
}

// The sign and the position after it, blanks before it skipped.
std::string_view CsvAfterSign(std::string_view field, bool& bNegative)
{
    // Takes one sign at most. A second sign stays in the result, and both number readers turn that
    // into 0.
    size_t i = 0;
    while (i < field.size() && CsvIsBlank(field[i]))
        ++i;
    bNegative = false;
    if (i < field.size() && (field[i] == '+' || field[i] == '-'))
    {
        bNegative = field[i] == '-';
        ++i;
    }
    return field.substr(i);
}

bool CsvIsStatus(std::string_view f)
{
    return CsvSameWord(f, "Enabled") || CsvSameWord(f, "Disabled");
}

bool CsvIsTrigger(std::string_view f)
{
    return CsvSameWord(f, "Above") || CsvSameWord(f, "Below");
}

// The comparison is exact, with no trimming or case folding; 0 means the word is not in the table.
int CsvCodeOf(std::string_view f, const char* const* table, int n)
{
    for (int i = 0; i < n; ++i)
        if (f == table[i])
            return i + 1;
    return 0;
}

int CsvUnitOf(std::string_view f)
{
    for (int i = 0; i < 3; ++i)
        if (CsvSameWord(f, kCsvUnits[i]))
            return i;
    return -1;
}

// Levels are kept in dBmV inside the program. A file value of -48.75 in dBm or 60 in dBuV both
// become 0 dBmV; CsvFromDBmV is the inverse and the two offsets must stay equal.
double CsvToDBmV(double level, int nUnit)
{
    if (nUnit == 1)
        return level + 48.75;
    if (nUnit == 2)
        return level - 60.0;
    return level;
}

double CsvFromDBmV(double level, int nUnit)
{
    if (nUnit == 1)
        return level - 48.75;
    if (nUnit == 2)
        return level + 60.0;
    return level;
}

// The limit applies after conversion, so the range a user may type depends on the unit: -99 to 99
// in dBmV, -147.75 to 50.25 in dBm and -39 to 159 in dBuV. NaN fails both comparisons and is
// refused.
bool CsvLevelOk(std::string_view f, int nUnit)
{
    const double level = CsvToDBmV(PlanCsvLeadingDouble(f), nUnit);
    return level >= -99.0 && level <= 99.0;
}

// Text without a leading number counts as 0 and passes. The upper limit keeps the later cast to
// unsigned short lossless.
bool CsvCountOk(std::string_view f)
{
    const long long v = PlanCsvLeadingWhole(f);
    return v >= 0 && v <= 1000;
}

PlanCsvError CsvRefuse(UINT nId, UINT nNameId = 0)
{
    PlanCsvError e;
    e.nId = nId;
    e.nNameId = nNameId;
    return e;
}

// The row's checks in the file format's order; the frequency field is replaced by its 5 kHz step.
PlanCsvError CsvValidateRow(std::vector<std::string_view>& f, std::string& freqText, double dMin, double dMax,
                            int nUnit)
{
    // Must come first: the checks below and CsvParseRow index up to f[33] without testing the
    // size.
    if (static_cast<int>(f.size()) != kCsvFields)
        return CsvRefuse(IDS_PLAN_CSV_FIELD_COUNT);
    if (!CsvIsStatus(f[0]))
        return CsvRefuse(IDS_PLAN_CSV_BAD_STATUS, IDS_PLAN_CSV_PLAN_NAME);
    const double freq = PlanCsvLeadingDouble(f[1]);
    // Written as a negated range so that NaN is refused as well.
    if (!(freq >= dMin && freq <= dMax))
    {
        PlanCsvError e = CsvRefuse(IDS_PLAN_BAD_FREQUENCY);
        e.dMin = dMin;
        e.dMax = dMax;
        return e;
    }
    char text[64];
    // The stepped value is written back as text, so CsvParseRow reads the same frequency that goes
    // into the plan: 55.252 in the file becomes 55.250000.
    const double stepped = PlanCsvFiveKhzStep(freq);
    const auto written = std::to_chars(text, text + sizeof text - 1, stepped, std::chars_format::fixed, 6);
    freqText.assign(text, written.ptr);
    // The field is now a view into freqText, so the caller's string has to live as long as the
    // fields are used.
    f[1] = freqText;
    const long long dwell = PlanCsvLeadingWhole(f[2]);
    if (!(dwell >= 0 && dwell <= 100000))
        return CsvRefuse(IDS_PLAN_CSV_BAD_DWELL);
    if (CsvCodeOf(f[3], kCsvRbw, 3) == 0)
        return CsvRefuse(IDS_PLAN_CSV_BAD_RBW);
    if (CsvCodeOf(f[4], kCsvVbw, 5) == 0)
        return CsvRefuse(IDS_PLAN_CSV_BAD_VBW);
    if (!CsvSameWord(f[5], "Minimum") && !CsvSameWord(f[5], "Maximum"))
        return CsvRefuse(IDS_PLAN_CSV_BAD_DETECTOR);
    for (int t = 0; t < 4; ++t)
    {
        // Threshold t starts at field 6 + 6t: the first covers 6 to 11, the fourth 24 to 29, and
        // the interval threshold follows at 30.
        const size_t first = 6 + 6 * static_cast<size_t>(t);
        const UINT name = kCsvThresholdNames[t];
        if (!CsvIsStatus(f[first]))
            return CsvRefuse(IDS_PLAN_CSV_BAD_STATUS, name);
        if (!CsvIsTrigger(f[first + 1]))
            return CsvRefuse(IDS_PLAN_CSV_BAD_TRIGGER, name);
        if (!CsvLevelOk(f[first + 2], nUnit))
            return CsvRefuse(IDS_PLAN_CSV_BAD_LEVEL, name);
        if (!CsvCountOk(f[first + 3]))
            return CsvRefuse(IDS_PLAN_CSV_BAD_Z, name);
        if (!CsvCountOk(f[first + 4]))
            return CsvRefuse(IDS_PLAN_CSV_BAD_X, name);
        if (!CsvCountOk(f[first + 5]))
            return CsvRefuse(IDS_PLAN_CSV_BAD_Y, name);
    }
    if (!CsvIsStatus(f[30]))
        return CsvRefuse(IDS_PLAN_CSV_BAD_STATUS, IDS_PLAN_INTERVAL_THRESHOLD);
    if (!CsvSameWord(f[31], "Average") && !CsvSameWord(f[31], "Minimum") && !CsvSameWord(f[31], "Maximum"))
        return CsvRefuse(IDS_PLAN_CSV_BAD_METRIC);
    if (!CsvIsTrigger(f[32]))
        return CsvRefuse(IDS_PLAN_CSV_BAD_TRIGGER, IDS_PLAN_INTERVAL_THRESHOLD);
    if (!CsvLevelOk(f[33], nUnit))
        return CsvRefuse(IDS_PLAN_CSV_BAD_LEVEL, IDS_PLAN_INTERVAL_THRESHOLD);
    return {};
}

// Relies on CsvValidateRow having accepted the fields. Each two-valued word is therefore tested
// for one value only, and anything else counts as the other.
PlanCsvRow CsvParseRow(const std::vector<std::string_view>& f, int nUnit)
{
    PlanCsvRow row;
    row.enabled = CsvSameWord(f[0], "Enabled") ? 1 : 0;
    row.freq = PlanCsvLeadingDouble(f[1]);
    row.dwell = static_cast<unsigned long>(PlanCsvLeadingWhole(f[2]));
    row.rbw = static_cast<short>(CsvCodeOf(f[3], kCsvRbw, 3));
    row.vbw = static_cast<short>(CsvCodeOf(f[4], kCsvVbw, 5));
    row.detMode = CsvSameWord(f[5], "Maximum") ? 1 : 0;
    for (size_t t = 0; t < 4; ++t)
    {
        const size_t first = 6 + 6 * t;
        PlanCsvLimit& limit = row.limits[t];
        limit.state = CsvSameWord(f[first], "Enabled") ? 1 : 0;
        limit.relationalOp = CsvSameWord(f[first + 1], "Above") ? 1 : 0;
        limit.level = CsvToDBmV(PlanCsvLeadingDouble(f[first + 2]), nUnit);
        limit.z = static_cast<unsigned long>(PlanCsvLeadingWhole(f[first + 3]));
        limit.x = static_cast<unsigned short>(PlanCsvLeadingWhole(f[first + 4]));
        limit.y = static_cast<unsigned long>(PlanCsvLeadingWhole(f[first + 5]));
    }
    row.archState = CsvSameWord(f[30], "Enabled") ? 1 : 0;
    // Average is 0, Maximum 1 and Minimum 2; WritePlanCsv uses the same mapping. It differs from
    // detMode, where Minimum is 0.
    row.statId = CsvSameWord(f[31], "Maximum") ? 1 : (CsvSameWord(f[31], "Minimum") ? 2 : 0);
    row.archOp = CsvSameWord(f[32], "Above") ? 1 : 0;
    row.archLevel = CsvToDBmV(PlanCsvLeadingDouble(f[33]), nUnit);
    return row;
}

// to_chars writes a point in every locale; a decimal comma would split the field. A value too long
// for the buffer appends nothing.
void CsvAppendFixed(std::string& out, double value, int precision)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, precision);
    out.append(text, written.ec == std::errc() ? written.ptr : text);
}

void CsvAppendWhole(std::string& out, unsigned long value)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
}
} // namespace

// Reads the number at the start and ignores what follows, so "12.5abc" gives 12.5; a field with no
// number gives 0.
double PlanCsvLeadingDouble(std::string_view field)
{
    bool bNegative = false;
    const std::string_view rest = CsvAfterSign(field, bNegative);
    // from_chars accepts a minus itself, so without this test "--5" would come out as 5.
    if (rest.empty() || rest[0] == '+' || rest[0] == '-')
        return 0.0;
    double value = 0.0;
    const auto read =
        std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
    // An overflowing number becomes infinity, which the frequency and level range checks refuse.
    if (read.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<double>::infinity();
    else if (read.ec != std::errc())
        return 0.0;
    return bNegative ? -value : value;
}

// Stops at the first character that is not a digit, so "12.9" gives 12, and text without a leading
// digit gives 0.
long long PlanCsvLeadingWhole(std::string_view field)
{
    bool bNegative = false;
    const std::string_view rest = CsvAfterSign(field, bNegative);
    if (rest.empty() || rest[0] < '0' || rest[0] > '9')
        return 0;
    long long value = 0;
    const auto read = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (read.ec == std::errc::result_out_of_range)
        value = std::numeric_limits<long long>::max(); // refused by every range check
    return bNegative ? -value : value;
}

// Moves a frequency in MHz to the nearest multiple of 5 kHz, working on the product truncated to
// whole kHz. 55.252 gives 55252, remainder 2, and goes down to 55.250; 55.254 goes up to 55.255.
// Negative remainders match no case, so a negative value is only truncated.
double PlanCsvFiveKhzStep(double frequency)
{
    const double kilo = frequency * 1000.0;
    // Out of long's range (never within a card's range): left as it is.
    if (!(kilo > -9.0e18 && kilo < 9.0e18))
        return frequency;
    long k = static_cast<long>(kilo);
    switch (k % 5)
    {
    case 1:
        k -= 1;
        break;
    case 2:
        k -= 2;
        break;
    case 3:
        k += 2;
        break;
    case 4:
        k += 1;
        break;
    default:
        break;
    }
    return static_cast<double>(k) * 0.001;
}

PlanCsvError ReadPlanCsv(std::string_view text, double dMinFreq, double dMaxFreq, PlanCsvFile& file)
{
    // The output is emptied at once and filled only after the last row passes, so a refused file
    // leaves no partial rows with the caller.
    file = {};
    // The byte order mark is optional; left in place it would become part of the first field.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    const std::vector<std::string_view> lines = CsvLines(text);
    // Two heading lines and at least one data row are required.
    if (lines.size() < 3)
        return CsvRefuse(IDS_PLAN_CSV_NO_ROWS);
    if (lines.size() > static_cast<size_t>(kCsvMaxRows + 2))
        return CsvRefuse(IDS_PLAN_CSV_TOO_MANY_ROWS);
    const std::vector<std::string_view> first = CsvSplit(lines[0]);
    // The line reads as label, unit, label, status. Only fields 1 and 3 are examined; the labels
    // may hold any text, but may not be empty, as that would shift the fields.
    if (first.size() < 4)
        return CsvRefuse(IDS_PLAN_CSV_BAD_FIRST_LINE);
    const int nUnit = CsvUnitOf(first[1]);
    if (nUnit < 0)
        return CsvRefuse(IDS_PLAN_CSV_BAD_UNIT);
    if (!CsvIsStatus(first[3]))
        return CsvRefuse(IDS_PLAN_CSV_BAD_MONITORING);
    PlanCsvFile read;
    read.unit = std::string(first[1]);
    read.bMonitoring = CsvSameWord(first[3], "Enabled");
    for (size_t i = 2; i < lines.size(); ++i)
    {
        std::vector<std::string_view> fields = CsvSplit(lines[i]);
        std::string freqText;
        if (const PlanCsvError e = CsvValidateRow(fields, freqText, dMinFreq, dMaxFreq, nUnit); e.nId != 0)
            return e;
        PlanCsvRow row = CsvParseRow(fields, nUnit);
        // Compares frequencies after stepping, so 55.251 and 55.252 clash because both become
        // 55.250. The tolerance of 0.0001 MHz absorbs rounding and is far below the 5 kHz step.
        // Comparing with all earlier rows stays cheap at 250 rows.
        for (const PlanCsvRow& earlier : read.rows)
            if (std::fabs(earlier.freq - row.freq) < 0.0001)
                return CsvRefuse(IDS_PLAN_DUPLICATE_FREQUENCY);
        read.rows.push_back(row);
    }
    file = std::move(read);
    return {};
}

std::string WritePlanCsv(int nUnits, bool bMonitoring, const std::vector<PlanCsvRow>& rows)
{
    // An unknown unit code falls back to dBmV, for the heading and the levels alike.
    const int nUnit = nUnits >= 0 && nUnits < 3 ? nUnits : 0;
    auto status = [](short s) { return s ? "Enabled" : "Disabled"; };
    auto trigger = [](short op) { return op ? "Above" : "Below"; };
    // The UTF-8 byte order mark, which ReadPlanCsv strips again.
    std::string out = "\xEF\xBB\xBF";
    out += std::string("Units Of Measurement :,") + kCsvUnits[nUnit] + ",Monitoring :," +
           (bMonitoring ? "Enabled" : "Disabled") + "\r\n";
    out += std::string(kCsvColumns) + "\r\n";
    for (const PlanCsvRow& row : rows)
    {
        out += status(row.enabled);
        out += ',';
        // Three decimals of a MHz are whole kHz, enough for the 5 kHz steps that the reader
        // applies.
        CsvAppendFixed(out, row.freq, 3);
        out += ',';
        CsvAppendWhole(out, row.dwell);
        out += ',';
        // Codes count from 1, hence the subtraction; the range test keeps a code outside the table
        // from indexing past it and leaves the field empty.
        out += row.rbw >= 1 && row.rbw <= 3 ? kCsvRbw[row.rbw - 1] : "";
        out += ',';
        out += row.vbw >= 1 && row.vbw <= 5 ? kCsvVbw[row.vbw - 1] : "";
        out += ',';
        out += row.detMode ? "Maximum" : "Minimum";
        for (const PlanCsvLimit& limit : row.limits)
        {
            out += ',';
            out += status(limit.state);
            out += ',';
            out += trigger(limit.relationalOp);
            out += ',';
            // Converted from dBmV to the unit named in the first line: a stored 0 is written as
            // -48.75 for dBm and 60.00 for dBuV.
            CsvAppendFixed(out, CsvFromDBmV(limit.level, nUnit), 2);
            out += ',';
            CsvAppendWhole(out, limit.z);
            out += ',';
            CsvAppendWhole(out, limit.x);
            out += ',';
            CsvAppendWhole(out, limit.y);
        }
        out += ',';
        out += status(row.archState);
        out += ',';
        out +=
            row.statId == 0 ? "Average" : (row.statId == 1 ? "Maximum" : (row.statId == 2 ? "Minimum" : ""));
        out += ',';
        out += trigger(row.archOp);
        out += ',';
        CsvAppendFixed(out, CsvFromDBmV(row.archLevel, nUnit), 2);
        out += "\r\n";
    }
    return out;
}
