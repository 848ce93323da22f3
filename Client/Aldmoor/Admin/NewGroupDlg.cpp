/*
 * Edits one group, new or existing, in a sheet with a name and description above the tabs. For an
 * existing group LoadGroup reads the record into m_group before any page is added, because the
 * pages take their contents from it. At OK the header fields and the pages that were shown write
 * back into m_group, which then goes to the server whole through AddGroup or UpdateGroup. The
 * sheet closes only if nothing was changed or the server accepted the record; after any error it
 * stays open with the input intact.
 */
#include "Client/Aldmoor/Admin/NewGroupDlg.h"

#include "Client/Aldmoor/Admin/GroupAdminIds.h"
#include "Client/Aldmoor/Admin/GroupPermissionsPage.h"
#include "Client/Aldmoor/Admin/GroupQNBPage.h"
#include "Client/Aldmoor/Admin/GroupUsersPage.h"
#include "Client/Aldmoor/Admin/UserAdminIds.h"
#include "Client/Aldmoor/CallError.h"
#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Common/ClientSession.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Modal.h"
#include "Remote/VariantWire.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
namespace SN = Zephrin::Security;

// Cuts blanks, tabs and line ends from both ends. For two blanks, "Staff" and a blank, first is 2
// and last is 6, so five characters are kept. Text of blanks only becomes empty, which the name
// check in OnOK relies on.
std::string TrimmedText(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The [row][column] BSTR table of GetGroup's users, row by row.
std::vector<std::vector<std::string>> ReadTextTable(const std::shared_ptr<Zephrin::Types::Variant>& wire)
{
    std::vector<std::vector<std::string>> rows;
    VARIANT v;
    VariantInit(&v);
    // Anything but a two-dimensional array gives no rows. VariantClear runs on this path too,
    // since the conversion may have left something in v.
    if (FAILED(zp::remote::VariantFromWire(wire, &v)) || (v.vt & VT_ARRAY) == 0 || v.parray == nullptr ||
        SafeArrayGetDim(v.parray) != 2)
    {
        (void)VariantClear(&v);
        return rows;
    }
    VARTYPE vt = VT_EMPTY;
    (void)SafeArrayGetVartype(v.parray, &vt);
    // Each upper bound starts below its lower bound, so if the bounds cannot be read the loops run
    // zero times.
    LONG lower = 0, upper = -1, lowerColumn = 0, upperColumn = -1;
    (void)SafeArrayGetLBound(v.parray, 1, &lower);
    (void)SafeArrayGetUBound(v.parray, 1, &upper);
    (void)SafeArrayGetLBound(v.parray, 2, &lowerColumn);
    (void)SafeArrayGetUBound(v.parray, 2, &upperColumn);
    // Bounds are inclusive and taken from the array, so it need not start at index 0.
    for (LONG row = lower; row <= upper; ++row)
    {
        std::vector<std::string> cells;
        for (LONG column = lowerColumn; column <= upperColumn; ++column)
        {
            LONG index[2] = {row, column};
            std::string text;
            if (vt == VT_BSTR)
            {
                // SafeArrayGetElement hands out a copy of the string that the caller must free. If
                // the read fails, cell is still null, which SysFreeString accepts.
                BSTR cell = nullptr;
                if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &cell)))
                    text = std::string(zp::com::BstrView(cell));
                SysFreeString(cell);
            }
            else if (vt == VT_VARIANT)
            {
                // The element is copied into this VARIANT, so it has to be cleared in each pass,
                // whatever type it holds.
                VARIANT cell;
                VariantInit(&cell);
                if (SUCCEEDED(SafeArrayGetElement(v.parray, index, &cell)) && cell.vt == VT_BSTR)
                    text = std::string(zp::com::BstrView(cell.bstrVal));
                (void)VariantClear(&cell);
            }
            // An unreadable or non-text cell is added as an empty string, so the cells after it
            // keep their column positions.
            cells.push_back(std::move(text));
        }
        rows.push_back(std::move(cells));
    }
    (void)VariantClear(&v);
    return rows;
}

// The hidden units as the server takes them: empty, or a 1-D vector of 32-bit uids from 0 under the type
// word VT_ARRAY alone.
std::shared_ptr<Zephrin::Types::Variant> HiddenUnitsWire(const std::vector<long>& units)
{
    auto v = std::make_shared<Zephrin::Types::Variant>();
    if (units.empty())
        return v;
    v->vt = VT_ARRAY;
    // One dimension, given as element count and lower bound: uids 7 and 9 give {2, 0} with the
    // integers 7, 9.
    v->bounds = {{static_cast<int>(units.size()), 0}};
    v->integers.assign(units.begin(), units.end());
    return v;
}
} // namespace

CNewGroupDlg::CNewGroupDlg(const std::string& caption, QWidget* parent, int iSelectPage)
    : CPropertySheet(caption, parent, iSelectPage)
{
    setObjectName("NewGroupDlg");
    // Null when the parent is not a property page. The pointer is kept for refreshing the
    // administration page's users after an update.
    m_pOwner = dynamic_cast<const zp::ui::CPropertyPage*>(parent);
    m_pPermissions = std::make_unique<CGroupPermissionsPage>(this);
    m_pUsers = std::make_unique<CGroupUsersPage>(this);
    m_pUnits = std::make_unique<CGroupQNB>(this);
}

