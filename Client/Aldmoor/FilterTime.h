// The time choice the client's filter dialogs share (the Snapshots filter and the event log's): all times, a
// period back from now picked from a list, or an after/before window. The period indexes, their spans and the
// period values sent; the settings text of the window's instants; the ";" lists the filters store; and the
// dialogs' "Filter by Date and Time" box (CFilterTimeBox). Each dialog keeps its own ids, texts, keys and
// mask bits. GUI thread.
#pragma once

#include "Com/Types.h"
#include "Common/ZPDateTime.h"
#include "Registry/Registry.h"

#include <functional>
#include <string>
#include <vector>

class CCheckListBoxEx;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QTimeEdit;
class QVBoxLayout;

namespace zp::ui
{
class CDialog;
}

// The span of a period index in days: an hour, a day, a week, 30 days, and 182 days for 4 or any other.
double FilterPastSpanDays(int nPast);
// Now (the PC's UTC clock) less that span.
CZPDateTime FilterPastStart(int nPast);
// The period value sent for an index: 0 to 3 as they are, else six months (4).
int FilterPeriodOf(int nPast);
// "%0.9f" in the C locale's form, whatever the process locale; and back (a comma that an older client wrote
// under a decimal-comma locale read as the point). FALSE when the text holds no number.
std::string FilterFormatOleDate(DATE dt);
BOOL FilterParseOleDate(const std::string& text, DATE& dt);
// The window's instants in an open settings section ("dtAfterDate", "dtBeforeDate"): read (each one left
// as it is when its value holds no number) and written.
void FilterLoadWindow(HKEY hSection, CZPDateTime& dtAfter, CZPDateTime& dtBefore);
void FilterStoreWindow(HKEY hSection, const CZPDateTime& dtAfter, const CZPDateTime& dtBefore);
// The pieces of a ";"-separated list, empty ones included.
std::vector<std::string> FilterSplitList(const std::string& list);

// The second box of both dialogs: an "all" radio and a "selected below" radio over a check list, which only
// the second enables; registered under the dialog's ids.
struct FilterListBox
{
    QGroupBox* pBox = nullptr;
    CCheckListBoxEx* pList = nullptr;
};
FilterListBox MakeFilterListBox(zp::ui::CDialog& dlg, const char* title, const char* allText,
                                const char* selectedText, int nAllId, int nSelectedId, int nListId);
// The dialogs' OK (the default), Cancel and Help column, registered under IDOK, IDCANCEL and nHelpId; Help
// opens the dialog's help context (0x20000 plus nDialogId).
QVBoxLayout* MakeFilterButtons(zp::ui::CDialog& dlg, int nHelpId, int nDialogId,
                               const std::function<void()>& onOK, const std::function<void()>& onCancel);

class CFilterTimeBox
{
public:
    // The dialog's control ids of the box.
    struct Ids
    {
        int nAllTimes;
        int nPast;
        int nPastCombo;
        int nWindow;
        int nAfterDate;
        int nAfterTime;
        int nBeforeDate;
        int nBeforeTime;
    };

    // Builds the box in the dialog (its controls registered under the ids, the pickers in the locale's
    // formats) and connects the radios, which enable their controls. onPastDefaulted runs when the past radio
    // gives a list without a selection its first period.
    CFilterTimeBox(zp::ui::CDialog& dlg, const char* allTimesText, const Ids& ids,
                   std::function<void()> onPastDefaulted = {});

    QGroupBox* Box() const { return m_box; }
    // Shows a choice (radio 0 all, 1 past, 2 window); outside the window the pickers offer the present.
    void Show(int nRadio, int nPast, const CZPDateTime& dtAfter, const CZPDateTime& dtBefore);
    // The checked radio (0, 1 or 2), the list's index (0 without a selection) and the pickers, read as local.
    int Radio() const;
    int PastIndex() const;
    CZPDateTime After() const;
    CZPDateTime Before() const;

private:
    void Enable(bool bCombo, bool bWindow);
    void OnRadio(int nID);

    zp::ui::CDialog& m_dlg;
    Ids m_ids;
    std::function<void()> m_onPastDefaulted;
    QGroupBox* m_box = nullptr;
    QComboBox* m_cbPast = nullptr;
    QDateEdit* m_afterDate = nullptr;
    QTimeEdit* m_afterTime = nullptr;
    QDateEdit* m_beforeDate = nullptr;
    QTimeEdit* m_beforeTime = nullptr;
};
