// "Monitoring View Properties": the scale, the reference level's step and the average trace's count.
// Each field is applied only when the user changed it; the count must lie from 2 to 100. GUI thread only.
#pragma once

#include "Ui/Dialog.h"

#include <string>

class CWendleApp;
class QComboBox;
class QLineEdit;
class QSpinBox;

class CMVProperties final : public zp::ui::CDialog
{
public:
    static constexpr int IDD = 164;
    static constexpr int IDC_SCALE = 1082;
    static constexpr int IDC_STEP = 1083;
    static constexpr int IDC_COUNT = 1001;
    static constexpr int IDC_SPIN = 1002;
    static constexpr int IDC_OK = 1012;
    static constexpr int IDC_CANCEL = 1013;
    static constexpr int IDC_HELP = 1006;
    static constexpr int kHelpContext = 131236;

    CMVProperties(CWendleApp& app, bool historical, QWidget* parent = nullptr);

    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
    // The spin's step: the edit's number changed by one and kept from 2 to 100.
    void Spin(int delta);

private:
    CWendleApp& m_app;
    bool m_bHistorical;
    std::string m_strStep;
    std::int32_t m_nCount = 0;
    int m_nScaleIndex = 0;
    bool m_bScaleChanged = false;
    bool m_bStepChanged = false;
    bool m_bCountChanged = false;
    QComboBox* m_pScale;
    QComboBox* m_pStep;
    QLineEdit* m_pCount;
    QSpinBox* m_pSpin;
};
