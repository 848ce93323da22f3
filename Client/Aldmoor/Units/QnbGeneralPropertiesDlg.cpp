/*
 * Shows an element's identity and change data and lets the label and location be edited.
 * SetGeneral copies the record into members, DoDataExchange moves them to and from the controls,
 * and GetGeneral pulls the controls and fills a record again. Each date is held twice, as the
 * number that goes back into the record and as local text for display. SetStatus and m_lUID must
 * be set before OnInitDialog, which fills the fields and decides whether they are editable.
 */
#include "Client/Aldmoor/Units/QnbGeneralPropertiesDlg.h"

#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Common/ZPDateTime.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"

#include "BRENMARSHLibRecords.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
std::string GeneralCaption(UINT captionId)
{
    // The caption is needed in the constructor's initializer list, so the strings have to be
    // registered here, before the constructor's body runs.
    AddUnitStrings();
    return captionId != 0 ? zp::ui::LoadResString(captionId) : std::string("General");
}

std::string GeneralTrimBlanks(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // Text of blanks only ends here; substr would throw if given npos as its start.
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t");
    // For a tab, a space, "Hub 4" and a space, first is 2 and last is 6, so 5 characters are kept.
    return text.substr(first, last - first + 1);
}
} // namespace

std::string UnitLocalDateTime(double oleDate)
{
    CZPDateTime when;
    when.SetOleDate(oleDate);
    std::string date, time;
    (void)CZPDateTime::FormatDateOf(date, &when, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &when, TRUE, TRUE);
    return date + " " + time;
}

CQnbGeneralPropertiesDlg::CQnbGeneralPropertiesDlg(UINT captionId, QWidget* parent)
    : CPropertyPage(GeneralCaption(captionId), parent)
{
    setObjectName(QString::number(IDD_QNB_GENERAL));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    AddUnitEdit(this, form, IDC_GENERAL_UID, "&ID Number:", true);
    // The limits 40 and 255 appear again in DoDataExchange; change them together.
    QLineEdit* label = AddUnitEdit(this, form, IDC_GENERAL_LABEL, "&Label:", false, 40);
    QLineEdit* location = AddUnitEdit(this, form, IDC_GENERAL_LOCATION, "L&ocation:", false, 255);
    AddUnitEdit(this, form, IDC_GENERAL_LAST_USER, "Last Changed B&y:", true);
    AddUnitEdit(this, form, IDC_GENERAL_CREATED, "&Creation:", true);
    AddUnitEdit(this, form, IDC_GENERAL_MODIFIED, "Last C&hanged:", true);
    layout->addLayout(form);
    layout->addStretch(1);
    connect(label, &QLineEdit::textEdited, this, [this] { SetModified(TRUE); });
    connect(location, &QLineEdit::textEdited, this, [this] { SetModified(TRUE); });
}

void CQnbGeneralPropertiesDlg::SetGeneral(const Zephrin::Brenmarsh::GENERALPROP& general)
{
    m_strLabel = general.label;
    m_strLocation = general.location;
    m_strLastUser = general.lastUser;
    m_creationDate = general.creationDate;
    m_modifyDate = general.modifyDate;
    m_strCreated = UnitLocalDateTime(m_creationDate);
    m_strModified = UnitLocalDateTime(m_modifyDate);
    // A page not yet initialized gets these values later, from OnInitDialog.
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

void CQnbGeneralPropertiesDlg::GetGeneral(Zephrin::Brenmarsh::GENERALPROP* pGeneral)
{
    if (IsInitialized())
        (void)UpdateData(TRUE);
    // Only the copy in the record is trimmed; m_strLabel and the edit keep the blanks as typed,
    // and the location is passed on untrimmed.
    pGeneral->label = GeneralTrimBlanks(m_strLabel);
    pGeneral->location = m_strLocation;
    pGeneral->lastUser = m_strLastUser;
    // The dates come from the stored numbers, so nothing is parsed back from the display text.
    pGeneral->creationDate = m_creationDate;
    pGeneral->modifyDate = m_modifyDate;
}

// Fills the same status words from the other record type, so UnitEditable serves both. It changes
// no control; after initialization the caller has to call SetReadOnly as well.
void CQnbGeneralPropertiesDlg::SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status)
{
    m_words.m_lEnabled = status.JBNEnable;
    m_words.m_lParentLimitSuspend = status.parentLimitSuspend;
    m_words.m_lParentAlarmDisable = status.parentAlarmDisable;
    m_words.m_lParentDisabled = status.parentDisabled;
}

BOOL CQnbGeneralPropertiesDlg::OnInitDialog()
{
    (void)UpdateData(FALSE);
    const bool bEditable = UnitHasPrivilege(PRIV_MODIFY_NETWORK_ELEMENTS) && m_words.UnitEditable();
    SetReadOnly(bEditable ? FALSE : TRUE);
    return TRUE;
}

void CQnbGeneralPropertiesDlg::SetReadOnly(BOOL bReadOnly)
{
    SetUnitItemReadOnly(this, IDC_GENERAL_LABEL, bReadOnly != FALSE);
    SetUnitItemReadOnly(this, IDC_GENERAL_LOCATION, bReadOnly != FALSE);
}

void CQnbGeneralPropertiesDlg::ShowLastChange(double modifyDate, const std::string& user)
{
    // The label and location typed meanwhile stay as they are.
    if (IsInitialized())
        (void)UpdateData(TRUE);
    // Must follow the pull above, which would otherwise read the old time and user from the
    // controls back over the new ones.
    m_modifyDate = modifyDate;
    m_strModified = UnitLocalDateTime(modifyDate);
    m_strLastUser = user;
    if (IsInitialized())
        (void)UpdateData(FALSE);
}

void CQnbGeneralPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    // A local copy goes through the exchange, so saving never changes m_lUID.
    std::string uid = std::to_string(m_lUID);
    dx.Text(IDC_GENERAL_UID, uid);
    dx.Text(IDC_GENERAL_LABEL, m_strLabel, 40);
    dx.Text(IDC_GENERAL_LOCATION, m_strLocation, 255);
    dx.Text(IDC_GENERAL_LAST_USER, m_strLastUser);
    dx.Text(IDC_GENERAL_CREATED, m_strCreated);
    dx.Text(IDC_GENERAL_MODIFIED, m_strModified);
}
