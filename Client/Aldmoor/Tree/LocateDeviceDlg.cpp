/*
 * Lets the user pick an element by typed number or by part of its name. The number dialog moves
 * its value through DoDataExchange in both directions and hands it back to RunLocateDevice only on
 * OK. The name dialog stays open between searches: each Find rebuilds the match list and the rows,
 * and a double click turns a row's number back into a UID and passes it to the selector or the
 * document. UIDs are signed in the table but unsigned in the match list and rows, so each crossing
 * needs the matching cast.
 */
#include "Client/Aldmoor/Tree/LocateDeviceDlg.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/Tree/TreeIds.h"
#include "Common/FormatMessageText.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace
{
std::string UpperText(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values other
    // than EOF, which a plain char above 127 could become.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}
} // namespace

std::string LocateTypeText(long lType)
{
    AddTreeStrings();
    switch (lType)
    {
    case ELEMENT_QNB:
        return zp::ui::LoadResString(IDS_TYPE_QNB);
    case ELEMENT_JBN:
        return zp::ui::LoadResString(IDS_TYPE_JBN);
    case ELEMENT_JBN_PORT:
        return zp::ui::LoadResString(IDS_TYPE_JBN_PORT);
    case ELEMENT_ZDA:
        return zp::ui::LoadResString(IDS_TYPE_MODEM);
    default:
        return zp::ui::LoadResString(IDS_TYPE_NONE);
    }
}

CLocateDeviceDlg::CLocateDeviceDlg(QWidget* parent) : CDialog(parent)
{
    setObjectName(QString::number(IDD_LOCATE_DEVICE));
    setWindowTitle("Locate Device");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pEdit = new QLineEdit(this);
    m_pEdit->setObjectName(QString::number(IDC_LOCATE_DEVICE_ID));
    // Limits typing to the non-negative 32-bit range that DoDataExchange also checks; the edit
    // owns the validator.
    m_pEdit->setValidator(new QIntValidator(0, 2147483647, m_pEdit));
    SetDlgItem(IDC_LOCATE_DEVICE_ID, m_pEdit);
    auto* label = new QLabel("&Device ID:", this);
    label->setBuddy(m_pEdit);
    form->addRow(label, m_pEdit);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    buttons->addButton("&Help", QDialogButtonBox::HelpRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The dialog's help page: 0x20000 plus the dialog's id.
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            []
            {
                if (CAldmoorApp* app = CAldmoorApp::Instance())
                    app->WinHelp(0x20000 + IDD_LOCATE_DEVICE);
            });
    layout->addWidget(buttons);
}

BOOL CLocateDeviceDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    // The number is already in the field by now, so selecting it all lets the first keystroke
    // replace it. FALSE follows the MFC convention that the focus has been set here.
    m_pEdit->setFocus();
    m_pEdit->selectAll();
    return FALSE;
}

void CLocateDeviceDlg::OnOK()
{
    // When the exchange fails the dialog stays open, so IDOK implies that m_lDeviceID was read
    // from the field.
    if (UpdateData(TRUE))
        EndDialog(zp::ui::IDOK);
}

void CLocateDeviceDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // Serves both directions: the local starts with the member's value for filling the field, and
    // takes the field's value when reading. The exchange works on 32 bits, while long may be
    // wider.
    std::int32_t value = static_cast<std::int32_t>(m_lDeviceID);
    dx.Value(IDC_LOCATE_DEVICE_ID, value, 0, 2147483647);
    m_lDeviceID = value;
}

// A null pTable means the program's table. The pointer is kept without ownership, so a table
// passed in must outlive the dialog.
CLocateDeviceByNameDlg::CLocateDeviceByNameDlg(Selector select, const CHierarchyTable* pTable)
    : CDialog(nullptr), m_select(std::move(select)),
      m_pTable(pTable != nullptr ? pTable : &GetHierarchyTable())
{
    AddTreeStrings();
    setObjectName(QString::number(IDD_LOCATE_DEVICE_BY_NAME));
    setWindowTitle("Enter The Device Name");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QString::number(IDC_LOCATE_NAME));
    SetDlgItem(IDC_LOCATE_NAME, m_pName);
    form->addRow("Device Name", m_pName);
    layout->addLayout(form);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(IDC_LOCATE_LIST));
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setMinimumSize(MapDialogRect(0, 0, 240, 100).size());
    SetDlgItem(IDC_LOCATE_LIST, m_pList);
    layout->addWidget(m_pList, 1);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* find = buttons->addButton("&Find", QDialogButtonBox::AcceptRole);
    find->setDefault(true);
    buttons->addButton("&Close", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(m_pList, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblClkList(); });
}

void CLocateDeviceByNameDlg::showEvent(QShowEvent* event)
{
    CDialog::showEvent(event);
    // Show events can come again after a hide, so the flag limits the opening steps to the first
    // one.
    if (!m_bOpened)
        (void)OnInitDialog();
}

