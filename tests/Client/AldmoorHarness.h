// Runs the real CAldmoorApp in the test process (QtTest, offscreen): InitInstance with a command line, the
// login dialog filled in with QTest keys and clicked as a user would, message boxes answered and recorded
// through CRecordingUiService, screenshots of the splash, the login dialog and the main window, and
// ExitInstance. The client run time must be started (StartClient); the application uses it. Test code only.
#pragma once

#include "Client/Aldmoor/AldmoorApp.h"
#include "Ui/RecordingUiService.h"

#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zp::client::test
{
struct LoginAttempt
{
    LoginAttempt(std::string server_, std::string user_, std::string password_, bool bExit_ = false,
                 std::function<void()> before_ = {}, std::function<void()> after_ = {})
        : server(std::move(server_)), user(std::move(user_)), password(std::move(password_)), bExit(bExit_),
          before(std::move(before_)), after(std::move(after_))
    {
    }
    std::string server;
    std::string user;
    std::string password;
    bool bExit = false;           // click Exit instead of OK
    std::function<void()> before; // run just before the keys are typed
    std::function<void()> after;  // run once the click returned
};

// The dialog as the user sees it after an attempt.
struct LoginDialogState
{
    int nFocusId = 0; // the control with the focus (its id), 0 when none of them
    std::string server;
    std::string user;
    std::string password;
    bool bOpen = true;
};

class CAldmoorHarness
{
public:
    explicit CAldmoorHarness(const std::string& screenshotPrefix = {});
    ~CAldmoorHarness();

    void QueueLogin(LoginAttempt attempt) { m_attempts.push_back(std::move(attempt)); }
    // InitInstance with these arguments after the program's name; the dialog is driven meanwhile (after the
    // queued attempts, Exit is clicked).
    BOOL Start(const std::vector<std::string>& args = {});
    int Exit();

    CAldmoorApp& App() { return *m_app; }
    zp::ui::CRecordingUiService& Ui() { return m_ui; }
    std::vector<std::string> Messages() const;

    std::vector<LoginDialogState> states;
    bool bSawLoginDialog = false;
    bool bSawSplash = false;

private:
    void Tick();

    zp::ui::CRecordingUiService m_ui;
    std::unique_ptr<CAldmoorApp> m_app;
    std::deque<LoginAttempt> m_attempts;
    QTimer m_driver;
    bool m_bBusy = false;
    std::string m_strPrefix;
};
} // namespace zp::client::test
