// The "Event Properties" box (176) of one event: its description, creation time, source and type, each in a
// read-only field. GUI thread.
#pragma once

#include "Ui/Dialog.h"

#include <string>

inline constexpr int IDC_EVT_DETAILS_DESCRIPTION = 1235;
inline constexpr int IDC_EVT_DETAILS_CREATED = 1268;
inline constexpr int IDC_EVT_DETAILS_SOURCE = 1231;
inline constexpr int IDC_EVT_DETAILS_TYPE = 1232;

class CEventViewDetails : public zp::ui::CDialog
{
public:
    explicit CEventViewDetails(QWidget* parent = nullptr);

    std::string m_strDescription;
    std::string m_strCreated;
    std::string m_strSource;
    std::string m_strType;

protected:
    BOOL OnInitDialog() override;
};
