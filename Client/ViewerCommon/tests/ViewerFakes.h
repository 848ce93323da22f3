// The part of the viewers' fake port managers that both live viewers' tests script the same way: connect,
// connection check, request, halt and disconnect answer from settings and count their calls, and the reads
// answer from a queue of scripted answers. Each viewer's fake adds its reads and its own calls. Test code
// only.
#pragma once

#include "Com/HResult.h"

#include <QWidget>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// One scripted read answer.
template <class Reply> struct FakeViewerRead
{
    HRESULT hr = S_OK;
    Reply reply;
};

template <class Manager, class Ports, class Reply> class CFakeViewerPortManager : public Manager
{
public:
    explicit CFakeViewerPortManager(bool repeatLastRead) : repeatLast(repeatLastRead) {}

    HRESULT MVConnect(long, const Ports& ports, unsigned short queue, unsigned& id) override
    {
        std::lock_guard lock(m);
        lastPorts = ports;
        lastQueue = queue;
        ++connects;
        id = 7;
        return connectHr;
    }
    HRESULT MVCheckConnection(unsigned, long) override
    {
        std::lock_guard lock(m);
        ++checks;
        if (!checkAnswers.empty())
        {
            const HRESULT hr = checkAnswers.front();
            if (checkAnswers.size() > 1)
                checkAnswers.pop_front();
            return hr;
        }
        return S_OK;
    }
    HRESULT MVReqMultTrace(unsigned, long, unsigned long interval) override
    {
        std::lock_guard lock(m);
        ++requests;
        lastInterval = interval;
        return requestHr;
    }
    HRESULT MVHaltMultTrace(unsigned, long) override
    {
        std::lock_guard lock(m);
        ++halts;
        return haltHr;
    }
    HRESULT MVDisconnect(unsigned, long) override
    {
        std::lock_guard lock(m);
        ++disconnects;
        return S_OK;
    }

    std::mutex m;
    HRESULT connectHr = S_OK;
    HRESULT requestHr = S_OK;
    HRESULT haltHr = S_OK;
    std::deque<HRESULT> checkAnswers; // the last one repeats
    std::deque<FakeViewerRead<Reply>> reads;
    // Whether the last scripted read answers every read after it.
    bool repeatLast;
    Ports lastPorts;
    unsigned short lastQueue = 0;
    unsigned long lastInterval = 0;
    int connects = 0;
    int checks = 0;
    int requests = 0;
    int halts = 0;
    int disconnects = 0;

protected:
    // The next scripted read answer, m held: 0x00044313 (no data yet) when none is left.
    HRESULT NextRead(Reply& reply)
    {
        if (reads.empty())
            return static_cast<HRESULT>(0x00044313u);
        const FakeViewerRead<Reply> next = reads.front();
        if (reads.size() > 1 || !repeatLast)
            reads.pop_front();
        reply = next.reply;
        return next.hr;
    }
};

template <class Sink> class CFakeViewerFrame : public Sink
{
public:
    void SetPaneText(int pane, const std::string& text) override
    {
        std::lock_guard lock(m);
        panes[pane] = text;
    }
    void SetTitle(const std::string& text) override { title = text; }
    void PostQuit() override { ++quits; }
    QWidget* Widget() override { return nullptr; }
    std::string Pane(int i)
    {
        std::lock_guard lock(m);
        return panes[i];
    }

    std::mutex m;
    std::map<int, std::string> panes;
    std::string title;
    std::atomic<int> quits{0};
    std::atomic<int> posts{0};
};
