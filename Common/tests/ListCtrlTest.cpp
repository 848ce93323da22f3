// The report lists on the real widget offscreen: drawing layout with "...", header-click sorting, cell
// hit tests and tooltips, stored widths and sort settings, selection helpers; and a screenshot.
#include "Common/ListCtrlSortEx.h"
#include "Registry/Registry.h"
#include "UiTesting.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QToolTip>

namespace
{
// A list of three columns (Label, Level right-aligned, State) and the given rows.
void Fill(CListCtrlSortEx& list, const std::vector<std::vector<std::string>>& rows)
{
    list.AddColumn("Label", 0, 90);
    list.AddColumn("Level", 1, 60, -1, LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, LVCFMT_RIGHT);
    list.AddColumn("State", 2, 80);
    for (const auto& row : rows)
    {
        const int item = list.InsertItem(list.GetItemCount(), row[0]);
        for (size_t c = 1; c < row.size(); ++c)
            list.SetItemText(item, static_cast<int>(c), row[c]);
    }
}

std::vector<std::string> Column(const CListCtrlSortEx& list, int column)
{
    std::vector<std::string> texts;
    for (int i = 0; i < list.GetItemCount(); ++i)
        texts.push_back(list.GetItemText(i, column));
    return texts;
}

void ClickHeader(CListCtrlSortEx& list, int column)
{
    QHeaderView* header = list.header();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

HKEY CreateKey(const char* path)
{
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                   nullptr, &key, nullptr);
    return key;
}
} // namespace

class ListCtrlTest : public QObject
{
    Q_OBJECT

    zp::ui::testing::CScratchHives m_hives;

private slots:
    // A heading gets its text width plus 15 unless a width is given; a column cannot be added at -1.
    void addColumnWidths()
    {
        CListCtrlSortEx list;
        QVERIFY(list.AddColumn("Port", 0));
        QCOMPARE(list.GetColumnWidth(0), list.fontMetrics().horizontalAdvance(QStringLiteral("Port")) + 15);
        QVERIFY(list.AddColumn("First", 0, 70)); // inserted before "Port"
        QCOMPARE(list.GetColumnWidth(0), 70);
        QCOMPARE(list.headerItem()->text(1), QStringLiteral("Port"));
        QVERIFY(!list.AddColumn("x", -1));
        QCOMPARE(list.GetColumnCount(), 2);
    }

    // A cut cell ends in "..." and keeps a character; a right-aligned cut is drawn from the left; a text
    // that fits in a right-aligned column ends 4 pixels before the cell's right edge.
    void drawingLayout()
    {
        CListCtrlSortEx list;
        Fill(list, {{"Headend north return path", "-12.5", "Ok"}, {"A", "1234567890123456", "x"}});
        const QRect row(0, 0, 400, 18);
        const QFontMetrics metrics = list.fontMetrics();
        const auto cells0 = list.LayoutRow(0, row);
        QCOMPARE(int(cells0.size()), 3);
        QVERIFY(cells0[0].text.size() > 3 && cells0[0].text.ends_with("..."));
        QVERIFY(metrics.horizontalAdvance(QString::fromStdString(cells0[0].text)) <= 90 - 4);
        QCOMPARE(cells0[1].cell.left(), 90);
        QCOMPARE(cells0[1].x + metrics.horizontalAdvance(QStringLiteral("-12.5")), 90 + 60 - 4 + 2);
        QCOMPARE(cells0[2].text, std::string("Ok"));

        const auto cells1 = list.LayoutRow(1, row);
        QVERIFY(cells1[1].text.ends_with("..."));
        QCOMPARE(cells1[1].x, 90 + 2);

        list.SetColumnWidth(0, 6); // no room at all: one character stays
        QCOMPARE(list.LayoutRow(0, row)[0].text, std::string("H..."));
        list.SetSmallImageList({QPixmap(16, 16)});
        QCOMPARE(list.LayoutRow(0, row)[0].cell.left(), 16);
        QCOMPARE(list.LayoutRow(0, row)[1].cell.left(), 6); // the first cell ends at its column width
    }

