// The slot list: one row per slot of the unit (CSlotList decides the texts), the commands of the
// Simulation, Configure, Event and Alarms menus, and the dialogs that a double click on a row opens. The
// model posts it 1030 (refill) and 1032 (document modified) from any thread; they are handled here on the
// GUI thread. The on-line flag is the application's (CBrackwaterApp).
#pragma once

#include "Common/ListCtrlEx.h"
#include "Ui/PostMessage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CBrackwaterApp;
class CSimDocument;

class CBrackwaterView : public CListCtrlEx, public zp::ui::CMessageTarget
{
public:
    // paneText shows a text in the frame's status pane 1.
    CBrackwaterView(CBrackwaterApp& app, CSimDocument& document,
                    std::function<void(const std::string&)> paneText, QWidget* parent = nullptr);
    ~CBrackwaterView() override;

    // The view shown for a document (at start, after New and after Open): rows filled, the on-line pane.
    void OnInitialUpdate();
    // Rows from the unit's slots, then the card models in line with the slots.
    void FillList();

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

    // Commands.
    void OnBoot();
    void OnOffLine();
    void OnSendAlarms();
    void OnStaticInfo();
    void OnHardware();
    void OnCommunications();
    void OnZda();
    void OnProperties();
    void OnEventCreate();
    void OnAbout();
    // The dialogs of a row: the card dialog for a card slot above 0, the VME-slot dialog for any slot.
    void OpenCardDialog(int nSlot);
    void OpenSlotDialog(int nSlot);
    // What a double click with that button on row nRow opens (-1: outside the rows, nothing).
    void OnDoubleClick(int nRow, Qt::MouseButton button);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ShowOnLineState();
    // A unit dialog run modally; true when it ended with OK (the document is then modified).
    template <typename Dialog> bool RunUnitDialog();

    CBrackwaterApp& m_app;
    CSimDocument& m_document;
    std::function<void(const std::string&)> m_paneText;
    std::shared_ptr<zp::ui::CPostTarget> m_target;
    bool m_bColumnsInserted = false;
};
