// The alarm list and the violation list over a scripted alarm server: the refill, sorting, selection rules,
// deletion with its vanished-alarm path, and the violation rows (offscreen).
#include "FellgraveFakes.h"

#include "Client/Fellgrave/EAMainFrame.h"
#include "Client/Fellgrave/EARegKey.h"
#include "Client/Fellgrave/EAViews.h"

#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "UiTesting.h"

#include <QApplication>
#include <QTest>

namespace
{
// Alarms 11 (oldest) to 14 (newest), threshold indices 0 to 3.
void FgFourAlarms(FgFakeSite& site)
{
    // The rows are given out of order, so any order on screen comes from the list's own sorting.
    // The second value is the threshold index; the fourth rises with the id.
    site.list = {{12, 1, 100, 2000}, {11, 0, 100, 1000}, {14, 3, 100, 4000}, {13, 2, 100, 3000}};
    // The first frequency carries the id, 10 + 14 = 24 for alarm 14, so the top violation row
    // tells which record is loaded.
    for (std::uint32_t id = 11; id <= 14; ++id)
        site.records[id] = FgRecord({10.0 + id, 20.0, 30.0});
}

// Texts are taken from the top row down, so one comparison covers both content and sort order.
std::vector<std::string> FgColumn(const CListCtrlEx& list, int column)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetItemCount(); ++i)
        texts.push_back(list.GetItemText(i, column));
    return texts;
}

// Keeps the hints in order of arrival, because some tests check the sequence and not just the
// presence.
class CountingView final : public IEADocView
{
public:
    void OnUpdate(IEADocView*, int hint) override { hints.push_back(hint); }
    std::vector<int> hints;
};
} // namespace

// Plays user actions on the alarm list and follows them to the scripted site, the current record
// and the violation list. Selecting a row loads its record from the site, and the document then
// tells its views by hints to redraw the violations and the graph. Most slots start from Setup,
// which has already run the document, so one load and one list request lie behind them before the
// first action.
class Fellgrave1Lists : public QObject
{
    Q_OBJECT

private:
    struct Setup
    {
        // The site is filled before Run, and the views exist by then, so they receive the first
        // refill. The size and show calls give the rows real positions for simulated clicks.
        explicit Setup(void (*fill)(FgFakeSite&) = FgFourAlarms, short units = 0)
        {
            fill(rig.site);
            views = std::make_unique<ZP_CEA2Views>(rig.doc);
            views->resize(300, 500);
            views->show();
            rig.doc.AddView(&counter);
            rig.doc.Run(9, "zephrin", "Node 1 Port 1", 55, nullptr, 1, units);
        }
        // Runs before any member is destroyed, so the document is still there to release the
        // counter.
        ~Setup() { rig.doc.RemoveView(&counter); }
        ZP_CEAListView& List() { return *views->List(); }
        ZP_CEAViolationDataView& Violations() { return *views->Violations(); }
        // Declared first and so destroyed last: the views write their widths when they go and need
        // the hives until then.
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        FgRig rig;
        CountingView counter;
        std::unique_ptr<ZP_CEA2Views> views;
    };

private slots:
    void ARefillShowsTheNewestFirstAndLoadsIt()
    {
        Setup s;
        // Without a click the newest alarm is on top.
        QCOMPARE(FgColumn(s.List(), 1), (std::vector<std::string>{"14", "13", "12", "11"}));
        // No names were passed to Run, so index 0 shows as T1 and index 3 as T4.
        QCOMPARE(FgColumn(s.List(), 0), (std::vector<std::string>{"T4", "T3", "T2", "T1"}));
        // Of the four alarms only the top one is fetched; the others wait until they are selected.
        QCOMPARE(s.rig.site.loaded, std::vector<std::uint32_t>{14});
        QCOMPARE(s.rig.doc.CurrentRecord()->scan.ulAlarmId, 14u);
        QCOMPARE(s.Violations().GetItemCount(), 3);
        QCOMPARE(s.Violations().GetItemText(0, 0), std::string("24.000 MHz"));
        QVERIFY(std::find(s.counter.hints.begin(), s.counter.hints.end(), EA_HINT_GRAPH) !=
                s.counter.hints.end());
    }

    void TimeClickedOnceSortsOldestFirst()
    {
        Setup s;
        // The list opens newest first, so the first click on the time column gives ascending order
        // and the second reverses it. Changing to another column starts ascending again.
        s.List().OnColumnClick(2);
        QCOMPARE(FgColumn(s.List(), 1), (std::vector<std::string>{"11", "12", "13", "14"}));
        s.List().OnColumnClick(2);
        QCOMPARE(FgColumn(s.List(), 1), (std::vector<std::string>{"14", "13", "12", "11"}));
        s.List().OnColumnClick(1);
        QCOMPARE(FgColumn(s.List(), 1), (std::vector<std::string>{"11", "12", "13", "14"}));
    }

