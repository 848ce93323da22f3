// The New Graph dialog offscreen: the layout of each graph type, the checks of OK in their order with their
// messages, the quarter-hour stepping and rounding of the time pickers, the frequency spin, the locale's time
// format and the stored request.
#include "KestlingFakes.h"
#include "KestlingTestTime.h"

#include "Client/Kestling/PSVPropertiesDlg.h"

#include "Registry/Registry.h"
#include "Time/LocaleFormat.h"
#include "Time/SystemClock.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>

#include <ctime>

namespace
{
// These texts are compared whole with the recorded boxes, so a changed word, space or full stop in
// the dialog fails a test here.
constexpr const char* kNgEndDateMessage = "End date must be greater than start date.";
constexpr const char* kNgStatisticMessage = "Please select at least one statistic.";
// A summary counts one point for each quarter hour: 125 hours give 500 points and still pass, 125
// hours and 15 minutes give 501 and bring this message.
constexpr const char* kNgPointsMessage =
    "Your request could result in a complex graph containing more than 500 "
    "data points. Please specify a shorter period of time and/or a larger "
    "increment.";
constexpr const char* kNgRibbonsMessage =
    "Please specify a shorter period of time and/or a larger increment. Your "
    "request could result in a complex graph containing more than 96 "
    "ribbons.";
// The multi-day types are limited by the number of days between the dates, not by the length of
// the window in quarter hours, so they have a text of their own.
constexpr const char* kNgDaysMessage = "Please specify a period of no more than 25 days. Your request could "
                                       "result in a complex graph containing more than 96 ribbons.";

// One dialog on scratch hives with a fixed present (20 June 2026 12:00 UTC unless told).
struct CNgRig
{
    // The clock is fixed in the initialiser list, before the dialog exists, so that whatever the
    // dialog derives from the present uses the fixed time. The dialog is made last, once the app
    // has its frame.
    explicit CNgRig(time_t now = KestlingUtc(2026, 6, 20, 12, 0)) : clock(now)
    {
        app.SetFrame(&frame);
        dialog = std::make_unique<CPSVPropertiesDlg>(app, doc);
    }
    // The limits go in before Create, and the defaults of 0 and 0 stand for a dialog without a
    // frequency range. A failing QVERIFY leaves only this function, so the calling test would run
    // on with a dialog that did not open.
    void Open(double low = 0, double high = 0)
    {
        dialog->SetFrequencyLimits(low, high);
        dialog->ResetCancelled();
        QVERIFY(dialog->Create(false));
    }
    // Gives null when the control is missing or is not a T, and the tests use the pointer
    // unchecked. The id and the class asked for must therefore match the dialog.
    template <typename T> T* Item(int id) { return qobject_cast<T*>(dialog->GetDlgItem(id)); }
    // Qt signals only a change of the index. Choosing the type that is already shown therefore
    // leaves the layout as it was.
    void Type(int type) { Item<QComboBox>(1264)->setCurrentIndex(type); }
    void Increment(int index) { Item<QComboBox>(1104)->setCurrentIndex(index); }
    // Values set this way cause no loss of focus, so the rounding on leaving a picker does not run
    // and the times reach OK exactly as given.
    void Window(QDate startDate, QTime startTime, QDate endDate, QTime endTime)
    {
        Item<QDateEdit>(1063)->setDate(startDate);
        Item<QTimeEdit>(1067)->setTime(startTime);
        Item<QDateEdit>(1071)->setDate(endDate);
        Item<QTimeEdit>(1075)->setTime(endTime);
    }
    // Earlier boxes are dropped first, so Messages() afterwards holds only what this press of OK
    // brought up.
    void Ok()
    {
        ui.messageBoxes.clear();
        Item<QAbstractButton>(zp::ui::IDOK)->click();
    }
    // Keeps the order in which the boxes appeared, which lets a test check the order of the checks
    // as well as their texts.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> texts;
        for (const auto& box : ui.messageBoxes)
            texts.push_back(box.text);
        return texts;
    }
    // Both conditions are needed: a refused OK leaves the dialog visible, and Cancel hides it too
    // but without the result IDOK.
    bool Accepted() const { return !dialog->isVisible() && dialog->result() == zp::ui::IDOK; }

