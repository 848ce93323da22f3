// Stand-ins for the 3D view's tests: a chart that keeps what it is told in a plain chart model, a port
// manager and permission check answering from scripts (a read may be held until the test lets it go), the
// server side that makes them, and a frame that records panes, title, quits and posts.
#pragma once

#include "Client/Quarrin/QuarrinChart.h"
#include "Client/Quarrin/Wendle3DApp.h"

#include "Client/ViewerCommon/tests/ViewerFakes.h"
#include "Client/ViewerCommon/ViewerPortReport.h"
#include "Client/ViewerCommon/ViewerServerInfo.h"

#include "Chart/Chart3DModel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Works nothing out and draws nothing: the calls land in a Chart3DModel or a counter, which the
// test then reads directly.
class CFakeQuarrinChart final : public IQuarrinChart
{
public:
    // Counts the two directions apart, so a test can see whether each batch that was opened was
    // also closed.
    void SetBatch(bool on) override { (on ? batchOn : batchOff)++; }
    void SetDataMode(int mode) override { model.group.mode = mode; }
    void SetHoleValue(double hole) override { model.group.hole = hole; }
    void SetGridSize(int rows, int columns) override
    {
        model.group.rows = rows;
        model.group.columns = columns;
    }
    void SetColumnSpacing(int column, double spacing) override { spacings[column] = spacing; }
    // Copies the values, so the caller's buffer need not outlive the call. The order is the one At
    // reads: column after column.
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
    // Axis numbers start at 1 in the interface and at 0 in the model, so axis 1 is axes[0]. The
    // other axis calls shift the same way.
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
    // Refuses a level once kMaxLevels are held. The list is sorted after each addition, so it can
    // be compared in rising order whatever the order of the calls.
    bool AddLevel(double level) override
    {
        if (model.group.levels.size() >= static_cast<std::size_t>(zp::chart::kMaxLevels))
            return false;
        model.group.levels.push_back(level);
        std::sort(model.group.levels.begin(), model.group.levels.end());
        return true;
    }
    // Takes out one entry that equals the level exactly; a value that differs by rounding is not
    // found and gives false. A level added twice has to be removed twice.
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
        // The values lie column after column: in a grid of 3 rows, row 2 of column 2 is index 1 +
        // 1 x 3 = 4. SetGridSize must therefore have set the rows first.
        return model.group.values[static_cast<std::size_t>(row - 1) +
                                  static_cast<std::size_t>(column - 1) * model.group.rows];
    }

    zp::chart::Chart3DModel model;
    std::map<int, double> spacings;
    int batchOn = 0;
    int batchOff = 0;
    // Counts how often the whole grid was filled, which shows a test whether a redraw happened at
    // all.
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

