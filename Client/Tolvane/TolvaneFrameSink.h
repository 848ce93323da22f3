// What the analyzer's document and data client need of the main frame: its window messages (WM_USER+1 to
// +8, posted from any thread and handled on the GUI thread), its title and its widget as the parent of
// message boxes.
#pragma once

#include "Ui/PostMessage.h"

#include <memory>
#include <string>

class QWidget;

inline constexpr UINT WM_DEMOD_PACKET = zp::ui::WM_USER + 1; // wParam: the packet's mode
inline constexpr UINT WM_DEMOD_QAM_APPLIED = zp::ui::WM_USER + 2;
inline constexpr UINT WM_DEMOD_STRIP_APPLIED = zp::ui::WM_USER + 3;
inline constexpr UINT WM_DEMOD_STOPPED = zp::ui::WM_USER + 4; // the Stop trigger ended collection
inline constexpr UINT WM_DEMOD_IMPORTED = zp::ui::WM_USER + 5;
inline constexpr UINT WM_DEMOD_SNAPSHOT = zp::ui::WM_USER + 6; // wParam bytes, lParam a new[]'d buffer
inline constexpr UINT WM_DEMOD_OVERRANGE = zp::ui::WM_USER + 7;
inline constexpr UINT WM_DEMOD_QUIT = zp::ui::WM_USER + 8; // wParam: the exit code (int)
// The data client's error met on the collection thread, shown on the GUI thread.
inline constexpr UINT WM_DEMOD_THREAD_ERROR = zp::ui::WM_USER + 20;
// The view's Properties command, which the live launch runs through the frame.
inline constexpr UINT kDemodPropertiesCommand = 32793;

class ITolvaneFrameSink
{
public:
    virtual ~ITolvaneFrameSink() = default;
    // Any thread keeps it; posts after the frame went do nothing.
    virtual std::shared_ptr<zp::ui::CPostTarget> PostTarget() = 0;
    virtual void SetTitle(const std::string& text) = 0;
    virtual QWidget* Widget() = 0;
    // Runs a command through the frame's routing, as its menu would (none: nothing).
    virtual void RunCommand(UINT /*id*/) {}
};

inline void PostDemodQuit(const std::shared_ptr<zp::ui::CPostTarget>& target, int exitCode)
{
    if (target)
        (void)target->Post(WM_DEMOD_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(exitCode)));
}