    // Clicking the sort column twice gives ascending then descending; another column starts ascending;
    // case is ignored (apple, Banana, cherry); data words are renumbered by the sort.
    void headerSorting()
    {
        CListCtrlSortEx list;
        Fill(list, {{"cherry", "3", "b"}, {"apple", "1", "c"}, {"Banana", "2", "a"}});
        list.resize(300, 200);
        list.show();
        list.SetItemData(0, 77);
        list.OnColumnClick(0); // column 0 is the sort column: direction turns over
        QCOMPARE(list.IsSortAscending(), FALSE);
        ClickHeader(list, 0);
        QCOMPARE(list.IsSortAscending(), TRUE);
        QCOMPARE(Column(list, 0), (std::vector<std::string>{"apple", "Banana", "cherry"}));
        ClickHeader(list, 0);
        QCOMPARE(list.IsSortAscending(), FALSE);
        QCOMPARE(Column(list, 0), (std::vector<std::string>{"cherry", "Banana", "apple"}));
        ClickHeader(list, 2);
        QCOMPARE(list.GetSortColumn(), 2);
        QCOMPARE(list.IsSortAscending(), TRUE);
        QCOMPARE(Column(list, 2), (std::vector<std::string>{"a", "b", "c"}));
        QVERIFY(list.GetItemData(0) != 77);
    }

    // Rows with equal texts keep their order when sorted.
    void equalTextsKeepOrder()
    {
        CListCtrlSortEx list;
        Fill(list, {{"x", "1"}, {"X", "2"}, {"a", "3"}, {"x", "4"}});
        list.SetSortOrder(0, TRUE);
        list.SortItems();
        QCOMPARE(Column(list, 1), (std::vector<std::string>{"3", "1", "2", "4"}));
    }

    // The owner's key stays with its row through every sort, while the data words are renumbered.
    void keysMoveWithTheirRows()
    {
        CListCtrlSortEx list;
        Fill(list, {{"zed", "1"}, {"ann", "2"}, {"kim", "3"}});
        for (int i = 0; i < 3; ++i)
        {
            QVERIFY(list.SetItemKey(i, 1000 + std::stoi(list.GetItemText(i, 1))));
            list.SetItemData(i, 77);
        }
        list.SetSortOrder(0, TRUE);
        list.SortItems();
        list.OnColumnClick(0); // descending
        for (int i = 0; i < 3; ++i)
            QCOMPARE(list.GetItemKey(i), static_cast<std::int64_t>(1000 + std::stoi(list.GetItemText(i, 1))));
        QCOMPARE(Column(list, 0), (std::vector<std::string>{"zed", "kim", "ann"}));
        QCOMPARE(list.GetItemData(0), LPARAM(2)); // the row number of the last sort
        QVERIFY(!list.SetItemKey(3, 1));
        QCOMPARE(list.GetItemKey(3), std::int64_t(0));
    }

