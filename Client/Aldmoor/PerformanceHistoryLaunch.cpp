/*
 * Packs the launch arguments and hands them to an automation object that shows the viewer.
 * AddPerformanceHistoryStrings registers the text that LaunchPerformanceHistory loads by number to
 * create that object, so it has to run first. MakeThresholdNames builds the one argument that
 * needs its own allocation, and LaunchPerformanceHistory clears it after the call.
 */
#include "Client/Aldmoor/PerformanceHistoryLaunch.h"

#include "Client/Aldmoor/PerformanceHistoryDriver.h"

#include "Com/Bstr.h"
#include "Com/SafeArray.h"
#include "Com/Variant.h"
#include "Ui/StringTable.h"

void AddPerformanceHistoryStrings()
{
    (void)zp::ui::CStringTable::Instance().Add(
        {{IDS_PERFORMANCE_HISTORY_DOCUMENT, "PerformanceHistoryView.Document"}});
}

HRESULT MakeThresholdNames(const std::array<std::string, 4>& names, VARIANT* out)
{
    if (!out)
        return E_POINTER;
    VariantInit(out);
    SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(names.size()));
    if (!array)
        return E_OUTOFMEMORY;
    for (LONG i = 0; i < static_cast<LONG>(names.size()); ++i)
    {
        const std::string& name = names[static_cast<size_t>(i)];
        BSTR text = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        const HRESULT hr = text ? SafeArrayPutElement(array, &i, text) : E_OUTOFMEMORY;
        // SafeArrayPutElement stores its own copy of a BSTR, so this one is freed on success and
        // failure alike; a null is ignored.
        SysFreeString(text);
        if (FAILED(hr))
        {
            (void)SafeArrayDestroy(array);
            return hr;
        }
    }
    // Set only once all the elements are in, so a failure returns an empty VARIANT that owns
    // nothing.
    out->vt = VT_ARRAY | VT_BSTR;
    out->parray = array;
    return S_OK;
}

bool LaunchPerformanceHistory(const PerformanceHistoryLaunch& launch)
{
    CPerformanceHistoryDriver driver;
    if (!driver.CreateDispatch(zp::ui::LoadResString(IDS_PERFORMANCE_HISTORY_DOCUMENT)))
        return false;
    VARIANT names;
    // Names that cannot be built do not stop the launch: it goes on with an empty VARIANT.
    if (FAILED(MakeThresholdNames(launch.thresholdNames, &names)))
        VariantInit(&names);
    driver.SetFreqRange(launch.dStartFreq, launch.dStopFreq);
    if (launch.bWithDates)
        driver.LaunchWithDatesAndThreshNames(launch.lUID, launch.strServerClassId, launch.strServer,
                                             launch.lToken, launch.strLabel, launch.dtStart, launch.dtStop,
                                             launch.nUnits, &names);
    else
        driver.LaunchPSVWithThreshNames(launch.lUID, launch.strServerClassId, launch.strServer, launch.lToken,
                                        launch.strLabel, launch.nUnits, &names);
    (void)VariantClear(&names);
    return true; // the driver lets go of the document here; the viewer stays open
}
