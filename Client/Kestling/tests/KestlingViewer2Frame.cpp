// The main window (under Xvfb, its 3D views need OpenGL): New Graph cancelled and failed, the view swap with
// its styles and title, the update rules by graph type, the window placement, the keep-alive timer, the
// rotation, zoom and reference keys, the statistic text and the period texts of the headers.
#include "KestlingViewer2Rig.h"
#include "KestlingViewer2Shot.h"

#include "Client/Kestling/History3DView.h"

#include "Chart/Chart3D.h"
#include "Registry/RegistryKey.h"
#include "Time/SystemClock.h"
#include "Ui/RecordingUiService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>

namespace
{
const long kFrNewest = static_cast<long>(KestlingUtc(2026, 6, 10, 22, 0));
constexpr const char* kFrNoData = "No data is available for the time period specified.";
constexpr const char* kFrTitle24 = "24 Hour Performance History - Node 7 Port 1";

// Answers the New Graph dialog when it opens: the graph type chosen and OK, or Cancel.
void FrAnswerNewGraph(int type, bool ok)
{
    QTimer::singleShot(0,
                       [type, ok]
                       {
                           auto* dialog = dynamic_cast<CPSVPropertiesDlg*>(QApplication::activeModalWidget());
                           QVERIFY(dialog);
                           if (ok)
                           {
                               qobject_cast<QComboBox*>(dialog->GetDlgItem(1264))->setCurrentIndex(type);
                               qobject_cast<QAbstractButton*>(dialog->GetDlgItem(zp::ui::IDOK))->click();
                           }
                           else
                               qobject_cast<QAbstractButton*>(dialog->GetDlgItem(zp::ui::IDCANCEL))->click();
                       });
}

bool FrEnabled(CKv2Rig& rig, UINT id)
{
    rig.frame->UpdateCommandStates();
    return rig.frame->FindCommand(id)->isEnabled();
}

std::string FrKey(CKv2Rig& rig, const std::string& sub)
{
    return rig.app.SectionKeyPath() + "\\" + sub;
}

void FrWriteDword(const std::string& path, const char* name, DWORD value)
{
    zp::reg::CRegistryKey key;
    QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, path, KEY_READ | KEY_WRITE, key),
             ERROR_SUCCESS);
    QCOMPARE(key.WriteDword(name, value), ERROR_SUCCESS);
}

// The six placement values and the four positions (one name may be left out).
void FrWritePlacement(CKv2Rig& rig, DWORD showCmd, QRect r, const std::string& without = {})
{
    zp::reg::CRegistryKey key;
    QCOMPARE(zp::reg::CRegistryKey::Create(HKEY_CURRENT_USER, FrKey(rig, "Frame"), KEY_READ | KEY_WRITE, key),
             ERROR_SUCCESS);
    const std::pair<const char*, DWORD> values[] = {{"Flags", 0},
                                                    {"ShowCmd", showCmd},
                                                    {"Left", DWORD(r.left())},
                                                    {"Top", DWORD(r.top())},
                                                    {"Right", DWORD(r.left() + r.width())},
                                                    {"Bottom", DWORD(r.top() + r.height())}};
    for (const auto& [name, value] : values)
        if (without != name)
            QCOMPARE(key.WriteDword(name, value), ERROR_SUCCESS);
    for (const char* name : {"MinPositionX", "MinPositionY", "MaxPositionX", "MaxPositionY"})
        QCOMPARE(key.WriteString(name, "-1"), ERROR_SUCCESS);
}

// A 24 Hour graph of two traces shown as the document shows it.
void FrShow24Hour(CKv2Rig& rig)
{
    rig.Deliver(Kv2Traces(2, {10, 20, 30}, kFrNewest, 3600));
    QVERIFY(rig.Show(Kv2Request(PSV_24_HOUR)));
}

void FrShowMultiDay(CKv2Rig& rig)
{
    rig.Deliver(Kv2Traces<PSVMultDTWTrace>(3, {1, 2, 3}, kFrNewest - kFrNewest % 86400, 86400));
    QVERIFY(rig.Show(Kv2Request(PSV_MULTI_DAY)));
}
} // namespace

