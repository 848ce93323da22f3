// The document's alarm commands: the alarms report (32791) and the Alarm Setup dialog (32786).
#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/Alarms/AlarmReport.h"
#include "Client/Aldmoor/Alarms/AlarmSetupDlg.h"
#include "Client/Aldmoor/Alarms/AlarmStrings.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginSession.h"
#include "Common/ClientSession.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

// Registers the two commands with the document. Their handlers look at m_pAlarmView when they run,
// so a view made or closed later is taken into account.
void CAldmoorDoc::AddAlarmCommands()
{
    OnCommand(ID_ALARMS_REPORT,
              [this]
              {
                  AddAlarmStrings();
                  CLoginSession* session = GetLoginSession();
                  // The session is tested first because the second test calls into it. Failing
                  // either one ends in the same logged-off message and no report.
                  if (session == nullptr || !session->CheckPrivilegeNow(0))
                  {
                      zp::ui::UiMessageBox(m_pAlarmView, zp::ui::LoadResString(IDS_ALARM_LOGGED_OFF),
                                           zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
                      return;
                  }
                  CAlarmReportAnimate report;
                  report.Execute(dynamic_cast<CAlarmFormListView*>(m_pAlarmView));
              });
    OnCommand(ID_CONFIGURE_ALARMS,
              [this]
              {
                  // The cast gives null when there is no alarm view, and the setup dialog then
                  // gets no factory from it.
                  CAlarmFormListView* view = dynamic_cast<CAlarmFormListView*>(m_pAlarmView);
                  RunAlarmSetup(m_pAlarmView, view != nullptr ? view->SetupCallsFactory() : nullptr);
              });
}