CNewGroupDlg::~CNewGroupDlg()
{
    // The pages hold a pointer to this sheet, and the users page saves its list settings when
    // destroyed. Resetting them here makes that happen while the sheet's own members still exist.
    m_pUnits.reset();
    m_pUsers.reset();
    m_pPermissions.reset();
    m_admin.Release();
    m_query.Release();
}

// Parent for error messages after a remote call: none once the sheet is ending, since it may have
// been closed while the call was running.
QWidget* CNewGroupDlg::Caller()
{
    return IsEnding() ? nullptr : this;
}

BOOL CNewGroupDlg::LoadGroup()
{
    if (!m_query.IsConnected() && !m_query.Connect(CLSID_SecurityQuery, "ISecurityQuery"))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    const auto query = Ice::uncheckedCast<SN::ISecurityQueryPrx>(m_query.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    std::string name, description;
    int mask = 0, passThrough = 0, code = CALL_OK;
    std::shared_ptr<Zephrin::Types::Variant> users, hidden;
    zp::ui::CWaitCursor wait;
    // m_nId is only read here, so it must be set before the sheet opens. The answers go into
    // locals and reach m_group after both error checks, so a failed read leaves the record
    // unchanged.
    if (FAILED(zp::remote::Modal(
            [&]
            {
                return query->GetGroup(token, m_group.m_nId, name, description, mask, passThrough, users,
                                       hidden, code);
            })))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (code != CALL_OK)
    {
        ShowCallError(code, Caller());
        return FALSE;
    }
    m_group.m_strName = name;
    m_group.m_strDescription = description;
    m_group.m_lPermissionMask = mask;
    m_group.m_lPassThrough = passThrough;
    // Each row adds one entry to all three vectors, with an empty string for a missing cell, so
    // one index means the same account in each. The entries are appended, not replaced, so this
    // must run once per record.
    for (const auto& row : ReadTextTable(users))
    {
        m_group.m_userFullNames.push_back(row.size() > 0 ? row[0] : std::string());
        m_group.m_userNames.push_back(row.size() > 1 ? row[1] : std::string());
        m_group.m_userStatus.push_back(row.size() > 2 ? row[2] : std::string());
    }
    // Counterpart of HiddenUnitsWire: the uids are in integers when the array flag is set;
    // otherwise no unit is hidden.
    if (hidden && (hidden->vt & VT_ARRAY) != 0)
        for (const auto unit : hidden->integers)
            m_group.m_hiddenUnits.push_back(static_cast<long>(unit));
    return TRUE;
}

BOOL CNewGroupDlg::OnInitDialog()
{
    // Loading comes first because the pages read m_group when they are initialised. If it fails,
    // the sheet ends before any page is added.
    if (!m_bNew && !LoadGroup())
    {
        EndDialog(zp::ui::IDCANCEL);
        return TRUE;
    }
    // A new group has no users: its sheet shows Permissions and the control units only.
    AddPage(m_pPermissions.get());
    if (!m_bNew)
        AddPage(m_pUsers.get());
    AddPage(m_pUnits.get());
    // The base initialisation comes before CreateHeaderControls, which looks up the sheet's
    // layout, tabs and Apply button.
    CPropertySheet::OnInitDialog();
    CreateHeaderControls();
    m_pName->setText(QString::fromStdString(m_group.m_strName));
    m_pDescription->setPlainText(QString::fromStdString(m_group.m_strDescription));
    // Filling the fields must not count as an edit: OnOK compares nothing and relies on these
    // flags.
    m_pName->setModified(false);
    m_pDescription->document()->setModified(false);
    return TRUE;
}

void CNewGroupDlg::CreateHeaderControls()
{
    // Cells of the sheet's font: the sheet 63 by 33 lines less half a line; the fields above the tabs.
    const QFontMetrics metrics(font());
    // All sizes derive from the line height L, its half H and the average character width C. With
    // L 16 and C 7 the sheet becomes 441 by 520 pixels.
    const int L = metrics.height() + metrics.leading();
    const int H = L / 2;
    const int C = metrics.averageCharWidth();
    resize(63 * C, 33 * L - H);
    auto* header = new QGridLayout;
    header->setContentsMargins(C, L, 11 * C, 0);
    header->setHorizontalSpacing(2 * C);
    header->setVerticalSpacing(H);
    auto* nameLabel = new QLabel(groups_text::kNameLabel, this);
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QString::number(IDC_GROUP_NAME));
    m_pName->setFixedHeight(2 * L - H);
    nameLabel->setBuddy(m_pName);
    auto* descriptionLabel = new QLabel(groups_text::kDescriptionLabel, this);
    descriptionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_pDescription = new QPlainTextEdit(this);
    m_pDescription->setObjectName(QString::number(IDC_GROUP_DESCRIPTION));
    m_pDescription->setFixedHeight(4 * L - H);
    m_pDescription->setTabChangesFocus(true);
    descriptionLabel->setBuddy(m_pDescription);
    header->addWidget(nameLabel, 0, 0);
    header->addWidget(m_pName, 0, 1);
    header->addWidget(descriptionLabel, 1, 0);
    header->addWidget(m_pDescription, 1, 1);
    SetDlgItem(IDC_GROUP_NAME, m_pName);
    SetDlgItem(IDC_GROUP_DESCRIPTION, m_pDescription);
    if (auto* layout = dynamic_cast<QVBoxLayout*>(this->layout()))
    {
        // Index 0 puts the header above everything the base class has already laid out.
        layout->insertLayout(0, header);
        // The tabs start seven lines below the description.
        layout->insertSpacing(1, 7 * L - 2 * H);
    }
    // Changes are sent only by OnOK, so there is nothing for Apply to do.
    if (QPushButton* apply = GetButton(zp::ui::ID_APPLY_NOW))
        apply->hide();
    // The name and then the description come first in the tab order.
    if (auto* tabs = findChild<QTabWidget*>())
    {
        setTabOrder(m_pName, m_pDescription);
        setTabOrder(m_pDescription, tabs);
        // The header takes the tabs' font. This has to happen before the label widths are measured
        // below, as sizeHint depends on the font.
        for (QWidget* widget : {static_cast<QWidget*>(nameLabel), static_cast<QWidget*>(descriptionLabel)})
            widget->setFont(tabs->font());
        m_pName->setFont(tabs->font());
        m_pDescription->setFont(tabs->font());
    }
    // The labels' column: eleven cells, or the wider label's own width.
    const int labelWidth =
        std::max({11 * C, nameLabel->sizeHint().width(), descriptionLabel->sizeHint().width()});
    // Both labels get the same width: with C 7 at least 77 pixels, or 90 if the wider text needs
    // 90.
    nameLabel->setFixedWidth(labelWidth);
    descriptionLabel->setFixedWidth(labelWidth);
    m_pName->setFocus();
}

