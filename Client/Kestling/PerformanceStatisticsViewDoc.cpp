/*
 * Carries a launch from its server values to a shown graph. A launch stores the values in the
 * application object and connects; success posts a new graph to the frame, failure quits. A graph
 * request then passes a permission check and the modal fetch dialog registered for its graph type,
 * after which the frame changes graph and the registered views are updated. Two pointer tables
 * indexed by graph type also answer the frequency and range questions, so dialogs and views must
 * be registered first. Threshold names travel from an automation array into the menus.
 */
#include "Client/Kestling/PerformanceStatisticsViewDoc.h"

#include "Client/Kestling/PerformanceStatisticsViewApp.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cerrno>
#include <cstdlib>
#include <optional>

namespace
{
constexpr const char* kDocSecurityFailed = "Security check failed. The administrator may have logged you off "
                                           "of the system, or your session may have timed out.\n";
constexpr const char* kDocNoPermission = "You do not have permission to launch Performance History. Please "
                                         "contact your system administrator for more information.\n";
constexpr const char* kDocPermissionUnknown = "Permission check failed. Unknown error";
constexpr long kDocUserNotLogged = 30;

// Guards both pointer tables: they hold kPSVGraphTypes entries, so the highest index allowed is
// one below that.
bool DocValidType(int graphType)
{
    return graphType >= 0 && graphType < kPSVGraphTypes;
}

std::string DocReplaceFirst(std::string text, const std::string& path)
{
    // Searches once, so a "%1" inside the path itself is left alone. With the path "a.csv", "%1
    // was not found." becomes "a.csv was not found."
    if (const auto at = text.find("%1"); at != std::string::npos)
        text.replace(at, 2, path);
    return text;
}
} // namespace

double PSVLevelOffset(short units)
{
    // The offsets are relative to dBmV: 0 dBmV equals 60 dBuV, and -48.75 dBm across 75 ohms.
    switch (units)
    {
    case 1:
        return -48.75;
    case 2:
        return 60.0;
    default:
        return 0.0;
    }
}

std::string PSVFileErrorMessage(int error, const std::string& path)
{
    // ExportGraph passes EIO when a write failed without setting errno; like other values not
    // listed here, it gets the general text.
    switch (error)
    {
    case EACCES:
    case EPERM:
    case EROFS:
        return DocReplaceFirst("Access to %1 was denied.", path);
    case ENOENT:
    case ENOTDIR:
        return DocReplaceFirst("%1 was not found.", path);
    case ENOSPC:
        return DocReplaceFirst("There was not enough space on the disk to write %1.", path);
    default:
        return DocReplaceFirst("An unexpected file error occurred while accessing %1.", path);
    }
}

CPerformanceStatisticsViewDoc::CPerformanceStatisticsViewDoc(CPerformanceStatisticsViewApp& app) : m_app(app)
{
}

void CPerformanceStatisticsViewDoc::Connect(long uid, const std::string& serverClassId,
                                            const std::string& serverName, long token,
                                            const std::string& label)
{
    m_app.SetPortUid(uid);
    m_app.SetServerClassId(serverClassId);
    m_app.SetServerName(serverName);
    m_app.SetToken(token);
    m_app.SetLabel(label);
    // The frame is asked for a graph only once the connection stands; without a frame the
    // connection is kept and nothing is posted.
    if (m_app.ConnectToServer(uid, serverClassId, serverName, token, label))
    {
        if (IPSVFrameSink* frame = m_app.Frame())
            frame->PostNewGraph();
    }
    else
        m_app.Quit(); // nothing else to do without the port's history
}

void CPerformanceStatisticsViewDoc::LaunchPSV(long uid, const std::string& serverClassId,
                                              const std::string& serverName, long token,
                                              const std::string& label, short units)
{
    m_app.SetClockServerName(serverName);
    // An earlier dated launch leaves this flag true in the same launch state, so a launch without
    // dates has to clear it.
    m_app.LaunchState().bLaunchDate = false;
    if (IPSVFrameSink* frame = m_app.Frame())
        frame->SetTitle(kTitlePrefix + label);
    // Set before Connect, because a successful connection already asks the frame for a new graph.
    m_app.SetLevelOffset(PSVLevelOffset(units));
    Connect(uid, serverClassId, serverName, token, label);
}

