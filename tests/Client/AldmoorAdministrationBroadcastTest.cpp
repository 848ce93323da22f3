// Broadcasts between the client in the test process and Nettleby's recorder client: the Broadcast page
// sending through the application's sink, the header the notification server writes from the sender's
// session, the pop-ups each message opens, a sender without the broadcast right, and the client's sink
// leaving the server with the client. Screenshot: two pop-ups over the main window.
#include "AdminTestSupport.h"
#include "AldmoorHarness.h"
#include "ClientTestSite.h"

#include "Client/Aldmoor/Admin/AdminBroadcastSink.h"
#include "Client/Aldmoor/Admin/AdminIds.h"
#include "Client/Aldmoor/Admin/AdministrationDlg.h"
#include "Client/Aldmoor/Admin/BroadcastNotifyDlg.h"
#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Remote/RemoteConnectionPoint.h"
#include "Ui/DialogCodes.h"
#include "Ui/PropertyPage.h"
#include "UiTesting.h"

#include "RecorderProcess.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace zp::client::test;
using zp::sideserver::test::CRecorderProcess;

namespace
{
constexpr const char* kBroadcastClsid = "{D03F926E-880B-11D1-8158-00E0290590D1}";
const std::string kNoPermission =
    "You do not have access to this command.  Please contact your system administrator for more information.";

// The recorder's sink line of a message (its line breaks written as \n).
std::string RecorderHeard(const std::string& sender, const std::string& text)
{
    return "call S SendMessage Broadcast message sent by " + sender + " \\n\\n" + text + " 0x00000000";
}

std::vector<CBroadcastNotifyDlg*> Popups()
{
    std::vector<CBroadcastNotifyDlg*> popups;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* popup = dynamic_cast<CBroadcastNotifyDlg*>(top); popup != nullptr && popup->isVisible())
            popups.push_back(popup);
    return popups;
}

std::vector<std::string> PopupTexts()
{
    std::vector<std::string> texts;
    for (CBroadcastNotifyDlg* popup : Popups())
        texts.push_back(popup->GetText());
    std::sort(texts.begin(), texts.end());
    return texts;
}

void CloseAllPopups()
{
    for (CBroadcastNotifyDlg* popup : Popups())
        static_cast<QPushButton*>(popup->GetDlgItem(zp::ui::IDOK))->click();
    QTest::qWait(50);
}

// The main window with the pop-ups drawn over it where they stand on the screen, in the order they came.
void SaveScreenComposite(QWidget* frame, const std::vector<CBroadcastNotifyDlg*>& popups,
                         const std::string& name)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QImage image(area.size(), QImage::Format_ARGB32);
    image.fill(QColor(0x3a, 0x6e, 0xa5));
    QPainter painter(&image);
    const auto draw = [&](QWidget* widget)
    {
        const QPixmap shot = widget->grab();
        const QPoint at = widget->geometry().topLeft() - area.topLeft();
        painter.fillRect(QRect(at - QPoint(1, 20), QSize(shot.width() + 2, shot.height() + 21)),
                         QColor(0x50, 0x50, 0x50));
        painter.setPen(Qt::white);
        painter.drawText(at + QPoint(6, -6), widget->windowTitle());
        painter.drawPixmap(at, shot);
    };
    draw(frame);
    for (CBroadcastNotifyDlg* popup : popups)
        draw(popup);
    painter.end();
    const char* dir = std::getenv("ZP_SCREENSHOT_DIR");
    const std::string folder = dir != nullptr ? dir : ZP_ADMIN_SCREENSHOT_DIR;
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString(folder + "/" + name + ".png"));
}
} // namespace

