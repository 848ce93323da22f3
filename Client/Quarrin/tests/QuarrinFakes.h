// Stand-ins for the 3D view's tests: a chart that keeps what it is told in a plain chart model, a port
// manager and permission check answering from scripts (a read may be held until the test lets it go), the
// server side that makes them, and a frame that records panes, title, quits and posts.
#pragma once

#include "Client/Quarrin/QuarrinChart.h"
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/ViewerCommon/tests/ViewerFakes.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Chart/Chart3DModel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CFakeQuarrinChart final : public IQuarrinChart
{
public:
    void SetBatch(bool on) override { (on ? batchOn : batchOff)++; }
    void SetDataMode(int mode) override { model.group.mode = mode; }
    void SetHoleValue(double hole) override { model.group.hole = hole; }
    void SetGridSize(int rows, int columns) override
    {
        model.group.rows = rows;
        model.group.columns = columns;
    }
    void SetColumnSpacing(int column, double spacing) override { spacings[column] = spacing; }
    bool SetValues(std::span<const double> v) override
    {
        model.group.values.assign(v.begin(), v.end());
        ++valueSets;
        return true;
    }
    void ClearColumnLabels() override { model.group.columnLabels.clear(); }
    void AddColumnLabel(const std::string& text, int column) override
    {
        model.group.columnLabels[column] = text;
    }
    void SetAxisMin(int axis, double v) override { model.axes[axis - 1].min = v; }
    void SetAxisMax(int axis, double v) override { model.axes[axis - 1].max = v; }
    double AxisMin(int axis) const override { return model.axes[axis - 1].min; }
    double AxisMax(int axis) const override { return model.axes[axis - 1].max; }
    void SetAxisTitle(int axis, const std::string& text) override { model.axes[axis - 1].title = text; }
    int AxisFontSize(int axis) const override { return model.axes[axis - 1].fontSize; }
    void ClearValueLabels(int axis) override { model.axes[axis - 1].valueLabels.clear(); }
    void AddValueLabel(int axis, double value, const std::string& text) override
    {
        model.axes[axis - 1].valueLabels[value] = text;
    }
    bool AddLevel(double level) override
    {
        if (model.group.levels.size() >= static_cast<std::size_t>(zp::chart::kMaxLevels))
            return false;
        model.group.levels.push_back(level);
        std::sort(model.group.levels.begin(), model.group.levels.end());
        return true;
    }
    bool RemoveLevel(double level) override
    {
        auto& l = model.group.levels;
        const auto it = std::find(l.begin(), l.end(), level);
        if (it == l.end())
            return false;
        l.erase(it);
        return true;
    }
    void SetView(double tilt, double perspective, double turn) override
    {
        model.tilt = tilt;
        model.perspective = perspective;
        model.turn = turn;
    }
    void SetZoom(double m, double x, double y) override
    {
        model.magnification = m;
        model.translateX = x;
        model.translateY = y;
    }
    void SetLocation(int part, int value, bool automatic) override
    {
        model.location[part] = {value, automatic};
    }

    // The value at 1-based chart row and column.
    double At(int row, int column) const
    {
        return model.group.values[static_cast<std::size_t>(row - 1) +
                                  static_cast<std::size_t>(column - 1) * model.group.rows];
    }

    zp::chart::Chart3DModel model;
    std::map<int, double> spacings;
    int batchOn = 0;
    int batchOff = 0;
    int valueSets = 0;
};

// One scripted read answer.
using FakeQuarrinRead = FakeViewerRead<QuarrinReadReply>;

// A reply of 1 + levels.size() arrays of n points: frequencies f0 + p x 0.5 (raw p, base f0, step 0.5),
// the level arrays raw r with base -50 and step 0.25 (so raw 200 reads 0.0 dBmV).
QuarrinReadReply MakeQuarrinReply(int points, const std::vector<std::uint16_t>& levels, double f0 = 5.0,
                                  QuarrinPlanRevision rev = {1, 0});
// Sets the raw word of array t, point p.
void SetQuarrinRaw(QuarrinReadReply& reply, int t, int p, std::uint16_t raw);

