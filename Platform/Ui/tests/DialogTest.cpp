// Dialog lifecycle, the UI service with its recorder, file filters, the string table and the wait image,
// driven offscreen.
#include "Ui/Dialog.h"
#include "Ui/AnimateCtrl.h"
#include "Ui/DataExchange.h"
#include "Ui/DialogCodes.h"
#include "Ui/FileFilter.h"
#include "Ui/RecordingUiService.h"
#include "Ui/StringTable.h"
#include "UiTesting.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryFile>
#include <QTimer>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zp::ui;

namespace
{
// A dialog that counts its hooks and can end itself while it opens.
class CCountingDialog : public CDialog
{
public:
    int nInit = 0;
    int nCancel = 0;
    int nTicks = 0;
    bool bEndInInit = false;

protected:
    BOOL OnInitDialog() override
    {
        ++nInit;
        if (bEndInInit)
            EndDialog(42);
        return TRUE;
    }
    void OnCancel() override
    {
        ++nCancel;
        CDialog::OnCancel();
    }
    void OnTimer(UINT nIDEvent) override
    {
        if (nIDEvent == 7 && ++nTicks == 3)
        {
            KillTimer(7);
            EndDialog(IDOK);
        }
    }
};
// Two edits exchanged as the row under test says: the first as one kind of value, the second as a text
// that must stay unread when the first is refused.
class CExchangeDialog : public CDialog
{
public:
    std::function<void(CDataExchange&)> exchangeFirst;
    std::string second = "before";

    CExchangeDialog()
    {
        SetDlgItem(1, new QLineEdit(this));
        SetDlgItem(2, new QLineEdit(this));
    }

protected:
    void DoDataExchange(CDataExchange& dx) override
    {
        exchangeFirst(dx);
        dx.Text(2, second);
    }
};
} // namespace

