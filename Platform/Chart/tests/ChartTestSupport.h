// Small helpers of the chart tests: mouse input sent to a chart's plot, a recording event handler and a
// style service that answers from the test.
#pragma once

#include "Chart/ChartEvents.h"
#include "Chart/ChartStyleService.h"

#include <QApplication>
#include <QMouseEvent>

#include <functional>
#include <string>
#include <vector>

namespace zp::chart::testing
{
inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

struct CRecordingEvents : IChartEvents
{
    std::vector<std::string> log;
    bool vetoStart = false, vetoZoom = false;
    ZoomBounds lastZoom;
    std::vector<int> keys;
    std::vector<std::string> detail; // "down|up|move button modifiers x y", "dbl"
    static std::string Entry(const char* what, int b, int m, int x, int y)
    {
        return std::string(what) + " " + std::to_string(b) + " " + std::to_string(m) + " " +
               std::to_string(x) + " " + std::to_string(y);
    }
    void OnMouseDown(int b, int m, int x, int y) override
    {
        log.push_back("down " + std::to_string(b));
        detail.push_back(Entry("down", b, m, x, y));
    }
    void OnMouseUp(int b, int m, int x, int y) override
    {
        log.push_back("up " + std::to_string(b));
        detail.push_back(Entry("up", b, m, x, y));
    }
    void OnMouseMove(int b, int m, int x, int y) override { detail.push_back(Entry("move", b, m, x, y)); }
    void OnDblClick() override { detail.push_back("dbl"); }
    void OnKeyDown(int& key, int) override { keys.push_back(key); }
    void OnStartZoom(bool& veto) override
    {
        log.push_back("start");
        veto = vetoStart;
    }
    void OnZoom(ZoomBounds& b, bool& veto) override
    {
        log.push_back("zoom");
        lastZoom = b;
        veto = vetoZoom;
    }
    void OnEndZoom() override { log.push_back("end"); }
    int Count(const std::string& what) const
    {
        int n = 0;
        for (const auto& s : log)
            n += s == what;
        return n;
    }
};

// Answers the style pages: counts the calls, edits the fields through `edit`, and says OK or Cancel.
struct CScriptedStyleService : IChartStyleService
{
    int calls = 0;
    bool answer = false;
    std::function<void(std::vector<StyleField>&)> edit;
    bool EditStyles(QWidget*, const std::string&, std::vector<StyleField>& fields) override
    {
        ++calls;
        if (edit)
            edit(fields);
        return answer;
    }
};

struct CStyleServiceScope
{
    explicit CStyleServiceScope(IChartStyleService* s) { SetChartStyleService(s); }
    ~CStyleServiceScope() { SetChartStyleService(nullptr); }
};
} // namespace zp::chart::testing
