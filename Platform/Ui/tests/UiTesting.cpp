#include "UiTesting.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QWidget>

#include <QApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace zp::ui::testing
{
void PrepareGuiTestEnvironment()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "UTC");
    qputenv("LC_ALL", "C.UTF-8");
    // What the build made once for every test (tests/CMakeLists.txt): the test sites' certificates, the
    // decimal-comma locale.
    if (!qEnvironmentVariableIsSet("ZP_TEST_CERTIFICATES"))
        qputenv("ZP_TEST_CERTIFICATES", ZP_TEST_SHARED_DIR "/certificates");
    if (!qEnvironmentVariableIsSet("ZP_TEST_LOCALES"))
        qputenv("ZP_TEST_LOCALES", ZP_TEST_SHARED_DIR "/locales");
}

std::string SaveScreenshot(QWidget* widget, const std::string& name)
{
    if (widget == nullptr)
        return {};
    const char* env = std::getenv("ZP_SCREENSHOT_DIR");
    const QString dir =
        env != nullptr && *env != '\0' ? QString::fromUtf8(env) : QStringLiteral(ZP_SCREENSHOT_DEFAULT_DIR);
    if (!QDir().mkpath(dir))
        return {};
    widget->ensurePolished();
    // A widget never sized by its test gets the size its layout asks for.
    if (!widget->isVisible() && !widget->testAttribute(Qt::WA_Resized) && widget->layout() != nullptr)
        widget->adjustSize();
    const QPixmap pixmap = widget->grab();
    const QString path = QDir(dir).filePath(QString::fromStdString(name) + QStringLiteral(".png"));
    return pixmap.save(path, "PNG") ? path.toStdString() : std::string();
}

namespace
{
// Sorted by name, so that a run of every suite has one order whatever the order of static initialisation.
std::map<std::string, QtSuiteRun>& QtSuites()
{
    static std::map<std::string, QtSuiteRun> suites;
    return suites;
}
} // namespace

CDecimalCommaLocale::CDecimalCommaLocale()
{
    // The locale the build made (ZP_TEST_LOCALES, set by PrepareGuiTestEnvironment), else one of our own.
    const QByteArray shared = qgetenv("ZP_TEST_LOCALES");
    if (!shared.isEmpty() && QFileInfo::exists(QString::fromLocal8Bit(shared) + "/de_DE.UTF-8/LC_NUMERIC"))
        qputenv("LOCPATH", shared);
    else
    {
        QProcess localedef;
        localedef.start("localedef", {"-i", "de_DE", "-f", "UTF-8", m_dir.filePath("de_DE.UTF-8")});
        if (!m_dir.isValid() || !localedef.waitForFinished(120000) || localedef.exitCode() != 0)
        {
            m_error = "localedef could not make the de_DE locale for the test";
            return;
        }
        qputenv("LOCPATH", m_dir.path().toLocal8Bit());
    }
    m_previous = std::setlocale(LC_NUMERIC, nullptr);
    m_set = true;
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr)
        m_error = "the de_DE locale does not load";
}

CDecimalCommaLocale::~CDecimalCommaLocale()
{
    Restore();
}

void CDecimalCommaLocale::Restore()
{
    if (!m_set)
        return;
    std::setlocale(LC_NUMERIC, m_previous.c_str());
    qunsetenv("LOCPATH");
    m_set = false;
}

bool RegisterQtSuite(const char* name, QtSuiteRun run)
{
    const bool added = QtSuites().emplace(name, run).second;
    if (!added)
        std::fprintf(stderr, "QtTest suite %s is registered twice\n", name);
    return added;
}

int RunQtSuites(int argc, char** argv)
{
    PrepareGuiTestEnvironment();
    QApplication app(argc, argv);
    const auto& suites = QtSuites();
    if (argc < 2 || argv[1][0] == '-')
    {
        // No suite named: every suite, each with the arguments given.
        int failed = 0;
        for (const auto& [name, run] : suites)
            failed += run(argc, argv) != 0 ? 1 : 0;
        return failed;
    }
    const auto found = suites.find(argv[1]);
    if (found == suites.end())
    {
        std::fprintf(stderr, "%s: no suite %s; the suites are:\n", argv[0], argv[1]);
        for (const auto& entry : suites)
            std::fprintf(stderr, "  %s\n", entry.first.c_str());
        return 2;
    }
    // The suite's name is no QtTest argument: the program's name takes its place.
    argv[1] = argv[0];
    return found->second(argc - 1, argv + 1);
}

// Through Qt's environment functions, which take the lock that QtTest's own reads (its watchdog thread) take:
// a bare setenv beside such a read races with it.
CScratchHives::CScratchHives()
{
    qputenv("ZP_REG_HKLM", QDir(m_dir.path()).filePath("HKLM.hive").toLocal8Bit());
    qputenv("ZP_REG_HKCU", QDir(m_dir.path()).filePath("HKCU.hive").toLocal8Bit());
}

CScratchHives::~CScratchHives()
{
    qunsetenv("ZP_REG_HKLM");
    qunsetenv("ZP_REG_HKCU");
}
} // namespace zp::ui::testing
