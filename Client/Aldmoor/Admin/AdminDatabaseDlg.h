// The "Events" page of the Administration sheet (dialog 144): the event server's maintenance rule (by age,
// by count or by size) read, edited and written back through ILogEvent of a LogEvent object, and the purge
// of every stored event. Main (GUI) thread.
#pragma once

#include "Ui/PropertyPage.h"

#include <memory>

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}
class QAbstractButton;
class QComboBox;
class QPushButton;

class CAdminDatabaseDlg : public zp::ui::CPropertyPage
{
public:
    // Creates LogEvent on the server and enters it into the ping list ("IZephrinPingES"); without it the
    // page shows "Cannot create event server instance (%1)" once and works without a server.
    CAdminDatabaseDlg();
    ~CAdminDatabaseDlg() override;

    // Run by the Administration command after the sheet ended with OK: the rule is written once more when
    // the page is still modified (a code is shown, nothing is closed).
    void StoreOnOk();

    bool HasServer() const { return m_pLogEvent != nullptr; }

    // The rule as read or chosen: 0 days, 1 events, 2 size; -1 until read.
    int m_nChangeType = -1;
    int m_nDaysToLive = 0;
    int m_nEventsToLive = 0;
    int m_nSizeToLive = 0; // megabytes
    BOOL m_bModified = FALSE;

protected:
    BOOL OnInitDialog() override;
    BOOL OnApply() override;

private:
    void OnRule(int nRule);
    void OnDaysChosen(int nIndex);
    void OnEventsChosen(int nIndex);
    void OnSizeChosen(int nIndex);
    void OnPurge();
    // The size list from the table: every size at least the current one.
    void FillSizeCombo();
    int SetParameters();
    void SelectDaysItem();
    void SelectEventsItem();
    void ShowRule();

    QAbstractButton* m_pRadios[3] = {nullptr, nullptr, nullptr};
    QComboBox* m_pDaysCombo = nullptr;
    QComboBox* m_pEventsCombo = nullptr;
    QComboBox* m_pSizeCombo = nullptr;
    QPushButton* m_pPurge = nullptr;

    std::shared_ptr<zp::remote::CRemoteObject> m_object;
    std::shared_ptr<Ice::ObjectPrx> m_pLogEvent;
    DWORD m_dwPingCookie = 0;
    bool m_bPinged = false;
};
