// The port processor's viewer launches: each creates its viewer's document by ProgID, calls it in the order
// the viewer expects and lets go, so that the viewer runs on by itself. A viewer that cannot be created ends
// its command without a message.
#include "Client/Aldmoor/Ports/JBNPortCmdProc.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/DemodAnalyzerDriver.h"
#include "Client/Aldmoor/FellgraveDriver.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Plans/VerifyMonitoringPlanAnimate.h"
#include "Client/Aldmoor/Ports/PortIds.h"
#include "Client/Aldmoor/Reports/ReportIds.h"
#include "Client/Aldmoor/SpectrumAnalyzerDriver.h"
#include "Client/Aldmoor/Wendle3DDriver.h"
#include "Client/Aldmoor/WendleDriver.h"
#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Common/ClientSession.h"
#include "Common/FormatMessageText.h"
#include "Common/HResultSymbolicName.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>

namespace
{
constexpr const char* kWendle3DProgId = "Wendle3D.Document";

QWidget* LaunchWindow()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? static_cast<QWidget*>(app->GetMainFrame()) : nullptr;
}

void LaunchMessage(UINT id)
{
    zp::ui::UiMessageBox(LaunchWindow(), zp::ui::LoadResString(id), zp::ui::MB_OK);
}

// The viewers take the units as a short; without an application 0 is passed.
short LaunchUnits()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return static_cast<short>(app != nullptr ? app->m_units.GetUnits() : 0);
}

// Without an application the four names are empty strings.
std::array<std::string, 4> LaunchThresholdNames()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app != nullptr ? app->GetThresholdNames() : std::array<std::string, 4>{};
}

// The front's port-manager class id as text: braces, upper case.
std::string PortManagerText()
{
    return StringFromGUID(kPlanPortManager);
}

struct CLaunchRange
{
    double dMin = 0.0;
    double dMax = 0.0;
};

CLaunchRange LaunchRangeOf(long lUid)
{
    // The lookup's result is dropped, so the range keeps its 0 to 0 start when the lookup writes
    // nothing.
    CLaunchRange range;
    (void)GetJbnFreqRange(lUid, range.dMin, range.dMax);
    return range;
}

// A VARIANT holding a 1-D array of 32-bit numbers or of BSTRs (element i for port i).
HRESULT MakeLongArray(const std::vector<long>& values, VARIANT* out)
{
    // out is made empty first and receives the array only when every element is in, so on failure
    // the caller still has a VARIANT it can pass to VariantClear, and the unfinished array is
    // destroyed here. On success the caller owns the array through out.
    VariantInit(out);
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
    if (!array)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
    {
        LONG value = static_cast<LONG>(values[static_cast<size_t>(i)]);
        const HRESULT hr = SafeArrayPutElement(array, &i, &value);
        if (FAILED(hr))
        {
            (void)SafeArrayDestroy(array);
            return hr;
        }
    }
    out->vt = VT_ARRAY | VT_I4;
    out->parray = array;
    return S_OK;
}

HRESULT MakeTextArray(const std::vector<std::string>& values, VARIANT* out)
{
    VariantInit(out);
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(values.size()));
    if (!array)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i)
    {
        const std::string& value = values[static_cast<size_t>(i)];
        // SafeArrayPutElement stores its own copy of a BSTR, so text is freed on both paths;
        // SysFreeString accepts null, which covers a failed allocation.
        BSTR text = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        const HRESULT hr = text ? SafeArrayPutElement(array, &i, text) : E_OUTOFMEMORY;
        SysFreeString(text);
        if (FAILED(hr))
        {
            (void)SafeArrayDestroy(array);
            return hr;
        }
    }
    out->vt = VT_ARRAY | VT_BSTR;
    out->parray = array;
    return S_OK;
}

// The threshold names as the viewers take them (an empty VARIANT when they cannot be made).
struct CLaunchNames
{
    CLaunchNames()
    {
        // value is uninitialised until MakeThresholdNames fills it, so a failure resets it to
        // empty; the destructor's VariantClear needs a valid VARIANT in either case.
        if (FAILED(MakeThresholdNames(LaunchThresholdNames(), &value)))
            VariantInit(&value);
    }
    ~CLaunchNames() { (void)VariantClear(&value); }
    // A copy would hold the same array and clear it a second time.
    CLaunchNames(const CLaunchNames&) = delete;
    CLaunchNames& operator=(const CLaunchNames&) = delete;
    VARIANT value;
};