// Adds to the scripted port manager a read that can be held. The test sets holdReads, waits in
// WaitForHeldRead until a read has arrived, looks at the state in between, and calls Release to
// let the read return its scripted answer.
class CFakeQuarrinPortManager final
    : public CFakeViewerPortManager<IQuarrinPortManager, QuarrinPorts, QuarrinReadReply>
{
public:
    CFakeQuarrinPortManager() : CFakeViewerPortManager(false) {}
    HRESULT MVReadTrace(unsigned, long, int room, short mode, QuarrinReadReply& reply) override
    {
        std::unique_lock lock(m);
        // Room and mode are noted before the hold, so a test can check them while the read is
        // still waiting.
        rooms.push_back(room);
        modes.push_back(mode);
        if (holdReads)
        {
            // A slow server: the read waits until the test lets it go.
            ++readsWaiting;
            // Wakes WaitForHeldRead. One condition variable serves both directions, so everyone is
            // notified and each waiter checks its own condition.
            cv.notify_all();
            // Waiting gives the mutex up, which is what lets Release and WaitForHeldRead take it
            // meanwhile.
            cv.wait(lock, [this] { return !holdReads; });
            --readsWaiting;
        }
        return NextRead(reply);
    }
    // Ends the hold for later reads too; they pass straight through until a test sets holdReads
    // again.
    void Release()
    {
        std::lock_guard lock(m);
        holdReads = false;
        cv.notify_all();
    }
    // Gives false after 10 seconds without a held read, so a test fails instead of hanging.
    // holdReads must be set before the read starts, or the read goes by unseen.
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
    // Hands out the same scripted answer for any permission and notes which bit was asked for. The
    // two out values are filled even when hr is a failure.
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

// The snapshot catalogue's two 3D logs as a test scripts them: what is stored, kept per kind; a return code
// (or HRESULT) for the n-th call of a name; the chart block's "too small" answers by room.
template <class Levels, class Properties> struct CFakeQuarrinCatalogueKind
{
    // The flags tell a part that was logged from one that still has its default values; the levels
    // or properties alone could not show the difference.
    struct Stored
    {
        QuarrinSnapshotHeader header;
        std::vector<std::uint8_t> block;
        Levels levels{};
        Properties properties{};
        bool hasBlock = false, hasLevels = false, hasProperties = false;
    };
    std::map<long, Stored> snapshots;
    // Starts at 1, so 0 never names a stored snapshot.
    long nextUid = 1;
};

// Outlives the window that saved into it, because servers hold it by shared pointer. FAT and FAP
// are numbered apart, so uid 1 can exist in both, while the refusals and the list of calls are
// common to the two.
class CFakeQuarrinCatalogue
{
public:
    // The answer of the call `name` ("LogSnapshot", "RetrieveOCData", ...): rc and hr given, or 0 and S_OK.
    void Refuse(const std::string& name, long rc, HRESULT hr = S_OK) { refusals[name] = {rc, hr}; }
    // Every log method asks here first, so calls holds refused and answered calls alike, in order.
    // When nothing is refused, rc and hr are left alone and the caller has to set rc itself.
    bool Refused(const std::string& name, long& rc, HRESULT& hr)
    {
        calls.push_back(name);
        const auto it = refusals.find(name);
        if (it == refusals.end())
            return false;
        rc = it->second.first;
        hr = it->second.second;
        return true;
    }
    // Kept by name, not by count: a refusal stands for each later call of that name, of either
    // kind, until the entry is removed.
    std::map<std::string, std::pair<long, HRESULT>> refusals;
    std::vector<std::string> calls;
    std::vector<unsigned long> rooms; // the rooms RetrieveOCData was given
    // Makes RetrieveOCData answer "too small" for any room, to test where the caller gives up.
    bool tooSmallForever = false;
    std::string user = "admin";
    CFakeQuarrinCatalogueKind<QuarrinFATLevels, QuarrinFATProperties> fat;
    CFakeQuarrinCatalogueKind<QuarrinFAPLevels, QuarrinFAPProperties> fap;
    // A failure here stops the server from making a log at all, so no call reaches the catalogue.
    HRESULT createHr = S_OK;
};

// Works on one current snapshot. LogSnapshot or RetrieveSnapshot has to succeed first, since they
// set the uid that the other calls use. Errors come on two ways: the HRESULT for a call that
// failed, rc for a catalogue that answered with a refusal.
template <class Levels, class Properties>
class CFakeQuarrinSnapshotLog final : public IQuarrinSnapshotLog<Levels, Properties>
{
public:
    // Keeps references only, so the catalogue has to outlive the log.
    CFakeQuarrinSnapshotLog(CFakeQuarrinCatalogue& catalogue,
                            CFakeQuarrinCatalogueKind<Levels, Properties>& kind)
        : m_cat(catalogue), m_kind(kind)
    {
    }
    HRESULT LogSnapshot(long, const QuarrinSnapshotHeader& header, long& rc) override
    {
        HRESULT hr = S_OK;
        if (m_cat.Refused("LogSnapshot", rc, hr))
            return hr;
        // The new snapshot becomes the current one with just its header; block, levels and
        // properties follow in calls of their own. A save broken off between them leaves a partly
        // filled entry.
        m_current = m_kind.nextUid++;
        m_kind.snapshots[m_current].header = header;
        rc = 0;
        return S_OK;
    }
    HRESULT RetrieveSnapshot(long, long uid, std::string& label, std::string& user, long& rc) override
    {
        HRESULT hr = S_OK;
        if (m_cat.Refused("RetrieveSnapshot", rc, hr))
            return hr;
        const auto it = m_kind.snapshots.find(uid);
        if (it == m_kind.snapshots.end())
        {
            // An unknown uid is an answer, not a failed call: S_OK with rc 9, and the current
            // snapshot stays as it was.
            rc = 9;
            return S_OK;
        }
        m_current = uid;
        label = it->second.header.label;
        user = m_cat.user;
        rc = 0;
        return S_OK;
    }
    HRESULT LogOCData(long, const std::vector<std::uint8_t>& block, long& rc) override
    {
        HRESULT hr = S_OK;
        if (m_cat.Refused("LogOCData", rc, hr))
            return hr;
        // Current sets rc as well as giving the entry, so nothing may be written until rc is known
        // to be 0.
        auto& s = Current(rc);
        if (rc == 0)
        {
            s.block = block;
            s.hasBlock = true;
        }
        return S_OK;
    }
    HRESULT LogLevels(long, const Levels& levels, long& rc) override
    {
        HRESULT hr = S_OK;
        if (m_cat.Refused("LogLevels", rc, hr))
            return hr;
        auto& s = Current(rc);
        if (rc == 0)
        {
            s.levels = levels;
            s.hasLevels = true;
        }
        return S_OK;
    }
    HRESULT LogProperties(long, const Properties& properties, long& rc) override
    {
        HRESULT hr = S_OK;
        if (m_cat.Refused("LogProperties", rc, hr))
            return hr;
        auto& s = Current(rc);
        if (rc == 0)
        {
            s.properties = properties;
            s.hasProperties = true;
        }
        return S_OK;
    }
    // size goes in as the caller's room and comes out as the block's true length. With 33500 bytes
    // stored, a room of 32000 gives rc 10 and leaves size and block unchanged; a room of 64000
    // gives the block and size 33500.
    HRESULT RetrieveOCData(long, unsigned long& size, std::vector<std::uint8_t>& block, long& rc) override
    {
        HRESULT hr = S_OK;
        // Noted before the refusal check, so rooms has one entry for each try, refused ones
        // included.
        m_cat.rooms.push_back(size);
        if (m_cat.Refused("RetrieveOCData", rc, hr))
            return hr;
        auto& s = Current(rc);
        if (rc != 0)
            return S_OK;
        if (m_cat.tooSmallForever || size < s.block.size())
        {
            rc = 10;
            return S_OK;
        }
        block = s.block;
        size = static_cast<unsigned long>(s.block.size());
        return S_OK;
    }
    HRESULT RetrieveLevels(long, Levels& levels, long& rc) override
    {
        HRESULT hr = S_OK;
        if (m_cat.Refused("RetrieveLevels", rc, hr))
            return hr;
        auto& s = Current(rc);
        if (rc == 0)
            levels = s.levels;
        return S_OK;
    }
    HRESULT RetrieveProperties(long, Properties& properties, long& rc) override
    {
        HRESULT hr = S_OK;
        if (m_cat.Refused("RetrieveProperties", rc, hr))
            return hr;
        auto& s = Current(rc);
        if (rc == 0)
            properties = s.properties;
        return S_OK;
    }

private:
    // Finds the current snapshot and sets rc to 0, or to 9 when there is none.
    typename CFakeQuarrinCatalogueKind<Levels, Properties>::Stored& Current(long& rc)
    {
        // Gives the returned reference something to refer to when no snapshot is found. It is
        // shared by all logs of the kind and keeps its default values only because callers write
        // after checking rc.
        static typename CFakeQuarrinCatalogueKind<Levels, Properties>::Stored none;
        const auto it = m_kind.snapshots.find(m_current);
        rc = it == m_kind.snapshots.end() ? 9 : 0;
        return it == m_kind.snapshots.end() ? none : it->second;
    }
    CFakeQuarrinCatalogue& m_cat;
    CFakeQuarrinCatalogueKind<Levels, Properties>& m_kind;
    // 0 until a snapshot is logged or retrieved; any other call before that gets rc 9.
    long m_current = 0;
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
        // Counted before the failure check, so a first creation that fails has already used the
        // GUI thread's turn and the next one gets live.
        ++managersMade;
        if (FAILED(createHr))
            return createHr;
        // The application owns and destroys what it is given, so it gets a thin forwarder; the
        // scripted manager stays in the server, where the test can still read its records.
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
    HRESULT CreateFATSnapshotLog(std::unique_ptr<IQuarrinFATSnapshotLog>& made) override
    {
        // Counted even when the creation fails, so 0 means that no log was asked for at all. FAT
        // and FAP logs share the count.
        ++logsMade;
        if (FAILED(catalogue->createHr))
            return catalogue->createHr;
        // The log is tied to the catalogue held now; a test that swaps the catalogue must do so
        // before this call.
        made = std::make_unique<CFakeQuarrinSnapshotLog<QuarrinFATLevels, QuarrinFATProperties>>(
            *catalogue, catalogue->fat);
        return S_OK;
    }
    HRESULT CreateFAPSnapshotLog(std::unique_ptr<IQuarrinFAPSnapshotLog>& made) override
    {
        ++logsMade;
        if (FAILED(catalogue->createHr))
            return catalogue->createHr;
        made = std::make_unique<CFakeQuarrinSnapshotLog<QuarrinFAPLevels, QuarrinFAPProperties>>(
            *catalogue, catalogue->fap);
        return S_OK;
    }
    // Port uid u: "QNB 7", "Headend 3", slot 2, port u - 99, "Node u", tpc 1.5, max input 20 dBmV.
    HRESULT GetReportData(long, long uid, ViewerPortReport& data) override
    {
        // Noted before the failure check, so the list also shows the uids whose report was
        // refused.
        reportUids.push_back(uid);
        if (FAILED(reportHr))
            return reportHr;
        data.qnbLabel = "QNB 7";
        data.qnbLocation = "Headend 3";
        data.slot = 2;
        data.port = static_cast<short>(uid - 99);
        data.portLocation = "Node " + std::to_string(uid);
        data.testPointComp = 1.5;
        data.maxInputPower = 20.0;
        return S_OK;
    }

    // Kept apart from live so that each thread's calls can be scripted and checked on their own;
    // reads meant for the live thread go into live.reads.
    CFakeQuarrinPortManager gui;
    CFakeQuarrinPortManager live;
    CFakeQuarrinPermission permission;
    HRESULT createHr = S_OK;
    HRESULT permissionCreateHr = S_OK;
    int managersMade = 0;
    // Each server starts with an empty catalogue of its own. Assigning another server's pointer
    // lets a second window open what the first one saved.
    std::shared_ptr<CFakeQuarrinCatalogue> catalogue = std::make_shared<CFakeQuarrinCatalogue>();
    int logsMade = 0;
    std::vector<long> reportUids;
    HRESULT reportHr = S_OK;
    std::string machine;
    // Points to the caller's object and is not owned here.
    CViewerServerInfo* info = nullptr;
    std::mutex m;

private:
    // Holds no state of its own. Any number of these may come and go, but the server with the
    // manager behind them must outlive them.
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
    // Counts the post even when it is turned down; with acceptPosts false a test plays a frame
    // that cannot take the update message.
    bool PostUpdate() override
    {
        ++posts;
        return acceptPosts;
    }
    void WakeIdle() override { ++wakes; }

    // Atomic, so a test can read the count while another thread raises it.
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

    // The order matters: app is built from server and attached to chart and frame, so it stands
    // last and is destroyed first.
    CFakeQuarrinServer server;
    CFakeQuarrinChart chart;
    CFakeQuarrinFrame frame;
    CWendle3DApp app;
};