BOOL CLocateDeviceByNameDlg::OnInitDialog()
{
    m_bOpened = true;
    m_pList->setHeaderLabels({QString::fromStdString(zp::ui::LoadResString(IDS_LOCATE_COL_ID)),
                              QString::fromStdString(zp::ui::LoadResString(IDS_LOCATE_COL_TYPE)),
                              QString::fromStdString(zp::ui::LoadResString(IDS_LOCATE_COL_NAME))});
    // Three equal columns, at least one pixel each: a viewport 302 wide gives 100 per column.
    const int third = std::max(1, m_pList->viewport()->width() / 3);
    for (int column = 0; column < 3; ++column)
        m_pList->setColumnWidth(column, third);
    // Without a parent there is no window to centre on, so the screen's available area is used.
    // Subtracting the dialog's own centre gives its top left: 1920 by 1080 with a 400 by 300
    // dialog gives (959, 539) - (199, 149) = (760, 390).
    if (parentWidget() == nullptr)
        if (const QScreen* screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    m_pName->setFocus();
    return FALSE;
}

void CLocateDeviceByNameDlg::OnOK()
{
    const std::string text = m_pName->text().toStdString();
    // Old results go before the text is checked, so an empty or unmatched search leaves no rows
    // from the previous one.
    m_matches.clear();
    m_pList->clear();
    if (text.empty())
    {
        zp::ui::UiMessageBox(this, zp::ui::LoadResString(IDS_LOCATE_NAME_EMPTY), zp::ui::MB_OK);
        m_pName->setFocus();
        return;
    }
    const std::string upper = UpperText(text);
    // The search walks a copy taken now; the map's key order makes the matches ascend by signed
    // UID. Typing "ab" finds "Lab 2", because "LAB 2" contains "AB".
    m_tableCopy = m_pTable->Nodes();
    for (const auto& [lUid, node] : m_tableCopy)
        if (UpperText(node.m_strName).find(upper) != std::string::npos)
            m_matches.push_back(static_cast<std::uint32_t>(lUid));
    if (m_matches.empty())
    {
        std::string message = zp::ui::LoadResString(IDS_LOCATE_NAME_NONE);
        // The placeholder is five characters long; a message text without it is shown unchanged.
        if (const size_t at = message.find("%1!s!"); at != std::string::npos)
            message.replace(at, 5, text);
        zp::ui::UiMessageBox(this, message, zp::ui::MB_OK);
        m_pName->setFocus();
        return;
    }
    for (const std::uint32_t uid : m_matches)
    {
        // Going through int32 restores the sign. Where long has 64 bits, a direct cast of
        // 4294967295 would look up that number instead of -1. The rows read the table, not the
        // copy, so a UID no longer there gets type -1 and an empty name.
        const CHierarchyNode* node = m_pTable->Find(static_cast<long>(static_cast<std::int32_t>(uid)));
        char id[16];
        std::snprintf(id, sizeof id, "%u", uid);
        auto* row = new QTreeWidgetItem(m_pList);
        row->setText(0, id);
        row->setText(1, QString::fromStdString(LocateTypeText(node != nullptr ? node->m_lType : -1)));
        row->setText(2, QString::fromStdString(node != nullptr ? node->m_strName : std::string()));
    }
}

void CLocateDeviceByNameDlg::OnCancel()
{
    CDialog::OnCancel();
    // Closing through the application deletes this dialog, so it comes last and no member may be
    // used after it. The comparison leaves alone a dialog that the application does not hold, such
    // as one created on its own.
    if (CAldmoorApp* app = CAldmoorApp::Instance(); app != nullptr && app->GetLocateByNameDlg() == this)
        app->CloseLocateByNameDlg();
}

void CLocateDeviceByNameDlg::OnDblClkList()
{
    const QList<QTreeWidgetItem*> rows = m_pList->selectedItems();
    if (rows.isEmpty())
        return;
    // Shown unsigned, kept signed.
    bool ok = false;
    const std::uint32_t uid = rows.front()->text(0).toUInt(&ok);
    if (!ok)
        return;
    // Reverses the unsigned display: a row showing 4294967295 selects UID -1.
    const long lUid = static_cast<long>(static_cast<std::int32_t>(uid));
    if (m_select)
    {
        (void)m_select(lUid);
        return;
    }
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        if (CAldmoorDoc* doc = app->GetDocument())
            (void)doc->SelectElement(lUid);
}

BOOL CTreeLocateDialogs::RunLocateDevice(QWidget* parent, long& lUid)
{
    CLocateDeviceDlg dlg(parent);
    // lUid works both ways: it fills the field at the start, and it keeps its old value when the
    // dialog is cancelled.
    dlg.m_lDeviceID = lUid;
    if (dlg.DoModal() != zp::ui::IDOK)
        return FALSE;
    lUid = dlg.m_lDeviceID;
    return TRUE;
}

QWidget* CTreeLocateDialogs::CreateLocateByName()
{
    auto* dlg = new CLocateDeviceByNameDlg;
    // The application holds the pointer and deletes the dialog itself, so Qt must not delete it on
    // close as well.
    dlg->setAttribute(Qt::WA_DeleteOnClose, false);
    return dlg;
}