// The one message of a failed plan check before the live view.
void ShowPlanCheckFailure(HRESULT hr)
{
    // HRESULT is signed and failure codes have the high bit set, so the value is turned to
    // unsigned to match the case labels. The codes 0x80044312 and 0x80044314 share one message.
    switch (static_cast<std::uint32_t>(hr))
    {
    case 0x80044009:
        LaunchMessage(IDS_LOGGED_OFF);
        return;
    case 0x80044005:
        LaunchMessage(IDS_NO_ACCESS);
        return;
    case 0x80044000:
        LaunchMessage(IDS_PORT_OBJECTSTORE);
        return;
    case 0x80044020:
        LaunchMessage(IDS_PORT_INVALID_ELEMENT);
        return;
    case 0x80044312:
    case 0x80044314:
        LaunchMessage(IDS_PORT_NO_VALID_PLAN);
        return;
    default:
        break;
    }
    // Codes without a text of their own are shown with their symbolic name; the list is given to
    // the resource text in this order: message, code, facility, symbol.
    std::string facility, symbol, message;
    HResultSymbolicName(hr, facility, symbol, message);
    char code[16];
    std::snprintf(code, sizeof code, zp::ui::LoadResString(IDS_HRESULT_FORMAT).c_str(),
                  static_cast<unsigned>(hr));
    zp::ui::UiMessageBox(
        LaunchWindow(),
        FormatMessageText(zp::ui::LoadResString(IDS_PORT_SERVER_ERROR), {message, code, facility, symbol}),
        zp::ui::MB_OK);
}
} // namespace

void CJBNPortCmdProc::OnLiveView()
{
    if (m_selection.empty())
        return;
    zp::ui::CWaitCursor wait;
    const std::string progId = zp::ui::LoadResString(IDS_PORT_WENDLE_DOCUMENT);
    const long lToken = GetSecurityToken();
    {
        // The check has its own block so that verify is destroyed before the viewer is created. A
        // failed check ends the command, since the viewer is started only after a check that
        // passed.
        CVerifyMonitoringPlanAnimate verify(LaunchWindow());
        verify.Execute(GetPlanEdit(), m_lUID);
        if (FAILED(verify.m_hrResult))
        {
            ShowPlanCheckFailure(verify.m_hrResult);
            return;
        }
    }
    CWendleDriver viewer;
    if (!viewer.CreateDispatch(progId))
        return;
    // names must live until the launch call has returned, because the viewer is given the address
    // of its VARIANT; the destructor frees the array afterwards.
    CLaunchNames names;
    viewer.LaunchMVWithThreshNames(m_lUID, PortManagerText(), m_strServerName, lToken, m_strPortName,
                                   m_lCardUID, static_cast<short>(m_lSeverity), LaunchUnits(), &names.value);
    viewer.DetachDispatch();
}

void CJBNPortCmdProc::On3DView()
{
    if (m_selection.empty())
        return;
    // Held in an optional so that the wait cursor can be taken away for the question below and put
    // back after it.
    std::optional<zp::ui::CWaitCursor> wait(std::in_place);
    const long lToken = GetSecurityToken();
    const std::string classId = PortManagerText();
    // Eight ports are accepted and nine refused, before any plan is checked.
    if (m_selection.size() > 8)
    {
        LaunchMessage(IDS_PORT_TOO_MANY_PORTS);
        return;
    }
    BOOL bSameUnit = FALSE;
    HRESULT hr = S_OK;
    std::vector<long> uids, cardUids;
    std::vector<std::string> names;
    int nValid = 0, nInvalid = 0, nTotal = 0;
    {
        C3DVerifyMonitoringPlanAnimate verify(LaunchWindow());
        verify.Execute3D(GetPlanEdit(), GetHierarchy(), m_selection);
        verify.GetResults(bSameUnit, hr, uids, cardUids, names, nValid, nInvalid, nTotal);
    }
    // The results are judged in a fixed order: same unit, then logged off or no access, then the
    // counts. Another failing hr gets no message of its own here, and the counts decide.
    if (!bSameUnit)
    {
        LaunchMessage(IDS_PORT_3D_NOT_SAME_QNB);
        return;
    }
    if (hr == static_cast<HRESULT>(0x80044009))
    {
        LaunchMessage(IDS_LOGGED_OFF);
        return;
    }
    if (hr == static_cast<HRESULT>(0x80044005))
    {
        LaunchMessage(IDS_NO_ACCESS);
        return;
    }
    // Nothing can be shown when no plan is valid; the first test also holds for a total of 0.
    if (nInvalid == nTotal || nValid == 0)
    {
        LaunchMessage(IDS_PORT_3D_NO_VALID_PLAN);
        return;
    }
    // With some plans invalid the user chooses: of five ports with two invalid and three valid,
    // Yes goes on with the three. No is the default button, so a plain Enter leaves without
    // starting the viewer.
    if (nInvalid > 0)
    {
        wait.reset();
        if (zp::ui::UiMessageBox(LaunchWindow(), zp::ui::LoadResString(IDS_PORT_SOME_PLANS_INVALID),
                                 zp::ui::MB_YESNO | zp::ui::MB_DEFBUTTON2) != zp::ui::IDYES)
            return;
        wait.emplace();
    }
    CWendle3DDriver viewer;
    if (!viewer.CreateDispatch(kWendle3DProgId))
        return;
    // resize keeps the first nValid entries of each list, so the code relies on the valid ports
    // standing first and in the same order in all three. With nValid 3 and five entries, the last
    // two are dropped.
    uids.resize(static_cast<size_t>(nValid));
    cardUids.resize(static_cast<size_t>(nValid));
    names.resize(static_cast<size_t>(nValid));
    // An array that could not be made stays an empty VARIANT, as both makers call VariantInit
    // first, so the three clears at the end hold in either case.
    VARIANT portNames, cards, ports;
    (void)MakeTextArray(names, &portNames);
    (void)MakeLongArray(cardUids, &cards);
    (void)MakeLongArray(uids, &ports);
    // The first selected port's UID goes first whether its own plan was valid or not.
    viewer.LaunchWendle3D(m_lUID, classId, m_strServerName, lToken, &portNames, &cards, &ports,
                          static_cast<short>(nValid), LaunchUnits());
    viewer.DetachDispatch();
    (void)VariantClear(&portNames);
    (void)VariantClear(&cards);
    (void)VariantClear(&ports);
}

