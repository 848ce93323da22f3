/*
 * Builds controls for the control-unit pages, converts status and connection records to the pages'
 * own fields, and runs the save flow of property sheets. The builders register their controls with
 * the page by id, which is how the enable and read-only helpers find them later. When a sheet
 * closes with OK, WriteBeforeClosing decides whether to call the given write;
 * WriteUnlessChangedMeanwhile does the writing and reports through a flag when the user gave way
 * to another user's change.
 */
#include "Client/Aldmoor/Units/UnitPageCommon.h"

#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Copies the values, so UnitEditable answers for the record as it was at this call; a later change
// to the record needs another Set.
void CQnbStatusWords::Set(const Zephrin::Brenmarsh::QNBSTATUSPROP& status)
{
    m_lEnabled = status.QNBEnable;
    m_lParentLimitSuspend = status.parentLimitSuspend;
    m_lParentAlarmDisable = status.parentAlarmDisable;
    m_lParentDisabled = status.parentDisabled;
}

void CQnbConnection::SetConnection(const Zephrin::Brenmarsh::QNBCOMMPROP& comm)
{
    m_strIPAddress = comm.IPAddress;
    m_strCommPort = comm.commPort;
    m_strPhoneNumber = comm.phoneNumber;
    switch (comm.connectionType)
    {
    case 3:
        m_nConnection = 0;
        break;
    case 2:
        m_nConnection = 1;
        break;
    case 1:
        m_nConnection = 2;
        break;
    // Type 0, which GetConnection writes for no connection, also lands here. A fresh object stays
    // at -1, but one that held a phone connection keeps 1.
    default:
        break;
    }
}

void CQnbConnection::GetConnection(Zephrin::Brenmarsh::QNBCOMMPROP* pComm) const
{
    // Empty address and phone travel as empty texts (the wire has no null string).
    pComm->IPAddress = m_strIPAddress;
    pComm->commPort = m_strCommPort;
    pComm->phoneNumber = m_strPhoneNumber;
    switch (m_nConnection)
    {
    case 0:
        pComm->connectionType = 3;
        break;
    case 1:
        pComm->connectionType = 2;
        break;
    case 2:
        pComm->connectionType = 1;
        break;
    // Covers -1, no connection chosen, and any number outside 0 to 2.
    default:
        pComm->connectionType = 0;
        break;
    }
}

void AddUnitConnectionGroup(zp::ui::CPropertyPage* page, QBoxLayout* layout, const CQnbConnectionIds& ids,
                            std::function<void(int)> onConnection)
{
    auto* group = new QGroupBox("Connection Type", page);
    auto* groupLayout = new QVBoxLayout(group);
    const struct
    {
        int nID;
        const char* text;
        int nConnection;
    } radios[] = {
        {ids.nNetwork, "Ne&twork", 0}, {ids.nByPhone, "&Phone Number:", 1}, {ids.nSerial, "&Serial Port", 2}};
    for (const auto& radio : radios)
    {
        auto* button = new QRadioButton(QString::fromUtf8(radio.text), group);
        button->setObjectName(QString::number(radio.nID));
        page->SetDlgItem(radio.nID, button);
        groupLayout->addWidget(button);
        // The click arrives long after the local table is gone, so the handler captures its own
        // copy of the number and of the callback.
        const int nConnection = radio.nConnection;
        QObject::connect(button, &QRadioButton::clicked, page,
                         [onConnection, nConnection] { onConnection(nConnection); });
    }
    auto* phone = new QLineEdit(group);
    phone->setObjectName(QString::number(ids.nPhone));
    page->SetDlgItem(ids.nPhone, phone);
    groupLayout->addWidget(phone);
    auto* port = new QComboBox(group);
    port->setObjectName(QString::number(ids.nPort));
    port->addItems({"COM1", "COM2"});
    page->SetDlgItem(ids.nPort, port);
    groupLayout->addWidget(port);
    layout->addWidget(group);
    group->hide();
}