    // Members are built from top to bottom and destroyed in reverse. The scratch registry, the
    // clock and the message recorder must therefore stay above the app, the document and the
    // dialog that work on them.
    zp::ui::testing::CScratchHives hives;
    zp::time::CScopedSystemClock clock;
    zp::ui::CRecordingUiService ui;
    CFakePSVServer server;
    CFakePSVFrame frame;
    CPerformanceStatisticsViewApp app{server};
    CPerformanceStatisticsViewDoc doc{app};
    // Declared last so that it is destroyed first, while the app and the document it was given
    // still exist.
    std::unique_ptr<CPSVPropertiesDlg> dialog;
};
} // namespace

// Each test function builds its own CNgRig, so neither registry values nor the present nor dialog
// entries carry over from one test to the next.
class KestlingGraphs1NewGraph : public QObject
{
    Q_OBJECT

private slots:
    // One dialog goes through the six types in turn, so each layout after the first is reached by
    // switching from the one before. A control left over from the previous type shows up as a
    // failure.
    void TheLayoutOfEachGraphType()
    {
        struct Case
        {
            int type;
            // Chooses between two sets of seven controls: true expects the first set visible and
            // enabled and the second hidden, false expects the reverse.
            bool checkBoxes;
            bool frequency;
            const char* freqLabel;
            bool incrementShown;
            bool incrementEnabled;
            // Compared only where the increment is shown, so the 0 of type 0 is not checked. Types
            // 3, 4 and 5 bring their own index (1, 2 and 2) and lock the box.
            int increment;
            const char* incrementLabel;
            std::array<bool, 4> pickers; // start date, start time, end date, end time
            bool upToSecond;
        };
        const Case cases[] = {
            {0, true, false, " ", false, false, 0, " ", {true, true, true, true}, true},
            {1, true, true, "Frequency:", true, true, 0, "&Increment:", {true, true, true, true}, true},
            {2, false, false, " ", true, true, 0, "Increment:", {true, true, true, true}, true},
            {3, false, false, " ", true, false, 1, "Increment:", {true, true, false, false}, false},
            {4, false, false, " ", true, false, 2, "Increment:", {true, false, true, false}, false},
            {5, false, false, " ", true, false, 2, "&Increment:", {true, true, true, true}, false},
        };
        CNgRig rig;
        rig.Open(5.0, 65.0);
        QCOMPARE(rig.dialog->windowTitle(), QString("New Graph"));
        QCOMPARE(rig.Item<QComboBox>(1264)->count(), 6);
        QCOMPARE(rig.Item<QComboBox>(1264)->itemText(4), QString("Multi-Day"));
        QCOMPARE(rig.Item<QComboBox>(1104)->itemText(2), QString("1 Day"));
        QCOMPARE(rig.Item<QAbstractButton>(1384)->text(), QString("Up to the Second "));
        for (const Case& c : cases)
        {
            rig.Type(c.type);
            const QString at = QString("type %1").arg(c.type);
            for (int id : {1262, 1263, 1118, 1131, 1136, 1140, 1143})
            {
                // isVisibleTo asks whether the control would show if the dialog did, so the answer
                // does not depend on the state of the dialog's own window.
                QVERIFY2(rig.dialog->GetDlgItem(id)->isVisibleTo(rig.dialog.get()) == c.checkBoxes,
                         qPrintable(at));
                QVERIFY2(rig.dialog->GetDlgItem(id)->isEnabled() == c.checkBoxes, qPrintable(at));
            }
            for (int id : {1202, 1204, 1206, 1212, 1214, 1216, 1218})
                QVERIFY2(rig.dialog->GetDlgItem(id)->isVisibleTo(rig.dialog.get()) == !c.checkBoxes,
                         qPrintable(at));
            QVERIFY2(rig.Item<QLineEdit>(1002)->isVisibleTo(rig.dialog.get()) == c.frequency, qPrintable(at));
            QVERIFY2(rig.dialog->GetDlgItem(1366)->isVisibleTo(rig.dialog.get()) == c.frequency,
                     qPrintable(at));
            QCOMPARE(rig.Item<QLabel>(1004)->text(), QString(c.freqLabel));
            auto* increment = rig.Item<QComboBox>(1104);
            QVERIFY2(increment->isVisibleTo(rig.dialog.get()) == c.incrementShown, qPrintable(at));
            // A hidden increment has no meaning for the graph, so its enabled state and index are
            // left unchecked.
            if (c.incrementShown)
            {
                QVERIFY2(increment->isEnabled() == c.incrementEnabled, qPrintable(at));
                QCOMPARE(increment->currentIndex(), c.increment);
            }
            QCOMPARE(rig.Item<QLabel>(1005)->text(), QString(c.incrementLabel));
            // The ids must stay in the order of Case::pickers, because both arrays are read with
            // the same index.
            const int pickers[4] = {1063, 1067, 1071, 1075};
            for (int i = 0; i < 4; ++i)
                QVERIFY2(rig.dialog->GetDlgItem(pickers[i])->isEnabled() ==
                             c.pickers[static_cast<std::size_t>(i)],
                         qPrintable(at + QString(" picker %1").arg(pickers[i])));
            QVERIFY2(rig.Item<QCheckBox>(1384)->isEnabled() == c.upToSecond, qPrintable(at));
            zp::ui::testing::SaveScreenshot(rig.dialog.get(),
                                            "KestlingNewGraphType" + std::to_string(c.type));
        }
        // "1 Day" on a single-frequency graph: the end time follows, "Up to the Second" is cleared.
        rig.Type(1);
        rig.Item<QCheckBox>(1384)->click();
        rig.Increment(2);
        QVERIFY(!rig.dialog->GetDlgItem(1075)->isEnabled());
        QVERIFY(!rig.Item<QCheckBox>(1384)->isChecked());
        QVERIFY(!rig.Item<QCheckBox>(1384)->isEnabled());
        // With equal times of day the window covers whole days, which is what a one-day increment
        // needs.
        QCOMPARE(rig.Item<QTimeEdit>(1075)->time(), rig.Item<QTimeEdit>(1067)->time());
        // Leaving "1 Day" unlocks the end time and the check box again: the lock belongs to the
        // increment, not to the graph type.
        rig.Increment(1);
        QVERIFY(rig.Item<QCheckBox>(1384)->isEnabled());
        QVERIFY(rig.dialog->GetDlgItem(1075)->isEnabled());
    }

