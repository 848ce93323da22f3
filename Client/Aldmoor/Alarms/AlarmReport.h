// The alarms report: CAlarmReport streams it to the report program ("Report.Document", template 27),
// CAlarmReportAnimate runs its generation behind the progress dialog, and WriteAlarmsReport decides what it
// holds: the header line, the active alarms by current severity (Critical, Major, Minor, Warning; one empty
// row in a table without alarms) and, for each device kind, the level configured for every event it can
// raise. Times are the server's clock's local time. GUI thread.
#pragma once

#include "Common/AnimateDialogMgr.h"

#include "Com/Types.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CAlarmFormListView;
class CAlarmTable;
class CZPServerDateTime;
class IAlarmSetupCalls;
class QWidget;

// What the report writes to: the report program's document, or a test's recorder.
class IAlarmReportWriter
{
public:
    virtual ~IAlarmReportWriter() = default;
    // FALSE when the report program could not be started (every later call then does nothing).
    virtual BOOL Create() = 0;
    virtual void InitReport() = 0;
    virtual void AddTitle(const std::string& text) = 0;
    virtual void AddHeader(const std::string& text) = 0;
    virtual void AddFooter(const std::string& text) = 0;
    virtual void StartTable() = 0;
    virtual void StartRow() = 0;
    virtual void AddCell(const std::string& text) = 0;
    virtual void EndRow() = 0;
    virtual void EndTable() = 0;
    virtual void EndData() = 0;
    virtual void PublishReport(short nTemplate) = 0;
    // Lets the report program go on without this process.
    virtual void Detach() = 0;
};

class CAlarmReport
{
public:
    // writer: none for the report program's document.
    explicit CAlarmReport(std::unique_ptr<IAlarmReportWriter> writer = nullptr);
    virtual ~CAlarmReport();
    CAlarmReport(const CAlarmReport&) = delete;
    CAlarmReport& operator=(const CAlarmReport&) = delete;

    // Starts the report program; FALSE when it could not be started.
    BOOL Begin(const std::string& strHeader, const std::string& strFooter);
    void StartTable();
    // The third text, when it is one of the default threshold violation texts, is printed with the
    // application's current name of that threshold.
    void AddAlarmRow(const std::string& strTime, const std::string& strSource, const std::string& strType);
    void AddPairRow(const std::string& strFirst, const std::string& strSecond);
    void EndTable(BOOL bAddEmptyRow);
    void Publish();

private:
    std::unique_ptr<IAlarmReportWriter> m_writer;
    std::array<std::string, 4> m_strThresholdTypes;
};

// The report's content from the table and the setups. setups: null or unconnectable prints empty levels.
// strPageTitle: the user's alarm report title (empty: "Alarms Report"). FALSE when the table is empty
// (46073 shown, nothing published).
BOOL WriteAlarmsReport(const CAlarmTable& table, CAlarmReport& report, IAlarmSetupCalls* setups,
                       CZPServerDateTime& clock, const std::string& strPageTitle, QWidget* parent);

// The level names of every kind's setup records, by record (empty: no name); FALSE (after its message)
// when the setups could not be read.
BOOL LoadAlarmLevels(IAlarmSetupCalls& setups, std::array<std::vector<std::string>, 5>& levels,
                     QWidget* parent);

class CAlarmReportAnimate : public CAnimateDialogMgr
{
public:
    ~CAlarmReportAnimate() override = default;
    // Runs the progress dialog whose first tick builds the report of the view; returns when it closed.
    virtual void Execute(CAlarmFormListView* pView);
    // The tick: builds the report unless a build is running already.
    BOOL Execute() override;
    BOOL IsBusy() const { return m_bBusy; }

protected:
    // The build (the view's GenerateAlarmsReport).
    virtual void Generate();

private:
    CAlarmFormListView* m_pView = nullptr;
    BOOL m_bBusy = FALSE;
};
