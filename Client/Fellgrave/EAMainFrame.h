// The enhanced alarm view's main window: menus, accelerators, tool bar and status bar, the 1 x 2 splitter
// (the lists left, the graph pane right), the command routing (the graph pane first, then the lists, the
// document and the application), timer 7700 to the document's ping, and "Window Placement" (44 bytes,
// REG_BINARY) under the settings key. GUI thread.
#pragma once

#include "Client/Fellgrave/EADocument.h"

#include "Ui/FrameWnd.h"

#include <QBasicTimer>

#include <array>
#include <functional>

class QSplitter;
class ZP_CEA2Views;

inline constexpr int EA_TIMER_PING = 7700;
inline constexpr int EA_PING_PERIOD_MS = 120000;

// The placement record as stored: length, flags, show command, minimised and maximised positions, the normal
// rectangle; eleven 32-bit fields.
struct EAStoredPlacement
{
    std::uint32_t length = 44;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = 5;
    std::int32_t minX = -1, minY = -1, maxX = -1, maxY = -1;
    std::int32_t left = 50, top = 50, right = 900, bottom = 650;
};
static_assert(sizeof(EAStoredPlacement) == 44);

class ZP_CEAMainFrame final : public zp::ui::CFrameWnd
{
public:
    // graphCommands: the graph pane's handler of a command (true when handled); none until the graphs join.
    ZP_CEAMainFrame(ZP_CEADoc& doc, QWidget* graphPane = nullptr,
                    std::function<bool(int)> graphCommands = {});
    ~ZP_CEAMainFrame() override;

    // Routes one command: the graph pane, then the lists, the document, the frame and the application.
    void OnCommand(int command);
    // Puts the stored (or default) placement on the window.
    void ApplyPlacement();
    void ShowAboutBox();
    const EAStoredPlacement& Placement() const { return m_placement; }
    ZP_CEA2Views* Lists() const { return m_pLists; }
    QSplitter* Splitter() const { return m_pSplitter; }
    QWidget* GraphPane() const { return m_pGraph; }
    bool PingTimerActive() const { return m_timer.isActive(); }

protected:
    void timerEvent(QTimerEvent* event) override;
    void OnClose() override;
    void changeEvent(QEvent* event) override;

private:
    void BuildMenus();
    void StorePlacement();

    ZP_CEADoc& m_doc;
    std::function<bool(int)> m_graphCommands;
    QSplitter* m_pSplitter = nullptr;
    ZP_CEA2Views* m_pLists = nullptr;
    QWidget* m_pGraph = nullptr;
    QBasicTimer m_timer;
    EAStoredPlacement m_placement;
};