void CJBNPortCmdProc::OnSpectrumAnalyzer()
{
    if (m_selection.empty())
        return;
    zp::ui::CWaitCursor wait;
    const std::string progId = zp::ui::LoadResString(IDS_PORT_SPECTRUM_DOCUMENT);
    const short nUnits = LaunchUnits();
    const long lToken = GetSecurityToken();
    const std::string classId = PortManagerText();
    const CLaunchRange range = LaunchRangeOf(m_lUID);
    std::string model;
    (void)GetJbnModelName(m_lUID, model);
    CSpectrumAnalyzerDriver viewer;
    if (!viewer.CreateDispatch(progId))
        return;
    // Range and model are set before the launch, as in the other analyzer, so the viewer has them
    // when it starts on the port.
    viewer.SetFreqRange(range.dMin, range.dMax);
    viewer.SetModelNumber(model);
    viewer.Launch(m_lUID, classId, m_strServerName, lToken, nUnits, m_strPortName);
    viewer.DetachDispatch();
}

// Takes the same steps as the spectrum analyzer; only the document's ProgID and the driver's calls
// differ, so a change to one launch is to be checked against the other.
void CJBNPortCmdProc::OnDemodAnalyzer()
{
    if (m_selection.empty())
        return;
    zp::ui::CWaitCursor wait;
    const std::string progId = zp::ui::LoadResString(IDS_DEMOD_DOCUMENT);
    const short nUnits = LaunchUnits();
    const long lToken = GetSecurityToken();
    const std::string classId = PortManagerText();
    const CLaunchRange range = LaunchRangeOf(m_lUID);
    std::string model;
    (void)GetJbnModelName(m_lUID, model);
    CDemodAnalyzerDriver viewer;
    if (!viewer.CreateDispatch(progId))
        return;
    viewer.SetFreqRange(range.dMin, range.dMax);
    viewer.SetJBNModelNumber(model);
    viewer.LaunchDemodAnalyzer(m_lUID, classId, m_strServerName, lToken, nUnits, m_strPortName);
    viewer.DetachDispatch();
}

void CJBNPortCmdProc::OnPerformanceHistory()
{
    // No wait cursor for this viewer.
    if (m_selection.empty())
        return;
    AddPerformanceHistoryStrings();
    // This launch takes one filled structure instead of a driver. The threshold names go in as
    // plain strings, not in a VARIANT, so there is nothing to clear here.
    PerformanceHistoryLaunch launch;
    launch.nUnits = LaunchUnits();
    launch.lToken = GetSecurityToken();
    launch.strServerClassId = PortManagerText();
    const CLaunchRange range = LaunchRangeOf(m_lUID);
    launch.dStartFreq = range.dMin;
    launch.dStopFreq = range.dMax;
    launch.lUID = m_lUID;
    launch.strServer = m_strServerName;
    launch.strLabel = m_strPortName;
    launch.thresholdNames = LaunchThresholdNames();
    (void)LaunchPerformanceHistory(launch);
}

void CJBNPortCmdProc::OnAlarmView()
{
    if (m_selection.empty())
        return;
    zp::ui::CWaitCursor wait;
    const std::string progId = zp::ui::LoadResString(IDS_PORT_FELLGRAVE_DOCUMENT);
    const short nUnits = LaunchUnits();
    const long lToken = GetSecurityToken();
    // This viewer takes the login's server name, not the processor's.
    const std::string server = GetServerName();
    const CLaunchRange range = LaunchRangeOf(m_lUID);
    CFellgraveDriver viewer;
    if (!viewer.CreateDispatch(progId))
        return;
    viewer.SetFreqRange(range.dMin, range.dMax);
    CLaunchNames names;
    // An empty VARIANT fills an argument for which this launch has no value; it owns nothing, so
    // it needs no VariantClear.
    VARIANT none;
    VariantInit(&none);
    viewer.RunWithThreshNames(lToken, server, m_strPortName, m_lUID, &none, 1, nUnits, &names.value);
    viewer.DetachDispatch();
}
