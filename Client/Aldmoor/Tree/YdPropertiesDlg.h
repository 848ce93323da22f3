// The system node's Properties: a sheet titled "Zephrin Server Properties" with one page, General (220):
// the server machine chosen at login, the server's address and the unit count (IConfigReport::GetQNBList,
// every unit counted), its serial number and version (ISystemControllerProperties::GetAll on the front's
// SystemControllerManager), and the control-unit autosort box (Pimbrookel's IHierarchy), which OK sends
// only when it changed. A failed GetAll is reported and closes the sheet. GUI thread.
#pragma once

#include "Ui/PropertyPage.h"
#include "Ui/PropertySheet.h"

#include <string>

class CYdPropertiesDlg final : public zp::ui::CPropertyPage
{
public:
    explicit CYdPropertiesDlg(QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;

    std::string m_strHostName;
    std::string m_strIPAddress;
    std::string m_strMacAddress;
    std::string m_strSoftwareRevision;
    short m_nQnbCount = 0;
    BOOL m_bAutosort = TRUE;
    BOOL m_bAutosortAtOpen = TRUE;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};

class CYdPropertySheetDlg final : public zp::ui::CPropertySheet
{
public:
    explicit CYdPropertySheetDlg(QWidget* parent);
    CYdPropertiesDlg& Page() { return *m_pPage; }

private:
    CYdPropertiesDlg* m_pPage;
};