    // With both limits at 0 the range holds a single value, so 5 is refused and 0 is accepted.
    void WithoutAFrequencyRangeEveryFrequencyButZeroIsRefused()
    {
        CNgRig rig;
        rig.Open();
        rig.Type(1);
        // Two hours in the past pass the other checks, so the frequency message is the only one
        // that can appear.
        rig.Window(QDate(2026, 6, 19), QTime(10, 0), QDate(2026, 6, 19), QTime(12, 0));
        rig.Item<QLineEdit>(1002)->setText("5");
        rig.Ok();
        QCOMPARE(rig.Messages(), std::vector<std::string>{"The frequency is out of 0.0MHz - 0.0MHz range."});
        QVERIFY(rig.dialog->isVisible());
        // The spin holds the frequency at the limits.
        auto* spin = qobject_cast<QAbstractSpinBox*>(rig.dialog->GetDlgItem(1366));
        // One step up from 5 would leave the range, so the result is pulled down to the upper
        // limit, which is 0 here.
        spin->stepBy(1);
        QCOMPARE(rig.Item<QLineEdit>(1002)->text(), QString("0"));
        // The refused dialog stays usable: the second OK accepts the corrected value without a new
        // opening.
        rig.Ok();
        QVERIFY(rig.Accepted());
    }

