// What the analyzer's chart and view tests share: packets made to measure, a document over the scripted
// server, charts of a given size, and the style pages answered by the test.
#pragma once

#include "TolvaneFakes.h"

#include "Chart/Chart2D.h"
#include "Chart/ChartEvents.h"
#include "Chart/ChartStyleService.h"

#include <QApplication>
#include <QMouseEvent>

#include <memory>
#include <string>
#include <vector>

// A packet of the mode with MER and level in hundredths and the given raw symbols.
inline DemodPacket Tolvane2Packet(int mode, int mer, int level,
                                  const std::vector<std::pair<int, int>>& symbols = {},
                                  std::uint32_t time = 1700000000)
{
    DemodPacket p;
    p.mode = mode;
    p.mer = static_cast<std::int16_t>(mer);
    p.carrierLevel = static_cast<std::int16_t>(level);
    p.timeStamp = time;
    p.symbolCount = static_cast<std::uint16_t>(symbols.size());
    for (std::size_t n = 0; n < symbols.size(); ++n)
    {
        p.i[n] = static_cast<std::int16_t>(symbols[n].first);
        p.q[n] = static_cast<std::int16_t>(symbols[n].second);
    }
    return p;
}

struct Tolvane2Doc
{
    Tolvane2Doc()
    {
        doc.SetWait([](std::stop_token stop, std::chrono::milliseconds) { return stop.stop_requested(); });
        doc.GetDataServer().SetPause([](int) {});
        doc.SetFrameSink(&sink);
    }
    ~Tolvane2Doc() { doc.SetFrameSink(nullptr); }
    void Add(const DemodPacket& p)
    {
        auto lock = doc.Store().Lock();
        doc.Store().AddPacket(p);
    }
    std::shared_ptr<CFakeServerFactory> factory = std::make_shared<CFakeServerFactory>();
    CRecordingSink sink;
    CDemodAnalyzerDoc doc{factory};
};

inline std::unique_ptr<zp::chart::CChart2D> Tolvane2Chart(int width, int height)
{
    auto chart = std::make_unique<zp::chart::CChart2D>();
    chart->resize(width, height);
    return chart;
}

// The chart's inner plot, where mouse and keys arrive.
inline QWidget* Tolvane2Plot(zp::chart::CChart2D& chart)
{
    for (QWidget* w : chart.findChildren<QWidget*>())
        if (QString(w->metaObject()->className()) == "QCustomPlot")
            return w;
    return nullptr;
}

inline void Tolvane2Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                          Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

// Counts what the chart hands to the program.
struct Tolvane2Events : zp::chart::IChartEvents
{
    int downs = 0, ups = 0, keys = 0;
    void OnMouseDown(int, int, int, int) override { ++downs; }
    void OnMouseUp(int, int, int, int) override { ++ups; }
    void OnKeyDown(int&, int) override { ++keys; }
};

// The style pages answered by the test: the calls counted, the fields edited, OK or Cancel.
struct Tolvane2StyleService : zp::chart::IChartStyleService
{
    int calls = 0;
    bool answer = true;
    std::vector<std::string> pages;
    std::function<void(std::vector<zp::chart::StyleField>&)> edit;
    bool EditStyles(QWidget*, const std::string&, std::vector<zp::chart::StyleField>& fields) override
    {
        ++calls;
        pages.clear();
        for (const auto& f : fields)
            if (pages.empty() || pages.back() != f.page)
                pages.push_back(f.page);
        if (edit)
            edit(fields);
        return answer;
    }
};

struct Tolvane2StyleScope
{
    explicit Tolvane2StyleScope(zp::chart::IChartStyleService* s) { zp::chart::SetChartStyleService(s); }
    ~Tolvane2StyleScope() { zp::chart::SetChartStyleService(nullptr); }
};
