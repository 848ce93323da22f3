/*
 * Each exchange call goes one of two ways, chosen by the direction flag. Loading formats the
 * variable and puts it in the control; saving takes the control's state, and a text or number is
 * checked in a local first, so a refused entry leaves the variable as it was. The first failed
 * check sets a flag that the later reads consult, which is how the rest of the dialog's
 * DoDataExchange runs through without effect. The parse and message functions use none of that
 * state and work on their own.
 */
#include "Ui/DataExchange.h"

#include "Ui/Dialog.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/UiService.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace zp::ui
{
namespace
{
// Strips spaces and tabs only. A line break at the end stays, and the number parsers then refuse
// the text.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    // A non-blank was found above, so the second search succeeds too: " 42 " gives first 1 and
    // last 2, a length of 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string RealText(double v)
{
    // Fifteen significant digits show 0.1 as "0.1", without binary rounding noise. Sign, point and
    // exponent still fit easily in 40 characters.
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", v);
    return text;
}
} // namespace

std::string ParseIntMessage()
{
    return "Please enter an integer.";
}
std::string ParseUIntMessage()
{
    return "Please enter a positive integer.";
}
std::string ParseRealMessage()
{
    return "Please enter a number.";
}
std::string IntRangeMessage(std::int64_t min, std::int64_t max)
{
    return "Please enter an integer between " + std::to_string(min) + " and " + std::to_string(max) + ".";
}
std::string RealRangeMessage(double min, double max)
{
    // RealText keeps the bounds short: -99 appears as "-99", where std::to_string would give
    // "-99.000000".
    return "Please enter a number between " + RealText(min) + " and " + RealText(max) + ".";
}
std::string MaxCharsMessage(int nMaxChars)
{
    return "Please enter no more than " + std::to_string(nMaxChars) + " characters.";
}

bool ParseInt(const std::string& text, std::int64_t& value)
{
    const std::string t = Trimmed(text);
    if (t.empty())
        return false;
    // strtoll reports an overflow only through errno and returns a clamped number, so errno must
    // be cleared first or an old error would refuse a good text.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // The whole text must be used up: "12a" stops at the 'a', and a lone "+" converts nothing and
    // stops at the sign. The value is written only after this check.
    if (errno != 0 || *end != '\0')
        return false;
    value = v;
    return true;
}

bool ParseUInt(const std::string& text, std::uint64_t& value)
{
    const std::string t = Trimmed(text);
    // strtoull accepts a minus sign and wraps the result, so "-1" would come back as the largest
    // 64-bit number. The sign is refused beforehand.
    if (t.empty() || t[0] == '-')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(t.c_str(), &end, 10);
    if (errno != 0 || *end != '\0')
        return false;
    value = v;
    return true;
}

bool ParseReal(const std::string& text, double& value)
{
    const std::string t = Trimmed(text);
    if (t.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod also reads "inf" and "nan" without an error, so the finite check refuses them;
    // "1e999" is caught by errno.
    if (errno != 0 || *end != '\0' || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

QWidget* CDataExchange::Item(int nID) const
{
    // One constructor sets the dialog and the other the page; the pointer not set stays null,
    // which makes this test enough.
    return m_pDialog != nullptr ? m_pDialog->GetDlgItem(nID) : m_pPage->GetDlgItem(nID);
}

QWidget* CDataExchange::Window() const
{
    if (m_pDialog != nullptr)
        return m_pDialog;
    return m_pPage;
}

bool CDataExchange::ReadText(int nID, std::string& text)
{
    // Ends a failed exchange: the callers return on false and leave their variables alone.
    if (m_bFailed)
        return false;
    QWidget* control = Item(nID);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        text = edit->text().toStdString();
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(control))
        text = multi->toPlainText().toStdString();
    else
        return false;
    return true;
}

void CDataExchange::WriteText(int nID, const std::string& text)
{
    QWidget* control = Item(nID);
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(QString::fromStdString(text));
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(control))
        multi->setPlainText(QString::fromStdString(text));
}

void CDataExchange::Fail(int nID, const std::string& message)
{
    m_bFailed = true;
    UiMessageBox(Window(), message, MB_OK | MB_ICONEXCLAMATION);
    // Comes after the message call, so the control is the last to be given the focus. When the
    // control is missing, the exchange still counts as failed.
    if (QWidget* control = Item(nID))
        control->setFocus();
}

void CDataExchange::Text(int nID, std::string& value, int nMaxChars)
{
    if (!m_bSaveAndValidate)
    {
        // Set before the text, so that a smaller limit from an earlier load cannot cut the new
        // value. A QPlainTextEdit has no such limit and is checked only on saving.
        if (auto* edit = qobject_cast<QLineEdit*>(Item(nID)); edit && nMaxChars > 0)
            edit->setMaxLength(nMaxChars);
        WriteText(nID, value);
        return;
    }
    std::string text;
    if (!ReadText(nID, text))
        return;
    // The limit counts characters as a person sees them, not UTF-8 bytes.
    if (nMaxChars > 0 && QString::fromStdString(text).size() > nMaxChars)
    {
        Fail(nID, MaxCharsMessage(nMaxChars));
        return;
    }
    value = text;
}

// An integer of T's width: "Please enter an integer." for a signed T, "Please enter a positive integer."
// for an unsigned one, when the text is no such number or does not fit.
template <typename T> void CDataExchange::Integer(int nID, T& value, std::int64_t min, std::int64_t max)
{
    if (!m_bSaveAndValidate)
    {
        WriteText(nID, std::to_string(value));
        return;
    }
    std::string text;
    if (!ReadText(nID, text))
        return;
    std::int64_t v = 0;
    bool bParsed = false;
    // Signed and unsigned types need different parsers, but both results end in the signed 64-bit
    // v, so that one range check serves them all.
    if constexpr (std::is_signed_v<T>)
        bParsed = ParseInt(text, v);
    else
    {
        std::uint64_t u = 0;
        // The width is checked while the number is still unsigned. For a 32-bit T, 4294967295
        // passes and 4294967296 is refused, before the cast to a signed type could turn a huge
        // number negative.
        bParsed = ParseUInt(text, u) && u <= std::numeric_limits<T>::max();
        v = static_cast<std::int64_t>(u);
    }
    // Needed for the signed types: 2147483648 parses well but does not fit an int32_t.
    if (!bParsed || v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
    {
        Fail(nID, std::is_signed_v<T> ? ParseIntMessage() : ParseUIntMessage());
        return;
    }
    // The default bounds, 1 and 0, are in reverse order and switch this check off. Both bounds are
    // allowed values: with 0 and 5, 5 passes and 6 fails.
    if (min <= max && (v < min || v > max))
    {
        Fail(nID, IntRangeMessage(min, max));
        return;
    }
    value = static_cast<T>(v);
}

// The three integer overloads only pick the type for the template, whose width check and message
// follow from it.
void CDataExchange::Value(int nID, std::int32_t& value, std::int64_t min, std::int64_t max)
{
    Integer(nID, value, min, max);
}

void CDataExchange::Value(int nID, std::uint32_t& value, std::int64_t min, std::int64_t max)
{
    Integer(nID, value, min, max);
}

void CDataExchange::Value(int nID, std::uint16_t& value, std::int64_t min, std::int64_t max)
{
    Integer(nID, value, min, max);
}

void CDataExchange::Value(int nID, double& value, double min, double max)
{
    if (!m_bSaveAndValidate)
    {
        WriteText(nID, RealText(value));
        return;
    }
    std::string text;
    if (!ReadText(nID, text))
        return;
    double v = 0;
    if (!ParseReal(text, v))
    {
        Fail(nID, ParseRealMessage());
        return;
    }
    // As for integers, reversed bounds mean no range check.
    if (min <= max && (v < min || v > max))
    {
        Fail(nID, RealRangeMessage(min, max));
        return;
    }
    value = v;
}

void CDataExchange::Check(int nID, bool& value)
{
    auto* box = qobject_cast<QAbstractButton*>(Item(nID));
    // A missing control, or one that is no button, leaves the variable unchanged and does not fail
    // the exchange.
    if (box == nullptr || m_bFailed)
        return;
    if (m_bSaveAndValidate)
        value = box->isChecked();
    else
        box->setChecked(value);
}

// The list needs its items before a load, since the position refers to them; -1 clears the
// selection.
void CDataExchange::Index(int nID, int& value)
{
    auto* list = qobject_cast<QComboBox*>(Item(nID));
    if (list == nullptr || m_bFailed)
        return;
    if (m_bSaveAndValidate)
        value = list->currentIndex();
    else
        list->setCurrentIndex(value);
}
} // namespace zp::ui
