/*
 * Shows a modem's broadcast list as two pages of one property sheet, a local one and one that adds
 * the virtual ports. Both pages share one class, and a flag chooses the list's form. The sheet
 * hands the uid to both pages before it runs; each page then sets up its columns in OnInitDialog
 * and reads the server whenever it becomes active. A failed read there ends the whole sheet with
 * IDCANCEL.
 */
#include "Client/Aldmoor/Modems/ZdaBroadcastListPage.h"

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

namespace
{
// The caption is needed before the base constructor runs, so before the page's CZdaBroadcastList
// adds the modem strings; hence they are added here first.
std::string ZdaPageCaption(UINT nID)
{
    AddModemStrings();
    return zp::ui::LoadResString(nID);
}
} // namespace

CZdaBroadcastListPage::CZdaBroadcastListPage(const std::string& caption, bool bAll) : CPropertyPage(caption)
{
    setObjectName(QString::number(IDD_ZDA_BROADCAST_PAGE));
    auto* layout = new QVBoxLayout(this);
    m_list = MakeZdaBroadcastListCtrl(this, [this] { return m_pList.get(); });
    SetDlgItem(IDC_ZDA_LIST, m_list);
    layout->addWidget(m_list, 1);
    auto* buttons = new QHBoxLayout;
    const auto addButton = [&](int nID, const char* text)
    {
        auto* button = new QPushButton(QString::fromUtf8(text), this);
        button->setObjectName(QString::number(nID));
        button->setAutoDefault(false);
        SetDlgItem(nID, button);
        buttons->addWidget(button);
        return button;
    };
    m_remove = addButton(IDC_ZDA_PAGE_REMOVE, "&Remove");
    m_removeAll = addButton(IDC_ZDA_PAGE_REMOVE_ALL, "Remove &All");
    m_edit = addButton(IDC_ZDA_PAGE_EDIT, "&Edit");
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The All page passes no edit button, so the list never enables it; the button itself still
    // exists and OnInitDialog hides it.
    m_pList = std::make_unique<CZdaBroadcastList>(
        this, bAll ? CZdaBroadcastList::Form::All : CZdaBroadcastList::Form::Local, m_list, m_remove,
        bAll ? nullptr : m_edit, m_removeAll);
    m_pList->closeOwner = [this] { EndSheet(); };
    m_pList->Connect();
    connect(m_remove, &QPushButton::clicked, this, [this] { m_pList->Remove(); });
    connect(m_removeAll, &QPushButton::clicked, this, [this] { RemoveAll(); });
    connect(m_edit, &QPushButton::clicked, this, [this] { m_pList->Edit(); });
}

// Saves here because m_pList and the child list control are still alive while this body runs;
// members and child widgets are destroyed after it.
CZdaBroadcastListPage::~CZdaBroadcastListPage()
{
    m_pList->SaveSettings();
}

void CZdaBroadcastListPage::SetUid(long lUid)
{
    m_pList->SetUid(lUid);
}

void CZdaBroadcastListPage::EndSheet()
{
    if (GetSheet() != nullptr)
        GetSheet()->EndDialog(zp::ui::IDCANCEL);
}

// Only prepares the columns; the rows come with OnSetActive. Remove and Edit stay disabled until a
// row is selected.
BOOL CZdaBroadcastListPage::OnInitDialog()
{
    m_remove->setEnabled(false);
    m_edit->setEnabled(false);
    m_pList->InitList();
    // The All page never offers Edit.
    if (!CanEdit())
        m_edit->hide();
    return TRUE;
}

// Reading on each activation lets one page show what was removed on the other. It returns TRUE
// even when the sheet is ending.
BOOL CZdaBroadcastListPage::OnSetActive()
{
    if (!Refresh())
        EndSheet();
    return TRUE;
}

// The new rows are unselected, so OnSelectionChanged() disables Remove and Edit.
BOOL CZdaBroadcastListPage::Refresh()
{
    if (!m_pList->Fill())
        return FALSE;
    m_pList->OnSelectionChanged();
    return TRUE;
}

// After a No or a failure bRemoved stays false and the rows remain as they were.
void CZdaBroadcastListPage::RemoveAll()
{
    bool bRemoved = false;
    (void)m_pList->RemoveAll(&bRemoved);
    // A page fills again only after a removal that went through.
    if (!bRemoved)
        return;
    if (!Refresh())
    {
        EndSheet();
        return;
    }
    m_pList->Sort(m_pList->SortColumn(), false);
    m_pList->SelectFirstOrDisable();
}

CZdaBroadcastListLocalPage::CZdaBroadcastListLocalPage()
    : CZdaBroadcastListPage(ZdaPageCaption(IDS_ZDA_LOCAL_NODES), false)
{
}

CZdaBroadcastListAllPage::CZdaBroadcastListAllPage()
    : CZdaBroadcastListPage(ZdaPageCaption(IDS_ZDA_ALL_NODES), true)
{
}

CZdaEditBroadcastPropertySheetDlg::CZdaEditBroadcastPropertySheetDlg(const std::string& titlePattern,
                                                                     QWidget* parent)
    : CPropertySheet(titlePattern, parent), m_strTitlePattern(titlePattern),
      m_pLocal(new CZdaBroadcastListLocalPage), m_pAll(new CZdaBroadcastListAllPage)
{
    setObjectName("ZdaEditBroadcastPropertySheet");
    setMinimumSize(600, 360);
    AddPage(m_pLocal);
    AddPage(m_pAll);
}

// The title is filled in here because the name is set after construction; the pattern is kept
// unchanged, so another run can format it again.
int CZdaEditBroadcastPropertySheetDlg::DoModal()
{
    m_pLocal->SetUid(m_lUid);
    m_pAll->SetUid(m_lUid);
    setWindowTitle(QString::fromStdString(FormatMessageText(m_strTitlePattern, {m_strName})));
    return CPropertySheet::DoModal();
}
