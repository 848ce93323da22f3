// The graph view's two modes and their traces. A mode (ZP_CEAGraphMode: Performance or Analysis) owns one
// chart and up to four items; an item (ZP_CEATrace, ZP_CEARelativeTrace for the level relative to the
// threshold) is one curve with its trace and marker commands, its data from the current record's analysis,
// its point styles and its shown flag (HKCU "...\Traces", read when made, written when destroyed). Only
// one percentage curve and one marker per mode are visible; the last curve cannot be hidden. GUI thread.
#pragma once

#include "Client/Fellgrave/EAPeakAnalysis.h"

#include "Chart/ChartTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QWidget;
class ZP_CEAChart;
class ZP_CEADoc;
class ZP_CEAGraphModeBase;

inline constexpr const char* EA_TRACES_KEY = "Software\\Kestrow\\Morvane Enhanced Alarm View\\Traces";

// A command's menu item by id (null when the menu has none).
using EAFindCommand = std::function<QAction*(int)>;

// One row of the traces' table.
struct EATraceDef
{
    const char* name;
    int traceCommand;
    int markerCommand; // 0: none
    int kind;
    int secondaryKind; // 0: none
    int group;
    const char* y2Title; // null: none
    int shape;           // point symbol shape; 1: none
    zp::chart::Colorref color;
    bool shownByDefault;
    bool level; // carries the level units' offset
};

class ZP_CEAGraphItem
{
public:
    explicit ZP_CEAGraphItem(const EATraceDef& def);
    virtual ~ZP_CEAGraphItem();
    ZP_CEAGraphItem(const ZP_CEAGraphItem&) = delete;
    ZP_CEAGraphItem& operator=(const ZP_CEAGraphItem&) = delete;

    virtual void Attach(ZP_CEAGraphModeBase* mode, const EAFindCommand& menu, ZP_CEAChart* chart, int series);
    // The shown flag from or to the "Traces" key.
    virtual void LoadOrStoreSettings(bool store);
    // Enabling loads the data when not yet loaded; disabling greys both commands.
    virtual void Enable(bool on);
    virtual void Show(bool shown);
    // Not loaded any more (the next enable loads again).
    virtual void Reset() { m_bLoaded = false; }
    virtual void LoadData() = 0;

    void ShowMarker();
    void HideMarker();
    // The trace command greyed (the last shown curve) or enabled as the item is.
    void LockCommand(bool locked);

    const EATraceDef& Def() const { return m_def; }
    bool IsShown() const { return m_bShown; }
    bool IsEnabled() const { return m_bEnabled; }
    bool IsMarkerShown() const { return m_bMarkerShown; }
    bool IsLoaded() const { return m_bLoaded; }
    int Series() const { return m_nSeries; }
    void SetUnits(int units) { m_nUnits = units; }

protected:
    void SetCommand(int command, bool enabled, bool checked) const;

    EATraceDef m_def;
    bool m_bShown;
    bool m_bEnabled = false;
    bool m_bMarkerShown = false;
    bool m_bLoaded = false;
    int m_nSeries = 0;
    int m_nUnits = 0;
    EAFindCommand m_menu;
    ZP_CEAGraphModeBase* m_pMode = nullptr;
    ZP_CEAChart* m_pChart = nullptr;
};

class ZP_CEATrace : public ZP_CEAGraphItem
{
public:
    using ZP_CEAGraphItem::ZP_CEAGraphItem;
    void Show(bool shown) override;
    void LoadData() override;
    virtual void LoadValues();
    virtual void LoadSecondaryValues();
    virtual void ApplyValues();
    virtual void ApplyPointStyles();
    // The right axis over this percentage trace's largest value.
    void ScalePercentAxis();

protected:
    float m_values[EA_MAX_FREQS]{};
    float m_secondary[EA_MAX_FREQS]{};
    int m_nCount = 0;
};

class ZP_CEARelativeTrace final : public ZP_CEATrace
{
public:
    using ZP_CEATrace::ZP_CEATrace;
    void LoadSecondaryValues() override;
    void ApplyPointStyles() override;

private:
    float m_secondary2[EA_MAX_FREQS]{};
};

class ZP_CEAGraphModeBase
{
public:
    ZP_CEAGraphModeBase(ZP_CEADoc& doc, int command, std::string title, std::string yTitle, bool performance);
    virtual ~ZP_CEAGraphModeBase();
    ZP_CEAGraphModeBase(const ZP_CEAGraphModeBase&) = delete;
    ZP_CEAGraphModeBase& operator=(const ZP_CEAGraphModeBase&) = delete;

    // Makes the chart in the view and attaches the items in order.
    virtual void CreateChart(QWidget* view, const EAFindCommand& menu);
    virtual void Show(bool shown);
    void ToggleTrace(int command);
    void ToggleMarker(int command);
    virtual void LoadFrequencies() = 0;
    // Chart data and point styles cleared; the mode and every item not loaded.
    void Reload();
    virtual void LockLastTrace(bool lock);

    void AddItem(std::unique_ptr<ZP_CEAGraphItem> item, bool percentage);
    ZP_CEAGraphItem* ItemByCommand(int command) const;
    ZP_CEAGraphItem* ItemByMarker(int command) const;
    const std::vector<std::unique_ptr<ZP_CEAGraphItem>>& Items() const { return m_items; }
    ZP_CEAChart* Chart() const { return m_pChart; }
    int Command() const { return m_nCommand; }
    bool IsLoaded() const { return m_bLoaded; }
    bool IsPerformance() const { return m_bPerformance; }
    ZP_CEADoc& Doc() const { return m_doc; }
    virtual const float* Frequencies() const = 0;
    virtual int FrequencyCount() const = 0;
    // Where the mode gives its frequencies (the graph settings).
    void SetFrequencySink(std::function<void(const float*, int)> sink) { m_sink = std::move(sink); }

protected:
    void SetCommand(bool enabled, bool checked) const;

    ZP_CEADoc& m_doc;
    int m_nCommand;
    std::string m_title;
    std::string m_yTitle;
    bool m_bPerformance;
    std::vector<std::unique_ptr<ZP_CEAGraphItem>> m_items;
    std::vector<ZP_CEAGraphItem*> m_percentages;
    EAFindCommand m_menu;
    ZP_CEAChart* m_pChart = nullptr;
    bool m_bLoaded = false;
    std::function<void(const float*, int)> m_sink;
};

class ZP_CEAGraphMode final : public ZP_CEAGraphModeBase
{
public:
    using ZP_CEAGraphModeBase::ZP_CEAGraphModeBase;
    void CreateChart(QWidget* view, const EAFindCommand& menu) override;
    void Show(bool shown) override;
    void LoadFrequencies() override;
    void LockLastTrace(bool lock) override;
    const float* Frequencies() const override { return m_freqs; }
    int FrequencyCount() const override { return m_nCount; }

private:
    float m_freqs[EA_MAX_FREQS]{};
    int m_nCount = 0;
};

// The two modes as the table gives them, for the document's level units (0 to 2).
std::unique_ptr<ZP_CEAGraphMode> EAMakePerformanceMode(ZP_CEADoc& doc, int units);
std::unique_ptr<ZP_CEAGraphMode> EAMakeAnalysisMode(ZP_CEADoc& doc, int units);
