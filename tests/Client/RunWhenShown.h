// A modal dialog of the client run as a user meets it: the test's actions run once it shows. Header only.
// Test code only.
#pragma once

#include "Ui/Dialog.h"
#include "Ui/DialogCodes.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace zp::client::test
{
// Runs the dialog (DoModal); act runs once it shows (after what its DoModal does first, a query among them)
// and the dialog is closed with OK after it if still open; pResult receives DoModal's answer. False when the
// dialog never showed (it was given 10 s).
inline bool RunWhenShown(zp::ui::CDialog& dlg, const std::function<void()>& act, int* pResult = nullptr)
{
    bool bShown = false;
    auto* poll = new QTimer;
    int nTicks = 0;
    QObject::connect(poll, &QTimer::timeout,
                     [&, poll]
                     {
                         if (!dlg.isVisible() && ++nTicks < 500)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (!dlg.isVisible())
                             return;
                         bShown = true;
                         act();
                         if (dlg.isVisible())
                             dlg.EndDialog(zp::ui::IDOK);
                     });
    poll->start(20);
    const int nResult = dlg.DoModal();
    if (pResult)
        *pResult = nResult;
    if (!bShown)
    {
        poll->stop();
        poll->deleteLater();
    }
    return bShown;
}
} // namespace zp::client::test
