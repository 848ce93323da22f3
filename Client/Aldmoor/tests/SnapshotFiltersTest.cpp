// The Snapshots dialog's filter without servers: the stored settings read at construction, the dialog's radio
// buttons, OK's two refusals and what it stores, Cancel, the query parameters and the "Applied Filters" text,
// the port list of any length, and the stored range under a decimal-comma locale. Time zone pinned to one
// with daylight time, so that the range is read and shown as local time.
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/Snapshots/SavedDataFiltersDlg.h"
#include "Common/CheckListBoxEx.h"
#include "Registry/RegistryKey.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace
{
constexpr const char* kZone = "EST5EDT,M3.2.0,M11.1.0";

QAbstractButton* FilterButton(CSavedDataFiltersDlg& dlg, int nID)
{
    return dynamic_cast<QAbstractButton*>(dlg.GetDlgItem(nID));
}
CCheckListBoxEx* Tools(CSavedDataFiltersDlg& dlg)
{
    return dynamic_cast<CCheckListBoxEx*>(dlg.GetDlgItem(1343));
}
int ToolIndex(CSavedDataFiltersDlg& dlg, const char* name)
{
    auto* tools = Tools(dlg);
    for (int i = 0; i < tools->count(); ++i)
        if (tools->item(i)->text() == QLatin1String(name))
            return i;
    return -1;
}
// The date and time pickers of the start (1194, 1195) or the end (1196, 1197).
void SetPair(CSavedDataFiltersDlg& dlg, int nDateId, QDate date, QTime time)
{
    dynamic_cast<QDateEdit*>(dlg.GetDlgItem(nDateId))->setDate(date);
    dynamic_cast<QTimeEdit*>(dlg.GetDlgItem(nDateId + 1))->setTime(time);
}

// Runs the dialog; drive acts on it while it is open and must end it (or leave it to the caller's check).
int RunFilters(CSavedDataFiltersDlg& dlg, const std::function<void(CSavedDataFiltersDlg&)>& drive)
{
    QTimer::singleShot(0, [&] { drive(dlg); });
    return dlg.DoModal();
}

// The UTC OLE date of a wall-clock time in the pinned zone.
DATE Utc(int y, int mo, int d, int h, int mi, int s, int nOffsetHours)
{
    return COleDateTime(y, mo, d, h, mi, s).m_dt + nOffsetHours / 24.0;
}

bool Near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}
} // namespace

class SnapshotFiltersTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
    std::unique_ptr<zp::ui::CRecordingUiService> m_ui;
    std::unique_ptr<CAldmoorApp> m_app;

    std::optional<std::string> Stored(const char* name)
    {
        zp::reg::CRegistryKey key;
        if (m_app->GetAppSectionKey("SavedDataFilters", key) != ERROR_SUCCESS)
            return std::nullopt;
        return key.ReadString(name);
    }
    std::optional<DWORD> StoredDword(const char* name)
    {
        zp::reg::CRegistryKey key;
        if (m_app->GetAppSectionKey("SavedDataFilters", key) != ERROR_SUCCESS)
            return std::nullopt;
        return key.ReadDword(name);
    }
    void Store(const char* name, const std::string& text)
    {
        zp::reg::CRegistryKey key;
        QCOMPARE(m_app->GetAppSectionKey("SavedDataFilters", key), static_cast<LONG>(ERROR_SUCCESS));
        QCOMPARE(key.WriteString(name, text), static_cast<LONG>(ERROR_SUCCESS));
    }
    void Store(const char* name, DWORD value)
    {
        zp::reg::CRegistryKey key;
        QCOMPARE(m_app->GetAppSectionKey("SavedDataFilters", key), static_cast<LONG>(ERROR_SUCCESS));
        QCOMPARE(key.WriteDword(name, value), static_cast<LONG>(ERROR_SUCCESS));
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : m_ui->messageBoxes)
            texts.push_back(box.text);
        return texts;
    }

