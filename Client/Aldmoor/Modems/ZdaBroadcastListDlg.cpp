/*
 * Puts one modem's broadcast list in a modal dialog, leaving the reading, sorting and removing to
 * CZdaBroadcastList and handling the layout, the first fill and the closing itself. The uid and
 * name must be set before the dialog runs, because OnInitDialog uses both. When a fill fails, the
 * dialog ends with IDCANCEL.
 */
#include "Client/Aldmoor/Modems/ZdaBroadcastListDlg.h"

#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ModemStrings.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastList.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastListWidgets.h"
#include "Common/FormatMessageText.h"
#include "Common/ListCtrlEx.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CZdaBroadcastListDlg::CZdaBroadcastListDlg(QWidget* parent) : CDialog(parent)
{
    AddModemStrings();
    setObjectName(QString::number(IDD_ZDA_BROADCAST_LIST));
    resize(560, 320);
    auto* layout = new QHBoxLayout(this);
    // The control is made before m_pList, which needs it, so it gets a function that looks m_pList
    // up when called; until the constructor sets m_pList that function returns null.
    m_list = MakeZdaBroadcastListCtrl(this, [this] { return m_pList.get(); });
    SetDlgItem(IDC_ZDA_LIST, m_list);
    layout->addWidget(m_list, 1);
    auto* buttons = new QVBoxLayout;
    const auto addButton = [&](int nID, const char* text)
    {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::number(nID));
        button->setAutoDefault(false);
        SetDlgItem(nID, button);
        buttons->addWidget(button);
        return button;
    };
    QPushButton* close = addButton(zp::ui::IDOK, "&Close");
    close->setDefault(true);
    QPushButton* removeAll = addButton(IDC_ZDA_DLG_REMOVE_ALL, "Remove &All");
    QPushButton* edit = addButton(IDC_ZDA_DLG_EDIT, "&Edit");
    QPushButton* remove = addButton(IDC_ZDA_DLG_REMOVE, "&Remove");
    (void)addButton(9, "Help");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    m_pList = std::make_unique<CZdaBroadcastList>(this, CZdaBroadcastList::Form::Dialog, m_list, remove, edit,
                                                  removeAll);
    m_pList->closeOwner = [this] { EndDialog(zp::ui::IDCANCEL); };
    // Runs during construction, so its error message can appear before the dialog does.
    m_pList->Connect();
    connect(close, &QPushButton::clicked, this, [this] { EndDialog(zp::ui::IDOK); });
    connect(removeAll, &QPushButton::clicked, this, [this] { OnRemoveAll(); });
    connect(edit, &QPushButton::clicked, this, [this] { m_pList->Edit(); });
    connect(remove, &QPushButton::clicked, this, [this] { m_pList->Remove(); });
}

CZdaBroadcastListDlg::~CZdaBroadcastListDlg() = default;

void CZdaBroadcastListDlg::SetUid(long lUid)
{
    m_pList->SetUid(lUid);
}

BOOL CZdaBroadcastListDlg::OnInitDialog()
{
    setWindowTitle(QString::fromStdString(
        FormatMessageText(zp::ui::LoadResString(IDS_ZDA_BROADCAST_TITLE), {m_strName})));
    m_pList->InitList();
    if (!m_pList->Fill())
    {
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    // Sorts by the column and direction InitList() restored; false keeps the direction from
    // turning round.
    m_pList->Sort(m_pList->SortColumn(), false);
    if (m_list->GetItemCount() > 0)
    {
        (void)m_list->SelectItem(0);
        m_list->scrollToTop();
    }
    m_pList->OnSelectionChanged();
    return TRUE;
}

// After a failed removal Fill() returns FALSE and the dialog closes. After a No the list is read
// again and the first row selected.
void CZdaBroadcastListDlg::OnRemoveAll()
{
    (void)m_pList->RemoveAll();
    // The dialog always fills again, whatever the answer.
    if (!m_pList->Fill())
    {
        EndDialog(zp::ui::IDCANCEL);
        return;
    }
    m_pList->Sort(m_pList->SortColumn(), false);
    m_pList->SelectFirstOrDisable();
}

// The settings are written while the list control still exists, and m_bSaved keeps a second call
// from writing them again.
void CZdaBroadcastListDlg::done(int result)
{
    if (!m_bSaved)
    {
        m_bSaved = true;
        m_pList->SaveSettings();
    }
    CDialog::done(result);
}