void CPerformanceStatisticsViewDoc::LaunchWithDates(long uid, const std::string& serverClassId,
                                                    const std::string& serverName, long token,
                                                    const std::string& label, DATE start, DATE /*stop*/,
                                                    short units)
{
    m_app.SetClockServerName(serverName);
    CPSVLaunchState& launch = m_app.LaunchState();
    // The flag and the date must both be in place before Connect, which may post the graph that
    // depends on this launch.
    launch.bLaunchDate = true;
    m_app.SetLevelOffset(PSVLevelOffset(units));
    launch.launchDate.SetOleDate(start);
    // Runs ahead of Connect; resetting afterwards would come later than the new graph that Connect
    // posts.
    if (IPSVFrameSink* frame = m_app.Frame())
        frame->ResetRequests();
    Connect(uid, serverClassId, serverName, token, label);
}

HRESULT CPerformanceStatisticsViewDoc::LaunchPSVWithThreshNames(long uid, const std::string& serverClassId,
                                                                const std::string& serverName, long token,
                                                                const std::string& label, short units,
                                                                const VARIANT* thresholdNames)
{
    // The launch runs whatever the array holds, and its own failure is not in the returned value,
    // which comes from ReadThresholdNames alone.
    LaunchPSV(uid, serverClassId, serverName, token, label, units);
    return ReadThresholdNames(thresholdNames);
}

HRESULT CPerformanceStatisticsViewDoc::LaunchWithDatesAndThreshNames(
    long uid, const std::string& serverClassId, const std::string& serverName, long token,
    const std::string& label, DATE start, DATE stop, short units, const VARIANT* thresholdNames)
{
    LaunchWithDates(uid, serverClassId, serverName, token, label, start, stop, units);
    return ReadThresholdNames(thresholdNames);
}

HRESULT CPerformanceStatisticsViewDoc::ReadThresholdNames(const VARIANT* thresholdNames)
{
    // The type must match exactly: an array of VARIANTs, or a BSTR array passed with VT_BYREF, is
    // refused before any name changes.
    if (!thresholdNames || thresholdNames->vt != (VT_ARRAY | VT_BSTR) || !thresholdNames->parray)
        return DISP_E_TYPEMISMATCH;
    SAFEARRAY* names = thresholdNames->parray;
    // SafeArrayGetElement reads one index per dimension, and the loop supplies just one, so other
    // shapes have to be turned away first.
    if (SafeArrayGetDim(names) != 1)
        return DISP_E_BADINDEX;
    // Element by element: the array's own bounds check stops at a missing element.
    for (LONG i = 0; i < 4; ++i)
    {
        BSTR name = nullptr;
        if (const HRESULT hr = SafeArrayGetElement(names, &i, &name); FAILED(hr))
            return hr;
        m_thresholdNames[static_cast<std::size_t>(i)] = std::string(zp::com::BstrView(name));
        // For a BSTR array SafeArrayGetElement hands out a copy that the caller owns; it is freed
        // once its text is in the std::string.
        SysFreeString(name);
    }
    ApplyThresholdNames();
    return S_OK;
}

void CPerformanceStatisticsViewDoc::SetFreqRange(double startMHz, double stopMHz)
{
    m_dPermittedStart = startMHz;
    m_dPermittedStop = stopMHz;
}

int CPerformanceStatisticsViewDoc::FindMenuItem(QWidget* menu, const std::string& text)
{
    if (!menu)
        return -1;
    // Separators and hidden items count too, so the returned position can index actions()
    // directly. The comparison includes case and the "&" marks, and the first of several equal
    // texts wins.
    const QList<QAction*> items = menu->actions();
    for (int position = 0; position < items.size(); ++position)
    {
        const QString itemText = items[position]->text();
        // Items without text never match, so a search for an empty text also answers -1.
        if (itemText.isEmpty())
            continue;
        if (itemText.toStdString() == text)
            return position;
    }
    return -1;
}

