// A modal dialog of the client run as a user meets it: the test's actions run once it shows. Header only.
// Test code only.
#pragma once

#include "Ui/Dialog.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace zp::client::test
{
// Runs the dialog (DoModal); act runs once it shows and is the active window, as a user's keys and focus
// reach it (after what its DoModal does first, a query among them), and the dialog is closed with OK after it
// if still open; pResult receives DoModal's answer. False when the dialog never showed (it was given 10 s; a
// dialog shown but not yet active after that runs act anyway).
inline bool RunWhenShown(zp::ui::CDialog& dlg, const std::function<void()>& act, int* pResult = nullptr)
{
    bool bShown = false;
    auto* poll = new QTimer;
    int nTicks = 0;
    QObject::connect(poll, &QTimer::timeout,
                     [&, poll]
                     {
                         // Under load the window system activates a new window a while after showing it;
                         // focus moves only within the active window.
                         if (!(dlg.isVisible() && dlg.isActiveWindow()) && ++nTicks < 500)
                         {
                             if (dlg.isVisible())
                                 dlg.activateWindow();
                             return;
                         }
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

// Runs act on the first visible top-level window of type T while start runs (a command whose modal window
// that is) and closes it with Cancel after it if still open; false when none showed within nTicks polls of
// 20 ms.
template <class T>
bool WhenWindowShows(const std::function<void()>& start, const std::function<void(T&)>& act,
                     int nTicks = 1500)
{
    bool bSeen = false;
    auto* poll = new QTimer;
    int nPolls = 0;
    QObject::connect(poll, &QTimer::timeout,
                     [&, poll]
                     {
                         for (QWidget* widget : QApplication::topLevelWidgets())
                             if (auto* window = dynamic_cast<T*>(widget);
                                 window != nullptr && window->isVisible())
                             {
                                 poll->stop();
                                 bSeen = true;
                                 act(*window);
                                 if (window->isVisible())
                                     window->EndDialog(zp::ui::IDCANCEL);
                                 return;
                             }
                         if (++nPolls > nTicks)
                             poll->stop();
                     });
    poll->start(20);
    start();
    poll->stop();
    poll->deleteLater();
    return bSeen;
}

// The page's control of the id as T (nullptr when it is none or of another type).
template <class T> T* PageItem(zp::ui::CPropertyPage& page, int nID)
{
    return qobject_cast<T*>(page.GetDlgItem(nID));
}
} // namespace zp::client::test