    void DeletingThreeWhereTheSecondVanishedStopsThere()
    {
        Setup s;
        // Alarm 13 is still listed but no longer exists for the site, as when another user has
        // deleted it.
        s.rig.site.gone.insert(13);
        s.List().clearSelection();
        for (int i = 0; i < 3; ++i)
            s.List().topLevelItem(i)->setSelected(true);
        // Run has already requested the list, so the refresh is measured against this count.
        const int listCallsBefore = s.rig.site.listCalls;
        // The answer must be queued first, because OnDelete asks its question before it returns.
        s.ui.QueueAnswer(zp::ui::IDYES);
        s.List().OnDelete();
        // The selected rows go in display order 14, 13, 12. 14 is deleted, 13 is missing and ends
        // the loop, and 12 stays although it was selected.
        QCOMPARE(s.rig.site.deleted, std::vector<std::uint32_t>{14});
        QCOMPARE(s.ui.messageBoxes.size(), std::size_t(2));
        QCOMPARE(s.ui.messageBoxes[0].text,
                 std::string("Do you really want to delete selected enhanced alarm(s)"));
        // The second button, No, is the default, so a plain Enter deletes nothing.
        QCOMPARE(s.ui.messageBoxes[0].type, zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2);
        QCOMPARE(
            s.ui.messageBoxes[1].text,
            std::string("Enhanced Alarm ID 13 no longer exists in the database.Some other user might \nhave "
                        "deleted it.Current View will be updated with latest information"));
        QCOMPARE(s.rig.site.listCalls, listCallsBefore + 1);
        QCOMPARE(s.List().GetItemCount(), 3);
    }

    void ASuccessfulDeletionShowsTheOldestRemaining()
    {
        Setup s;
        s.List().clearSelection();
        s.List().topLevelItem(0)->setSelected(true); // 14
        // Drops the hints of the first run, so that only those of the deletion are checked.
        s.counter.hints.clear();
        s.ui.QueueAnswer(zp::ui::IDYES);
        s.List().OnDelete();
        QCOMPARE(s.rig.site.deleted, std::vector<std::uint32_t>{14});
        // After a deletion the list comes back oldest first, the reverse of the opening order. The
        // top row, now 11, is selected and its record loaded.
        QCOMPARE(FgColumn(s.List(), 1), (std::vector<std::string>{"11", "12", "13"}));
        QCOMPARE(s.List().GetNextSelectedItem(-1), 0);
        QCOMPARE(s.rig.doc.CurrentRecord()->scan.ulAlarmId, 11u);
        QCOMPARE(s.Violations().GetItemText(0, 0), std::string("21.000 MHz"));
        const auto& h = s.counter.hints;
        // Guards the index size - 2 below.
        QVERIFY(h.size() >= 2);
        QCOMPARE(h[h.size() - 2], EA_HINT_VIOLATIONS);
        QCOMPARE(h.back(), EA_HINT_GRAPH);
    }

    void NoAnswerDeletesNothing()
    {
        Setup s;
        s.ui.QueueAnswer(zp::ui::IDNO);
        // The selection is the one left by the refill; nothing needs to be clicked first.
        s.List().OnDelete();
        QVERIFY(s.rig.site.deleted.empty());
        QCOMPARE(s.List().GetItemCount(), 4);
    }

    void ArrowKeyLoadsAndASecondClickDoesNot()
    {
        Setup s;
        s.List().setFocus();
        QTest::keyClick(&s.List(), Qt::Key_Down);
        // 14 comes from the refill and 13 from the arrow key.
        QCOMPARE(s.rig.site.loaded, (std::vector<std::uint32_t>{14, 13}));
        QCOMPARE(s.rig.doc.CurrentRecord()->scan.ulAlarmId, 13u);
        const QRect third = s.List().visualItemRect(s.List().topLevelItem(2));
        // Item rectangles are relative to the viewport, so the clicks go there and not to the list
        // widget.
        QTest::mouseClick(s.List().viewport(), Qt::LeftButton, {}, third.center());
        QTest::mouseClick(s.List().viewport(), Qt::LeftButton, {}, third.center());
        // Two clicks on the row of alarm 12 add a single load: a row that is already current is
        // not fetched again.
        QCOMPARE(s.rig.site.loaded, (std::vector<std::uint32_t>{14, 13, 12}));
    }

    void ARecordWithoutViolationsGivesAnEmptyList()
    {
        Setup s(
            [](FgFakeSite& site)
            {
                site.list = {{5, 0, 1, 2}};
                site.records[5] = FgRecord({10, 20}, 1000, false);
            });
        QCOMPARE(s.rig.doc.CurrentRecord()->scan.ulAlarmId, 5u);
        QCOMPARE(s.Violations().GetItemCount(), 0);
    }

