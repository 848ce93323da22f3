// Helpers for GUI tests of every module: a QtTest main that runs offscreen with pinned time zone and
// locale, scratch registry hives, and PNG screenshots of widgets for a person to look at.
#pragma once

#include <QTemporaryDir>
#include <QTest>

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

// A locale that writes a decimal comma (de_DE.UTF-8, compiled by localedef from the locales package's sources
// into a scratch folder) for LC_NUMERIC while the object lives or until Restore.
class CDecimalCommaLocale
{
public:
    CDecimalCommaLocale();
    ~CDecimalCommaLocale();
    CDecimalCommaLocale(const CDecimalCommaLocale&) = delete;
    CDecimalCommaLocale& operator=(const CDecimalCommaLocale&) = delete;

    // Empty once the locale is in force, else what failed.
    const std::string& Error() const { return m_error; }
    // The locale before, and LOCPATH cleared.
    void Restore();

private:
    QTemporaryDir m_dir;
    std::string m_previous;
    bool m_set = false;
    std::string m_error;
};

// A program of several QtTest suites (zp_add_qtest with SUITES): each source names its suite with
// ZP_QTEST_SUITE, and the program's first argument picks the suite to run, so that CTest runs every suite
// as a test of its own while the suites share one program (its batches parse the headers once).
using QtSuiteRun = int (*)(int argc, char** argv);
bool RegisterQtSuite(const char* name, QtSuiteRun run);
// The main of such a program: "<program> <suite> [QtTest arguments]"; without a suite every suite runs.
int RunQtSuites(int argc, char** argv);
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

// In a source of a program of several suites, instead of ZP_QTEST_MAIN: the suite is run as
// "<program> Suite [QtTest arguments]", after the program has set up the environment and QApplication.
#define ZP_QTEST_SUITE(Suite, TestObject)                                                                    \
    namespace                                                                                                \
    {                                                                                                        \
    int zpRunQtSuite_##Suite(int argc, char** argv)                                                          \
    {                                                                                                        \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }                                                                                                        \
    [[maybe_unused]] const bool zpQtSuiteRegistered_##Suite =                                                \
        ::zp::ui::testing::RegisterQtSuite(#Suite, zpRunQtSuite_##Suite);                                    \
    }