private slots:
    void initTestCase() { qputenv("TZ", kZone); }
    void init()
    {
        m_hives.reset();
        m_hives = std::make_unique<zp::ui::testing::CScratchHives>(); // each case starts without settings
        m_ui = std::make_unique<zp::ui::CRecordingUiService>();
        m_app = std::make_unique<CAldmoorApp>();
        m_app->SetVersionRegistryKey(IDS_REGISTRY_KEY);
    }
    void cleanup()
    {
        m_app.reset();
        m_ui.reset();
    }

    // Nothing stored: every snapshot, all times, all kinds; the kinds list in the table's order.
    void defaults()
    {
        CSavedDataFiltersDlg dlg;
        WORD types = 99, parms = 99;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(types, WORD(0));
        QCOMPARE(parms, WORD(32));
        QCOMPARE(dlg.GetDescription(),
                 std::string("Show All Times\r\nShow All Sources\r\nShow All Snapshot Types"));
        QStringList listed;
        RunFilters(dlg,
                   [&](CSavedDataFiltersDlg& d)
                   {
                       for (int i = 0; i < Tools(d)->count(); ++i)
                           listed << Tools(d)->item(i)->text();
                       QVERIFY(FilterButton(d, 1346)->isChecked());
                       QVERIFY(!d.GetDlgItem(1349)->isEnabled());
                       QVERIFY(!d.GetDlgItem(1194)->isEnabled());
                       QVERIFY(!Tools(d)->isEnabled());
                       zp::ui::testing::SaveScreenshot(&d, "AldmoorSnapshotsFilters_AllTimes");
                       FilterButton(d, zp::ui::IDCANCEL)->click();
                   });
        QCOMPARE(listed, (QStringList{"Spectrum Analyzer", "Monitoring View", "3D Monitoring View",
                                      "Lumivex Analyzer"}));
    }

    // Two kinds checked: the names in list order, each with ";", the kinds line the same, kinds mask 5 and
    // parameter bit 1; a new object reads the same filter back.
    void twoKinds()
    {
        CSavedDataFiltersDlg dlg;
        QCOMPARE(RunFilters(dlg,
                            [&](CSavedDataFiltersDlg& d)
                            {
                                FilterButton(d, 1305)->click();
                                QVERIFY(Tools(d)->isEnabled());
                                Tools(d)->SetCheck(ToolIndex(d, "Monitoring View"), 1);
                                Tools(d)->SetCheck(ToolIndex(d, "Spectrum Analyzer"), 1);
                                FilterButton(d, zp::ui::IDOK)->click();
                            }),
                 zp::ui::IDOK);
        QCOMPARE(Stored("strToolsList"), std::optional<std::string>("Spectrum Analyzer;Monitoring View;"));
        QCOMPARE(StoredDword("nAllTypesRadio"), std::optional<DWORD>(1));
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(types, WORD(5));
        QCOMPARE(parms, WORD(1));
        QCOMPARE(dlg.GetDescription(),
                 std::string("Show All Times\r\nShow All Sources\r\nSpectrum Analyzer;Monitoring View;"));
        CSavedDataFiltersDlg again;
        again.GetQueryParameters(types, parms);
        QCOMPARE(types, WORD(5));
        QCOMPARE(parms, WORD(1));
    }

    // A stored kind that no longer exists adds nothing and checks nothing.
    void storedKindThatIsGone()
    {
        Store("strToolsList", "Old Kind;Monitoring View;");
        Store("nAllTypesRadio", DWORD(1));
        CSavedDataFiltersDlg dlg;
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(types, WORD(1));
        QCOMPARE(parms, WORD(1));
        QStringList checked;
        RunFilters(dlg,
                   [&](CSavedDataFiltersDlg& d)
                   {
                       for (int i = 0; i < Tools(d)->count(); ++i)
                           if (Tools(d)->GetCheck(i))
                               checked << Tools(d)->item(i)->text();
                       FilterButton(d, zp::ui::IDCANCEL)->click();
                   });
        QCOMPARE(checked, QStringList{"Monitoring View"});
    }

    // A start that is not before the end is refused: the message, the dialog stays open, nothing is kept or
    // stored; after Cancel the stored kinds filter is whole (mask, kinds and their line).
    void rangeRefused_data()
    {
        QTest::addColumn<QTime>("endTime");
        QTest::newRow("start equal to end") << QTime(8, 30, 15);
        QTest::newRow("start after end") << QTime(8, 30, 14);
    }
    void rangeRefused()
    {
        QFETCH(QTime, endTime);
        Store("strToolsList", "3D Monitoring View;");
        Store("nAllTypesRadio", DWORD(1));
        CSavedDataFiltersDlg dlg;
        const std::string before = dlg.GetDescription();
        bool bStayed = false;
        QCOMPARE(RunFilters(dlg,
                            [&](CSavedDataFiltersDlg& d)
                            {
                                FilterButton(d, 1303)->click();
                                SetPair(d, 1194, QDate(2026, 3, 1), QTime(8, 30, 15));
                                SetPair(d, 1196, QDate(2026, 3, 1), endTime);
                                FilterButton(d, zp::ui::IDOK)->click();
                                bStayed = d.isVisible();
                                FilterButton(d, zp::ui::IDCANCEL)->click();
                            }),
                 zp::ui::IDCANCEL);
        QVERIFY(bStayed);
        QCOMPARE(Texts(), std::vector<std::string>{"After date must be less than Before date"});
        QVERIFY(!Stored("dtAfterDate").has_value());
        QVERIFY(!StoredDword("nAllTimeRadio").has_value());
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(types, WORD(2));
        QCOMPARE(parms, WORD(1));
        QCOMPARE(dlg.m_nTimeRadio, 0);
        QCOMPARE(dlg.GetDescription(), before);
    }

    // The range as local wall-clock times: stored and kept as UTC (EST in March before the change, EDT
    // after), the description's first line the two in the user's short date and time with seconds.
    void rangeAccepted()
    {
        CSavedDataFiltersDlg dlg;
        QCOMPARE(RunFilters(dlg,
                            [&](CSavedDataFiltersDlg& d)
                            {
                                FilterButton(d, 1303)->click();
                                QVERIFY(!d.GetDlgItem(1349)->isEnabled());
                                QVERIFY(d.GetDlgItem(1197)->isEnabled());
                                SetPair(d, 1194, QDate(2026, 3, 1), QTime(8, 30, 15));
                                SetPair(d, 1196, QDate(2026, 3, 20), QTime(17, 5, 0));
                                zp::ui::testing::SaveScreenshot(&d, "AldmoorSnapshotsFilters_Range");
                                FilterButton(d, zp::ui::IDOK)->click();
                            }),
                 zp::ui::IDOK);
        QVERIFY(m_ui->messageBoxes.empty());
        QVERIFY(Near(dlg.m_dtAfter.m_dtValue.m_dt, Utc(2026, 3, 1, 8, 30, 15, 5), 1e-7));
        QVERIFY(Near(dlg.m_dtBefore.m_dtValue.m_dt, Utc(2026, 3, 20, 17, 5, 0, 4), 1e-7));
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(parms, WORD(2 | 4));
        QCOMPARE(dlg.GetDescription(),
                 std::string(
                     "03/01/26 08:30:15-03/20/26 17:05:00\r\nShow All Sources\r\nShow All Snapshot Types"));
        QCOMPARE(StoredDword("nAllTimeRadio"), std::optional<DWORD>(2));
        // Read back by a new object; the pickers show the same wall-clock times.
        CSavedDataFiltersDlg again;
        QVERIFY(Near(again.m_dtAfter.m_dtValue.m_dt, dlg.m_dtAfter.m_dtValue.m_dt, 1e-9));
        QVERIFY(Near(again.m_dtBefore.m_dtValue.m_dt, dlg.m_dtBefore.m_dtValue.m_dt, 1e-9));
        QDate shownDate;
        QTime shownTime;
        RunFilters(again,
                   [&](CSavedDataFiltersDlg& d)
                   {
                       shownDate = dynamic_cast<QDateEdit*>(d.GetDlgItem(1196))->date();
                       shownTime = dynamic_cast<QTimeEdit*>(d.GetDlgItem(1197))->time();
                       FilterButton(d, zp::ui::IDCANCEL)->click();
                   });
        QCOMPARE(shownDate, QDate(2026, 3, 20));
        QCOMPARE(shownTime, QTime(17, 5, 0));
    }

    // The past radio with nothing chosen selects "1 hour"; OK gives bit 64 and the hour period, the start an
    // hour back.
    void pastWithNothingChosen()
    {
        CSavedDataFiltersDlg dlg;
        QString chosen;
        QCOMPARE(RunFilters(dlg,
                            [&](CSavedDataFiltersDlg& d)
                            {
                                auto* combo = dynamic_cast<QComboBox*>(d.GetDlgItem(1349));
                                QCOMPARE(combo->currentIndex(), -1);
                                FilterButton(d, 1348)->click();
                                chosen = combo->currentText();
                                QVERIFY(combo->isEnabled());
                                QVERIFY(!d.GetDlgItem(1194)->isEnabled());
                                zp::ui::testing::SaveScreenshot(&d, "AldmoorSnapshotsFilters_Past");
                                FilterButton(d, zp::ui::IDOK)->click();
                            }),
                 zp::ui::IDOK);
        QCOMPARE(chosen, QStringLiteral("1 hour"));
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(parms, WORD(64));
        QCOMPARE(dlg.m_nPeriod, 0); // SC_PAST_HOUR
        const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        QVERIFY(Near(now - dlg.m_dtAfter.m_dtValue.m_dt, 1.0 / 24, 5.0 / 86400));
        QVERIFY(dlg.GetDescription().rfind("Past Hour\r\n", 0) == 0);
        QCOMPARE(StoredDword("nPastValue"), std::optional<DWORD>(0));
    }

    // Stored periods: 0 to 3 as they are, 5 (or any other) six months, 182 days back.
    void storedPeriod_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("period");
        QTest::addColumn<double>("days");
        QTest::addColumn<QString>("line");
        QTest::newRow("1 day") << 1 << 1 << 1.0 << "Past Day";
        QTest::newRow("1 month") << 3 << 3 << 30.0 << "Past Month";
        QTest::newRow("5") << 5 << 4 << 182.0 << "Past 6 Months";
    }
    void storedPeriod()
    {
        QFETCH(int, stored);
        QFETCH(int, period);
        QFETCH(double, days);
        QFETCH(QString, line);
        Store("nAllTimeRadio", DWORD(1));
        Store("nPastValue", static_cast<DWORD>(stored));
        CSavedDataFiltersDlg dlg;
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(parms, WORD(64));
        QCOMPARE(dlg.m_nPeriod, period);
        const double now = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
        QVERIFY(Near(now - dlg.m_dtAfter.m_dtValue.m_dt, days, 5.0 / 86400));
        QVERIFY(dlg.GetDescription().rfind(line.toStdString() + "\r\n", 0) == 0);
    }

    // The selected-tools radio with nothing checked is refused and the dialog stays.
    void noToolChecked()
    {
        CSavedDataFiltersDlg dlg;
        bool bStayed = false;
        RunFilters(dlg,
                   [&](CSavedDataFiltersDlg& d)
                   {
                       FilterButton(d, 1305)->click();
                       FilterButton(d, zp::ui::IDOK)->click();
                       bStayed = d.isVisible();
                       FilterButton(d, zp::ui::IDCANCEL)->click();
                   });
        QVERIFY(bStayed);
        QCOMPARE(Texts(), std::vector<std::string>{"Select tools to filter by"});
        QVERIFY(!StoredDword("nAllTypesRadio").has_value());
        QCOMPARE(dlg.m_nTypesRadio, 0);
    }

    // Cancel after changes leaves the filter (and the settings) as they were.
    void cancelKeepsTheFilter()
    {
        Store("strToolsList", "3D Monitoring View;");
        Store("nAllTypesRadio", DWORD(1));
        CSavedDataFiltersDlg dlg;
        const std::string before = dlg.GetDescription();
        QCOMPARE(RunFilters(dlg,
                            [&](CSavedDataFiltersDlg& d)
                            {
                                FilterButton(d, 1303)->click();
                                SetPair(d, 1194, QDate(2026, 1, 1), QTime(0, 0, 0));
                                SetPair(d, 1196, QDate(2026, 2, 1), QTime(0, 0, 0));
                                Tools(d)->SetCheck(ToolIndex(d, "Monitoring View"), 1);
                                FilterButton(d, 1340)->click();
                                FilterButton(d, zp::ui::IDCANCEL)->click();
                            }),
                 zp::ui::IDCANCEL);
        QCOMPARE(dlg.GetDescription(), before);
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(types, WORD(2));
        QCOMPARE(parms, WORD(1));
        QCOMPARE(Stored("strToolsList"), std::optional<std::string>("3D Monitoring View;"));
        QVERIFY(!Stored("dtAfterDate").has_value());
    }

    // The port filter: bit 8 with every UID in order (as many as are added), the labels joined by ";" on
    // the sources line in port mode; cleared again.
    void portFilter()
    {
        CSavedDataFiltersDlg dlg;
        for (long uid = 1; uid <= 3001; ++uid)
            dlg.AddPortFilter(uid * 10, "P" + std::to_string(uid));
        QCOMPARE(dlg.m_aUids.size(), std::size_t(3001));
        QCOMPARE(dlg.m_aUids.front(), 10L);
        QCOMPARE(dlg.m_aUids.back(), 30010L);
        WORD types = 0, parms = 0;
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(parms, WORD(8));
        dlg.ClearPortFilter();
        dlg.AddPortFilter(3, "Port A");
        dlg.AddPortFilter(5, "Port B");
        dlg.m_bPortMode = TRUE;
        QCOMPARE(dlg.GetDescription(),
                 std::string("Show All Times\r\nPort A;Port B\r\nShow All Snapshot Types"));
        dlg.m_bPortMode = FALSE;
        QCOMPARE(dlg.GetDescription(),
                 std::string("Show All Times\r\nShow All Sources\r\nShow All Snapshot Types"));
        dlg.ClearPortFilter();
        QVERIFY(dlg.m_aUids.empty());
        QVERIFY(dlg.m_strSources.empty());
        dlg.GetQueryParameters(types, parms);
        QCOMPARE(parms, WORD(0)); // the Snapshots dialog asks for every snapshot then
    }

    // The range stored while the user's locale writes a decimal comma reads back as the same two instants
    // under another locale: the values are written in the C locale's form.
    void rangeUnderDecimalCommaLocale()
    {
        zp::ui::testing::CDecimalCommaLocale comma;
        QVERIFY2(comma.Error().empty(), comma.Error().c_str());
        char probe[32];
        std::snprintf(probe, sizeof probe, "%0.1f", 1.5);
        const std::string shown = probe;
        DATE after = 0, before = 0;
        {
            CSavedDataFiltersDlg dlg;
            RunFilters(dlg,
                       [&](CSavedDataFiltersDlg& d)
                       {
                           FilterButton(d, 1303)->click();
                           SetPair(d, 1194, QDate(2026, 7, 4), QTime(10, 11, 12));
                           SetPair(d, 1196, QDate(2026, 7, 5), QTime(23, 59, 59));
                           FilterButton(d, zp::ui::IDOK)->click();
                       });
            after = dlg.m_dtAfter.m_dtValue.m_dt;
            before = dlg.m_dtBefore.m_dtValue.m_dt;
        }
        const auto storedAfter = Stored("dtAfterDate");
        comma.Restore();
        QCOMPARE(shown, std::string("1,5")); // the locale was in force
        QVERIFY(storedAfter.has_value());
        QVERIFY2(storedAfter->find('.') != std::string::npos && storedAfter->find(',') == std::string::npos,
                 storedAfter->c_str());
        CSavedDataFiltersDlg again;
        QVERIFY(Near(again.m_dtAfter.m_dtValue.m_dt, after, 1e-8));
        QVERIFY(Near(again.m_dtBefore.m_dtValue.m_dt, before, 1e-8));
        QVERIFY(Near(after, Utc(2026, 7, 4, 10, 11, 12, 4), 1e-7));
    }

    // The stored number's forms: "%0.9f", and one an older client wrote with a decimal comma.
    void storedNumberForms()
    {
        QCOMPARE(CSavedDataFiltersDlg::FormatOleDate(46000.25), std::string("46000.250000000"));
        DATE dt = 0;
        QVERIFY(CSavedDataFiltersDlg::ParseOleDate("46000.250000000", dt));
        QCOMPARE(dt, 46000.25);
        QVERIFY(CSavedDataFiltersDlg::ParseOleDate("46000,500000000", dt));
        QCOMPARE(dt, 46000.5);
        QVERIFY(!CSavedDataFiltersDlg::ParseOleDate("", dt));
        QVERIFY(!CSavedDataFiltersDlg::ParseOleDate("soon", dt));
    }
};

ZP_QTEST_SUITE(AldmoorSnapshotsFilters, SnapshotFiltersTest)
#include "SnapshotFiltersTest.moc"
