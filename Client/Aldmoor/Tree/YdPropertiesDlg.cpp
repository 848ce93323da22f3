/*
 * Shows the server's properties in a one-page sheet and writes back a single setting, the autosort
 * box. When the page opens it questions the server over three links in turn, collects the answers
 * in members and copies them to the controls in one exchange at the end. OK runs the exchange the
 * other way and opens a new link only if the box changed. A link that fails leaves its values at
 * their defaults, whereas a failed properties call ends the sheet.
 */
#include "Client/Aldmoor/Tree/YdPropertiesDlg.h"

#include "Client/Aldmoor/Reports/QnbListCall.h"
#include "Client/Aldmoor/Tree/TreeIds.h"
#include "Common/ClientSession.h"
#include "Common/ReportServerError.h"
#include "Common/ZPInterfaceHelper.h"
#include "Remote/Activation.h"
#include "Remote/Modal.h"
#include "Ui/DataExchange.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibController.h"
#include "BRENMARSHLibRecords.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
namespace YB = Zephrin::Brenmarsh;

constexpr CLSID kYdSystemControllerManager = MakeGuid("{B49C4373-EFEB-11D1-8AF5-00E0290A8E65}");

// One interface of a class for one use: the object lives as long as the holder (its release destroys it
// at the server).
struct CYdLink
{
    // A failure is not reported: itf stays null, As then returns a null proxy, and callers skip
    // the block that needs it.
    CYdLink(const CLSID& clsid, const char* facet)
    {
        zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
        if (FAILED(zp::remote::CreateInstanceEx(clsid, GetServerName(), 1, &qi, &object)) || FAILED(qi.hr))
            return;
        (void)ZPInterfaceHelper::SetProxyBlanket(qi.itf, GetClientAuthInfo());
        (void)ZPInterfaceHelper::SetProxyBlanket(object->Object(), GetClientAuthInfo());
        itf = qi.itf;
    }
    template <class Prx> std::shared_ptr<Prx> As() const { return Ice::uncheckedCast<Prx>(itf); }

    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Ice::ObjectPrx> itf;
};

// The id is used twice: as the object name and, through SetDlgItem, as the number by which
// DoDataExchange addresses the edit. An id used in only one of the two places would break the
// exchange.
QLineEdit* YdEdit(zp::ui::CPropertyPage* page, int nID)
{
    auto* edit = new QLineEdit(page);
    edit->setObjectName(QString::number(nID));
    edit->setReadOnly(true);
    page->SetDlgItem(nID, edit);
    return edit;
}
} // namespace

CYdPropertiesDlg::CYdPropertiesDlg(QWidget* parent) : CPropertyPage("General", parent)
{
    AddTreeStrings();
    setObjectName(QString::number(IDD_YD_PROPERTIES));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow("&Host Name", YdEdit(this, IDC_YD_HOST_NAME));
    form->addRow("IP &Address", YdEdit(this, IDC_YD_IP_ADDRESS));
    form->addRow("&MAC Address", YdEdit(this, IDC_YD_MAC_ADDRESS));
    form->addRow("&Software Revision", YdEdit(this, IDC_YD_SOFTWARE_REVISION));
    form->addRow("&Number of QNBs", YdEdit(this, IDC_YD_QNB_COUNT));
    layout->addLayout(form);
    auto* autosort = new QCheckBox("&Enable QNB Autosort", this);
    autosort->setObjectName(QString::number(IDC_YD_AUTOSORT));
    SetDlgItem(IDC_YD_AUTOSORT, autosort);
    layout->addWidget(autosort);
    layout->addStretch(1);
}