class CFakeQuarrinPortManager final
    : public CFakeViewerPortManager<IQuarrinPortManager, QuarrinPorts, QuarrinReadReply>
{
public:
    CFakeQuarrinPortManager() : CFakeViewerPortManager(false) {}
    HRESULT MVReadTrace(unsigned, long, int room, short mode, QuarrinReadReply& reply) override
    {
        std::unique_lock lock(m);
        rooms.push_back(room);
        modes.push_back(mode);
        if (holdReads)
        {
            // A slow server: the read waits until the test lets it go.
            ++readsWaiting;
            cv.notify_all();
            cv.wait(lock, [this] { return !holdReads; });
            --readsWaiting;
        }
        return NextRead(reply);
    }
    void Release()
    {
        std::lock_guard lock(m);
        holdReads = false;
        cv.notify_all();
    }
    bool WaitForHeldRead()
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [this] { return readsWaiting > 0; });
    }

    std::condition_variable cv;
    bool holdReads = false;
    int readsWaiting = 0;
    std::vector<int> rooms;
    std::vector<short> modes;
};

class CFakeQuarrinPermission final : public IQuarrinPermission
{
public:
    HRESULT CheckPermission(long, long bit, long& granted, long& code) override
    {
        std::lock_guard lock(m);
        bits.push_back(bit);
        granted = grantedAnswer;
        code = codeAnswer;
        return hr;
    }
    std::mutex m;
    HRESULT hr = S_OK;
    long grantedAnswer = 1;
    long codeAnswer = 0;
    std::vector<long> bits;
};

// Hands out its port managers and permission checks: the first creation gets the GUI thread's manager, the
// later ones the live thread's.
class CFakeQuarrinServer final : public IQuarrinServerSide
{
public:
    void SetServer(const std::string& machine, CViewerServerInfo* info) override
    {
        this->machine = machine;
        this->info = info;
    }
    HRESULT CreatePortManager(REFCLSID, std::unique_ptr<IQuarrinPortManager>& made) override
    {
        std::lock_guard lock(m);
        ++managersMade;
        if (FAILED(createHr))
            return createHr;
        made = std::make_unique<CForward>(managersMade == 1 ? gui : live);
        return S_OK;
    }
    HRESULT CreatePermission(std::unique_ptr<IQuarrinPermission>& made) override
    {
        std::lock_guard lock(m);
        if (FAILED(permissionCreateHr))
            return permissionCreateHr;
        made = std::make_unique<CForwardPermission>(permission);
        return S_OK;
    }

    CFakeQuarrinPortManager gui;
    CFakeQuarrinPortManager live;
    CFakeQuarrinPermission permission;
    HRESULT createHr = S_OK;
    HRESULT permissionCreateHr = S_OK;
    int managersMade = 0;
    std::string machine;
    CViewerServerInfo* info = nullptr;
    std::mutex m;

private:
    class CForward final : public IQuarrinPortManager
    {
    public:
        explicit CForward(CFakeQuarrinPortManager& to) : m_to(to) {}
        HRESULT MVConnect(long t, const QuarrinPorts& p, unsigned short q, unsigned& id) override
        {
            return m_to.MVConnect(t, p, q, id);
        }
        HRESULT MVCheckConnection(unsigned id, long uid) override { return m_to.MVCheckConnection(id, uid); }
        HRESULT MVReqMultTrace(unsigned id, long uid, unsigned long i) override
        {
            return m_to.MVReqMultTrace(id, uid, i);
        }
        HRESULT MVHaltMultTrace(unsigned id, long uid) override { return m_to.MVHaltMultTrace(id, uid); }
        HRESULT MVReadTrace(unsigned id, long uid, int room, short mode, QuarrinReadReply& r) override
        {
            return m_to.MVReadTrace(id, uid, room, mode, r);
        }
        HRESULT MVDisconnect(unsigned id, long uid) override { return m_to.MVDisconnect(id, uid); }

    private:
        CFakeQuarrinPortManager& m_to;
    };
    class CForwardPermission final : public IQuarrinPermission
    {
    public:
        explicit CForwardPermission(CFakeQuarrinPermission& to) : m_to(to) {}
        HRESULT CheckPermission(long t, long b, long& g, long& c) override
        {
            return m_to.CheckPermission(t, b, g, c);
        }

    private:
        CFakeQuarrinPermission& m_to;
    };
};

class CFakeQuarrinFrame final : public CFakeViewerFrame<IWendle3DFrameSink>
{
public:
    bool PostUpdate() override
    {
        ++posts;
        return acceptPosts;
    }
    void WakeIdle() override { ++wakes; }

    std::atomic<int> wakes{0};
    bool acceptPosts = true;
};

// The application with the stand-ins tied in: no pauses, a fixed server information.
struct QuarrinRig
{
    QuarrinRig();
    ~QuarrinRig();
    // A one-port (FAT) or n-port (FAP) launch on the stand-ins.
    HRESULT Launch(int ports, short units = 0);

    CFakeQuarrinServer server;
    CFakeQuarrinChart chart;
    CFakeQuarrinFrame frame;
    CWendle3DApp app;
};
