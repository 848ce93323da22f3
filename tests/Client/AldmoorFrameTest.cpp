// The main frame: placement and splitter values, the keep-alive timer, the toolbar layout and the status
// panes, with blank panes from a test factory and scratch hives (no servers).
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorDoc.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PaneFactory.h"
#include "Registry/RegistryKey.h"
#include "UiTesting.h"

#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>

namespace
{
// Runs the main frame in process: builds it over a document and blank panes, activates and closes
// it, then looks at what the close left in the scratch registry. Where saving and restoring are
// tested, one frame writes its state on close and a second frame on the same app loads it. The
// first-activation state must be reset between the two, because it belongs to the class and
// outlives a frame. The names listed here are the registry values that must exist after a close.
const char* const kValues[14] = {"Flags",
                                 "ShowCmd",
                                 "Left",
                                 "Top",
                                 "Right",
                                 "Bottom",
                                 "MinPositionX",
                                 "MinPositionY",
                                 "MaxPositionX",
                                 "MaxPositionY",
                                 "Splitter1CurrentX",
                                 "Splitter1MinX",
                                 "Spitter2CurrentX",
                                 "Splitter2MinX"};

// A pane with its control named as the frame expects it.
class CBlankPane final : public QWidget
{
public:
    CBlankPane(const char* controlId, QWidget* parent) : QWidget(parent)
    {
        auto* control = new QWidget(this);
        control->setObjectName(controlId);
    }
};

class CBlankPanes final : public CPaneFactory
{
public:
    QWidget* CreateHierarchyPane(CMainFrame&, CAldmoorDoc&, QWidget* parent) override
    {
        return new CBlankPane("1042", parent);
    }
    QWidget* CreateAlarmPane(CMainFrame& frame, CAldmoorDoc&, QWidget* parent) override
    {
        // Writes the counts while the pane is still being built, so the frame has to accept status
        // text as early as its own Create().
        frame.SetAlarmCountsText(0, 0, 0, 0);
        return new CBlankPane("1009", parent);
    }
};

// Records whether the keep-alive timer still ran when the placement was saved.
class CRecordingFrame final : public CMainFrame
{
public:
    using CMainFrame::CMainFrame;
    // Samples the timer before calling the base, so the flag tells the state at the start of the
    // save. The base call must stay, since the registry checks read what it writes.
    void SavePlacement() override
    {
        bTimerActiveAtSave = IsPingTimerActive();
        ++nSaves;
        CMainFrame::SavePlacement();
    }
    // Starts as true, so a close that skips the save fails the test instead of passing by default.
    bool bTimerActiveAtSave = true;
    int nSaves = 0;
};

zp::reg::CRegistryKey MainFrameKey(CAldmoorApp& app)
{
    zp::reg::CRegistryKey key;
    (void)app.GetAppSectionKey("ZPClientSettings\\MainFrame", key);
    return key;
}

QLabel* PaneLabel(CMainFrame& frame, int index)
{
    // Finds the label by its current text, because the frame hands out pane texts and not labels.
    // The first label with that text wins, and null means that none shows it.
    const QString text = QString::fromStdString(frame.GetPaneText(index));
    for (QLabel* label : frame.statusBar()->findChildren<QLabel*>())
        if (label->text() == text)
            return label;
    return nullptr;
}
} // namespace

class AldmoorFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The hives come before the app and go after it in cleanup(), so the app lives wholly
        // inside the scratch registry.
        m_hives = std::make_unique<zp::ui::testing::CScratchHives>();
        m_app = std::make_unique<CAldmoorApp>();
        m_app->SetVersionRegistryKey(IDS_REGISTRY_KEY);
        SetPaneFactory(std::make_unique<CBlankPanes>());
        // A static call: the state is shared by the frames of the process, so without it an
        // earlier test would change how this one's first frame activates.
        CMainFrame::ResetFirstActivation();
    }
    void cleanup()
    {
        SetPaneFactory(nullptr);
        m_app.reset();
        m_hives.reset();
    }

    void firstStartAndClose()
    {
        // The document is declared before the frame and so is destroyed after it; the frame takes
        // it as a constructor argument.
        CAldmoorDoc doc;
        CRecordingFrame frame(*m_app, doc);
        QVERIFY(frame.Create());
        frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        QCOMPARE(frame.size(), QSize(1024, 700));
        QCOMPARE(frame.Splitter()->sizes().value(0), 225);
        QCOMPARE(doc.m_pHierarchyView, frame.Splitter()->widget(0));
        QCOMPARE(doc.m_pAlarmView, frame.Splitter()->widget(1));
        QVERIFY(frame.IsPingTimerActive());
        QCOMPARE(frame.PingTimerInterval(), 120000);
        zp::ui::testing::SaveScreenshot(&frame, "AldmoorFrame-first-start");
        QVERIFY(frame.close());
        // The pings stopped before anything was saved.
        QCOMPARE(frame.nSaves, 1);
        QVERIFY(!frame.bTimerActiveAtSave);
        const zp::reg::CRegistryKey key = MainFrameKey(*m_app);
        for (const char* name : kValues)
        {
            // Accepts either type because the saved values are mixed: Splitter1CurrentX is read as
            // a number below, MinPositionX as the string "0,0".
            const bool present = key.ReadDword(name).has_value() || key.ReadString(name).has_value();
            QVERIFY2(present, name);
        }
        QCOMPARE(key.ReadDword("Splitter1CurrentX").value_or(0), 225u);
        QCOMPARE(key.ReadString("MinPositionX").value_or(""), std::string("0,0"));
    }

    void missingSplitter2MinXKeepsDefaultPlacement()
    {
        {
            CAldmoorDoc doc;
            CMainFrame frame(*m_app, doc);
            QVERIFY(frame.Create());
            frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
            // Size and column width differ from the first-start 1024x700 and 225, so the checks
            // below can tell a restored value from a default one.
            frame.setGeometry(40, 50, 800, 600);
            frame.Splitter()->setSizes({300, 400});
            frame.Splitter()->widget(0)->setMinimumWidth(120);
            QVERIFY(frame.close());
        }
        {
            const zp::reg::CRegistryKey key = MainFrameKey(*m_app);
            // Success here also proves that the first close wrote the value. Only this one of the
            // fourteen is removed.
            QCOMPARE(key.DeleteValue("Splitter2MinX"), static_cast<LONG>(ERROR_SUCCESS));
        }
        CMainFrame::ResetFirstActivation();
        CAldmoorDoc doc;
        CMainFrame frame(*m_app, doc);
        QVERIFY(frame.Create());
        UINT show = zp::ui::SW_SHOWNORMAL;
        QVERIFY(!frame.RestorePlacement(show));
        // The default placement, yet column 0 took its saved widths.
        QCOMPARE(frame.size(), QSize(1024, 700));
        QCOMPARE(frame.Splitter()->sizes().value(0), 300);
        QCOMPARE(frame.Splitter()->widget(0)->minimumWidth(), 120);
    }

    void toolbarAndMaximizedRestoredAndCountsPane()
    {
        {
            CAldmoorDoc doc;
            CMainFrame frame(*m_app, doc);
            QVERIFY(frame.Create());
            frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
            frame.addToolBar(Qt::LeftToolBarArea, frame.MainToolBar());
            frame.showMaximized();
            QVERIFY(frame.close());
        }
        CMainFrame::ResetFirstActivation();
        CAldmoorDoc doc;
        CMainFrame frame(*m_app, doc);
        QVERIFY(frame.Create());
        // Asks for a normal window, yet the frame must come up maximized: the saved state wins
        // over the requested one.
        frame.ActivateFrame(zp::ui::SW_SHOWNORMAL);
        QCOMPARE(frame.toolBarArea(frame.MainToolBar()), Qt::LeftToolBarArea);
        QVERIFY(frame.isMaximized());
        QVERIFY(frame.IsToolBarVisible());
        QCOMPARE(frame.MainToolBar()->windowTitle(), QString("Zephrin - ToolBar"));

        frame.SetAlarmCountsText(12, 3, 0, 1);
        const std::string text = "Critical:12         Major:3         Minor:0         Warning:1";
        QCOMPARE(frame.GetPaneText(2), text);
        QLabel* pane = PaneLabel(frame, 2);
        QVERIFY(pane != nullptr);
        // The pane's minimum width follows its text: the advance in the status bar's font plus 15
        // pixels, so longer counts need a wider pane.
        QCOMPARE(pane->minimumWidth(),
                 frame.statusBar()->fontMetrics().horizontalAdvance(QString::fromStdString(text)) + 15);
    }

    void toolbarSlotsAndUserPane()
    {
        CAldmoorDoc doc;
        CMainFrame frame(*m_app, doc);
        QVERIFY(frame.Create());
        // 19 slots: 15 commands and 4 separators; commands without a handler stay disabled.
        const auto actions = frame.MainToolBar()->actions();
        QCOMPARE(actions.size(), 19);
        int separators = 0;
        for (QAction* action : actions)
        {
            separators += action->isSeparator() ? 1 : 0;
            if (!action->isSeparator())
            {
                QVERIFY(!action->isEnabled());
                QVERIFY(!action->toolTip().isEmpty());
                QVERIFY(!action->icon().isNull());
            }
        }
        QCOMPARE(separators, 4);
        // The first and last tool tips pin the order of the slots, which the counts alone would
        // not.
        QCOMPARE(actions.value(0)->toolTip(), QString("Monitoring View"));
        QCOMPARE(actions.value(18)->toolTip(), QString("Help"));
        QCOMPARE(frame.GetPaneText(1), std::string("Username: ") + std::string(14, ' '));
    }

private:
    // Declared before the app, so that even without cleanup() the members would be destroyed in
    // the right order, app first.
    std::unique_ptr<zp::ui::testing::CScratchHives> m_hives;
    std::unique_ptr<CAldmoorApp> m_app;
};

ZP_QTEST_SUITE(AldmoorFrame, AldmoorFrameTest)
#include "AldmoorFrameTest.moc"
