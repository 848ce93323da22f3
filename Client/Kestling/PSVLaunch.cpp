// The command-line launch: connect, preset the New Graph dialog from the KEY:VALUE items, run it and show
// its graph.
#include "Client/Kestling/CommandLineInfoKes.h"
#include "Client/Kestling/MainFrame.h"
#include "Client/Kestling/PerformanceStatisticsViewApp.h"
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"

#include "Ui/UiService.h"

#include <ctime>

namespace
{
constexpr const char* kLaunchFrontPortManager = "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}";

CZPDateTime LaunchTime(long seconds)
{
    CZPDateTime t;
    const time_t value = static_cast<time_t>(seconds);
    t.SetFromTimeT(&value);
    return t;
}
} // namespace

void CPerformanceStatisticsViewApp::Launch(LaunchParameters params, CPSVMainFrame& frame,
                                           CPerformanceStatisticsViewDoc& doc)
{
    if (params.lToken == -1)
    {
        (void)zp::ui::UiMessageBox(&frame, "You must supply a valid security token.", zp::ui::MB_OK);
        Quit();
        return;
    }
    SetToken(params.lToken);
    frame.ResetRequests();
    SetPortUid(params.lPortUid);
    SetServerName(params.strServerName);
    SetLabel(params.strPortLabel);
    SetServerClassId(kLaunchFrontPortManager);
    SetClockServerName(params.strServerName);
    // The server information comes from "IP" as for the automation launch, so the fetch workers and the
    // plan read reach the same machine and account.
    if (!ConnectToServer(params.lPortUid, kLaunchFrontPortManager, params.strServerName, params.lToken,
                         params.strPortLabel))
    {
        Quit();
        return;
    }

    CPSVPropertiesDlg& dialog = frame.NewGraphDialog();
    dialog.ResetCancelled();
    CGraphRequest& request = dialog.Request();
    // The times go into the members of the graph type the request has now, before QUERY changes it.
    if (params.lStartTime != -1)
    {
        const CZPDateTime start = LaunchTime(params.lStartTime);
        request.SetStartTime(start);
        LaunchState().launchDate = start;
        if (params.lStopTime != -1)
            LaunchState().bLaunchDate = true;
    }
    if (params.lStopTime != -1)
        request.SetEndTime(LaunchTime(params.lStopTime));
    if (params.nGraphType != -1)
        request.m_nGraphType = params.nGraphType;
    if (params.dSingleFreq != -1.0)
        request.m_dFrequency = params.dSingleFreq;
    if (params.nUpToTheSecond != -1)
        dialog.SetUpToTheSecond(params.nUpToTheSecond ? TRUE : FALSE);
    if (params.nIncrement != -1)
        request.m_nIncrement = params.nIncrement;
    if (params.nStatistics != -1)
        for (int i = 0; i < kPSVStatistics; ++i)
            request.m_bStatistic[static_cast<std::size_t>(i)] = (params.nStatistics >> i) & 1;
    dialog.SetPreset(TRUE);

    (void)dialog.DoModal();
    if (!dialog.IsCancelled())
    {
        frame.CurrentRequest() = dialog.Request();
        if (!doc.RunGraph(frame.CurrentRequest()))
            Quit();
        else
            SetFirstGraph(false);
    }
    else if (IsFirstGraph())
        Quit();
}
