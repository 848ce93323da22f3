/*
 * Runs report building inside a modal progress dialog. Each Start stores its arguments, sets the
 * status text and calls Run; Execute then does the work and ends the dialog, with m_bBusy guarding
 * against re-entry. The arguments must be stored before Run, because Execute reads them while Run
 * has not yet returned. WriteTreeSystemConfigReport stands apart: it checks the session and writes
 * its report with no progress dialog.
 */
#include "Client/Aldmoor/Reports/ReportAnimate.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/CmdProc.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Client/Aldmoor/PaneFactory.h"
#include "Client/Aldmoor/Reports/HierarchyReport.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Common/ClientSession.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

namespace
{
constexpr UINT kReportTickSeconds = 1;
} // namespace

void CSysConfigReportAnimate::Start(QWidget* pView)
{
    // Has to come before the LoadResString calls below, since it registers the texts they look up.
    AddReportStrings();
    m_pView = pView;
    SetStatusText(zp::ui::LoadResString(IDS_REPORT_SYSTEM_GENERATING));
    (void)Run(IDR_REPORT_ANIMATION, zp::ui::LoadResString(IDS_REPORT_SYSTEM_TITLE), kReportTickSeconds, FALSE,
              TRUE);
}

BOOL CSysConfigReportAnimate::Execute()
{
    if (m_bBusy)
        return TRUE;
    m_bBusy = TRUE;
    GetPaneFactory().WriteSystemConfigReport(m_pView);
    EndDialog(1);
    m_bBusy = FALSE;
    return FALSE;
}

void CElementCfgReportAnimate::Start(const Processors& processors, const CHierarchyElementArray& selection)
{
    m_selection = selection;
    m_pProcessors = processors;
    SetStatusText("Generating Element Configuration Report");
    (void)Run(IDR_REPORT_ANIMATION, "Element Configuration Report", kReportTickSeconds, FALSE, TRUE);
}

BOOL CElementCfgReportAnimate::Execute()
{
    if (m_bBusy)
        return TRUE;
    m_bBusy = TRUE;
    // Works through the selection in order: a QNB, the system node and a JBN call
    // m_pProcessors[0], nothing, then m_pProcessors[2].
    for (const CHierarchyElement& element : m_selection)
    {
        CCmdProc* processor = nullptr;
        switch (element.GetType())
        {
        case ELEMENT_QNB:
            processor = m_pProcessors[0];
            break;
        case ELEMENT_ZDA:
            processor = m_pProcessors[1];
            break;
        case ELEMENT_JBN:
            processor = m_pProcessors[2];
            break;
        case ELEMENT_JBN_PORT:
            processor = m_pProcessors[3];
            break;
        default: // the system node and virtual modems have no report
            break;
        }
        // Null for an element type without a report and also for an empty slot in the processor
        // array; both are passed over and the loop goes on.
        if (processor)
            processor->WriteConfigReport(static_cast<long>(element.GetUid()));
    }
    EndDialog(1);
    m_bBusy = FALSE;
    return FALSE;
}

void CMPReportAnimate::Start(long nPortUid)
{
    AddReportStrings();
    m_nPortUid = nPortUid;
    SetStatusText(zp::ui::LoadResString(IDS_REPORT_MP_GENERATING));
    (void)Run(IDR_REPORT_ANIMATION, zp::ui::LoadResString(IDS_REPORT_MP_TITLE), kReportTickSeconds, FALSE,
              TRUE);
}

BOOL CMPReportAnimate::Execute()
{
    if (m_bBusy)
        return TRUE;
    m_bBusy = TRUE;
    m_report.Build(m_nPortUid);
    EndDialog(1);
    m_bBusy = FALSE;
    return FALSE;
}

void WriteTreeSystemConfigReport()
{
    CLoginSession* session = GetLoginSession();
    // A missing session and a failed check end alike, with the message and no report.
    if (!session || !session->CheckPrivilegeNow(0))
    {
        zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_LOGGED_OFF),
                             zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    CHierarchyReport report;
    report.WriteSystemConfigReport();
}