class KestlingViewer2Frame : public QObject
{
    Q_OBJECT

private slots:
    // Cancel before any graph ends the program; after one it changes nothing.
    void NewGraphCancelled()
    {
        {
            CKv2Rig rig;
            FrAnswerNewGraph(0, false);
            rig.frame->OnNewGraph();
            QVERIFY(rig.frame->IsQuitPosted());
        }
        CKv2Rig rig;
        FrShow24Hour(rig);
        const CGraphRequest before = rig.frame->CurrentRequest();
        FrAnswerNewGraph(PSV_MULTI_DAY, false);
        rig.frame->OnNewGraph();
        QVERIFY(!rig.frame->IsQuitPosted());
        QCOMPARE(rig.frame->CurrentRequest().m_nGraphType, before.m_nGraphType);
        QCOMPARE(rig.frame->GetShownGraphType(), int(PSV_24_HOUR));
        QCOMPARE(rig.frame->windowTitle(), QString(kFrTitle24));
    }

    // A fetch that fails after a graph was shown: the graph and its request stay, Copy still copies it.
    void AFailedFetchKeepsTheShownGraph()
    {
        zp::time::CScopedSystemClock clock(KestlingUtc(2026, 6, 20, 12, 0));
        CKv2Rig rig;
        zp::ui::CRecordingUiService ui;
        FrShow24Hour(rig);
        rig.frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
        PSVMultDTWTrace empty;
        empty.dataValid = 0;
        rig.Deliver(std::vector<PSVMultDTWTrace>{empty});
        FrAnswerNewGraph(PSV_MULTI_DAY, true);
        rig.frame->OnNewGraph();
        QVERIFY2(!ui.messageBoxes.empty(), "the fetch's message");
        QCOMPARE(ui.messageBoxes.back().text, std::string(kFrNoData));
        QVERIFY(!rig.frame->IsQuitPosted());
        QCOMPARE(rig.frame->CurrentRequest().m_nGraphType, int(PSV_24_HOUR));
        QCOMPARE(rig.frame->SavedRequest().m_nGraphType, int(PSV_24_HOUR));
        QCOMPARE(rig.frame->GetShownGraphType(), int(PSV_24_HOUR));
        QCOMPARE(rig.frame->GetShown3DChart()->Model().group.rows, 6);
        QApplication::clipboard()->clear();
        rig.frame->FindCommand(CPSVMainFrame::ID_EDIT_COPY)->trigger();
        QVERIFY(!QApplication::clipboard()->image().isNull());
    }