QLineEdit* AddUnitEdit(zp::ui::CPropertyPage* page, QFormLayout* form, int nID, const char* label,
                       bool bReadOnly, int nMaxChars)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::number(nID));
    edit->setReadOnly(bReadOnly);
    if (nMaxChars > 0)
        edit->setMaxLength(nMaxChars);
    page->SetDlgItem(nID, edit);
    auto* caption = new QLabel(QString::fromUtf8(label), page);
    // The buddy makes the label's & shortcut move the focus to the edit: "Alarm &State:" answers
    // to Alt+S.
    caption->setBuddy(edit);
    form->addRow(caption, edit);
    return edit;
}

// Unlike AddUnitEdit, this places the check in no layout; the caller has to add it. The page owns
// the check as its Qt parent.
QCheckBox* AddUnitCheck(zp::ui::CPropertyPage* page, int nID, const char* text)
{
    auto* check = new QCheckBox(QString::fromUtf8(text), page);
    check->setObjectName(QString::number(nID));
    page->SetDlgItem(nID, check);
    return check;
}

void EnableUnitItem(zp::ui::CPropertyPage* page, int nID, bool bEnable)
{
    if (QWidget* item = page->GetDlgItem(nID))
        item->setEnabled(bEnable);
}

// Handles single-line and multi-line edits. For another kind of control, or an id the page lacks,
// both casts give null and nothing happens.
void SetUnitItemReadOnly(zp::ui::CPropertyPage* page, int nID, bool bReadOnly)
{
    QWidget* item = page->GetDlgItem(nID);
    if (auto* edit = qobject_cast<QLineEdit*>(item))
        edit->setReadOnly(bReadOnly);
    else if (auto* multi = qobject_cast<QPlainTextEdit*>(item))
        multi->setReadOnly(bReadOnly);
}

void RouteSheetApply(zp::ui::CPropertySheet& sheet, std::function<void()> onApply)
{
    if (QPushButton* apply = sheet.GetButton(zp::ui::ID_APPLY_NOW))
    {
        // Removes every clicked connection from the button to the sheet, so the sheet's own
        // handler does not run beside onApply. The new connection also has the sheet as its
        // receiver, so a second call replaces the first callback instead of adding to it.
        QObject::disconnect(apply, &QPushButton::clicked, &sheet, nullptr);
        QObject::connect(apply, &QPushButton::clicked, &sheet, [onApply = std::move(onApply)] { onApply(); });
    }
}

bool AnySheetPageModified(const zp::ui::CPropertySheet& sheet)
{
    for (int i = 0; i < sheet.GetPageCount(); ++i)
        if (sheet.GetPage(i)->IsModified())
            return true;
    return false;
}

bool WriteBeforeClosing(bool bModified, long lPrivilege, const std::function<BOOL(BOOL*)>& write)
{
    // Without the privilege a change is not written, yet the sheet may still close.
    if (!bModified || !UnitHasPrivilege(lPrivilege))
        return true;
    BOOL bDropped = FALSE;
    // A failed write leaves both values FALSE and keeps the sheet open. A write the user dropped
    // returns FALSE but sets bDropped, which lets it close.
    return write(&bDropped) != FALSE || bDropped != FALSE;
}

BOOL WriteUnlessChangedMeanwhile(QWidget* parent, HRESULT hrChanged, UINT nAlteredId,
                                 const std::function<HRESULT(std::string&)>& verifyAndSet,
                                 const std::function<HRESULT()>& setAll, BOOL* pbDropped)
{
    // Cleared first, so a value left from an earlier attempt cannot make a failure look like a
    // dropped write.
    if (pbDropped != nullptr)
        *pbDropped = FALSE;
    std::string lastUser;
    HRESULT hr = verifyAndSet(lastUser);
    // Tested before FAILED, so this one code leads to the question and not to an error report.
    // After Yes, setAll's result takes its place and is checked like a first write.
    if (hr == hrChanged)
    {
        const std::string question = FormatMessageText(zp::ui::LoadResString(nAlteredId), {lastUser});
        // No is the default button, and any answer but Yes counts as No, so the other user's
        // change is overwritten only by a deliberate choice.
        const int answer = zp::ui::UiMessageBox(
            parent, question, zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION | zp::ui::MB_DEFBUTTON2);
        if (answer != zp::ui::IDYES)
        {
            if (pbDropped != nullptr)
                *pbDropped = TRUE;
            return FALSE;
        }
        hr = setAll();
    }
    if (FAILED(hr))
    {
        ReportServerError(hr);
        return FALSE;
    }
    return TRUE;
}