void CPerformanceStatisticsViewDoc::RenameThresholdItems(QWidget* menu, const std::string& popupText)
{
    const int position = FindMenuItem(menu, popupText);
    if (position < 0)
        return;
    QMenu* popup = menu->actions()[position]->menu();
    // An action that opens no pop-up has a null menu.
    if (!popup)
        return;
    for (int i = 1; i <= 4; ++i)
    {
        // Titles count from 1 and names from 0: "Threshold &1" takes element 0, "Threshold &4"
        // element 3. A missing item is skipped and the others still get their names.
        const int item = FindMenuItem(popup, "Threshold &" + std::to_string(i));
        if (item < 0)
            continue;
        popup->actions()[item]->setText(
            QString::fromStdString(m_thresholdNames[static_cast<std::size_t>(i - 1)]));
    }
}

void CPerformanceStatisticsViewDoc::ApplyThresholdNames()
{
    IPSVFrameSink* frame = m_app.Frame();
    QMenuBar* bar = frame ? frame->MenuBar() : nullptr;
    // FindMenuItem answers -1 for a null menu, so this one test covers a missing frame, a missing
    // menu bar and a missing View item.
    const int view = FindMenuItem(bar, "&View");
    if (view < 0)
        return;
    // The threshold items sit one level deeper under View, while Marker hangs on the bar itself.
    RenameThresholdItems(bar->actions()[view]->menu(), "T&hresholds");
    RenameThresholdItems(bar, "&Marker");
}

BOOL CPerformanceStatisticsViewDoc::RunGraph(CGraphRequest request)
{
    // Held in an optional so that the refusal path can end it before its message box; otherwise it
    // lasts until the function returns.
    std::optional<zp::ui::CWaitCursor> wait(std::in_place);
    // A check that fails on its way counts as neither granted nor refused.
    long granted = -1;
    long code = 0;
    (void)m_app.CheckLaunchPermission(granted, code);
    // Both values must agree. If the call leaves them untouched, -1 and 0 fail the test here and
    // lead to the unknown-error text.
    if (granted != 1 || code != 0)
    {
        wait.reset();
        // The code is looked at first: granted 0 with code 30 gives the security text, granted 0
        // with another code the permission text, and granted 1 with code 7 the unknown error.
        const char* text = code == kDocUserNotLogged ? kDocSecurityFailed
                           : granted == 0            ? kDocNoPermission
                                                     : kDocPermissionUnknown;
        IPSVFrameSink* frame = m_app.Frame();
        (void)zp::ui::UiMessageBox(frame ? frame->Widget() : nullptr, text, zp::ui::MB_OK);
        // A refusal ends the whole viewer, not just this request.
        m_app.Quit();
        return FALSE;
    }
    (void)m_app.MarshalDataInterface();
    const int graphType = request.m_nGraphType;
    IPSVFetchDialog* dialog = FetchDialog(graphType);
    // Null for a type out of range as well as for one without a registered dialog; the shown graph
    // stays.
    if (!dialog)
        return FALSE;
    dialog->SetRequest(request);
    dialog->RunModal();
    // The frame is untouched up to here, so a cancelled or failed fetch leaves the present graph
    // on screen.
    if (!dialog->GetResult())
        return FALSE;
    if (IPSVFrameSink* frame = m_app.Frame())
    {
        frame->SetPendingGraphType(graphType);
        frame->LeaveShownGraph();
        frame->ShowGraphView();
    }
    // Views of other graph types are notified as well; the hint tells them which type was fetched.
    for (IPSVGraphView* view : m_views)
        if (view)
            view->OnUpdate(graphType);
    return TRUE;
}