    // Switching: the outgoing style stored under its type's key, the incoming one loaded from its own; a view
    // shown again is the same one with its style reloaded; a new graph of the shown type reloads the style
    // and keeps the title.
    void TheViewSwapWithItsStylesAndTitle()
    {
        CKv2Rig rig;
        FrShow24Hour(rig);
        CPSVGraphView* day = rig.frame->View(PSV_24_HOUR);
        QVERIFY(day);
        QCOMPARE(rig.frame->windowTitle(), QString(kFrTitle24));
        QCOMPARE(rig.frame->GetPaneText(2), std::string("MP Ver:3.X"));
        FrWriteDword(FrKey(rig, "MDChart Properties"), "CB_Type", 4);
        FrShowMultiDay(rig);
        QCOMPARE(rig.frame->GetPendingGraphType(), int(PSV_MULTI_DAY));
        zp::reg::CRegistryKey stored;
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, FrKey(rig, "TFHChart Properties"), KEY_READ,
                                             stored),
                 ERROR_SUCCESS);
        QVERIFY(stored.ReadDword("CB_WIDTH").has_value());
        auto* days = dynamic_cast<CHistory3DView*>(rig.frame->View(PSV_MULTI_DAY));
        QVERIFY(days);
        QCOMPARE(days->ChartStyle().m_bLoaded, 1);
        QCOMPARE(days->ChartStyle().m_nBorderType, 4);
        QCOMPARE(rig.frame->windowTitle(), QString("Multi Day Performance History - Node 7 Port 1"));
        // The 24 Hour data were released on leaving it for another type.
        QVERIFY(rig.Holder(PSV_24_HOUR).MultTrace(0) == nullptr);

        FrWriteDword(FrKey(rig, "TFHChart Properties"), "CB_Type", 5);
        FrShow24Hour(rig);
        QCOMPARE(rig.frame->View(PSV_24_HOUR), day);
        QCOMPARE(dynamic_cast<CHistory3DView*>(day)->ChartStyle().m_nBorderType, 5);
        QVERIFY(rig.Holder(PSV_MULTI_DAY).TimeWindowTrace(0) == nullptr);

        // Restyled on the chart (as the style pages do): leaving stores it, showing loads it back.
        rig.frame->GetShown3DChart()->SetBorderType(6);
        rig.frame->setWindowTitle("kept");
        FrShow24Hour(rig);
        QCOMPARE(dynamic_cast<CHistory3DView*>(day)->ChartStyle().m_nBorderType, 6);
        QCOMPARE(rig.frame->GetShown3DChart()->Model().borderType, 6);
        QCOMPARE(rig.frame->windowTitle(), QString("kept"));
        // Its own data stay: the same type was fetched again.
        QVERIFY(rig.Holder(PSV_24_HOUR).MultTrace(0) != nullptr);
    }

    // A graph type whose view is not built yet shows the empty view; commands routed by type do nothing.
    void ATypeWithoutItsViewShowsNothing()
    {
        CKv2Rig rig;
        rig.frame->SetViewFactory(PSV_TIME_WINDOW_DETAIL, {});
        FrShow24Hour(rig);
        rig.Deliver(Kv2Traces(2, {10, 20}, kFrNewest, 3600));
        QVERIFY(rig.Show(Kv2Request(PSV_TIME_WINDOW_DETAIL)));
        QCOMPARE(rig.frame->GetShownGraphType(), int(PSV_TIME_WINDOW_DETAIL));
        QVERIFY(rig.frame->ShownView() == nullptr);
        QVERIFY(rig.frame->GetShown3DChart() == nullptr);
        QVERIFY(!FrEnabled(rig, CPSVMainFrame::ID_INCREASE_REF_LEVEL));
        QVERIFY(!FrEnabled(rig, CPSVMainFrame::ID_AUTO_REFERENCE));
        rig.frame->FindCommand(CPSVMainFrame::ID_EDIT_COPY)->trigger(); // nothing to copy, nothing happens
        QCOMPARE(rig.frame->windowTitle(), QString("Time Window Detail Performance History - Node 7 Port 1"));
    }

    // The update rules by the graph on show (3D view, the Time Window Summary, the One Freq. graph).
    void TheCommandsFollowTheGraphOnShow()
    {
        CKv2Rig rig;
        const UINT threeD[] = {CPSVMainFrame::ID_ZOOM_IN,     CPSVMainFrame::ID_ZOOM_OUT,
                               CPSVMainFrame::ID_RESET_ZOOM,  CPSVMainFrame::ID_ROTATE_UP,
                               CPSVMainFrame::ID_ROTATE_DOWN, CPSVMainFrame::ID_ROTATE_RIGHT,
                               CPSVMainFrame::ID_ROTATE_LEFT, CPSVMainFrame::ID_RESET_ORIENTATION};
        // Nothing shown yet: nothing routed by type.
        for (UINT id : threeD)
            QVERIFY(!FrEnabled(rig, id));
        FrShow24Hour(rig);
        for (UINT id : threeD)
            QVERIFY(FrEnabled(rig, id));
        for (UINT id : CPSVMainFrame::kMarkerTraceIds)
            QVERIFY(!FrEnabled(rig, id));
        for (UINT id : {CPSVMainFrame::ID_CENTER_MARKER, CPSVMainFrame::ID_DELTA})
            QVERIFY(!FrEnabled(rig, id));
        for (UINT id = CPSVMainFrame::ID_THRESHOLDS_DISPLAY; id <= CPSVMainFrame::ID_THRESHOLDS_DISPLAY + 6;
             ++id)
            QVERIFY(!FrEnabled(rig, id));
        // Export with any graph (KestlingViewer3Export); Page Setup, Print and Print Preview always;
        // Properties with any graph that holds data.
        QVERIFY(FrEnabled(rig, CPSVMainFrame::ID_EXPORT));
        for (UINT id :
             {CPSVMainFrame::ID_PAGE_SETUP, CPSVMainFrame::ID_PRINT, CPSVMainFrame::ID_PRINT_PREVIEW})
            QVERIFY(FrEnabled(rig, id));
        QVERIFY(FrEnabled(rig, CPSVMainFrame::ID_PROPERTIES));
        QVERIFY(FrEnabled(rig, CPSVMainFrame::ID_FILE_NEW_GRAPH));

        CGraphRequest summary = Kv2Request(PSV_TIME_WINDOW_SUMMARY);
        summary.m_bStatistic = {1, 0, 1, 0, 0, 1, 0};
        QVERIFY(rig.Show(summary));
        // Export asks for a CSV name and writes the shown 2D graph's file.
        QVERIFY(FrEnabled(rig, CPSVMainFrame::ID_EXPORT));
        {
            QTemporaryDir dir;
            const std::string path = dir.filePath("summary.csv").toStdString();
            zp::ui::CRecordingUiService ui;
            ui.QueueFileName(path);
            rig.frame->FindCommand(CPSVMainFrame::ID_EXPORT)->trigger();
            QCOMPARE(ui.fileDialogs.size(), std::size_t{1});
            QVERIFY(QFile::exists(QString::fromStdString(path)));
        }
        for (UINT id : threeD)
            QVERIFY(!FrEnabled(rig, id));
        for (int trace = 0; trace < 7; ++trace)
            QVERIFY2(FrEnabled(rig, CPSVMainFrame::kMarkerTraceIds[std::size_t(trace)]) ==
                         (summary.m_bStatistic[std::size_t(trace)] != 0),
                     std::to_string(trace).c_str());
        for (UINT id = CPSVMainFrame::ID_THRESHOLDS_DISPLAY; id <= CPSVMainFrame::ID_THRESHOLDS_DISPLAY + 6;
             ++id)
            QVERIFY(FrEnabled(rig, id));
        rig.frame->FindCommand(CPSVMainFrame::ID_THRESHOLDS_DISPLAY)->trigger();
        QCOMPARE(rig.Stub(PSV_TIME_WINDOW_SUMMARY)->thresholdCommands, 1);
        QVERIFY(!FrEnabled(rig, CPSVMainFrame::ID_CENTER_MARKER));
        QVERIFY(!FrEnabled(rig, CPSVMainFrame::ID_DELTA));
        rig.frame->FindCommand(CPSVMainFrame::kMarkerTraceIds[0])->trigger();
        QVERIFY(FrEnabled(rig, CPSVMainFrame::ID_CENTER_MARKER));
        QVERIFY(FrEnabled(rig, CPSVMainFrame::ID_DELTA));
        QVERIFY(rig.frame->FindCommand(CPSVMainFrame::kMarkerTraceIds[0])->isChecked());
        QVERIFY(!rig.frame->FindCommand(CPSVMainFrame::kMarkerTraceIds[2])->isChecked());

        CGraphRequest single = Kv2Request(PSV_ONE_FREQ_TIME_WINDOW);
        single.m_bStatistic = {0, 1, 0, 0, 0, 0, 0};
        QVERIFY(rig.Show(single));
        for (UINT id = CPSVMainFrame::ID_THRESHOLDS_DISPLAY; id <= CPSVMainFrame::ID_THRESHOLDS_DISPLAY + 6;
             ++id)
            QVERIFY(!FrEnabled(rig, id));
        QVERIFY(FrEnabled(rig, CPSVMainFrame::kMarkerTraceIds[1]));
        QVERIFY(!FrEnabled(rig, CPSVMainFrame::kMarkerTraceIds[0]));
    }

    // The toolbar's 19 entries in order, and the Standard and Status Bar toggles.
    void TheToolBarAndTheBars()
    {
        CKv2Rig rig;
        rig.frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
        auto* bar = rig.frame->findChild<QToolBar*>(CPSVMainFrame::kToolBarTitle);
        QVERIFY(bar);
        QStringList entries;
        for (QAction* action : bar->actions())
            entries << (action->isSeparator() ? "-" : action->iconText());
        QCOMPARE(entries, (QStringList{"New Graph", "Properties", "-", "Increase Zoom", "Decrease Zoom",
                                       "Decrease Ref Level", "Increase Ref Level", "Auto Reference", "-",
                                       "Display Thresholds", "-", "Rotate Up", "Rotate Down", "Rotate Right",
                                       "Rotate Left", "Reset Orientation", "-", "Print", "Help"}));
        QCOMPARE(rig.frame->FindCommand(CPSVMainFrame::ID_INCREASE_REF_LEVEL)->text(),
                 QString("I&ncrease  Ref Level\tCtrl+Down Arrow"));
        QCOMPARE(rig.frame->FindCommand(CPSVMainFrame::ID_EDIT_COPY)->text(), QString("&Copy\tCtrl + C"));
        QCOMPARE(rig.frame->GetPaneCount(), 3);
        QCOMPARE(rig.frame->GetPaneText(2), std::string(46, ' '));
        rig.frame->UpdateCommandStates();
        QVERIFY(rig.frame->FindCommand(CPSVMainFrame::ID_TOOLBAR_STANDARD)->isChecked());
        rig.frame->FindCommand(CPSVMainFrame::ID_TOOLBAR_STANDARD)->trigger();
        QVERIFY(bar->isHidden());
        QVERIFY(!rig.frame->FindCommand(CPSVMainFrame::ID_TOOLBAR_STANDARD)->isChecked());
        rig.frame->FindCommand(CPSVMainFrame::ID_STATUS_BAR)->trigger();
        QVERIFY(!rig.frame->FindCommand(CPSVMainFrame::ID_STATUS_BAR)->isChecked());
        // The bar state goes under "PHBar Settings" when the window closes, and comes back with the next.
        rig.frame->close();
        zp::reg::CRegistryKey profile;
        const std::string section = rig.app.SectionKeyPath();
        QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, section.substr(0, section.rfind('\\')),
                                             KEY_READ, profile),
                 ERROR_SUCCESS);
        QVERIFY(profile.ReadBinary(CPSVMainFrame::kBarSettings).has_value());
        CPSVMainFrame next(rig.app, rig.doc);
        QVERIFY(next.findChild<QToolBar*>(CPSVMainFrame::kToolBarTitle)->isHidden());
    }

    // The stored placement: applied at the first activation only; incomplete, left as created; a stored
    // minimised show command wins.
    void TheWindowPlacement()
    {
        {
            CKv2Rig rig;
            FrWritePlacement(rig, zp::ui::SW_SHOWNORMAL, QRect(100, 50, 500, 400));
            rig.frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
            QCOMPARE(rig.frame->geometry(), QRect(100, 50, 500, 400));
            FrWritePlacement(rig, zp::ui::SW_SHOWNORMAL, QRect(120, 70, 300, 300));
            rig.frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
            QCOMPARE(rig.frame->geometry(), QRect(100, 50, 500, 400));
            // Closing stores it.
            rig.frame->setGeometry(130, 80, 520, 410);
            rig.frame->SaveWindowPlacement();
            zp::reg::CRegistryKey key;
            QCOMPARE(zp::reg::CRegistryKey::Open(HKEY_CURRENT_USER, FrKey(rig, "Frame"), KEY_READ, key),
                     ERROR_SUCCESS);
            QCOMPARE(key.ReadDword("Left").value_or(0), DWORD(130));
            QCOMPARE(key.ReadDword("Bottom").value_or(0), DWORD(490));
            QVERIFY(key.ReadString("MaxPositionY").has_value());
        }
        {
            CKv2Rig rig;
            FrWritePlacement(rig, zp::ui::SW_SHOWNORMAL, QRect(100, 50, 500, 400), "Bottom");
            UINT show = 0;
            QVERIFY(!rig.frame->RestoreWindowPlacement(show));
            rig.frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
            QCOMPARE(rig.frame->size(), QSize(800, 600));
        }
        {
            CKv2Rig rig;
            FrWritePlacement(rig, zp::ui::SW_SHOWMINIMIZED, QRect(100, 50, 500, 400));
            rig.frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
            QVERIFY(rig.frame->windowState() & Qt::WindowMinimized);
        }
    }

    // Timer 7701: one keep-alive of the data view and one of the permission object.
    void TheKeepAliveTimer()
    {
        CKv2Rig rig;
        QVERIFY(rig.connected);
        QCOMPARE(CPSVMainFrame::kKeepAliveMs, 120000);
        rig.frame->OnTimer(7700);
        QCOMPARE(rig.server.record.dataViewPings, 0);
        rig.frame->OnTimer(CPSVMainFrame::kKeepAliveTimer);
        QCOMPARE(rig.server.record.dataViewPings, 1);
        QCOMPARE(rig.server.record.permissionPings, 1);
    }

    // The keys of the View menu on a 3D graph: rotation by 5 degrees, zoom and its reset, the reference
    // level one step (inside one batch of the chart).
    void TheViewKeys()
    {
        CKv2Rig rig;
        FrShow24Hour(rig);
        rig.frame->ActivateFrame(zp::ui::SW_SHOWNORMAL);
        QVERIFY(QTest::qWaitForWindowActive(rig.frame.get()));
        zp::chart::CChart3D& chart = *rig.frame->GetShown3DChart();
        auto* view = dynamic_cast<CHistory3DView*>(rig.frame->ShownView());
        struct Key
        {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            double tilt;
            double turn;
        };
        const Key rotations[] = {{Qt::Key_Up, Qt::AltModifier, 40, 225},
                                 {Qt::Key_Down, Qt::AltModifier, 45, 225},
                                 {Qt::Key_Right, Qt::AltModifier, 45, 230},
                                 {Qt::Key_Left, Qt::AltModifier, 45, 225}};
        for (const Key& k : rotations)
        {
            QTest::keyClick(rig.frame.get(), k.key, k.modifiers);
            QCOMPARE(chart.Model().tilt, k.tilt);
            QCOMPARE(chart.Model().turn, k.turn);
        }
        QTest::keyClick(rig.frame.get(), Qt::Key_I, Qt::ControlModifier);
        QVERIFY(chart.Model().magnification > 1.0);
        QTest::keyClick(rig.frame.get(), Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(chart.Model().magnification, 1.0);
        // Data 10 to 30 on an axis 0 to 40: one step down is offered, up is not (the bottom would pass the
        // data).
        rig.frame->UpdateCommandStates();
        const int top = view->AxisTop();
        QCOMPARE(top, 40);
        QVERIFY(!rig.frame->FindCommand(CPSVMainFrame::ID_INCREASE_REF_LEVEL)->isEnabled());
        QVERIFY(rig.frame->FindCommand(CPSVMainFrame::ID_DECREASE_REF_LEVEL)->isEnabled());
        QTest::keyClick(rig.frame.get(), Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(view->AxisTop(), top);
        const std::uint64_t redraws = chart.RedrawCount();
        QTest::keyClick(rig.frame.get(), Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(view->AxisTop(), top - 10);
        QCOMPARE(view->AxisBottom(), -10);
        QCOMPARE(chart.RedrawCount(), redraws + 1);
        Kv2SaveWindowShot(*rig.frame, "KestlingViewer2Frame24Hour");
    }

    // The statistic text: one for a 3D graph, the chosen ones as lines for a 2D graph.
    void TheStatisticText()
    {
        CKv2Rig rig;
        rig.doc.SetThresholdNames({"Upper High", "Upper Low", "Lower High", "Lower Low"});
        rig.frame->CurrentRequest() = Kv2Request(PSV_MULTI_DAY, 4);
        QCOMPARE(rig.frame->GetStatisticText(), std::string("% Exceeding Upper Low"));
        rig.frame->CurrentRequest() = Kv2Request(PSV_24_HOUR, 1);
        QCOMPARE(rig.frame->GetStatisticText(), std::string("Maximum"));
        CGraphRequest summary = Kv2Request(PSV_TIME_WINDOW_SUMMARY);
        summary.m_bStatistic = {1, 0, 1, 1, 0, 0, 0};
        rig.frame->CurrentRequest() = summary;
        QCOMPARE(rig.frame->GetStatisticText(), std::string("Average\n Minimum\n % Exceeding Upper High"));
    }

    // The period texts of the 3D headers: a 24 Hour graph's first and last trace labels, a window's times.
    void ThePeriodTexts()
    {
        CKv2Rig rig;
        FrShow24Hour(rig);
        QCOMPARE(rig.frame->GetStartTimeText(), KestlingTime(kFrNewest - 3600));
        QCOMPARE(rig.frame->GetEndTimeText(), KestlingTime(kFrNewest + 3600));
        rig.Deliver(Kv2Traces<PSVMultDTWTrace>(2, {1, 2}, kFrNewest - kFrNewest % 86400, 86400));
        CGraphRequest window = Kv2Request(PSV_MULTI_DAY_TIME_WINDOW);
        window.m_mdtwStart = KestlingAt(KestlingUtc(2026, 6, 8, 8, 0));
        window.m_mdtwEnd = KestlingAt(KestlingUtc(2026, 6, 10, 17, 0));
        QVERIFY(rig.Show(window));
        QCOMPARE(rig.frame->GetStartTimeText(), KestlingTime(KestlingUtc(2026, 6, 10, 8, 0)));
        QCOMPARE(rig.frame->GetEndTimeText(), KestlingTime(KestlingUtc(2026, 6, 10, 17, 0)));
        const std::string header = rig.frame->GetShown3DChart()->Model().header.text;
        QVERIFY2(header.find(", " + rig.frame->GetStartTimeText() + " - " + rig.frame->GetEndTimeText() +
                             "\n") != std::string::npos,
                 header.c_str());
    }
};

ZP_QTEST_SUITE(KestlingViewer2Frame, KestlingViewer2Frame)
#include "KestlingViewer2Frame.moc"
