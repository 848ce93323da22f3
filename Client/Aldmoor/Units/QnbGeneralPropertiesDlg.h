// The General page (181) of the control-unit sheet and wizard, also the modem's and the port's: the ID,
// the label (40 characters, stored without leading and trailing blanks), the location (255), the last
// changer and the creation and last-change times. Label and location are editable only with privilege 1
// for an enabled element under an enabled parent. GUI thread.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"
#include "Ui/PropertyPage.h"

#include <string>

namespace Zephrin::Brenmarsh
{
struct GENERALPROP;
}

class CQnbGeneralPropertiesDlg : public zp::ui::CPropertyPage
{
public:
    explicit CQnbGeneralPropertiesDlg(UINT captionId = 0, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;

    void SetGeneral(const Zephrin::Brenmarsh::GENERALPROP& general);
    void GetGeneral(Zephrin::Brenmarsh::GENERALPROP* pGeneral);
    void SetStatus(const Zephrin::Brenmarsh::QNBSTATUSPROP& status) { m_words.Set(status); }
    void SetStatus(const Zephrin::Brenmarsh::JBNSTATUSPROP& status);
    void SetReadOnly(BOOL bReadOnly);
    // The last change as Apply wrote it (its time in UTC as an OLE date, the changer).
    void ShowLastChange(double modifyDate, const std::string& user);

    long m_lUID = 0;
    std::string m_strLabel;
    std::string m_strLocation;
    std::string m_strLastUser;
    std::string m_strCreated;
    std::string m_strModified;
    double m_creationDate = 0;
    double m_modifyDate = 0;
    CQnbStatusWords m_words;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
};

// "%s %s" of the local date and time of a UTC OLE date.
std::string UnitLocalDateTime(double oleDate);