void CPerformanceStatisticsViewDoc::ExportGraph(int graphType, const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file)
    {
        // Read at once, since the calls that build the message may change errno.
        const int error = errno;
        IPSVFrameSink* frame = m_app.Frame();
        (void)zp::ui::UiMessageBox(frame ? frame->Widget() : nullptr, PSVFileErrorMessage(error, path),
                                   zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
        return;
    }
    // Clears any older value, so that a nonzero errno after the writing is not a leftover from
    // before it.
    errno = 0;
    if (IPSVFetchDialog* dialog = FetchDialog(graphType))
        dialog->WriteCsv(file);
    // A full disk or a failing device would leave a cut file behind without a word.
    int error = 0;
    // Buffered text may reach the disk only in fflush, while ferror catches a write that already
    // failed inside WriteCsv. EIO stands in when errno was not set.
    if (std::fflush(file) != 0 || std::ferror(file))
        error = errno ? errno : EIO;
    // fclose comes first in the condition because it has to run in any case to release the file;
    // its error counts only when none was found earlier.
    if (std::fclose(file) != 0 && error == 0)
        error = errno ? errno : EIO;
    if (error != 0)
    {
        IPSVFrameSink* frame = m_app.Frame();
        (void)zp::ui::UiMessageBox(frame ? frame->Widget() : nullptr, PSVFileErrorMessage(error, path),
                                   zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
    }
}

void CPerformanceStatisticsViewDoc::SetFetchDialog(int graphType, IPSVFetchDialog* dialog)
{
    // Just the pointer is kept and nothing here deletes it, so an owner must register null before
    // its dialog goes away. A type out of range is ignored.
    if (DocValidType(graphType))
        m_fetch[static_cast<std::size_t>(graphType)] = dialog;
}

void CPerformanceStatisticsViewDoc::SetView(int graphType, IPSVGraphView* view)
{
    // The same ownership rule holds for views: RunGraph calls each one still registered, whatever
    // type it fetched.
    if (DocValidType(graphType))
        m_views[static_cast<std::size_t>(graphType)] = view;
}

IPSVFetchDialog* CPerformanceStatisticsViewDoc::FetchDialog(int graphType) const
{
    return DocValidType(graphType) ? m_fetch[static_cast<std::size_t>(graphType)] : nullptr;
}

IPSVGraphView* CPerformanceStatisticsViewDoc::View(int graphType) const
{
    return DocValidType(graphType) ? m_views[static_cast<std::size_t>(graphType)] : nullptr;
}

const double* CPerformanceStatisticsViewDoc::GetFrequencyArray(int graphType) const
{
    if (graphType == PSV_ONE_FREQ_TIME_WINDOW)
        return nullptr; // one frequency: no column
    const IPSVFetchDialog* dialog = FetchDialog(graphType);
    return dialog ? dialog->FrequencyColumn() : nullptr;
}

int CPerformanceStatisticsViewDoc::GetFrequencyCount(int graphType) const
{
    const IPSVFetchDialog* dialog = FetchDialog(graphType);
    return dialog ? dialog->FrequencyCount() : 0;
}

double CPerformanceStatisticsViewDoc::GetStartFrequency(int graphType) const
{
    // Answered before the column is asked for, since GetFrequencyArray gives null for this type
    // and the result would be 0.0.
    if (graphType == PSV_ONE_FREQ_TIME_WINDOW)
        return 5.0;
    const double* column = GetFrequencyArray(graphType);
    // Nothing fetched yet: no element to read.
    return column && GetFrequencyCount(graphType) > 0 ? column[0] : 0.0;
}

double CPerformanceStatisticsViewDoc::GetStopFrequency(int graphType) const
{
    const double* column = GetFrequencyArray(graphType);
    const int count = GetFrequencyCount(graphType);
    // The first and last entries serve as start and stop, which relies on an ascending column.
    // With 201 points this reads element 200.
    return column && count > 0 ? column[count - 1] : 0.0;
}

double CPerformanceStatisticsViewDoc::GetActiveRange(int graphType) const
{
    const IPSVGraphView* view = View(graphType);
    return view ? view->GetActiveRange() : 0.0;
}

int CPerformanceStatisticsViewDoc::GetMinimumRange(int graphType) const
{
    const IPSVGraphView* view = View(graphType);
    // Zero stands for no view; the properties dialog raises such a minimum to its own lower limit.
    return view ? view->GetMinimumRange() : 0;
}