class AldmoorAdministrationBroadcastTest : public CAdminClientTest
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(StartSite(false));
        // bob may broadcast (bit 8) but not administer; carol administers (bit 4) but may not broadcast.
        QVERIFY(AddUserWithRights(*m_site, "broadcasters", 8, "bob", "bobpass1"));
        QVERIFY(AddUserWithRights(*m_site, "keepers", 4, "carol", "carolpass1"));
        QVERIFY(LoginAdmin());
        m_recorder = std::make_unique<CRecorderProcess>(m_site->Path(), ZP_NETTLEBY_RECORDER);
        QVERIFY(m_recorder->Started());
        QCOMPARE(m_recorder->Send(std::string("create O ") + kBroadcastClsid),
                 std::string("create O 0x00000000"));
        QCOMPARE(m_recorder->Send("sink S message"), std::string("sink S"));
        QCOMPARE(m_recorder->Send("advise O IMessageOut S"), std::string("advise S 0x00000000 1"));
    }
    // Each case hears only its own calls.
    void init() { (void)m_recorder->Calls(100); }
    void cleanupTestCase()
    {
        m_recorder.reset();
        StopSite();
    }

    // An empty edit sends the server's header alone to every client, the recorder and the sender too;
    // "Hello" twice makes two messages and the edit keeps its text.
    void sendFromThePage()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        QVERIFY(harness.App().GetBroadcastSink()->IsConnected());
        std::ifstream logFile(m_site->Path() / "ClientLog.txt");
        const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
        const auto advising = log.find("Advising on notification event sink");
        QVERIFY2(advising != std::string::npos, log.c_str());
        QVERIFY2(log.find("Advise on notification event sink complete", advising) != std::string::npos,
                 log.c_str());
        std::string kept;
        QVERIFY(RunAdministration(
            *harness.App().GetMainFrame(),
            [&](CAdministrationDlg& sheet)
            {
                auto* page = ShowAdminPage(sheet, "Broadcast");
                auto* send = static_cast<QPushButton*>(page->GetDlgItem(IDC_BROADCAST_SEND));
                auto* edit = static_cast<QPlainTextEdit*>(page->GetDlgItem(IDC_BROADCAST_MESSAGE));
                QTest::mouseClick(send, Qt::LeftButton);
                QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), std::size_t(1), 10000);
                QCOMPARE(m_recorder->CallsOnceThere(1), std::vector<std::string>{RecorderHeard("admin", "")});
                QCOMPARE(Popups().at(0)->GetText(), std::string("Broadcast message sent by admin \n\n"));
                CloseAllPopups();
                QTest::keyClicks(edit, "Hello");
                QTest::mouseClick(send, Qt::LeftButton);
                QTest::mouseClick(send, Qt::LeftButton);
                QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), std::size_t(2), 10000);
                kept = edit->toPlainText().toStdString();
                sheet.GetButton(zp::ui::IDCANCEL)->click();
            }));
        QCOMPARE(kept, std::string("Hello"));
        QCOMPARE(m_recorder->CallsOnceThere(2), (std::vector<std::string>{RecorderHeard("admin", "Hello"),
                                                                          RecorderHeard("admin", "Hello")}));
        const std::string hello = "Broadcast message sent by admin \n\nHello";
        QCOMPARE(PopupTexts(), (std::vector<std::string>{hello, hello}));
        CloseAllPopups();
        QVERIFY(harness.Messages().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // The server names the session's user: bob's text that claims to be the administrator's comes with
    // bob's header before it.
    void theHeaderNamesTheSendersSession()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        const CTestSession bob = LoginAs("bob", "bobpass1");
        QCOMPARE(bob.code, 0);
        const std::string claim = "Broadcast message sent by admin \\n\\nhi";
        QCOMPARE(SendServing(*m_recorder, "broadcast O " + std::to_string(bob.token) + " " + claim),
                 std::string("broadcast 0x00000000 0"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), std::size_t(1), 10000);
        QCOMPARE(Popups().at(0)->GetText(),
                 std::string("Broadcast message sent by bob \n\nBroadcast message sent by admin \n\nhi"));
        QCOMPARE(m_recorder->CallsOnceThere(1), std::vector<std::string>{RecorderHeard("bob", claim)});
        CloseAllPopups();
        QCOMPARE(harness.Exit(), 0);
    }

    // An administrator without the broadcast right: code 1, its text, the sheet closed; nobody hears it.
    void aSenderWithoutTheRightClosesTheSheet()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "carol", "carolpass1"});
        QVERIFY(harness.Start());
        bool bClosed = false;
        QVERIFY(RunAdministration(*harness.App().GetMainFrame(),
                                  [&](CAdministrationDlg& sheet)
                                  {
                                      auto* page = ShowAdminPage(sheet, "Broadcast");
                                      QTest::mouseClick(
                                          static_cast<QPushButton*>(page->GetDlgItem(IDC_BROADCAST_SEND)),
                                          Qt::LeftButton);
                                      bClosed = sheet.IsEnding();
                                  }));
        QVERIFY(bClosed);
        QCOMPARE(harness.Messages(), std::vector<std::string>{kNoPermission});
        QVERIFY(m_recorder->Calls(300).empty());
        QVERIFY(Popups().empty());
        QCOMPARE(harness.Exit(), 0);
    }

    // Two broadcasts in quick succession: two pop-ups, both centred, the newer the last one made, the main
    // window's keyboard left alone; the header and the text over three lines.
    void twoPopupsInQuickSuccession()
    {
        CAldmoorHarness harness;
        harness.QueueLogin({"localhost", "admin", kAdminPassword});
        QVERIFY(harness.Start());
        CMainFrame* frame = harness.App().GetMainFrame();
        const std::string token = std::to_string(m_admin.token);
        QCOMPARE(SendServing(*m_recorder, "broadcast O " + token + " The server restarts at 18:00."),
                 std::string("broadcast 0x00000000 0"));
        QCOMPARE(SendServing(*m_recorder, "broadcast O " + token + " Please log out before then."),
                 std::string("broadcast 0x00000000 0"));
        QTRY_COMPARE_WITH_TIMEOUT(Popups().size(), std::size_t(2), 10000);
        CBroadcastNotifyDlg* newer = harness.App().GetBroadcastSink()->GetLastPopup();
        QVERIFY(newer != nullptr);
        QCOMPARE(newer->GetText(),
                 std::string("Broadcast message sent by admin \n\nPlease log out before then."));
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        for (CBroadcastNotifyDlg* popup : Popups())
        {
            const QRect frameRect = popup->frameGeometry();
            QVERIFY2((frameRect.center() - centre).manhattanLength() <= 2,
                     qPrintable(QString("%1,%2 %3x%4 around %5,%6")
                                    .arg(frameRect.x())
                                    .arg(frameRect.y())
                                    .arg(frameRect.width())
                                    .arg(frameRect.height())
                                    .arg(centre.x())
                                    .arg(centre.y())));
            QCOMPARE(popup->parentWidget(), static_cast<QWidget*>(frame));
            auto* text = static_cast<QPlainTextEdit*>(popup->GetDlgItem(IDC_BROADCAST_TEXT));
            QVERIFY(text->isReadOnly());
            QCOMPARE(text->document()->blockCount(), 3);
            QVERIFY(static_cast<QPushButton*>(popup->GetDlgItem(zp::ui::IDOK))->isDefault());
            QCOMPARE(popup->windowTitle(), QString("Broadcast Message"));
            // Shown without taking the keyboard: the attribute the window system honours. The offscreen
            // platform of the tests activates a shown window now and then under load whatever the
            // attribute says, so the active window itself is not a reliable witness here.
            QVERIFY(popup->testAttribute(Qt::WA_ShowWithoutActivating));
        }
        std::vector<CBroadcastNotifyDlg*> inOrder = Popups();
        if (inOrder.back() != newer)
            std::reverse(inOrder.begin(), inOrder.end());
        // Both stand centred, the newer over the older: the screen as it is, and the older one alone.
        SaveScreenComposite(frame, inOrder, "AldmoorAdministration-broadcast-popups");
        SaveScreenComposite(frame, {inOrder.front()}, "AldmoorAdministration-broadcast-popup-older");
        (void)m_recorder->CallsOnceThere(2);
        CloseAllPopups();
        QCOMPARE(harness.Exit(), 0);
    }

    // Closed, the client unadvises and lets its object go: its object is gone from the server, and the
    // recorder's next broadcast is answered with the recorder's own sink called.
    void theClosedClientLeavesTheServer()
    {
        std::shared_ptr<Ice::ObjectPrx> object;
        {
            CAldmoorHarness harness;
            harness.QueueLogin({"localhost", "admin", kAdminPassword});
            QVERIFY(harness.Start());
            object = harness.App().GetBroadcastSink()->GetBroadcastObject();
            QVERIFY(object != nullptr);
            std::unique_ptr<zp::remote::CRemoteConnectionPoint> point;
            QCOMPARE(zp::remote::CRemoteConnectionPoint::Find(object, "IMessageOut", point), S_OK);
            std::vector<zp::remote::CRemoteConnectionPoint::Connection> connections;
            QCOMPARE(point->EnumConnections(connections), S_OK);
            QCOMPARE(connections.size(), std::size_t(1));
            QCOMPARE(harness.Exit(), 0);
        }
        std::unique_ptr<zp::remote::CRemoteConnectionPoint> point;
        QVERIFY(FAILED(zp::remote::CRemoteConnectionPoint::Find(object, "IMessageOut", point)));
        QCOMPARE(SendServing(*m_recorder, "broadcast O " + std::to_string(m_admin.token) + " after"),
                 std::string("broadcast 0x00000000 0"));
        QCOMPARE(m_recorder->CallsOnceThere(1), std::vector<std::string>{RecorderHeard("admin", "after")});
        QVERIFY(Popups().empty());
    }

private:
    std::unique_ptr<CRecorderProcess> m_recorder;
};

ZP_QTEST_SUITE(AldmoorAdministrationBroadcast, AldmoorAdministrationBroadcastTest)
#include "AldmoorAdministrationBroadcastTest.moc"
