// The paste dialog answered as the user answers it: each dialog that shows has the next of the test's
// buttons clicked (Cancel once they ran out); what each said and how many showed are kept. QtTest only;
// header only. Test code only.
#pragma once

#include "Client/Aldmoor/Plans/MPPasteAllDlg.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Ui/DialogCodes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QObject>
#include <QTimer>

#include <deque>
#include <string>
#include <vector>

namespace zp::client::test::plans
{
class CPasteDialogAnswers : public QObject
{
public:
    std::deque<int> answers;
    std::vector<std::string> texts;
    int nShown = 0;

    CPasteDialogAnswers()
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start();
    }

private:
    void Tick()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
        {
            auto* dlg = dynamic_cast<CMPPasteAllDlg*>(w);
            if (!dlg || !dlg->isVisible() || dlg->IsEnding())
                continue;
            ++nShown;
            texts.push_back(static_cast<QLabel*>(dlg->GetDlgItem(IDC_MP_PASTE_TEXT))->text().toStdString());
            const int id = answers.empty() ? zp::ui::IDCANCEL : answers.front();
            if (!answers.empty())
                answers.pop_front();
            static_cast<QAbstractButton*>(dlg->GetDlgItem(id))->click();
        }
    }
    QTimer m_timer;
};
} // namespace zp::client::test::plans
