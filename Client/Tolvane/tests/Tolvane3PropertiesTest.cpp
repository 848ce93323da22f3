// The property sheet offscreen: the QAM page's ranges, frequency rounding, recent frequencies, symbol-rate
// list and the mode "Mixed"; the Strip Chart page's trigger controls; both pages outside live mode; and the
// sheet the live launch shows before the first packet with Cancel disabled.
#include "Tolvane3Support.h"

#include "Client/Tolvane/DemodAnalyzerView.h"
#include "Client/Tolvane/DemodPropertySheet.h"
#include "Client/Tolvane/MainFrame.h"

#include "Registry/Registry.h"
#include "UiTesting.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cstring>

namespace
{
// A sheet shown modelessly, its pages opened as a person opens them.
struct Tolvane3Sheet
{
    explicit Tolvane3Sheet(CDemodAnalyzerDoc& doc) : sheet(doc)
    {
        sheet.Create(false);
        QTest::qWait(1);
    }
    ~Tolvane3Sheet() { sheet.DestroyWindow(); }
    template <class W> W* Item(zp::ui::CPropertyPage& page, int id)
    {
        return qobject_cast<W*>(page.GetDlgItem(id));
    }
    CDemodPropertySheet sheet;
};

std::vector<double> PropertiesStored()
{
    std::vector<double> values;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, CMRUFrequencyList::kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return values;
    for (int n = 0; n < 8; ++n)
    {
        double v = 0.0;
        DWORD type = 0, size = sizeof v;
        const std::string name = "MRUValue" + std::to_string(n);
        if (RegQueryValueEx(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) !=
            ERROR_SUCCESS)
            break;
        // Type 4 with 8 bytes, kept as written.
        if (type != REG_DWORD || size != 8)
            return {};
        values.push_back(v);
    }
    RegCloseKey(key);
    return values;
}
} // namespace

