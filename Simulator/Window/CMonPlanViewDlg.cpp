/*
 * Shows one port's monitoring plan in a table, with a count, a version and five latched flags. The
 * constructor builds the controls and registers each under a numeric id, and OnInitDialog finds
 * them again by those ids to fill them. The port is looked up and turned into a PlanViewContents
 * under the model lock. The controls are then filled from that result after the lock is released,
 * so drawing does not hold up other users of the model.
 */
#include "Simulator/Window/CMonPlanViewDlg.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/CPlanViewRows.h"
#include "Simulator/Window/SimDialogLayout.h"

#include "Common/ListCtrlEx.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cstddef>
#include <mutex>
#include <vector>

namespace
{
enum
{
    IDC_PLAN = 1135,
    IDC_NUM_MEAS = 1137,
    IDC_VERSION = 1138,
};
// Paired by index with kLatchedTexts and with contents.bLatched. The ids are not in ascending
// order (index 1 is 1142, index 2 is 1141), so an id cannot be computed from its index.
constexpr int kLatchedIds[5] = {1140, 1142, 1141, 1143, 1144};
const char* const kLatchedTexts[5] = {"Threshold 1 Latched", "Threshold 2 Latched", "Threshold 3 Latched",
                                      "Threshold 4 Latched", "Interval Threshold Latched"};
} // namespace

CMonPlanViewDlg::CMonPlanViewDlg(CBrackwaterDoc& doc, std::uint16_t usCardId, std::uint16_t usPort,
                                 QWidget* parent)
    : CDialog(parent), m_doc(doc), m_usCardId(usCardId), m_usPort(usPort)
{
    setWindowTitle(QStringLiteral("Monitoring Plan View"));
    resize(760, 420);
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    layout->addLayout(head);
    head->addWidget(new QLabel(QStringLiteral("Num Meas:")));
    auto* count = new QLabel;
    sim_dlg::AddControl(*this, IDC_NUM_MEAS, count);
    head->addWidget(count);
    head->addSpacing(24);
    head->addWidget(new QLabel(QStringLiteral("Version:")));
    auto* version = new QLabel;
    sim_dlg::AddControl(*this, IDC_VERSION, version);
    head->addWidget(version);
    head->addStretch(1);
    auto* list = new CListCtrlEx;
    sim_dlg::AddControl(*this, IDC_PLAN, list);
    layout->addWidget(list, 1);
    auto* latched = new QGridLayout;
    layout->addLayout(latched);
    for (int k = 0; k < 5; ++k)
    {
        auto* box = new QCheckBox(QString::fromUtf8(kLatchedTexts[k]));
        box->setEnabled(false); // shows the limit types; changing them is the host's business
        sim_dlg::AddControl(*this, kLatchedIds[k], box);
        // Three boxes to a row: k = 2 lands in row 0, column 2, and k = 4 in row 1, column 1.
        latched->addWidget(box, k / 3, k % 3);
    }
    sim_dlg::OkCancel(*this, layout);
}

BOOL CMonPlanViewDlg::OnInitDialog()
{
    PlanViewContents contents;
    {
        // The lock covers both the lookup and Build, because the port pointer is used only while
        // it is held.
        std::lock_guard guard(m_doc.m_lock);
        const CJbnPort* port = m_doc.m_jbnMgr.GetPort(m_usCardId, m_usPort);
        if (port == nullptr)
        {
            EndDialog(zp::ui::IDCANCEL);
            return FALSE;
        }
        contents = CPlanViewRows::Build(*port);
    }
    auto* list = static_cast<CListCtrlEx*>(GetDlgItem(IDC_PLAN));
    list->clear();
    for (int c = 0; c < CPlanViewRows::kColumns; ++c)
        list->AddColumn(CPlanViewRows::kColumnTitles[c], c, 55, c,
                        LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_LEFT);
    for (std::size_t r = 0; r < contents.rows.size(); ++r)
    {
        // Column 0 is the text given to InsertItem, so the inner loop starts at 1. The other
        // columns use the returned index, which ties them to the row the list really made.
        const int item = list->InsertItem(static_cast<int>(r), contents.rows[r][0]);
        for (int c = 1; c < CPlanViewRows::kColumns; ++c)
            list->SetItemText(item, c, contents.rows[r][static_cast<std::size_t>(c)]);
    }
    static_cast<QLabel*>(GetDlgItem(IDC_NUM_MEAS))->setText(QString::fromStdString(contents.strNumMeas));
    static_cast<QLabel*>(GetDlgItem(IDC_VERSION))->setText(QString::fromStdString(contents.strVersion));
    for (int k = 0; k < 5; ++k)
        static_cast<QCheckBox*>(GetDlgItem(kLatchedIds[k]))->setChecked(contents.bLatched[k]);
    return TRUE;
}
