// The analyzer's main frame: the view, the "Standard" and "Markers" tool bars (their layout kept under
// "Bar Settings"), the status panes, the three timers (status bar 200 ms, permission re-check 60 s, ping
// 120 s), the placement under "Settings\Frame", and the document's window messages, which it handles
// queued and passes on to the view. Closing shuts the document down first. GUI thread only, but for the
// posts through PostTarget().
#pragma once

#include "Client/Tolvane/TolvaneFrameSink.h"

#include "Registry/Registry.h"
#include "Ui/FrameWnd.h"
#include "Ui/PostMessage.h"
#include "Ui/WindowPlacement.h"

#include "Ui/CmdTarget.h"

#include <functional>
#include <memory>
#include <string>

class CDemodAnalyzerDoc;
class IDemodAnalyzerView;

class CMainFrame final : public zp::ui::CFrameWnd, public zp::ui::CMessageTarget, public ITolvaneFrameSink
{
public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;
    static constexpr int kStatusMs = 200;
    static constexpr int kSecurityMs = 60000;
    static constexpr int kPingMs = 120000;
    // The program's settings key under HKCU.
    static constexpr const char* kProfileKey = "Software\\Kestrow\\Morvane QAM Analyzer\\All Versions";

    explicit CMainFrame(CDemodAnalyzerDoc& doc, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The view the messages go to (the frame's own placeholder until one is set; not owned); its command
    // target, if it has one, is the first of the commands' routing, the frame's own commands after it.
    void SetView(IDemodAnalyzerView* view);
    // The form view in the place of the placeholder (the frame owns the widget).
    void SetCentralView(QWidget* widget, IDemodAnalyzerView* view);
    // Called for each WM_USER+1 (a packet stored or counted) before the view has it; none: nothing.
    void SetPacketHook(std::function<void(int mode)> hook) { m_packetHook = std::move(hook); }
    // The first activation places the window as stored; every activation raises it.
    void ActivateFrame(int showCmd = zp::ui::SW_SHOWNORMAL);
    // Timer 1's work.
    void RefreshStatusBar();
    // Timer 2's and 3's work, for the tests.
    void OnSecurityTimer();
    void OnPingTimer();
    BOOL SaveWindowPlacement();
    BOOL LoadWindowPlacement(UINT& showCmd);
    void OnToggleToolBar(const std::string& title);
    bool IsClosed() const { return m_bClosed; }
    int ExitCode() const { return m_nExitCode; }
    int TimerCount() const;
    // The minimised and maximised positions, kept beside Qt's geometry.
    zp::ui::WindowPoint m_ptMinPosition{};
    zp::ui::WindowPoint m_ptMaxPosition{};

    // ITolvaneFrameSink
    std::shared_ptr<zp::ui::CPostTarget> PostTarget() override { return m_pPost; }
    void SetTitle(const std::string& text) override;
    QWidget* Widget() override { return this; }
    void RunCommand(UINT id) override;

    LPARAM OnMessage(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

protected:
    void OnClose() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void CreateCommands();
    void StopTimers();
    void SaveBarState();
    void RestoreBarState();
    void ForwardToView(UINT nMsg, WPARAM wParam, LPARAM lParam);
    void OnHelp();
    void ShowAbout();

    CDemodAnalyzerDoc& m_doc;
    // The frame's own commands (Help, About, Exit, the tool bars), last in the routing.
    class CFrameCommands final : public zp::ui::CCmdTarget
    {
    public:
        void Add(UINT id, std::function<void()> handler) { OnCommand(id, std::move(handler)); }
    };
    CFrameCommands m_frameCommands;
    IDemodAnalyzerView* m_pView = nullptr;
    std::function<void(int)> m_packetHook;
    std::shared_ptr<zp::ui::CPostTarget> m_pPost;
    int m_nStatusTimer = 0;
    int m_nSecurityTimer = 0;
    int m_nPingTimer = 0;
    bool m_bClosed = false;
    int m_nExitCode = 0;
    bool m_bQuitting = false;
};