class Tolvane3Properties : public QObject
{
    Q_OBJECT

    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;

private slots:
    void initTestCase() { EnsureTestApplication(); }
    void init() { m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); }
    void cleanup() { m_hives.reset(); }

    // With dBm the carrier level takes -63.75 to 11.25 and the message names those bounds; the up-down
    // control steps 0.01 dB, the up arrow upward; the page is modified from its opening.
    void carrierLevelRangeInDbm()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        run.doc.State().units = 1;
        Tolvane3Sheet s(run.doc);
        CDemodPage& page = s.sheet.QamPage();
        QCOMPARE(page.LevelMinimum(), -63.75);
        QCOMPARE(page.LevelMaximum(), 11.25);
        QVERIFY(page.IsModified());
        QVERIFY(s.sheet.GetButton(zp::ui::ID_APPLY_NOW)->isEnabled());
        QCOMPARE(s.Item<QLabel>(page, 1041)->text(), QString("Carrier Level (dBm):"));
        auto* level = s.Item<QLineEdit>(page, 1042);
        level->setText("-63.76");
        QVERIFY(!page.OnKillActive());
        QCOMPARE(ui.messageBoxes.size(), std::size_t{1});
        QCOMPARE(ui.messageBoxes[0].text, std::string("Please enter a value between -63.75 and 11.25."));
        level->setText("11.26");
        QVERIFY(!page.OnKillActive());
        level->setText("-63.75");
        QVERIFY(page.OnKillActive());
        QCOMPARE(page.Values().carrierLevel, std::int16_t{-6375});
        auto* spin = s.Item<QScrollBar>(page, 1043);
        spin->triggerAction(QAbstractSlider::SliderSingleStepSub); // the up arrow
        QCOMPARE(level->text(), QString("-63.74"));
        spin->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        spin->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QCOMPARE(level->text(), QString("-63.75")); // clamped at the bound
        level->setText("not a number");
        page.OnDeltaPos(-1);
        QCOMPARE(level->text(), QString("-63.74")); // from the minimum
    }

    // 22.1234 MHz is stored as 22,123,000 Hz, 22.1235 as 22,124,000; outside the range the message.
    void frequencyToTheKilohertz_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("hz");
        QTest::newRow("22.1234") << "22.1234" << 22123000u;
        QTest::newRow("22.1235") << "22.1235" << 22124000u;
        QTest::newRow("below the range") << "0.4" << 0u;
        QTest::newRow("not a number") << "abc" << 0u;
    }
    void frequencyToTheKilohertz()
    {
        QFETCH(QString, text);
        QFETCH(uint, hz);
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        Tolvane3Sheet s(run.doc);
        CDemodPage& page = s.sheet.QamPage();
        s.Item<QComboBox>(page, 1040)->setEditText(text);
        QCOMPARE(bool(page.OnKillActive()), hz != 0);
        if (hz != 0)
            QCOMPARE(page.Values().frequency, std::uint32_t{hz});
        else
            QCOMPARE(ui.messageBoxes.back().text,
                     std::string("Please enter a value between 0.50 and 85.00."));
    }

    // The recent frequencies: one entry for the same frequency applied twice; the last six of seven, newest
    // first, stored as type 4 with 8 bytes; the box offers them at the next opening.
    void recentFrequencies()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        for (int k = 0; k < 2; ++k)
        {
            Tolvane3Sheet s(run.doc);
            s.Item<QComboBox>(s.sheet.QamPage(), 1040)->setEditText("30.5");
            QVERIFY(s.sheet.ApplyChanges());
        }
        QCOMPARE(PropertiesStored(), std::vector<double>{30.5});
        for (int k = 1; k <= 7; ++k)
        {
            Tolvane3Sheet s(run.doc);
            s.Item<QComboBox>(s.sheet.QamPage(), 1040)->setEditText(QString::number(10 + k));
            QVERIFY(s.sheet.ApplyChanges());
        }
        QCOMPARE(PropertiesStored(), (std::vector<double>{17, 16, 15, 14, 13, 12}));
        Tolvane3Sheet s(run.doc);
        auto* box = s.Item<QComboBox>(s.sheet.QamPage(), 1040);
        QCOMPARE(box->count(), 6);
        QCOMPARE(box->itemText(0), QString("17.000"));
        QCOMPARE(box->currentText(), QString("17.000"));
        QCOMPARE(run.doc.Qam().frequency, 17000000u);
        QVERIFY(ui.messageBoxes.empty());
    }

    // The standard's change refills six symbol rates; a document mode of Mixed shows no mode and keeps it
    // when the page is left; the lists carry their codes.
    void listsAndMixed()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        QVERIFY(run.doc.ApplyQamProperties({35000000, 0, 0, 640, DEMOD_MIXED}));
        Tolvane3Sheet s(run.doc);
        CDemodPage& page = s.sheet.QamPage();
        auto* rates = s.Item<QComboBox>(page, 1045);
        auto* standard = s.Item<QComboBox>(page, 1044);
        auto* mode = s.Item<QComboBox>(page, 1047);
        QCOMPARE(rates->count(), 6);
        QCOMPARE(rates->currentData().toInt(), 640);
        QCOMPARE(mode->currentIndex(), -1);
        QCOMPARE(mode->itemText(2), QString("32QAM"));
        QCOMPARE(mode->itemData(2).toInt(), 4);
        standard->setCurrentIndex(-1);
        standard->setCurrentIndex(0);
        QCOMPARE(rates->count(), 6);
        QVERIFY(page.OnKillActive());
        QCOMPARE(page.Values().mode, int{DEMOD_MIXED});
        QVERIFY(s.sheet.ApplyChanges());
        QCOMPARE(run.doc.Qam().mode, int{DEMOD_MIXED});
        mode->setCurrentIndex(mode->findData(3));
        QVERIFY(s.sheet.ApplyChanges());
        QCOMPARE(run.doc.Qam().mode, int{DEMOD_64QAM});
        run.sink.Deliver();
        QCOMPARE(run.sink.Count(WM_DEMOD_QAM_APPLIED), 1);
    }

    // Outside live mode both pages show the values with every control disabled.
    void notLive_data()
    {
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("snapshot") << true;
        QTest::newRow("import") << false;
    }
    void notLive()
    {
        QFETCH(bool, snapshot);
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        if (snapshot)
            run.doc.LaunchDemodAnalyzerSnapshot(5, 1, "srv");
        else
            run.doc.LaunchDemodAnalyzerImport("/nonexistent.csv", 1, "srv");
        QVERIFY(run.doc.DocMode() != DEMOD_DOC_LIVE);
        Tolvane3Sheet s(run.doc);
        QVERIFY(s.sheet.SetActivePage(1));
        for (zp::ui::CPropertyPage* page : {static_cast<zp::ui::CPropertyPage*>(&s.sheet.QamPage()),
                                            static_cast<zp::ui::CPropertyPage*>(&s.sheet.StripPage())})
        {
            int controls = 0;
            for (int id = 1040; id <= 1063; ++id)
                if (QWidget* w = page->GetDlgItem(id))
                {
                    ++controls;
                    QVERIFY2(!w->isEnabled(), qPrintable(QString("control %1").arg(id)));
                }
            QCOMPARE(controls, page == &s.sheet.QamPage() ? 11 : 9);
        }
        QCOMPARE(s.Item<QLineEdit>(s.sheet.StripPage(), 1056)->text(),
                 QString::number(run.doc.Strip().triggerLevel / 100.0, 'f', 2));
        zp::ui::testing::SaveScreenshot(&s.sheet,
                                        snapshot ? "tolvane3-sheet-snapshot" : "tolvane3-sheet-import");
    }

    // Trigger Off disables the level's caption, field and up-down control; Stop enables them; the level is
    // checked only then, from 0 to 45.
    void triggerControls()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        Tolvane3Sheet s(run.doc);
        QVERIFY(s.sheet.SetActivePage(1));
        CStripChartPage& page = s.sheet.StripPage();
        for (int id : {1057, 1056, 1055})
            QVERIFY(!page.GetDlgItem(id)->isEnabled());
        QVERIFY(!page.IsModified());
        auto* trigger = s.Item<QComboBox>(page, 1054);
        auto* level = s.Item<QLineEdit>(page, 1056);
        level->setText("50");
        QVERIFY(page.OnKillActive()); // Off: the level is not read
        QCOMPARE(page.Values().triggerLevel, std::int16_t{3000});
        trigger->setCurrentIndex(2);
        for (int id : {1057, 1056, 1055})
            QVERIFY(page.GetDlgItem(id)->isEnabled());
        QVERIFY(page.IsModified());
        QVERIFY(!page.OnKillActive());
        QCOMPARE(ui.messageBoxes.back().text, std::string("Please enter a value between 0.00 and 45.00."));
        level->setText("27.29");
        s.Item<QComboBox>(page, 1053)->setCurrentIndex(1);
        QVERIFY(s.sheet.ApplyChanges());
        QCOMPARE(run.doc.Strip().triggerMode, int{MER_TRIGGER_STOP});
        QCOMPARE(run.doc.Strip().triggerLevel, std::int16_t{2729});
        QCOMPARE(run.doc.Strip().levelScale, 5);
        QCOMPARE(run.doc.State().triggerState.load(), int{MER_STATE_ARMED});
        run.sink.Deliver();
        QCOMPARE(run.sink.Count(WM_DEMOD_STRIP_APPLIED), 1);
        zp::ui::testing::SaveScreenshot(&s.sheet, "tolvane3-sheet-stripchart");
    }

    // The live launch shows the sheet before the first packet is read, with Cancel disabled (Escape does not
    // cancel either); a later opening has Cancel.
    void liveLaunch()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        CMainFrame frame(run.doc);
        auto* view = new CDemodAnalyzerView(run.doc);
        frame.SetCentralView(view, view);
        view->OnInitialUpdate();
        frame.show();
        std::vector<bool> cancelEnabled;
        int readsSeen = -1;
        bool escapeKept = false;
        view->SetSheetRunner(
            [&](CDemodPropertySheet& sheet)
            {
                QTimer::singleShot(0, &sheet,
                                   [&]
                                   {
                                       cancelEnabled.push_back(
                                           sheet.GetButton(zp::ui::IDCANCEL)->isEnabled());
                                       if (cancelEnabled.size() == 1)
                                       {
                                           readsSeen = run.factory->script->readCalls;
                                           QTest::keyClick(&sheet, Qt::Key_Escape);
                                           escapeKept = sheet.isVisible();
                                           zp::ui::testing::SaveScreenshot(&sheet, "tolvane3-sheet-qam");
                                           sheet.GetButton(zp::ui::IDOK)->click();
                                       }
                                       else
                                           sheet.GetButton(zp::ui::IDCANCEL)->click();
                                   });
                return sheet.DoModal();
            });
        run.doc.SetFrameSink(&frame);
        run.doc.LaunchDemodAnalyzer(17, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 4242, 0, "Node 7");
        QCOMPARE(cancelEnabled, std::vector<bool>{false});
        QCOMPARE(readsSeen, 0);
        QVERIFY(escapeKept);
        QVERIFY(!run.doc.IsCollectionStopped());
        frame.RunCommand(kDemodPropertiesCommand);
        QCOMPARE(cancelEnabled, (std::vector<bool>{false, true}));
        run.doc.StopCollection();
        run.doc.SetFrameSink(&run.sink);
    }

    // The program ended while the first sheet is up (its window closed, as SIGTERM closes it): the launch
    // starts no collection after the sheet.
    void endedDuringTheFirstSheet()
    {
        zp::ui::CRecordingUiService ui;
        Tolvane3Doc run;
        CMainFrame frame(run.doc);
        auto* view = new CDemodAnalyzerView(run.doc);
        frame.SetCentralView(view, view);
        view->OnInitialUpdate();
        view->SetSheetRunner(
            [&](CDemodPropertySheet& sheet)
            {
                QTimer::singleShot(0, &sheet,
                                   [&]
                                   {
                                       frame.close();
                                       sheet.GetButton(zp::ui::IDOK)->click();
                                   });
                return sheet.DoModal();
            });
        run.doc.LaunchDemodAnalyzer(17, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 4242, 0, "Node 7");
        QVERIFY(frame.IsClosed());
        QVERIFY(run.doc.IsCollectionStopped());
        const auto calls = run.factory->script->Calls();
        QVERIFY(std::none_of(calls.begin(), calls.end(),
                             [](const std::string& c)
                             { return c.compare(0, 17, "DemodReqMultTrace") == 0; }));
        run.doc.SetFrameSink(&run.sink);
    }
};

ZP_QTEST_SUITE(Tolvane3Properties, Tolvane3Properties)
#include "Tolvane3PropertiesTest.moc"
