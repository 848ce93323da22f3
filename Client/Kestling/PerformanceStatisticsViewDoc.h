// The viewer's one document and the operations behind its automation object "PerformanceHistoryView.Document"
// (KestlingDocument.h serves it): the four launches and SetFreqRange, the threshold names with the retitling
// of the menus' threshold items, RunGraph (permission check, the fetch of the graph type, the graph shown),
// the CSV export and the per-graph-type questions of the views and the properties dialog. The fetch dialogs
// and the graph views join through the two small interfaces below as they are built. GUI thread only.
#pragma once

#include "Client/Kestling/GraphRequest.h"
#include "Client/Kestling/StatisticTraceSet.h"

#include "Com/HResult.h"
#include "Com/Types.h"

#include <array>
#include <cstdio>
#include <string>

class CPerformanceStatisticsViewApp;
class QWidget;
struct VARIANT;

// The data-fetch dialog of one graph type.
class IPSVFetchDialog
{
public:
    virtual ~IPSVFetchDialog() = default;
    virtual void SetRequest(const CGraphRequest& request) = 0;
    // Runs the fetch modally; returns when it is done or cancelled.
    virtual void RunModal() = 0;
    // TRUE when data were read.
    virtual BOOL GetResult() const = 0;
    virtual void WriteCsv(std::FILE* file) = 0;
    // The frequency column of the fetched data (MHz; null: none) and its number of points.
    virtual const double* FrequencyColumn() const = 0;
    virtual int FrequencyCount() const = 0;
};

// The graph view of one graph type, as the document asks it.
class IPSVGraphView
{
public:
    virtual ~IPSVGraphView() = default;
    // The document's new data: hint is the graph type fetched.
    virtual void OnUpdate(int hint) = 0;
    virtual double GetActiveRange() const = 0;
    virtual int GetMinimumRange() const = 0;
};

class CPerformanceStatisticsViewDoc
{
public:
    static constexpr const char* kTitlePrefix = "Performance History - ";

    explicit CPerformanceStatisticsViewDoc(CPerformanceStatisticsViewApp& app);

    // The launches (dispids 1 to 4) and SetFreqRange (5). thresholdNames: a VARIANT holding a 1-D array of
    // four BSTRs. The launches with names answer S_OK, or the failure of reading the array (after the launch
    // itself has run; the names read before the failing element are kept, the menus are not retitled).
    void LaunchPSV(long uid, const std::string& serverClassId, const std::string& serverName, long token,
                   const std::string& label, short units);
    void LaunchWithDates(long uid, const std::string& serverClassId, const std::string& serverName,
                         long token, const std::string& label, DATE start, DATE stop, short units);
    HRESULT LaunchPSVWithThreshNames(long uid, const std::string& serverClassId,
                                     const std::string& serverName, long token, const std::string& label,
                                     short units, const VARIANT* thresholdNames);
    HRESULT LaunchWithDatesAndThreshNames(long uid, const std::string& serverClassId,
                                          const std::string& serverName, long token, const std::string& label,
                                          DATE start, DATE stop, short units, const VARIANT* thresholdNames);
    void SetFreqRange(double startMHz, double stopMHz);
    double GetFreqRangeStart() const { return m_dPermittedStart; }
    double GetFreqRangeStop() const { return m_dPermittedStop; }

    // TRUE when the graph is shown.
    BOOL RunGraph(CGraphRequest request);
    void ExportGraph(int graphType, const std::string& path);

    const std::array<std::string, 4>& GetThresholdNames() const { return m_thresholdNames; }
    void SetThresholdNames(const std::array<std::string, 4>& names) { m_thresholdNames = names; }
    // The threshold items of the main window's menu bar retitled with the names.
    void ApplyThresholdNames();
    // Retitles "Threshold &1" to "&4" of the pop-up popupText of menu (a QMenuBar or a QMenu).
    void RenameThresholdItems(QWidget* menu, const std::string& popupText);
    // The position of the item whose text is text, exactly; -1 when none.
    static int FindMenuItem(QWidget* menu, const std::string& text);

    // Per graph type, through the fetch dialogs and the views.
    const double* GetFrequencyArray(int graphType) const;
    int GetFrequencyCount(int graphType) const;
    double GetStartFrequency(int graphType) const;
    double GetStopFrequency(int graphType) const;
    double GetActiveRange(int graphType) const;
    int GetMinimumRange(int graphType) const;

    // The fetch dialog and the view of a graph type (null: not there yet).
    void SetFetchDialog(int graphType, IPSVFetchDialog* dialog);
    void SetView(int graphType, IPSVGraphView* view);
    IPSVFetchDialog* FetchDialog(int graphType) const;

    // The trace set of the 2D graphs (the 2D fetches fill it; the chart markers read it).
    StatisticTraceSet& GetStatisticTraceSet() { return m_traceSet; }
    const StatisticTraceSet& GetStatisticTraceSet() const { return m_traceSet; }

    // The frequency span the views show (MHz).
    double m_dStopFrequency = 0;
    double m_dStartFrequency = 0;

private:
    HRESULT ReadThresholdNames(const VARIANT* thresholdNames);
    void Connect(long uid, const std::string& serverClassId, const std::string& serverName, long token,
                 const std::string& label);
    IPSVGraphView* View(int graphType) const;

    CPerformanceStatisticsViewApp& m_app;
    std::array<IPSVFetchDialog*, kPSVGraphTypes> m_fetch{};
    std::array<IPSVGraphView*, kPSVGraphTypes> m_views{};
    double m_dPermittedStart = 0;
    double m_dPermittedStop = 0;
    std::array<std::string, 4> m_thresholdNames;
    StatisticTraceSet m_traceSet;
};

// The level offset of the launch units: 1 dBm -48.75, 2 dBuV +60, any other dBmV 0.
double PSVLevelOffset(short units);
// The class library's message for a file that could not be opened (errno): "Access to %1 was denied." ...
std::string PSVFileErrorMessage(int error, const std::string& path);