void CNewGroupDlg::OnOK()
{
    m_group.m_strName = m_pName->text().toStdString();
    m_group.m_strDescription = m_pDescription->toPlainText().toStdString();
    // With no edit in the header or on the pages, the sheet closes without contacting the server.
    if (!m_pName->isModified() && !m_pDescription->document()->isModified() && !m_pPermissions->m_bModified &&
        !m_pUnits->m_bModified)
    {
        EndDialog(zp::ui::IDOK);
        return;
    }
    // Trimming comes before the check, so a name of blanks only is refused and the sheet stays
    // open.
    m_group.m_strName = TrimmedText(m_group.m_strName);
    if (m_group.m_strName.empty())
    {
        zp::ui::UiMessageBox(this, groups_text::kNameEmpty, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    m_group.m_strDescription = TrimmedText(m_group.m_strDescription);
    // A page never shown leaves the loaded values (a new group: no privilege).
    if (m_pUnits->IsInitialized())
        m_pUnits->CollectHiddenUnits();
    if (m_pPermissions->IsInitialized())
        m_pPermissions->CollectPermissionMask();
    if (!m_admin.IsConnected() && !m_admin.Connect(CLSID_SecurityAdmin, "ISecurityAdmin"))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    const auto admin = Ice::uncheckedCast<SN::ISecurityAdminPrx>(m_admin.Interface());
    const int token = static_cast<int>(GetSecurityToken());
    // Both calls take a users argument, but it is sent empty: this sheet does not edit membership,
    // and the users page deletes accounts with a call of its own.
    const auto users = std::make_shared<Zephrin::Types::Variant>();
    const auto hidden = HiddenUnitsWire(m_group.m_hiddenUnits);
    const int mask = static_cast<int>(m_group.m_lPermissionMask);
    const int passThrough = static_cast<int>(m_group.m_lPassThrough);
    int code = CALL_OK;
    HRESULT hr = S_OK;
    {
        // The lambdas capture locals by reference and Modal returns the call's result, so code and
        // hr are read only after it has returned. The block ends the wait cursor before any
        // message.
        zp::ui::CWaitCursor wait;
        if (m_bNew)
            hr = zp::remote::Modal(
                [&]
                {
                    return admin->AddGroup(token, m_group.m_strName, m_group.m_strDescription, mask,
                                           passThrough, users, hidden, code);
                });
        else
            hr = zp::remote::Modal(
                [&]
                {
                    return admin->UpdateGroup(token, m_group.m_nId, m_group.m_strName,
                                              m_group.m_strDescription, mask, passThrough, users, hidden,
                                              code);
                });
    }
    // The sheet stays open after a failed call, so the user can press OK again without retyping.
    if (FAILED(hr))
    {
        zp::ui::UiMessageBox(this, users_text::kConnectError, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    if (code != CALL_OK)
    {
        ShowCallError(code, Caller());
        return;
    }
    // The users' group names may have changed.
    if (!m_bNew)
        RefreshAdministrationUsers(m_pOwner);
    // Reached only after the server has accepted the record.
    EndDialog(zp::ui::IDOK);
}
