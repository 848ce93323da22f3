// The left pane of the main window: ZP_CEA2Views splits it into the alarm list (ZP_CEAListView: one line per
// alarm and threshold; selecting loads the alarm, Delete deletes on the server) and the violation list
// (ZP_CEAViolationDataView: one line per violated frequency of the selected alarm). Column widths and the
// pane sizes are kept under the settings key. GUI thread.
#pragma once

#include "Client/Fellgrave/EADocument.h"

#include "Common/ListCtrlEx.h"

#include <QSplitter>
#include <QWidget>

#include <array>

inline constexpr int EA_CMD_DELETE = 32833;

class ZP_CEAListView final : public CListCtrlEx, public IEADocView
{
public:
    explicit ZP_CEAListView(ZP_CEADoc& doc, QWidget* parent = nullptr);
    ~ZP_CEAListView() override;

    void OnUpdate(IEADocView* sender, int hint) override;
    void Refill();
    // Sorts by the column with its current direction, then flips that direction (a column click).
    void OnColumnClick(int column);
    void SortBy(int column);
    // The click and the selection-change rules.
    void OnClick();
    void OnSelectionChanged();
    void OnDelete();
    // Where the context menu opens: at the mouse, or from the keyboard 10 pixels right of and below the
    // first selected item's top-left corner (view coordinates).
    QPoint ContextMenuPoint(bool fromKeyboard, const QPoint& mouse) const;
    // The list's rows as entry indices, top to bottom.
    int SelectedEntry() const { return m_nSelectedEntry; }
    bool MouseSelection() const { return m_bMouseSelection; }
    std::array<int, 3> m_widths{50, 50, 135};
    int m_nPaneWidth = 256;
    int m_nPaneHeight = 200;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Select(bool byClick);
    void Fill(const std::vector<int>& order, const std::vector<int>& selected);
    std::vector<int> Order() const;
    int FirstSelected() const;
    void LoadAndShow(int entry);
    void ClearAllViews();

    ZP_CEADoc& m_doc;
    int m_nSortColumn = -1;
    std::array<bool, 3> m_descending{false, false, false};
    int m_nSelectedEntry = -1;
    bool m_bMouseSelection = false;
    bool m_bFilling = false;
};

class ZP_CEAViolationDataView final : public CListCtrlEx, public IEADocView
{
public:
    explicit ZP_CEAViolationDataView(ZP_CEADoc& doc, QWidget* parent = nullptr);
    ~ZP_CEAViolationDataView() override;

    void OnUpdate(IEADocView* sender, int hint) override;
    void Fill();
    void OnColumnClick(int column);
    std::array<int, 4> m_widths{63, 81, 36, 72};

private:
    struct Row
    {
        int k;
        float freq;
        float level;
        bool upper;
        float amount;
    };
    void Show();

    ZP_CEADoc& m_doc;
    std::vector<Row> m_rows;
    int m_nSortColumn = -1;
    std::array<bool, 4> m_descending{false, false, false, false};
};

class ZP_CEA2Views final : public QWidget
{
public:
    explicit ZP_CEA2Views(ZP_CEADoc& doc, QWidget* parent = nullptr);
    ZP_CEAListView* List() const { return m_pList; }
    ZP_CEAViolationDataView* Violations() const { return m_pViolations; }
    QSplitter* Splitter() const { return m_pSplitter; }

private:
    QSplitter* m_pSplitter;
    ZP_CEAListView* m_pList;
    ZP_CEAViolationDataView* m_pViolations;
};
