// The Options dialog through the application's Options command, over a main window with panes of the
// test that record the two pane hooks; the sound folder is a temporary one.
#include "Client/Aldmoor/Alarms/AudibleAlarm.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/OptionsDlg.h"
#include "EmptyTestPanes.h"
#include "Registry/RegistryKey.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>

#include <functional>
#include <string>
#include <vector>

namespace
{
struct OptionsHookCalls
{
    std::vector<BOOL> alarmTags;
    std::vector<BOOL> allAlarms;
};

class COptionsTestPanes : public CEmptyTestPanes
{
public:
    explicit COptionsTestPanes(OptionsHookCalls& calls) : m_calls(calls) {}
    void SetDeviceAlarmTags(QWidget*, BOOL bShow) override { m_calls.alarmTags.push_back(bShow); }
    void SetShowAllAlarms(QWidget*, BOOL bAll) override { m_calls.allAlarms.push_back(bAll); }

private:
    OptionsHookCalls& m_calls;
};

void TouchFile(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QAbstractButton* OptionsButton(COptionsDialog& dlg, int nID)
{
    return dynamic_cast<QAbstractButton*>(dlg.GetDlgItem(nID));
}

// Runs the Options command; the driver acts on the open dialog and must end it.
void RunOptions(CAldmoorApp& app, const std::function<void(COptionsDialog&)>& drive)
{
    QTimer::singleShot(0,
                       [&]
                       {
                           auto* dlg = dynamic_cast<COptionsDialog*>(
                               app.GetMainFrame()->findChild<QDialog*>("OptionsDlg"));
                           QVERIFY(dlg != nullptr);
                           drive(*dlg);
                       });
    QVERIFY(app.RouteCommand(ID_OPTIONS));
}

std::optional<DWORD> SettingsValue(CAldmoorApp& app, const char* name)
{
    zp::reg::CRegistryKey key;
    if (app.GetAppSectionKey("Settings", key) != ERROR_SUCCESS)
        return std::nullopt;
    return key.ReadDword(name);
}
} // namespace

class OptionsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
    OptionsHookCalls m_calls;
    QTemporaryDir m_sounds;
    std::unique_ptr<CAldmoorApp> m_app;

private slots:
    void init()
    {
        m_calls = {};
        m_hives.reset();
        m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); // each case starts without settings
        SetPaneFactory(std::make_unique<COptionsTestPanes>(m_calls));
        m_app = std::make_unique<CAldmoorApp>();
        m_app->SetVersionRegistryKey(IDS_REGISTRY_KEY);
        QVERIFY(m_app->CreateMainWindow());
        m_app->GetMainFrame()->show();
        for (const char* name : {"b.wav", "A.WAV", ".c.wav", "e.txt"})
            TouchFile(m_sounds.filePath(name));
        QVERIFY(QDir(m_sounds.path()).mkpath("d.wav"));
        m_app->GetAudibleAlarm().m_strSoundDir = m_sounds.path().toStdString();
        m_app->GetAudibleAlarm().m_strSoundFile = "b.wav";
    }
    void cleanup()
    {
        m_app.reset();
        SetPaneFactory(nullptr);
    }

    // The sound combo lists the regular, visible ".wav" files (any case), sorted; the current one selected;
    // the folder's listing on its own gives the same.
    void soundList()
    {
        QCOMPARE(COptionsDialog::ListWaveFiles(m_sounds.path().toStdString()),
                 (std::vector<std::string>{"A.WAV", "b.wav"}));
        QStringList listed;
        QString selected;
        RunOptions(*m_app,
                   [&](COptionsDialog& dlg)
                   {
                       auto* combo = dynamic_cast<QComboBox*>(dlg.GetDlgItem(1048));
                       for (int i = 0; i < combo->count(); ++i)
                           listed << combo->itemText(i);
                       selected = combo->currentText();
                       zp::ui::testing::SaveScreenshot(&dlg, "AldmoorCommandsOptions_Dialog");
                       OptionsButton(dlg, zp::ui::IDCANCEL)->click();
                   });
        QCOMPARE(listed, (QStringList{"A.WAV", "b.wav"}));
        QCOMPARE(selected, QStringLiteral("b.wav"));

        // A current sound not in the folder: the first entry.
        m_app->GetAudibleAlarm().m_strSoundFile = "gone.wav";
        RunOptions(*m_app,
                   [&](COptionsDialog& dlg)
                   {
                       selected = dynamic_cast<QComboBox*>(dlg.GetDlgItem(1048))->currentText();
                       OptionsButton(dlg, zp::ui::IDOK)->click();
                   });
        QCOMPARE(selected, QStringLiteral("A.WAV"));
        QCOMPARE(m_app->GetAudibleAlarm().m_strSoundFile, std::string("A.WAV"));
    }

    // dBm: "UnitsType" 1 and the application's units; the four values written; each pane hook once with
    // the new value.
    void unitsAndPaneChoices()
    {
        QVERIFY(!SettingsValue(*m_app, "UnitsType"));
        RunOptions(*m_app,
                   [&](COptionsDialog& dlg)
                   {
                       OptionsButton(dlg, 1076)->click();
                       OptionsButton(dlg, 1070)->click(); // alarm labels on
                       OptionsButton(dlg, 1045)->click(); // all alarms on
                       OptionsButton(dlg, 1069)->click(); // notice on
                       OptionsButton(dlg, 1057)->click(); // until silenced
                       OptionsButton(dlg, zp::ui::IDOK)->click();
                   });
        QCOMPARE(m_app->m_units.GetUnits(), 1);
        QCOMPARE(SettingsValue(*m_app, "UnitsType"), std::optional<DWORD>(1));
        QCOMPARE(SettingsValue(*m_app, "DeviceAlarmTags"), std::optional<DWORD>(1));
        QCOMPARE(SettingsValue(*m_app, "AlarmNotify"), std::optional<DWORD>(1));
        QCOMPARE(SettingsValue(*m_app, "AlarmMode"), std::optional<DWORD>(1));
        QCOMPARE(m_calls.alarmTags, (std::vector<BOOL>{TRUE}));
        QCOMPARE(m_calls.allAlarms, (std::vector<BOOL>{TRUE}));
        QCOMPARE(m_app->GetAudibleAlarm().m_nPlayMode, 2);
    }

    // Status Bar unchecked and OK hides the bar; the next Options shows the box unchecked; the bars leave
    // nothing in "Settings". Toolbar unchecked and Cancel changes nothing.
    void bars()
    {
        QStatusBar* bar = m_app->GetMainFrame()->statusBar();
        QVERIFY(bar->isVisible());
        RunOptions(*m_app,
                   [&](COptionsDialog& dlg)
                   {
                       OptionsButton(dlg, 1044)->click();
                       OptionsButton(dlg, zp::ui::IDCANCEL)->click();
                   });
        QVERIFY(m_app->GetMainFrame()->IsToolBarVisible());
        QVERIFY(!SettingsValue(*m_app, "UnitsType"));

        RunOptions(*m_app,
                   [&](COptionsDialog& dlg)
                   {
                       OptionsButton(dlg, 1083)->click();
                       OptionsButton(dlg, zp::ui::IDOK)->click();
                   });
        QVERIFY(!bar->isVisible());
        QCOMPARE(m_app->m_bStatusBarShown, FALSE);
        bool bChecked = true;
        RunOptions(*m_app,
                   [&](COptionsDialog& dlg)
                   {
                       bChecked = OptionsButton(dlg, 1083)->isChecked();
                       OptionsButton(dlg, zp::ui::IDCANCEL)->click();
                   });
        QVERIFY(!bChecked);
        zp::reg::CRegistryKey key;
        QCOMPARE(m_app->GetAppSectionKey("Settings", key), LONG(ERROR_SUCCESS));
        std::vector<std::string> names = key.ValueNames();
        std::sort(names.begin(), names.end());
        QCOMPARE(names,
                 (std::vector<std::string>{"AlarmMode", "AlarmNotify", "DeviceAlarmTags", "UnitsType"}));
    }

    // No wave file: every OK shows the message and keeps the dialog; the list mode is switched already.
    void noSoundFile()
    {
        QTemporaryDir empty;
        m_app->GetAudibleAlarm().m_strSoundDir = empty.path().toStdString();
        zp::ui::CRecordingUiService ui;
        bool bStillOpen = false;
        RunOptions(*m_app,
                   [&](COptionsDialog& dlg)
                   {
                       OptionsButton(dlg, 1045)->click();
                       OptionsButton(dlg, zp::ui::IDOK)->click();
                       OptionsButton(dlg, zp::ui::IDOK)->click();
                       bStillOpen = dlg.isVisible() && !dlg.IsEnding();
                       OptionsButton(dlg, zp::ui::IDCANCEL)->click();
                   });
        QVERIFY(bStillOpen);
        QCOMPARE(ui.messageBoxes.size(), size_t(2));
        for (const auto& box : ui.messageBoxes)
            QCOMPARE(box.text, std::string("Please select a Play Sound File."));
        QCOMPARE(m_calls.allAlarms, (std::vector<BOOL>{TRUE, TRUE}));
        QVERIFY(!SettingsValue(*m_app, "AlarmMode")); // Cancel at the end: nothing written
    }
};

ZP_QTEST_SUITE(AldmoorCommandsOptions, OptionsTest)
#include "OptionsTest.moc"