class DialogTest : public QObject
{
    Q_OBJECT

private slots:
    // Saving reads each edit as its kind of value; a refused one shows the class library's text and stops
    // the exchange (the next edit is not read). Rows: blanks around a number, a sign on an unsigned, one
    // past a WORD, a signed range, trailing letters, a number too large for a double, a text one character
    // over its maximum (counted in characters, not bytes), a range of reals.
    void dataExchange_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("value");
        QTest::newRow("blanks around") << "uint32"
                                       << " 42 "
                                       << ""
                                       << "42";
        QTest::newRow("signed unsigned") << "uint32"
                                         << "-1"
                                         << "Please enter a positive integer."
                                         << "";
        QTest::newRow("past a word") << "uint16"
                                     << "65536"
                                     << "Please enter a positive integer."
                                     << "";
        QTest::newRow("in range") << "int32 -10..10"
                                  << "-10"
                                  << ""
                                  << "-10";
        QTest::newRow("out of range") << "int32 -10..10"
                                      << "11"
                                      << "Please enter an integer between -10 and 10."
                                      << "";
        QTest::newRow("trailing letters") << "int32 -10..10"
                                          << "4x"
                                          << "Please enter an integer."
                                          << "";
        QTest::newRow("huge real") << "double"
                                   << "1e400"
                                   << "Please enter a number."
                                   << "";
        QTest::newRow("real out of range") << "double -99..99"
                                           << "-99.5"
                                           << "Please enter a number between -99 and 99."
                                           << "";
        QTest::newRow("text at its maximum") << "text 4"
                                             << "\u00e9\u00e9\u00e9\u00e9"
                                             << ""
                                             << "\u00e9\u00e9\u00e9\u00e9";
        QTest::newRow("text one over") << "text 4"
                                       << "abcde"
                                       << "Please enter no more than 4 characters."
                                       << "";
    }
    void dataExchange()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(QString, value);
        CRecordingUiService ui;
        CExchangeDialog dialog;
        std::string read;
        std::uint32_t u32 = 7;
        std::uint16_t u16 = 7;
        std::int32_t i32 = 7;
        double d = 7;
        dialog.exchangeFirst = [&](CDataExchange& dx)
        {
            if (kind == QStringLiteral("uint32"))
            {
                dx.Value(1, u32);
                read = std::to_string(u32);
            }
            else if (kind == QStringLiteral("uint16"))
            {
                dx.Value(1, u16);
                read = std::to_string(u16);
            }
            else if (kind == QStringLiteral("int32 -10..10"))
            {
                dx.Value(1, i32, -10, 10);
                read = std::to_string(i32);
            }
            else if (kind == QStringLiteral("double"))
                dx.Value(1, d);
            else if (kind == QStringLiteral("double -99..99"))
                dx.Value(1, d, -99.0, 99.0);
            else
                dx.Text(1, read, 4);
        };
        static_cast<QLineEdit*>(dialog.GetDlgItem(1))->setText(text);
        static_cast<QLineEdit*>(dialog.GetDlgItem(2))->setText(QStringLiteral("after"));
        const BOOL ok = dialog.UpdateData(TRUE);
        if (message.isEmpty())
        {
            QVERIFY(ok);
            QVERIFY(ui.messageBoxes.empty());
            QCOMPARE(QString::fromStdString(read), value);
            QCOMPARE(dialog.second, std::string("after"));
            return;
        }
        QVERIFY(!ok);
        QCOMPARE(ui.messageBoxes.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(ui.messageBoxes[0].text), message);
        QCOMPARE(dialog.second, std::string("before")); // not read after the refusal
        QCOMPARE(d, 7.0);                               // a refused value leaves the field as it was
        QCOMPARE(u16, std::uint16_t(7));
    }

    // EndDialog during OnInitDialog ends the modal run before it is shown, with that code.
    void endDuringInitReturnsCode()
    {
        CCountingDialog dialog;
        dialog.bEndInInit = true;
        QCOMPARE(dialog.DoModal(), 42);
        QCOMPARE(dialog.nInit, 1);
        QVERIFY(!dialog.isVisible());
    }

    // Escape goes through OnCancel and ends the modal run with IDCANCEL.
    void escapeCancels()
    {
        CCountingDialog dialog;
        QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(dialog.DoModal(), IDCANCEL);
        QCOMPARE(dialog.nCancel, 1);
    }

    // A timer set by the dialog's own id ticks until killed; id 0 starts none.
    void timerByOwnId()
    {
        CCountingDialog dialog;
        QCOMPARE(dialog.SetTimer(0, 1), 0u);
        dialog.SetTimer(7, 1);
        QCOMPARE(dialog.DoModal(), IDOK);
        QCOMPARE(dialog.nTicks, 3);
        QVERIFY(!dialog.HasTimer(7));
        QVERIFY(!dialog.KillTimer(7));
    }

    // The recorder answers boxes from its script, else with the first button of the box's set, and puts
    // the previous service back when it goes.
    void recorderAnswers()
    {
        IUiService* before = &UiService();
        {
            CRecordingUiService recorder;
            QCOMPARE(&UiService(), static_cast<IUiService*>(&recorder));
            recorder.QueueAnswer(IDNO);
            QCOMPARE(UiMessageBox(nullptr, "Delete the plan?", MB_YESNO | MB_ICONQUESTION), IDNO);
            QCOMPARE(UiMessageBox(nullptr, "Again?", MB_YESNO), IDYES);
            QCOMPARE(UiMessageBox(nullptr, "Done", MB_OK, "Caption"), IDOK);
            QCOMPARE(recorder.messageBoxes.size(), size_t(3));
            QCOMPARE(recorder.messageBoxes[0].text, std::string("Delete the plan?"));
            QCOMPARE(recorder.messageBoxes[0].type, MB_YESNO | MB_ICONQUESTION);
            QCOMPARE(recorder.messageBoxes[2].caption, std::string("Caption"));

            std::string path = "unchanged";
            recorder.QueueFileName("/tmp/plan.csv");
            FileDialogRequest request;
            request.bOpen = false;
            request.filter = "CSV Files (*.csv)|*.csv||";
            QVERIFY(UiService().GetFileName(nullptr, request, path));
            QCOMPARE(path, std::string("/tmp/plan.csv"));
            path = "unchanged";
            QVERIFY(!UiService().GetFileName(nullptr, request, path)); // no answer left: Cancel
            QCOMPARE(path, std::string("unchanged"));
            QCOMPARE(recorder.fileDialogs.size(), size_t(2));
            QVERIFY(!recorder.fileDialogs[0].request.bOpen);

            {
                CWaitCursor outer;
                CWaitCursor inner;
                QCOMPARE(recorder.nWaitDepth, 2);
            }
            QCOMPARE(recorder.nWaitDepth, 0);
            QCOMPARE(recorder.nWaitCursorShown, 1);
        }
        QCOMPARE(&UiService(), before);
    }

    // The Qt service's wait cursor nests and an unmatched End changes nothing.
    void qtWaitCursorNests()
    {
        UiService().BeginWaitCursor();
        UiService().BeginWaitCursor();
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        UiService().EndWaitCursor();
        QVERIFY(QApplication::overrideCursor() != nullptr);
        UiService().EndWaitCursor();
        QVERIFY(QApplication::overrideCursor() == nullptr);
        UiService().EndWaitCursor();
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A modal dialog under a command's wait cursor shows the normal cursor while it runs; the wait cursor
    // is back after it.
    void modalDialogOverAWaitCursorShowsTheNormalOne()
    {
        UiService().BeginWaitCursor();
        CCountingDialog dialog;
        Qt::CursorShape shown = Qt::WaitCursor;
        QTimer::singleShot(0, &dialog,
                           [&]
                           {
                               shown = QApplication::overrideCursor()->shape();
                               dialog.EndDialog(IDOK);
                           });
        QCOMPARE(dialog.DoModal(), IDOK);
        QCOMPARE(shown, Qt::ArrowCursor);
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        UiService().EndWaitCursor();
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Filters in the platform's form become Qt's; boundaries: empty, missing "||", a description without
    // patterns, several patterns, a text whose bracket group differs from its patterns.
    void fileFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("one with end") << "CSV Files (*.csv)|*.csv||"
                                      << "CSV Files (*.csv)";
        QTest::newRow("no end marker") << "Text|*.txt"
                                       << "Text (*.txt)";
        QTest::newRow("two") << "CSV (*.csv)|*.csv|All Files (*.*)|*.*||"
                             << "CSV (*.csv);;All Files (*.*)";
        QTest::newRow("several patterns") << "Plans|*.csv;*.txt||"
                                          << "Plans (*.csv *.txt)";
        QTest::newRow("bracket replaced") << "Plans (*.csv;*.txt)|*.csv;*.txt||"
                                          << "Plans (*.csv *.txt)";
        QTest::newRow("dangling text") << "CSV|*.csv|Other"
                                       << "CSV (*.csv)";
    }
    void fileFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdString(ToQtFileFilter(filter.toStdString())), expected);
    }

    // Texts come back verbatim; the first text of an id stays; unknown ids give "" and leave Load's text.
    void stringTable()
    {
        CStringTable table;
        QVERIFY(table.Add({{206, "Please Wait..."}, {207, "  two  blanks "}}));
        QVERIFY(!table.Add(206, "other"));
        QCOMPARE(table.Get(206), std::string("Please Wait..."));
        QCOMPARE(table.Get(207), std::string("  two  blanks "));
        std::string text = "kept";
        QVERIFY(!table.Load(999, text));
        QCOMPARE(text, std::string("kept"));
        QCOMPARE(table.Get(999), std::string());
        CStringTable::Instance().Add(61234, "Restoring %1");
        QCOMPARE(LoadResString(61234), std::string("Restoring %1"));
    }

    // Any resource id but 0 opens the wait image and plays it at once; a missing or unreadable file and id
    // 0 leave the control empty; Stop stops.
    void animation()
    {
        CAnimateCtrl control;
        QVERIFY(!control.Open(0u));
        QVERIFY(!control.IsOpen());
        QVERIFY(control.Open(209u));
        QVERIFY(control.IsPlaying());
        const int first = control.CurrentFrame();
        QTRY_VERIFY(control.CurrentFrame() != first);
        QVERIFY(control.Stop());
        QVERIFY(!control.IsPlaying());
        QVERIFY(!control.Open(std::string("/nonexistent/anim.avi")));
        QVERIFY(!control.IsOpen());
        QVERIFY(!control.Play());
        QTemporaryFile notAnimation;
        QVERIFY(notAnimation.open());
        notAnimation.write("RIFF....AVI ");
        notAnimation.close();
        QVERIFY(!control.Open(notAnimation.fileName().toStdString()));
        control.resize(64, 64);
        control.Open(209u);
        QVERIFY(!zp::ui::testing::SaveScreenshot(&control, "wait-image").empty());
    }
};

ZP_QTEST_SUITE(UiDialogTests, DialogTest)
#include "DialogTest.moc"