    void UnitsOffsetOnTheThresholdOnly()
    {
        Setup s(
            [](FgFakeSite& site)
            {
                site.list = {{5, 0, 1, 2}};
                site.records[5] = FgRecord({10}, 1000);
            },
            2);
        QCOMPARE(s.Violations().GetItemCount(), 1);
        // A level in dBuV is the level in dBmV plus 60, so 70.00 dBuV stands for 10.00 dBmV. The
        // 2.50 dB is a difference between levels and gets no offset.
        QCOMPARE(s.Violations().GetItemText(0, 1), std::string("70.00 dBuV"));
        QCOMPARE(s.Violations().GetItemText(0, 2), std::string("+"));
        QCOMPARE(s.Violations().GetItemText(0, 3), std::string("2.50 dB"));
    }

    void ThresholdIndexBeyondTheNamesShowsItsNumber()
    {
        // Index 5 lies past the four names, and the bare number is shown, not T6.
        Setup s([](FgFakeSite& site) { site.list = {{5, 5, 1, 2}}; });
        QCOMPARE(s.List().GetItemText(0, 0), std::string("5"));
    }

    void AnEmptyListEndsTheProgram()
    {
        Setup s([](FgFakeSite&) {});
        QCOMPARE(s.ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(s.ui.messageBoxes[0].text, std::string("No items found in database"));
        QCOMPARE(s.rig.quits, 1);
    }

    void ContextMenuFromTheKeyboardOpensBelowTheFirstSelected()
    {
        Setup s;
        s.List().clearSelection();
        s.List().topLevelItem(2)->setSelected(true);
        const QRect rect = s.List().visualItemRect(s.List().topLevelItem(2));
        // From the keyboard the given point is ignored and the menu opens 10 pixels right of and
        // below the top left corner of the selected row. From the mouse the point comes back
        // unchanged.
        QCOMPARE(s.List().ContextMenuPoint(true, QPoint(1, 1)),
                 s.List().viewport()->mapToGlobal(rect.topLeft() + QPoint(10, 10)));
        QCOMPARE(s.List().ContextMenuPoint(false, QPoint(300, 400)), QPoint(300, 400));
    }

    void WidthsAndSizesAreKept()
    {
        // Both sets of views must share these hives, so Setup, which creates its own, is not used.
        zp::ui::testing::CScratchHives hives;
        {
            FgRig rig;
            ZP_CEA2Views views(rig.doc);
            // With nothing stored the built-in widths and pane sizes apply.
            QCOMPARE(views.List()->GetColumnWidth(2), 135);
            QCOMPARE(views.Violations()->GetColumnWidth(1), 81);
            QCOMPARE(views.List()->m_nPaneWidth, 256);
            QCOMPARE(views.List()->m_nPaneHeight, 200);
            views.List()->SetColumnWidth(2, 160);
            views.Violations()->SetColumnWidth(3, 90);
        }
        // The first views are gone by now, so the widths below can come only from the registry.
        FgRig rig;
        ZP_CEA2Views views(rig.doc);
        QCOMPARE(views.List()->GetColumnWidth(2), 160);
        QCOMPARE(views.Violations()->GetColumnWidth(3), 90);
        ZP_CEARegKey key;
        DWORD width = 0;
        QCOMPARE(key.Number(EA_REG_READ, "EAListCol2Width", &width), 1);
        QCOMPARE(width, DWORD(160));
    }

    void ScreenshotOfTheFrameWithItsLists()
    {
        zp::ui::testing::CScratchHives hives;
        zp::ui::CRecordingUiService ui;
        FgRig rig;
        FgFourAlarms(rig.site);
        // Replaces the record of the newest alarm, which is the one the refill loads, so the
        // picture has five frequencies.
        rig.site.records[14] = FgRecord({5.5, 12.25, 18.0, 33.75, 41.5}, 1000);
        // The frame exists before the run, so it is there to take the port name into its title.
        ZP_CEAMainFrame frame(rig.doc);
        frame.ApplyPlacement();
        frame.show();
        FgNames names({"Minor", "Major", "Critical", "Ingress"});
        QCOMPARE(rig.doc.RunWithThreshNames(9, "zephrin", "Node 1 Port 1", 55, nullptr, 1, 0, &names.value),
                 S_OK);
        QCOMPARE(frame.windowTitle(), QString("ZPEnhanced Alarm View - Node 1 Port 1"));
        // Lets layout and painting catch up before the picture is taken.
        QApplication::processEvents();
        QVERIFY(!zp::ui::testing::SaveScreenshot(&frame, "Fellgrave1Frame").empty());
    }
};

ZP_QTEST_SUITE(Fellgrave1Lists, Fellgrave1Lists)
#include "Fellgrave1Lists.moc"
