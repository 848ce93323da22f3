// The form's layout helper (the panel of statistics follows the right edge, the one or two constellation
// charts share the width left of it, never narrower than 274 pixels beside each other, the strip chart
// stretches along the bottom), the snapshot label dialog and the modeless message dialog.
#pragma once

#include "Ui/Dialog.h"

#include <QRect>

#include <functional>
#include <string>
#include <vector>

class QWidget;

class CLayoutHelper
{
public:
    static constexpr int kFirstChart = 1000;
    static constexpr int kSecondChart = 1001;
    static constexpr int kStripChart = 1039;
    static constexpr int kMinGraphWidth = 274;

    using ControlLookup = std::function<QWidget*(int id)>;

    virtual ~CLayoutHelper() = default;

    // The form's current layout is the design: margins taken, panel controls registered (missing ones
    // skipped).
    void Init(QWidget* form, ControlLookup controls);
    void AddControl(int id);
    void OnSize();
    void LayoutOneGraph();
    void LayoutTwoGraphs();
    int PanelEdge() const { return m_nPanelEdge; }

private:
    struct ControlInfo
    {
        int id;
        int offset;
        QRect rect;
    };
    QWidget* Control(int id) const { return m_controls ? m_controls(id) : nullptr; }

    int m_nPanelEdge = -1;
    int m_nPanelMargin = 0;
    int m_nFirstChartLeft = 0;
    int m_nStripTop = 0, m_nStripLeft = 0;
    int m_nStripBottomMargin = 0;
    int m_nStripRightMargin = 0;
    QWidget* m_pForm = nullptr;
    ControlLookup m_controls;
    std::vector<ControlInfo> m_infos;
};

// Dialog 145: the snapshot's label, at most 255 characters.
class CSnapshotLabel : public zp::ui::CDialog
{
public:
    static constexpr int kLabelEdit = 1056;
    static constexpr int kMaxLabel = 255;
    explicit CSnapshotLabel(QWidget* parent = nullptr);
    std::string m_strLabel;

protected:
    void DoDataExchange(zp::ui::CDataExchange& dx) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
};

// Dialog 146: a message shown modelessly; OK or Cancel destroys the window and the object.
class CModelessMessageDlg : public zp::ui::CDialog
{
public:
    static constexpr int kMessageText = 1062;
    explicit CModelessMessageDlg(QWidget* parent = nullptr);
    // Title and message, then shown; the dialog deletes itself when closed.
    void Open(const std::string& title, const std::string& message);
    std::string m_strMessage;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override { DestroyWindow(); }
    void OnCancel() override { DestroyWindow(); }
};
