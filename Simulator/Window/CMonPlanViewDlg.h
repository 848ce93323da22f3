// "Monitoring Plan View": the enabled measurements of one port's plan as they were when it opened, with the
// count, the plan revision and the latched limits (CPlanViewRows decides the texts).
#pragma once

#include "Ui/Dialog.h"

#include <cstdint>

class CBrackwaterDoc;

class CMonPlanViewDlg : public zp::ui::CDialog
{
public:
    CMonPlanViewDlg(CBrackwaterDoc& doc, std::uint16_t usCardId, std::uint16_t usPort,
                    QWidget* parent = nullptr);

protected:
    BOOL OnInitDialog() override;

private:
    CBrackwaterDoc& m_doc;
    std::uint16_t m_usCardId, m_usPort;
};