    void TheFrequencySpinStepsByFiveKilohertzWithinTheLimits()
    {
        CNgRig rig;
        rig.Open(5.0, 65.0);
        rig.Type(1);
        auto* edit = rig.Item<QLineEdit>(1002);
        auto* spin = qobject_cast<QAbstractSpinBox*>(rig.dialog->GetDlgItem(1366));
        // Each step is 0.005 MHz and the result lies on a multiple of it: 5.0071 goes to 5.01, not
        // to 5.0121. At the ends the limits win, so 5 stays 5 on a step down and 64.999 stops at
        // 65. The text carries no trailing zeros.
        const struct
        {
            const char* from;
            int steps;
            const char* to;
        } cases[] = {{"5", 1, "5.005"},
                     {"5.0071", 1, "5.01"},
                     {"5", -1, "5"},
                     {"64.999", 1, "65"},
                     {"30", -2, "29.99"}};
        for (const auto& c : cases)
        {
            edit->setText(c.from);
            spin->stepBy(c.steps);
            QCOMPARE(edit->text(), QString(c.to));
        }
    }

    // Qt runs TheSizeOfTheGraph once for each row here. The column names and types must match its
    // QFETCH lines.
    void TheSizeOfTheGraph_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("increment");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        // An empty message means that OK accepts the window; otherwise it is the one message
        // expected.
        QTest::addColumn<QString>("message");
        // The year is fixed at 2026 to fit the rig's present of 20 June 2026, 12:00. Only the date
        // and time parts are used later.
        const auto at = [](int month, int day, int hour, int minute)
        { return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC); };
        // 5 days and 5 hours are 125 hours, and 125 times 4 quarter hours make 500, so the limit
        // itself is allowed.
        QTest::newRow("summary of 5 days 5 hours: 500 points")
            << 0 << 0 << at(6, 10, 0, 0) << at(6, 15, 5, 0) << "";
        QTest::newRow("one quarter hour more")
            << 0 << 0 << at(6, 10, 0, 0) << at(6, 15, 5, 15) << kNgPointsMessage;
        // 24 hours times 4 make exactly 96 ribbons, again the last allowed value.
        QTest::newRow("detail of one day: 96 ribbons") << 2 << 0 << at(6, 18, 0, 0) << at(6, 19, 0, 0) << "";
        // 24.5 hours make 98 ribbons, two over the limit.
        QTest::newRow("detail of 24 h 30 min")
            << 2 << 0 << at(6, 18, 0, 0) << at(6, 19, 0, 30) << kNgRibbonsMessage;
        // From 20 May to 14 June is 11 days to the end of May and 14 more, together the 25 that
        // are allowed.
        QTest::newRow("multi day of 25 days") << 4 << 2 << at(5, 20, 0, 0) << at(6, 14, 0, 0) << "";
        QTest::newRow("multi day of 26 days")
            << 4 << 2 << at(5, 20, 0, 0) << at(6, 15, 0, 0) << kNgDaysMessage;
        // The window is only one hour a day, yet the row is refused: the number of days counts
        // here, not the hours drawn.
        QTest::newRow("multi day time window of 26 days")
            << 5 << 2 << at(5, 20, 8, 0) << at(6, 15, 9, 0) << kNgDaysMessage;
        QTest::newRow("multi day time window, equal times")
            << 5 << 2 << at(6, 3, 8, 0) << at(6, 10, 8, 0)
            << "For Multi-Day Time Window graphs, start time and end time must be different.";
        QTest::newRow("multi day time window, end before start time")
            << 5 << 2 << at(6, 3, 17, 0) << at(6, 10, 8, 0)
            << "For Multi-Day Time Window graphs, end time must be greater than start time.";
        // The times are valid on their own, 8:00 before 9:00, so only the check of the dates can
        // object.
        QTest::newRow("multi day time window, one date")
            << 5 << 2 << at(6, 10, 8, 0) << at(6, 10, 9, 0)
            << "For Multi-Day Time Window graphs, start date must be less than end date.";
        // The end lies on today's date but a quarter hour after the present, which shows that the
        // time of day counts as well.
        QTest::newRow("beyond today")
            << 0 << 0 << at(6, 19, 0, 0) << at(6, 20, 12, 15) << "Dates beyond today's date are not allowed.";
    }

    void TheSizeOfTheGraph()
    {
        QFETCH(int, type);
        QFETCH(int, increment);
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QString, message);
        CNgRig rig;
        rig.Open(5.0, 65.0);
        rig.Type(type);
        // Types 3 to 5 set the increment themselves and lock the box, so the increment column has
        // no effect on their rows.
        if (type <= 2)
            rig.Increment(increment);
        // The type is chosen before the times because a graph request keeps separate start and end
        // times for some types.
        rig.Window(start.date(), start.time(), end.date(), end.time());
        rig.Ok();
        if (message.isEmpty())
        {
            QCOMPARE(rig.Messages(), std::vector<std::string>());
            QVERIFY(rig.Accepted());
        }
        else
        {
            // Exactly one message is expected, so a new row must break one rule only.
            QCOMPARE(rig.Messages(), std::vector<std::string>{message.toStdString()});
            QVERIFY(rig.dialog->isVisible());
        }
    }

    // A window of 24 hours already fills the 96 ribbons. The extra one for the running quarter
    // hour must not lead to a refusal.
    void UpToTheSecondCountsOneRibbonMore()
    {
        CNgRig rig(KestlingUtc(2026, 6, 20, 12, 0));
        rig.Open();
        rig.Type(2);
        // The end entered here, 13:00 on 19 June, must not survive: once the box is ticked the
        // request ends at the present, as the last line checks.
        rig.Window(QDate(2026, 6, 19), QTime(12, 0), QDate(2026, 6, 19), QTime(13, 0));
        rig.Item<QCheckBox>(1384)->click();
        QVERIFY(!rig.dialog->GetDlgItem(1071)->isEnabled());
        QVERIFY(!rig.dialog->GetDlgItem(1075)->isEnabled());
        rig.Ok(); // one day up to now: 96 + 1 ribbons
        QCOMPARE(rig.Messages(), std::vector<std::string>());
        QVERIFY(rig.Accepted());
        QVERIFY(rig.dialog->IsUpToTheSecond());
        QCOMPARE(rig.dialog->Request().GetEndTime().GetTimeT(), KestlingUtc(2026, 6, 20, 12, 0));
    }

    // A failed check does not stop the later ones: one press of OK shows both messages in this
    // order, keeps the entries and stores nothing.
    void EveryCheckShowsItsMessageAndTheEntriesStay()
    {
        CNgRig rig;
        rig.Open();
        rig.Window(QDate(2026, 6, 15), QTime(10, 0), QDate(2026, 6, 14), QTime(10, 0));
        rig.Item<QCheckBox>(1262)->click(); // Average off: no statistic
        rig.Ok();
        // The outer parentheses keep the preprocessor from taking the comma inside the braces as a
        // separator of macro arguments.
        QCOMPARE(rig.Messages(), (std::vector<std::string>{kNgEndDateMessage, kNgStatisticMessage}));
        QVERIFY(rig.dialog->isVisible());
        QCOMPARE(rig.Item<QDateEdit>(1063)->date(), QDate(2026, 6, 15));
        QVERIFY(!rig.Item<QCheckBox>(1262)->isChecked());
        HKEY settings = nullptr;
        // The scratch registry starts without this key, so failing to open it proves that the
        // refused OK wrote nothing.
        QVERIFY(RegOpenKeyEx(HKEY_CURRENT_USER,
                             (std::string(rig.app.SectionKeyPath()) + "\\Settings").c_str(), 0, KEY_READ,
                             &settings) != ERROR_SUCCESS); // nothing stored
    }

    void TheTimePickersStepInQuarterHoursAndRoundOnLeaving()
    {
        // At 10:50 the request's window starts a day before 10:45.
        CNgRig rig(KestlingUtc(2026, 6, 10, 10, 50));
        rig.Open();
        rig.dialog->activateWindow();
        auto* start = rig.Item<QTimeEdit>(1067);
        QCOMPARE(start->time(), QTime(10, 45));
        // stepBy acts on the current section, so the minutes must be selected before the stepping
        // is tested.
        start->setCurrentSection(QDateTimeEdit::MinuteSection);
        start->stepBy(1);
        QCOMPARE(start->time(), QTime(10, 0)); // the hour stays within the hour
        // Stepping down from the full hour wraps in the same way: 10:00 becomes 10:45, not 9:45.
        start->stepBy(-1);
        QCOMPARE(start->time(), QTime(10, 45));
        start->stepBy(-1);
        QCOMPARE(start->time(), QTime(10, 30));
        auto* end = rig.Item<QTimeEdit>(1075);
        end->setFocus();
        end->setTime(QTime(14, 20)); // typed: no stepping
        QCOMPARE(end->time(), QTime(14, 20));
        QTest::keyClick(end, Qt::Key_Tab);
        // If the Tab key did move the focus, the time is already rounded and the handler is not
        // called a second time.
        if (end->time() == QTime(14, 20))
            rig.dialog->OnEndTimeKillFocus(); // no focus on this platform: the handler of the focus loss
        QCOMPARE(end->time(), QTime(14, 15));
        // 24 Hour: the end follows the start a day later.
        rig.Type(3);
        rig.Item<QDateEdit>(1063)->setDate(QDate(2026, 6, 5));
        // Setting the date in code causes no loss of focus, so the handler that moves the end date
        // is called by hand.
        rig.dialog->OnStartDateKillFocus();
        QCOMPARE(rig.Item<QDateEdit>(1071)->date(), QDate(2026, 6, 6));
        // 9:52 is 7 minutes past the quarter and goes back to 9:45. The end time takes the rounded
        // start, not the typed one.
        start->setTime(QTime(9, 52));
        rig.dialog->OnStartTimeKillFocus();
        QCOMPARE(start->time(), QTime(9, 45));
        QCOMPARE(end->time(), QTime(9, 45));
    }

    // Checks the format function and both time pickers, because the pickers must take the format
    // over when the dialog opens.
    void TheTimeFormatFollowsTheLocale()
    {
        struct Case
        {
            const char* timeNoSeconds;
            const char* format;
        };
        for (const Case& c : {Case{"%I:%M %p", "hh:mm AP"}, Case{"%H:%M", "H:mm"}})
        {
            LOCALE_TIME_FORMATS formats = GetLocaleTimeFormats();
            formats.TimeNoSeconds = c.timeNoSeconds;
            // The format with seconds is changed along with the short one, so that the two never
            // disagree about 12 or 24 hours.
            formats.Time = std::string(c.timeNoSeconds) == "%H:%M" ? "%H:%M:%S" : "%I:%M:%S %p";
            CScopedLocaleTimeFormats scoped(formats);
            QCOMPARE(CPSVPropertiesDlg::TimeFormatForLocale(), std::string(c.format));
            // The rig is made after the formats are replaced and ends before they are restored, so
            // each dialog sees one locale only.
            CNgRig rig;
            rig.Open();
            QCOMPARE(rig.Item<QTimeEdit>(1067)->displayFormat(), QString(c.format));
            QCOMPARE(rig.Item<QTimeEdit>(1075)->displayFormat(), QString(c.format));
        }
    }

    void ThresholdStatisticsTakeTheNames()
    {
        CNgRig rig;
        rig.Open();
        // The trailing spaces belong to the expected texts. One control from each of the two sets
        // is checked for the threshold names.
        QCOMPARE(rig.Item<QAbstractButton>(1131)->text(), QString("% Exceeding "));
        QCOMPARE(rig.Item<QAbstractButton>(1212)->text(), QString("% Time Beyond "));
        QCOMPARE(rig.Item<QAbstractButton>(1262)->text(), QString("A&verage"));
        QCOMPARE(rig.Item<QAbstractButton>(1206)->text(), QString("Mi&nimum"));
    }

    // Type 3 disables the box, so the user could no longer untick it; the switch has to do that.
    // The dialog's own answer is checked too, since it must follow the control.
    void SwitchingFromDetailUpToTheSecondTo24HourClearsIt()
    {
        CNgRig rig;
        rig.Open();
        rig.Type(2);
        rig.Item<QCheckBox>(1384)->click();
        QVERIFY(rig.Item<QCheckBox>(1384)->isChecked());
        rig.Type(3);
        QVERIFY(!rig.Item<QCheckBox>(1384)->isChecked());
        QVERIFY(!rig.Item<QCheckBox>(1384)->isEnabled());
        QVERIFY(!rig.dialog->IsUpToTheSecond());
    }

    // Follows a request from the controls into Request(), through the registry into a second
    // dialog, and back to the first one when it is opened again.
    void AnAcceptedRequestIsStoredAndShownAtTheNextOpening()
    {
        CNgRig rig;
        rig.Open(5.0, 65.0);
        rig.Type(1);
        rig.Increment(1);
        rig.Item<QCheckBox>(1263)->click(); // Maximum on
        rig.Item<QLineEdit>(1002)->setText("12.5");
        rig.Window(QDate(2026, 6, 18), QTime(8, 0), QDate(2026, 6, 19), QTime(8, 0));
        rig.Ok();
        QVERIFY(rig.Accepted());
        QCOMPARE(rig.dialog->Request().m_nGraphType, 1);
        QCOMPARE(rig.dialog->Request().m_dFrequency, 12.5);
        QCOMPARE(rig.dialog->Request().GetStartTime().GetTimeT(), KestlingUtc(2026, 6, 18, 8, 0));
        // A new window (a new viewer) reads the stored request back.
        CPSVPropertiesDlg next(rig.app, rig.doc);
        // The new dialog needs its own limits, and they must include the stored 12.5.
        next.SetFrequencyLimits(5.0, 65.0);
        QVERIFY(next.Create(false));
        QCOMPARE(qobject_cast<QComboBox*>(next.GetDlgItem(1264))->currentIndex(), 1);
        QCOMPARE(qobject_cast<QComboBox*>(next.GetDlgItem(1104))->currentIndex(), 1);
        QVERIFY(qobject_cast<QCheckBox*>(next.GetDlgItem(1263))->isChecked());
        // Average was never touched and is still on from the defaults, so both statistics must
        // have been stored, not just the one clicked.
        QVERIFY(qobject_cast<QCheckBox*>(next.GetDlgItem(1262))->isChecked());
        QCOMPARE(qobject_cast<QLineEdit*>(next.GetDlgItem(1002))->text(), QString("12.5"));
        // The same dialog again keeps its own window.
        QVERIFY(rig.dialog->Create(false));
        // The start chosen above returns instead of the default of one day before the last quarter
        // hour.
        QCOMPARE(rig.Item<QDateEdit>(1063)->date(), QDate(2026, 6, 18));
        QCOMPARE(rig.Item<QTimeEdit>(1067)->time(), QTime(8, 0));
    }

    void CancelSetsTheFlagAndHelpOpensTheTopic()
    {
        CNgRig rig;
        rig.Open();
        QTest::keyClick(rig.dialog.get(), Qt::Key_F1);
        QCOMPARE(rig.ui.messageBoxes.size(), std::size_t{1}); // no client folder: the missing page is named
        QVERIFY(rig.ui.messageBoxes[0].text.find("ZP-Performance-History-Help-File/index.html") !=
                    std::string::npos ||
                rig.ui.messageBoxes[0].text.find("ZP-Performance-History-Help-File/") != std::string::npos);
        // Open() has reset the flag, so its being set afterwards can only come from Cancel.
        rig.Item<QAbstractButton>(zp::ui::IDCANCEL)->click();
        QVERIFY(rig.dialog->IsCancelled());
        QVERIFY(!rig.dialog->isVisible());
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
ZP_QTEST_MAIN(KestlingGraphs1NewGraph)
#include "KestlingGraphs1NewGraph.moc"