BOOL CYdPropertiesDlg::OnInitDialog()
{
    m_strHostName = GetServerName();
    const int token = static_cast<int>(GetSecurityToken());

    // A named local, not a temporary: the remote object has to stay alive while the proxy taken
    // from it is in use. It is released when the function returns.
    const CYdLink reportLink(kYdSystemControllerManager, "IConfigReport");
    if (const auto report = reportLink.As<YB::IConfigReportPrx>())
    {
        int count = 0;
        std::string address;
        std::vector<YB::QNBINFO> units;
        const HRESULT hr = GetWholeQNBList(report, token, count, address, units);
        if (SUCCEEDED(hr))
        {
            // Taken for S_FALSE as well, since that is a success code; the box below then appears
            // in addition. After a failure the count stays 0 and the address empty.
            m_nQnbCount = static_cast<short>(count);
            m_strIPAddress = address;
        }
        if (hr == S_FALSE)
            zp::ui::UiMessageBox(this, "S_FALSE", zp::ui::MB_OK);
    }

    std::string serial;
    std::string version;
    const CYdLink propertiesLink(kYdSystemControllerManager, "ISystemControllerProperties");
    if (const auto properties = propertiesLink.As<YB::ISystemControllerPropertiesPrx>())
    {
        const HRESULT hr = zp::remote::Modal([&] { return properties->GetAll(token, serial, version); });
        if (FAILED(hr))
        {
            ReportServerError(hr);
            if (GetSheet() != nullptr)
                GetSheet()->EndDialog(zp::ui::IDCANCEL);
            // Leaves before UpdateData, so nothing collected so far reaches the controls of a page
            // that is closing.
            return TRUE;
        }
        if (hr == S_FALSE)
            zp::ui::UiMessageBox(this, "S_FALSE", zp::ui::MB_OK);
    }
    // Without the interface, version is still empty and the field shows the prefix alone.
    m_strSoftwareRevision = zp::ui::LoadResString(IDS_YD_SERVER_VERSION) + version;
    m_strMacAddress = serial;

    const CYdLink hierarchyLink(CLSID_Pimbrookel, "IHierarchy");
    if (const auto hierarchy = hierarchyLink.As<Zephrin::Pimbrook::IHierarchyPrx>())
    {
        // The value counts only if the call succeeds; otherwise m_bAutosort keeps its initial
        // TRUE.
        int value = 1;
        if (SUCCEEDED(zp::remote::Modal([&] { return hierarchy->GetQNBAutosort(value); })))
            m_bAutosort = value != 0 ? TRUE : FALSE;
    }
    (void)UpdateData(FALSE);
    // The baseline for OnOK, so it has to be taken after the server's value has been read.
    m_bAutosortAtOpen = m_bAutosort;
    return TRUE;
}

void CYdPropertiesDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Text(IDC_YD_HOST_NAME, m_strHostName);
    dx.Text(IDC_YD_IP_ADDRESS, m_strIPAddress);
    dx.Text(IDC_YD_MAC_ADDRESS, m_strMacAddress);
    dx.Text(IDC_YD_SOFTWARE_REVISION, m_strSoftwareRevision);
    // The exchange works on strings and bool, so the count and the flag go through locals. Only
    // the flag is copied back; the count is for display and its member never changes here.
    std::string count = std::to_string(m_nQnbCount);
    dx.Text(IDC_YD_QNB_COUNT, count);
    bool bAutosort = m_bAutosort != FALSE;
    dx.Check(IDC_YD_AUTOSORT, bAutosort);
    m_bAutosort = bAutosort ? TRUE : FALSE;
}

void CYdPropertiesDlg::OnOK()
{
    (void)UpdateData(TRUE);
    // Both sides are reduced to true or false first, so two different nonzero values count as
    // equal. Opened ticked and closed unticked, the page goes on and sends 0.
    if ((m_bAutosort != FALSE) == (m_bAutosortAtOpen != FALSE))
        return;
    // The model takes the setting without a token and tells every client.
    const CYdLink hierarchyLink(CLSID_Pimbrookel, "IHierarchy");
    if (const auto hierarchy = hierarchyLink.As<Zephrin::Pimbrook::IHierarchyPrx>())
    {
        const int value = m_bAutosort ? 1 : 0;
        (void)zp::remote::Modal([&] { return hierarchy->SetQNBAutosort(value); });
    }
}

// The base class needs the title before the page exists, so the page's own AddTreeStrings call
// would come too late. The comma expression registers the texts first and then loads the title.
CYdPropertySheetDlg::CYdPropertySheetDlg(QWidget* parent)
    : CPropertySheet((AddTreeStrings(), zp::ui::LoadResString(IDS_YD_SHEET_TITLE)), parent),
      m_pPage(new CYdPropertiesDlg)
{
    AddPage(m_pPage);
}
