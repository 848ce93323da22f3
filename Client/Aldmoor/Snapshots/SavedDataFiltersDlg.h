// The filter of the Snapshots dialog and the "Snapshot Filters" dialog (170) that edits it: creation time
// (all, a period back from now, or a range), snapshot kinds ("tools") and source ports. Time and kinds are
// kept in the user's "SavedDataFilters" section and written only on OK; the ports are set anew by the
// Snapshots dialog's openers. The object turns the filter into the arguments of the catalogue's header query
// and into the "Applied Filters" text. Made once with the Snapshots dialog; GUI thread.
#pragma once

#include "Client/Aldmoor/FilterTime.h"
#include "Com/Types.h"
#include "Common/ZPDateTime.h"
#include "Ui/Dialog.h"

#include <string>
#include <vector>

class CCheckListBoxEx;

// Query mask bits of the catalogue's header query.
inline constexpr WORD SC_PARM_TYPES = 1;
inline constexpr WORD SC_PARM_AFTER = 2;
inline constexpr WORD SC_PARM_BEFORE = 4;
inline constexpr WORD SC_PARM_SOURCE_NAMES = 8;
inline constexpr WORD SC_PARM_SOURCE_UIDS = 16;
inline constexpr WORD SC_PARM_ALL = 32;
inline constexpr WORD SC_PARM_PERIOD = 64;

class CSavedDataFiltersDlg : public zp::ui::CDialog
{
public:
    // Loads the time and kinds settings from "SavedDataFilters" (missing values: all times, all kinds).
    explicit CSavedDataFiltersDlg(QWidget* parent = nullptr);

    // The kinds mask and the parameter mask; from the past radio the start is first set to now less the
    // chosen span.
    void GetQueryParameters(WORD& wTypeMask, WORD& wParmsMask);
    // Three lines (time, sources, kinds) joined by "\r\n", none after the third.
    std::string GetDescription() const;
    void ClearPortFilter();
    void AddPortFilter(long lUid, const std::string& strLabel);

    // The span the client subtracts for a period index (0 to 4; any other is six months), in days.
    static double PeriodSpanDays(int nPastValue);
    // The registry's text of an OLE date and back, in the C locale whatever the user's (a stored comma is
    // read as the decimal point). FALSE when the text holds no number.
    static std::string FormatOleDate(DATE dt);
    static BOOL ParseOleDate(const std::string& text, DATE& dt);

    struct Tool
    {
        std::string name;
        WORD wMask = 0;
        BOOL bEnabled = FALSE;
    };

    WORD m_wParmsMask = SC_PARM_ALL;
    WORD m_wTypeMask = 0;
    CZPDateTime m_dtAfter;
    CZPDateTime m_dtBefore;
    BOOL m_bPortMode = FALSE;
    // Every added port's UID: as many as the tree selects (the catalogue reads the count it is sent).
    std::vector<long> m_aUids;
    int m_nPeriod = 0;
    std::string m_strSources;
    int m_nTimeRadio = 0;
    int m_nTypesRadio = 0;
    int m_nPastValue = 0;
    std::string m_strToolsList;
    std::vector<Tool> m_tools;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    // The time box; the past radio's first period also becomes the kept one.
    CFilterTimeBox m_time;
    CCheckListBoxEx* m_lbTools = nullptr;
};
