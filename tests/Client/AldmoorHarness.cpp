/*
 * Runs the Aldmoor application inside the test process and answers its login dialog from a queue
 * of prepared attempts. Start() blocks in InitInstance while a timer calls Tick(), which types the
 * next attempt, clicks a button and records how the dialog looks afterwards. Attempts must
 * therefore be queued before Start(), or added by an attempt's own callbacks. The timer stops once
 * InitInstance returns, so later dialogs are left to the test.
 */
#include "AldmoorHarness.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/LoginDlg.h"
#include "Client/Aldmoor/MainFrame.h"
#include "UiTesting.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace zp::client::test
{
CAldmoorHarness::CAldmoorHarness(const std::string& screenshotPrefix) : m_strPrefix(screenshotPrefix)
{
    m_app = std::make_unique<CAldmoorApp>();
    m_driver.setInterval(20);
    QObject::connect(&m_driver, &QTimer::timeout, [this] { Tick(); });
}

CAldmoorHarness::~CAldmoorHarness()
{
    // Stopped first, so no tick can run while the application is being torn down.
    m_driver.stop();
    m_app.reset();
}

BOOL CAldmoorHarness::Start(const std::vector<std::string>& args)
{
    std::vector<std::string> words = {"Aldmoor"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings held by words, so words must be complete before this loop and
    // stay unchanged until InitInstance returns.
    for (auto& w : words)
        argv.push_back(w.data());
    // Closes the array as main() would get it. argc counts words only: three arguments give argc 4
    // and five entries in argv.
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    // Must run before InitInstance, since ticks arrive through the event loop of the modal login
    // dialog.
    m_driver.start();
    const BOOL bStarted = m_app->InitInstance(argc, argv.data());
    m_driver.stop();
    if (bStarted && !m_strPrefix.empty() && m_app->GetMainFrame() != nullptr)
    {
        QTest::qWait(100);
        zp::ui::testing::SaveScreenshot(m_app->GetMainFrame(), m_strPrefix + "-main-window");
    }
    return bStarted;
}

int CAldmoorHarness::Exit()
{
    return m_app->ExitInstance();
}

std::vector<std::string> CAldmoorHarness::Messages() const
{
    std::vector<std::string> texts;
    for (const auto& box : m_ui.messageBoxes)
        texts.push_back(box.text);
    return texts;
}

void CAldmoorHarness::Tick()
{
    // Clicks and callbacks can run an event loop of their own, in which the timer fires again.
    // Without this guard a nested tick would type a second attempt over the first.
    if (m_bBusy)
        return;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == "SplashDlg" && top->isVisible() && !bSawSplash)
        {
            bSawSplash = true;
            if (!m_strPrefix.empty())
                zp::ui::testing::SaveScreenshot(top, m_strPrefix + "-splash");
        }
    // Null when no modal widget is up or when it is another dialog; the next tick, 20 ms later,
    // looks again.
    auto* dialog = dynamic_cast<CLoginDlg*>(QApplication::activeModalWidget());
    if (dialog == nullptr || !dialog->isVisible())
        return;
    m_bBusy = true;
    if (!bSawLoginDialog)
    {
        bSawLoginDialog = true;
        if (!m_strPrefix.empty())
            zp::ui::testing::SaveScreenshot(dialog, m_strPrefix + "-login");
    }
    auto* server = static_cast<QComboBox*>(dialog->GetDlgItem(IDC_SERVER));
    auto* user = static_cast<QLineEdit*>(dialog->GetDlgItem(IDC_USERNAME));
    auto* password = static_cast<QLineEdit*>(dialog->GetDlgItem(IDC_PASSWORD));
    auto* ok = static_cast<QPushButton*>(dialog->GetDlgItem(IDC_LOGIN_OK));
    auto* exitButton = static_cast<QPushButton*>(dialog->GetDlgItem(IDC_LOGIN_EXIT));
    // With no attempts left the dialog is closed through its exit button, or InitInstance would
    // wait for input for ever. This adds no entry to states.
    if (m_attempts.empty())
    {
        QTest::mouseClick(exitButton, Qt::LeftButton);
        m_bBusy = false;
        return;
    }
    // Copied and removed before anything runs, so it is used once and its callbacks may change the
    // queue.
    const LoginAttempt attempt = m_attempts.front();
    m_attempts.pop_front();
    if (attempt.before)
        attempt.before();
    server->lineEdit()->clear();
    QTest::keyClicks(server->lineEdit(), QString::fromStdString(attempt.server));
    user->clear();
    QTest::keyClicks(user, QString::fromStdString(attempt.user));
    password->clear();
    QTest::keyClicks(password, QString::fromStdString(attempt.password));
    // The click is delivered synchronously, so the state read below already shows the dialog's
    // reaction.
    QTest::mouseClick(attempt.bExit ? exitButton : ok, Qt::LeftButton);
    LoginDialogState state;
    // A dialog that is ending can still be visible, so both are asked.
    state.bOpen = dialog->isVisible() && !dialog->IsEnding();
    QWidget* focus = dialog->focusWidget();
    // An editable combo box gives the focus to its inner line edit, hence the ancestor test beside
    // the direct comparison.
    for (int id : {IDC_SERVER, IDC_USERNAME, IDC_PASSWORD, IDC_LOGIN_OK, IDC_LOGIN_EXIT})
        if (focus != nullptr &&
            (focus == dialog->GetDlgItem(id) || dialog->GetDlgItem(id)->isAncestorOf(focus)))
            state.nFocusId = id;
    state.server = server->currentText().toStdString();
    state.user = user->text().toStdString();
    state.password = password->text().toStdString();
    // Stored before the after callback, which can thus already look at this entry.
    states.push_back(state);
    if (attempt.after)
        attempt.after();
    m_bBusy = false;
}
} // namespace zp::client::test
