// The analyzer's record: one comma-separated text file with the settings, the run statistics, the marker
// and the stored packets, written by the Export command and read by the import launch. CDemodImportExport
// owns the file and knows the line forms; the free functions turn the coded settings into the record's texts
// and back, and ParseNumber/ParseInteger are the number readers of the record and of the property pages.
//
// The file is UTF-8 with a byte-order mark and CR LF line ends (a CSV meant for spreadsheets); the reader
// skips a leading mark and takes CR LF or LF. Every date-time is written as the reader reads it (local time,
// month/day/year, 12-hour with "AM" or "PM"), so a record made in any locale imports.
//
// States: Closed -> (OpenExport) Writing -> (Close) Closed; Closed -> (OpenImport) Reading -> (Close) Closed.
// Messages go through the Ui service, over the parent set by SetMessageParent. GUI thread only.
#pragma once

#include "Common/ZPDateTime.h"

#include <cstdint>
#include <string>
#include <vector>

class QWidget;
struct DemodPacket;

// The record's setting texts; an empty text for a code not known.
std::string StandardText(int code);
std::string SymbolRateText(int standard, int code);
std::string ModeText(int code);
std::string MerRangeTopText(int code);
std::string MerRangeBottomText(int code);
// Text to code; false for any other text (the symbol rate also unless the standard is 0).
bool ParseStandardText(const std::string& text, int& code);
bool ParseSymbolRateText(const std::string& text, int standard, int& code);
bool ParseModeText(const std::string& text, int& code);
// Blanks and tabs around the number are skipped; anything else after it fails. A result of zero is taken
// only when the number's first character (after an optional sign) is the digit 0.
bool ParseNumber(const std::string& text, double& value);
bool ParseInteger(const std::string& text, std::int32_t& value);
// A number of dB in hundredths, truncated toward zero: a text such as "0.29" gives 29, not the 28 that the
// binary fraction 28.999... would truncate to.
std::int32_t DemodTruncHundredths(double value);
// The printf text of a number, "0.00" (not "-0.00") for a value that rounds to zero.
std::string DemodFormatNumber(const char* format, double value);

class CDemodImportExport
{
public:
    static constexpr const char* kTitle = "Lumivex Analyzer Record";
    static constexpr const char* kDivider = "================";

    CDemodImportExport();
    virtual ~CDemodImportExport();
    CDemodImportExport(const CDemodImportExport&) = delete;
    CDemodImportExport& operator=(const CDemodImportExport&) = delete;

    void SetMessageParent(QWidget* parent) { m_pParent = parent; }

    bool OpenExport(const std::string& path);
    bool OpenImport(const std::string& path);
    void Close();
    bool IsOpenForReading() const { return m_bReading; }
    bool IsOpenForWriting() const { return m_bWriting; }

    bool WriteLabelLine(const std::string& label);
    bool WriteTextLine(const std::string& label, const std::string& text);
    bool WriteNumberLine(const std::string& label, const char* format, double value);
    bool WriteIntegerLine(const std::string& label, const char* format, std::int32_t value);
    bool WriteDateTimeLine(const std::string& label, const CZPDateTime& value);
    bool WritePacketHeader();
    bool WritePacket(const DemodPacket& packet, int units);

    bool ReadLabelLine(const std::string& label);
    bool ReadTextLine(const std::string& label, std::string& text);
    bool ReadNumberLine(const std::string& label, double& value, double minimum, double maximum);
    bool ReadIntegerLine(const std::string& label, std::int32_t& value, std::int32_t minimum,
                         std::int32_t maximum);
    bool ReadDateTimeLine(const std::string& label, CZPDateTime& value);
    bool ReadPacketListHeader();
    // At the end of the file: eof set and true. The carrier level stays in dBmV.
    bool ReadPacket(DemodPacket& packet, bool& eof);

    // The reader's form: "M/D/YYYY h:mm:ss AM" (local time) to the UTC instant.
    static bool ParseDateTime(const std::string& text, CZPDateTime& value);
    // The writer's text of an instant, in that same form.
    static std::string DateTimeText(const CZPDateTime& value);

private:
    enum class ReadResult
    {
        Line,
        End,
        Error,
    };
    bool WriteLine(const std::string& line);
    ReadResult ReadLine();
    // ReadLine for a reader: Error after the message when no import file is open or the read failed.
    ReadResult NextLine();
    void Message(const std::string& text) const;
    void FileError(const std::string& path, int error) const;
    bool LabelValue(const std::string& label, std::string& value);
    // The label's value through parse(text, value): false after LabelValue's message or the format error;
    // value is set only on success.
    template <class T, class Parse> bool ReadParsedLine(const std::string& label, T& value, Parse parse);
    // False after the message of the bound that value breaks.
    bool InRange(const std::string& label, double value, double minimum, double maximum) const;
    void Split();

    QWidget* m_pParent = nullptr;
    int m_fd = -1;
    bool m_bReading = false;
    bool m_bWriting = false;
    bool m_bFirstLine = true;
    std::string m_separator = ",";
    std::string m_lineEnd = "\r\n";
    std::string m_buffer; // read but not yet taken
    std::size_t m_at = 0;
    bool m_bEof = false;
    std::string m_current;
    std::vector<std::string> m_fields;
};
