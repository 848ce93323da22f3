// Dialog data exchange as the class library does it: one DoDataExchange per dialog runs both ways.
// Loading (UpdateData(FALSE)) puts the values into the controls and limits line edits to their maximum
// length; saving (UpdateData(TRUE)) reads them back and checks each one. The first control that fails its
// check shows the class library's message ("Please enter an integer.", "Please enter no more than 40
// characters." ...) through the Ui service, takes the focus and ends the exchange: the values of the
// controls after it are not read, and the caller keeps everything it had. GUI thread.
#pragma once

#include "Com/Types.h"

#include <cstdint>
#include <string>

class QWidget;

namespace zp::ui
{
class CDialog;
class CPropertyPage;

// The class library's texts of a failed check.
std::string ParseIntMessage();                                   // "Please enter an integer."
std::string ParseUIntMessage();                                  // "Please enter a positive integer."
std::string ParseRealMessage();                                  // "Please enter a number."
std::string IntRangeMessage(std::int64_t min, std::int64_t max); // "Please enter an integer between 0 and 5."
std::string RealRangeMessage(double min, double max); // "Please enter a number between -99 and 99."
std::string MaxCharsMessage(int nMaxChars);           // "Please enter no more than 40 characters."

// Text to number the way the exchange reads an edit: leading and trailing blanks allowed, nothing else.
bool ParseInt(const std::string& text, std::int64_t& value);
bool ParseUInt(const std::string& text, std::uint64_t& value);
bool ParseReal(const std::string& text, double& value);

class CDataExchange
{
public:
    CDataExchange(CDialog* dialog, BOOL bSaveAndValidate)
        : m_pDialog(dialog), m_bSaveAndValidate(bSaveAndValidate)
    {
    }
    // A property page's controls (its own ids), with its messages over the page.
    CDataExchange(CPropertyPage* page, BOOL bSaveAndValidate)
        : m_pPage(page), m_bSaveAndValidate(bSaveAndValidate)
    {
    }

    BOOL IsSaving() const { return m_bSaveAndValidate; }
    bool Failed() const { return m_bFailed; }

    // A QLineEdit or QPlainTextEdit by id. nMaxChars > 0: a line edit takes no more (loading), and a longer
    // text is refused (saving).
    void Text(int nID, std::string& value, int nMaxChars = 0);
    // Numbers in an edit; with min <= max also the range check.
    void Value(int nID, std::int32_t& value, std::int64_t min = 1, std::int64_t max = 0);
    void Value(int nID, std::uint32_t& value, std::int64_t min = 1, std::int64_t max = 0);
    void Value(int nID, std::uint16_t& value, std::int64_t min = 1, std::int64_t max = 0);
    void Value(int nID, double& value, double min = 1, double max = 0);
    // A check box (QAbstractButton): checked or not.
    void Check(int nID, bool& value);
    // A drop-down list (QComboBox): the selected position, -1 for none.
    void Index(int nID, int& value);
    // A check of the dialog's own failed: shows the message, gives the control the focus and ends the
    // exchange (the controls after it are not read).
    void Fail(int nID, const std::string& message);

private:
    // Saving: the control's text; false when the exchange already failed or the control is missing.
    bool ReadText(int nID, std::string& text);
    void WriteText(int nID, const std::string& text);
    template <typename T> void Integer(int nID, T& value, std::int64_t min, std::int64_t max);
    QWidget* Item(int nID) const;
    QWidget* Window() const;

    CDialog* m_pDialog = nullptr;
    CPropertyPage* m_pPage = nullptr;
    BOOL m_bSaveAndValidate;
    bool m_bFailed = false;
};
} // namespace zp::ui
