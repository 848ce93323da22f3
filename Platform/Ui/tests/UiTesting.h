// Helpers for GUI tests of every module: a QtTest main that runs offscreen with pinned time zone and
// locale, scratch registry hives, and PNG screenshots of widgets for a person to look at.
#pragma once

#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <string>

class QWidget;

namespace zp::ui::testing
{
// Pins QT_QPA_PLATFORM=offscreen (unless set), TZ=UTC and LC_ALL=C.UTF-8; call before QApplication.
void PrepareGuiTestEnvironment();

// Renders the widget (shown or not) into "<dir>/<name>.png" and returns the path, "" on failure. The
// folder is $ZP_SCREENSHOT_DIR, else the build's screenshots folder.
std::string SaveScreenshot(QWidget* widget, const std::string& name);

// Both registry hives in a fresh temporary folder for as long as the object lives.
class CScratchHives
{
public:
    CScratchHives();
    ~CScratchHives();
    CScratchHives(const CScratchHives&) = delete;
    CScratchHives& operator=(const CScratchHives&) = delete;

private:
    QTemporaryDir m_dir;
};
} // namespace zp::ui::testing

// Like QTEST_MAIN, with the environment above.
#define ZP_QTEST_MAIN(TestObject)                                                                            \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        ::zp::ui::testing::PrepareGuiTestEnvironment();                                                      \
        QApplication app(argc, argv);                                                                        \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
