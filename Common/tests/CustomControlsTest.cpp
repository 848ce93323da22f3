// The custom controls on the real widgets offscreen: check list space bar, coloured combo, tree key
// notices with Alt, the self-painting label (alignment, lines, engraving, text buffer) and the control tip.
#include "Common/CheckListBoxEx.h"
#include "Common/ControlToolTip.h"
#include "Common/NewLabel.h"
#include "Common/SuperComboBox.h"
#include "Common/TextRotator.h"
#include "Common/TreeCtrlEx.h"
#include "Common/UiMessageBoxService.h"
#include "Ui/DialogCodes.h"
#include "Ui/RecordingUiService.h"
#include "Ui/VirtualKey.h"
#include "UiTesting.h"

#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace
{
// Bounding box of the pixels of one colour in an image.
QRect PixelsOf(const QImage& image, QColor colour)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour.rgb())
                box |= QRect(x, y, 1, 1);
    return box;
}

// Text without antialiasing, so that its pixels have exactly the colours drawn.
QFont CrispFont()
{
    QFont font = QApplication::font();
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

QImage Render(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}
} // namespace

class CustomControlsTest : public QObject
{
    Q_OBJECT

private slots:
    // Three selected items, the first checked: space unchecks all three and the parent hears once; a
    // disabled caret only loses its selection.
    void checkListSpace()
    {
        CCheckListBoxEx list;
        list.SetDlgCtrlID(1204);
        for (const char* text : {"Port 1", "Port 2", "Port 3", "Port 4"})
            list.AddString(text);
        list.SetCheck(0, 1);
        list.SetCheck(2, 1);
        list.SetCheck(3, 1);
        for (int i = 0; i < 3; ++i)
            list.SetSel(i);
        list.setCurrentRow(1, QItemSelectionModel::NoUpdate);
        QSignalSpy spy(&list, &CCheckListBoxEx::checkChange);
        QTest::keyClick(&list, Qt::Key_Space);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), 1204);
        QCOMPARE(spy.at(0).at(1).toUInt(), CLBN_CHKCHANGE);
        QCOMPARE(list.GetCheck(0), 0);
        QCOMPARE(list.GetCheck(1), 0);
        QCOMPARE(list.GetCheck(2), 0);
        QCOMPARE(list.GetCheck(3), 1);

        list.Enable(1, FALSE);
        QTest::keyClick(&list, Qt::Key_Space);
        QCOMPARE(spy.count(), 1);
        QVERIFY(!list.GetSel(1));
        QVERIFY(list.GetSel(0));
        QCOMPARE(list.GetCheck(0), 0);
    }

    // The combo's field is in the inactive-border colour with window-text text.
    void superCombo()
    {
        CSuperComboBox combo;
        combo.addItems({QStringLiteral("dBmV"), QStringLiteral("dBm")});
        QCOMPARE(combo.palette().color(QPalette::Base), zp::ui::GetSysColor(zp::ui::COLOR_INACTIVEBORDER));
        QCOMPARE(combo.palette().color(QPalette::Text), zp::ui::GetSysColor(zp::ui::COLOR_WINDOWTEXT));
    }

    // Keys pressed in the tree, with Alt too, reach the owner with their virtual key before the tree's own
    // handling (which still moves the current item).
    void treeAltKeys()
    {
        CTreeCtrlEx tree;
        tree.SetDlgCtrlID(1001);
        auto* unit = new QTreeWidgetItem(&tree, {QStringLiteral("Unit 1")});
        new QTreeWidgetItem(&tree, {QStringLiteral("Unit 2")});
        tree.setCurrentItem(unit);
        QSignalSpy spy(&tree, &CTreeCtrlEx::keyDownNotify);
        QTest::keyClick(&tree, Qt::Key_R, Qt::AltModifier);
        QTest::keyClick(&tree, Qt::Key_Down);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toInt(), 1001);
        QCOMPARE(spy.at(0).at(1).toUInt(), UINT('R'));
        QCOMPARE(spy.at(0).at(2).toUInt(), 0u);
        QCOMPARE(spy.at(1).at(1).toUInt(), zp::ui::VK_DOWN);
        QCOMPARE(tree.currentItem()->text(0), QStringLiteral("Unit 2"));
    }

    // SS_CENTER | SS_CENTERIMAGE draws the text centred both ways.
    void labelCentredBothWays()
    {
        CNewLabel label("Thresholds", SS_CENTER | SS_CENTERIMAGE);
        QCOMPARE(label.GetAlignment(), CNewLabel::kHCentre | CNewLabel::kVCentre);
        QVERIFY(label.GetStyle() & SS_NOTIFY);
        label.setFont(CrispFont());
        label.resize(200, 60);
        label.SetBkColor(zp::ui::RGB(255, 255, 255)).SetTextColor(zp::ui::RGB(0, 0, 0));
        const QRect ink = PixelsOf(Render(label), Qt::black);
        QVERIFY(!ink.isEmpty());
        QVERIFY(qAbs(ink.left() - (200 - 1 - ink.right())) <= 3);
        QVERIFY(qAbs(ink.top() - (60 - 1 - ink.bottom())) <= 6);
    }

    // A text with a line feed is two lines, each aligned by itself (here right-aligned: both end at the
    // same place), the block as tall as two lines.
    void labelTwoLinesAlignedEach()
    {
        QImage target(200, 80, QImage::Format_RGB32);
        target.fill(Qt::white);
        QPainter painter(&target);
        painter.setFont(CrispFont());
        CTextRotator rotator(&painter, "A\nLonger line", 2, 0);
        rotator.m_clrBack = Qt::white;
        rotator.m_clrText = Qt::black;
        QVERIFY(rotator.Prepare(0));
        const int lineHeight = painter.fontMetrics().height();
        QCOMPARE(rotator.Block().height(), 2 * lineHeight);
        QVERIFY(rotator.Draw(0, 0, 200, 80));
        painter.end();
        const QRect first = PixelsOf(target.copy(0, 0, 200, lineHeight), Qt::black);
        const QRect second = PixelsOf(target.copy(0, lineHeight, 200, lineHeight), Qt::black);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(first.width() < second.width());
        QVERIFY(qAbs(first.right() - second.right()) <= 2);
        QVERIFY(second.right() >= 200 - 4);
    }

    // A disabled label shows its text in the highlight colour one pixel right and down, and in the shadow
    // colour at its place.
    void labelEngravedWhenDisabled()
    {
        CNewLabel label("Alarm", SS_LEFT);
        label.setFont(CrispFont());
        label.resize(120, 30);
        label.SetBkColor(zp::ui::RGB(200, 200, 200));
        label.setEnabled(false);
        const QImage image = Render(label);
        const QRect hilight = PixelsOf(image, zp::ui::GetSysColor(zp::ui::COLOR_3DHILIGHT));
        const QRect shadow = PixelsOf(image, zp::ui::GetSysColor(zp::ui::COLOR_3DSHADOW));
        QVERIFY(!hilight.isEmpty());
        QVERIFY(!shadow.isEmpty());
        QCOMPARE(hilight.right(), shadow.right() + 1);
        QCOMPARE(hilight.bottom(), shadow.bottom() + 1);
    }

    // The text buffer rule: 5 characters for "Thresholds" give "Thre"; text set from outside is the
    // label's text; a buffer of 1 gives the empty text.
    void labelWindowText()
    {
        CNewLabel label("Thresholds", SS_LEFT);
        char buffer[5];
        QCOMPARE(label.GetWindowText(buffer, 5), 4);
        QCOMPARE(std::string(buffer), std::string("Thre"));
        static_cast<QLabel&>(label).setText(QStringLiteral("Levels"));
        QCOMPARE(label.GetLabelText(), std::string("Levels"));
        char one[1];
        QCOMPARE(label.GetWindowText(one, 1), 0);
        QCOMPARE(one[0], '\0');
        QCOMPARE(label.SetText("x").GetLabelText(), std::string("x"));
    }

    // The tip shows while the cursor is over its control with the button down and the focus in the same
    // window, below the control in mode 1; it hides (and lets go of the control) when that ends; an empty
    // text never shows.
    void controlTip()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* control = new QLabel(QStringLiteral("Level"), &window);
        auto* other = new QLabel(QStringLiteral("Other"), &window);
        layout->addWidget(control);
        layout->addWidget(other);
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        CControlToolTip tip;
        tip.Attach(control, "Measured level");
        tip.SetPositionMode(1);
        const QPoint over = control->mapToGlobal(control->rect().center());
        tip.Tick(over, Qt::NoButton, other);
        QVERIFY(!tip.isVisible()); // the button condition is on
        tip.Tick(over, Qt::LeftButton, nullptr);
        QVERIFY(!tip.isVisible()); // no focus window in the control's window
        tip.Tick(over, Qt::LeftButton, other);
        QVERIFY(tip.isVisible());
        QCOMPARE(tip.geometry().top(), control->mapToGlobal(QPoint(0, control->height())).y());
        tip.Tick(window.mapToGlobal(QPoint(-50, -50)), Qt::LeftButton, other);
        QVERIFY(!tip.isVisible());
        QVERIFY(tip.GetControl() == nullptr);

        tip.Attach(control, "");
        tip.SetButtonCondition(false);
        tip.Tick(over, Qt::NoButton, other);
        QVERIFY(!tip.isVisible());
    }

    // The common library's message boxes reach the Ui service once the door is installed.
    void messageBoxDoor()
    {
        zp::ui::CRecordingUiService recorder;
        CUiMessageBoxService door;
        SetMessageBoxService(&door);
        recorder.QueueAnswer(zp::ui::IDCANCEL);
        QCOMPARE(ZPMessageBox("The server is not running.", zp::ui::MB_OKCANCEL, 0), zp::ui::IDCANCEL);
        SetMessageBoxService(nullptr);
        QCOMPARE(recorder.messageBoxes.size(), size_t(1));
        QCOMPARE(recorder.messageBoxes[0].text, std::string("The server is not running."));
        QCOMPARE(recorder.messageBoxes[0].type, zp::ui::MB_OKCANCEL);
    }

    // The controls together, for review.
    void screenshot()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* label = new CNewLabel("Return path levels\nof port 3", SS_CENTER, &window);
        label->SetBkColor(zp::ui::RGB(0, 64, 128)).SetTextColor(zp::ui::RGB(255, 255, 255));
        label->setMinimumHeight(40);
        auto* disabled = new CNewLabel("Engraved when disabled", SS_LEFT, &window);
        disabled->setMinimumHeight(24);
        disabled->setEnabled(false);
        auto* combo = new CSuperComboBox(&window);
        combo->addItem(QStringLiteral("dBmV"));
        auto* list = new CCheckListBoxEx(&window);
        for (const char* text : {"Port 1", "Port 2", "Port 3"})
            list->AddString(text);
        list->SetCheck(1, 1);
        list->Enable(2, FALSE);
        for (QWidget* w : std::initializer_list<QWidget*>{label, disabled, combo, list})
            layout->addWidget(w);
        window.resize(240, 240);
        QVERIFY(!zp::ui::testing::SaveScreenshot(&window, "custom-controls").empty());
    }
};

ZP_QTEST_SUITE(CommonCustomControlsTests, CustomControlsTest)
#include "CustomControlsTest.moc"

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>