    // A point on the border of two columns belongs to the left one; beyond the last column and in another
    // view there is no cell; tool ids give the cell's text, at most 80 characters, also through the real
    // tooltip event.
    void cellHitAndTooltips()
    {
        CListCtrlSortEx list;
        const std::string longText(100, 'L');
        Fill(list, {{"port 1", "-3.0", longText}, {"port 2", "4.5", "Alarm"}});
        list.resize(400, 200);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QRect row1 = list.visualItemRect(list.topLevelItem(1));
        const int y = row1.center().y();

        int column = -1;
        QRect cell;
        QCOMPARE(list.CellRectFromPoint(QPoint(90, y), &cell, &column), 1);
        QCOMPARE(column, 0);
        QCOMPARE(list.CellRectFromPoint(QPoint(91, y), &cell, &column), 1);
        QCOMPARE(column, 1);
        QCOMPARE(cell.left(), 90);
        QCOMPARE(list.CellRectFromPoint(QPoint(300, y), &cell, &column), -1);

        const int id =
            list.OnToolHitTest(QPoint(200, list.visualItemRect(list.topLevelItem(0)).center().y()), &cell);
        QCOMPARE(id, 3); // row 0, column 2
        std::string text;
        QVERIFY(list.OnToolTipText(static_cast<UINT>(id), text));
        QCOMPARE(text, std::string(80, 'L'));
        QVERIFY(!list.OnToolTipText(0, text));
        QVERIFY(!list.OnToolTipText((5u << 10) + 1u, text));

        const QPoint at(120, y);
        QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
        QApplication::sendEvent(list.viewport(), &help);
        QCOMPARE(QToolTip::text(), QStringLiteral("4.5"));

        list.SetView(LVS_ICON);
        QCOMPARE(list.CellRectFromPoint(QPoint(20, y), &cell, &column), -1);
        QCOMPARE(list.OnToolHitTest(QPoint(20, y), &cell), -1);
    }

    // Widths, sort column and direction survive a round trip through the owner's key; a key with widths for
    // columns 0 and 2 only sets column 0.
    void storedSettings()
    {
        HKEY key = CreateKey("Software\\Kestrow\\Test\\AlarmList");
        {
            CListCtrlSortEx list;
            Fill(list, {});
            list.SetColumnWidth(1, 111);
            list.SetSortOrder(2, FALSE);
            list.SaveSettings(key);
        }
        CListCtrlSortEx list;
        Fill(list, {});
        list.LoadSettings(key);
        QCOMPARE(list.GetColumnWidth(1), 111);
        QCOMPARE(list.GetSortColumn(), 2);
        QCOMPARE(list.IsSortAscending(), FALSE);

        QCOMPARE(RegDeleteValue(key, "Column1"), ERROR_SUCCESS);
        const DWORD w0 = 40, w2 = 41;
        RegSetValueEx(key, "Column0", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&w0), 4);
        RegSetValueEx(key, "Column2", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&w2), 4);
        CListCtrlSortEx other;
        Fill(other, {});
        other.LoadColumnWidths(key);
        QCOMPARE(other.GetColumnWidth(0), 40);
        QCOMPARE(other.GetColumnWidth(2), 80);
        RegCloseKey(key);
    }

    // Selection helpers: SelectAll selects every row, GetNextSelectedItem walks them, -1 after the last.
    void selection()
    {
        CListCtrlSortEx list;
        Fill(list, {{"a"}, {"b"}, {"c"}});
        QVERIFY(list.IsValidIndex(2));
        QVERIFY(!list.IsValidIndex(3));
        QVERIFY(!list.SelectItem(3));
        QCOMPARE(list.GetNextSelectedItem(-1), -1);
        QVERIFY(list.SelectItem(1));
        QCOMPARE(list.GetNextSelectedItem(-1), 1);
        QCOMPARE(list.GetNextSelectedItem(1), -1);
        QVERIFY(list.SelectAll());
        QCOMPARE(list.GetNextSelectedItem(0), 1);
        QCOMPARE(list.GetNextSelectedItem(1), 2);
    }

    // A sample alarm list for review: selected row, right-aligned levels, cut texts.
    void screenshot()
    {
        CListCtrlSortEx list;
        Fill(list, {{"Headend north / port 3", "-12.5", "Major alarm"},
                    {"Headend south / port 1", "4.0", "Ok"},
                    {"Hub 7", "12345678901234", "Minor alarm"}});
        list.resize(260, 110);
        list.show();
        list.SelectItem(0);
        list.setFocus();
        QVERIFY(!zp::ui::testing::SaveScreenshot(&list, "list").empty());
    }
};

ZP_QTEST_SUITE(CommonListCtrlTests, ListCtrlTest)
#include "ListCtrlTest.moc"

#include <memory>
#include <string>
#include <vector>
