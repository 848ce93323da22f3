/*
 * Holds one port's launch values and links the alarm data object, the views and the launcher of
 * the two other viewers. Run stores the values, connects the data object and then tells the views
 * to refresh; the commands later pass the stored values on to the launcher. Without the frame's
 * hooks the title is not set and a quit request does nothing.
 */
#include "Client/Fellgrave/EADocument.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void EATakeAlarmIds(const VARIANT* ids, std::uint32_t out[4])
{
    // Zeroed first, so each early return below gives four zeros.
    for (int i = 0; i < 4; ++i)
        out[i] = 0;
    // The type must be the bare array flag: 0x2003, an array marked VT_I4, is refused.
    if (ids == nullptr || ids->vt != VT_ARRAY || ids->parray == nullptr)
        return;
    SAFEARRAY* array = ids->parray;
    LONG lower = 0;
    LONG upper = -1;
    // Bounds 0 to 3 give 3 - 0 + 1 = 4 elements and pass; 1 to 3 give 3 and are refused. The sum
    // is made in long long because extreme bounds would overflow a LONG.
    if (SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 4 ||
        FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
        static_cast<long long>(upper) - lower + 1 < 4)
        return;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)) || data == nullptr)
        return;
    std::memcpy(out, data, 4 * sizeof(std::uint32_t));
    (void)SafeArrayUnaccessData(array);
}

ZP_CEADoc::ZP_CEADoc(IEAServerFactory& factory, IEALauncher& launcher) : m_data(factory), m_launcher(launcher)
{
    m_data.SetPoster(
        [this](UINT msg)
        {
            // The close of the frame and the application's quit both end the program here.
            (void)msg;
            PostQuit();
        });
}

void ZP_CEADoc::RemoveView(IEADocView* view)
{
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void ZP_CEADoc::UpdateAllViews(IEADocView* sender, int hint)
{
    // Works on a copy, so a view that adds or removes views in OnUpdate does not invalidate the
    // loop. With a null sender no view is skipped.
    const std::vector<IEADocView*> views = m_views;
    for (IEADocView* view : views)
        if (view != sender)
            view->OnUpdate(sender, hint);
}

void ZP_CEADoc::SetFrameHooks(std::function<void(const std::string&)> setTitle, std::function<void()> quit)
{
    m_setTitle = std::move(setTitle);
    m_quit = std::move(quit);
}

void ZP_CEADoc::Run(long token, const std::string& server, const std::string& label, long uid,
                    const VARIANT* ids, long existOnly, short units)
{
    m_lToken = token;
    m_strLabel = label;
    m_strServer = server;
    m_lUID = uid;
    // Units index three-entry tables: anything else is dBmV.
    m_nUnits = units >= 0 && units <= 2 ? units : 0;
    if (m_setTitle)
        m_setTitle("ZPEnhanced Alarm View - " + label);
    std::uint32_t alarmIds[4];
    EATakeAlarmIds(ids, alarmIds);
    const HRESULT hr = m_data.Connect(server, uid, existOnly, alarmIds, token);
    const char* text = nullptr;
    // Cast because HRESULT is signed while these codes have the top bit set. The four codes listed
    // only bring up a message and the views are still refreshed; any other failure asks for the
    // quit.
    switch (static_cast<unsigned>(hr))
    {
    case 0x80043003u:
        text = "At least one of the threshold violations is not available at this time. Please try later.";
        break;
    case 0x80043000u:
        text = "Latest Enhanced Alarm data is not available because QNB is unreachable!";
        break;
    case 0x80043001u:
        text = "Latest Enhanced Alarm data is not available because Brenmarsh is unreachable!";
        break;
    case 0x80043004u:
        text = "Cannot initialize Zephrin Client. Server information is missing in the registry!";
        break;
    default:
        break;
    }
    if (text != nullptr)
        zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK);
    else if (FAILED(hr))
    {
        // E_FAIL, for one, reads "DCOM Failure 80004005". The return below skips the view update.
        char failure[64];
        std::snprintf(failure, sizeof failure, "DCOM Failure %x", static_cast<unsigned>(hr));
        zp::ui::UiMessageBox(nullptr, failure, zp::ui::MB_OK);
        PostQuit();
        return;
    }
    UpdateAllViews(nullptr, EA_HINT_LIST);
}

HRESULT ZP_CEADoc::RunWithThreshNames(long token, const std::string& server, const std::string& label,
                                      long uid, const VARIANT* ids, long existOnly, short units,
                                      const VARIANT* names)
{
    Run(token, server, label, uid, ids, existOnly, units);
    // Run returns nothing, so the names are taken whatever the connection gave. Unlike the alarm
    // ids, they need the element type in vt: 0x2008.
    if (names == nullptr || names->vt != (VT_ARRAY | VT_BSTR) || names->parray == nullptr)
        return DISP_E_TYPEMISMATCH;
    if (SafeArrayGetDim(names->parray) != 1)
        return DISP_E_BADINDEX;
    // Indexes 0 to 3 are read whatever the array's bounds, so a shorter array fails with the error
    // of SafeArrayGetElement. Each BSTR read is a copy that must be freed.
    for (LONG i = 0; i < 4; ++i)
    {
        BSTR name = nullptr;
        if (const HRESULT hr = SafeArrayGetElement(names->parray, &i, &name); FAILED(hr))
            return hr;
        m_names[static_cast<std::size_t>(i)] = std::string(zp::com::BstrView(name));
        SysFreeString(name);
    }
    // Run's update went out before the names were stored, so the views are told again.
    UpdateAllViews(nullptr, EA_HINT_LIST);
    return S_OK;
}

void ZP_CEADoc::SetFreqRange(double startMHz, double stopMHz)
{
    m_dStart = startMHz;
    m_dStop = stopMHz;
}

bool ZP_CEADoc::OnCommand(int command)
{
    switch (command)
    {
    case EA_CMD_PERFORMANCE_HISTORY:
        OnPerformanceHistory();
        return true;
    case EA_CMD_SPECTRUM_ANALYZER:
        OnSpectrumAnalyzer();
        return true;
    case EA_CMD_REFRESH:
        UpdateAllViews(nullptr, EA_HINT_LIST);
        return true;
    default:
        return false;
    }
}

void ZP_CEADoc::OnPerformanceHistory()
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 4);
    if (array == nullptr)
        return;
    for (LONG i = 0; i < 4; ++i)
    {
        BSTR name = SysAllocString(m_names[static_cast<std::size_t>(i)].c_str());
        (void)SafeArrayPutElement(array, &i, name);
        // SafeArrayPutElement stored its own copy of the string, so this one is still to be freed
        // here.
        SysFreeString(name);
    }
    VARIANT names;
    VariantInit(&names);
    // The VARIANT takes over the array; the launcher only borrows it, and VariantClear then frees
    // the array with its strings.
    names.vt = VT_ARRAY | VT_BSTR;
    names.parray = array;
    m_launcher.LaunchPerformanceHistory(m_dStart, m_dStop, m_lUID, EA_FRONT_PORT_MANAGER, m_strServer,
                                        m_lToken, m_strLabel, m_nUnits, &names);
    (void)VariantClear(&names);
}

void ZP_CEADoc::OnSpectrumAnalyzer()
{
    // Unlike the history launch, this one carries no threshold names.
    m_launcher.LaunchSpectrumAnalyzer(m_dStart, m_dStop, m_lUID, EA_FRONT_PORT_MANAGER, m_strServer, m_lToken,
                                      m_nUnits, m_strLabel);
}
