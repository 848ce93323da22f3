// The file's bytes are made and checked by PlanCsv; this side loads and saves through the plan model,
// asks for the file and words every refusal from the string table.
#include "Client/Aldmoor/Plans/MonitoringPlanPersist.h"

#include "Client/Aldmoor/AldmoorApp.h"
#include "Client/Aldmoor/Events/EventExport.h"
#include "Client/Aldmoor/Plans/MonitoringPlan.h"
#include "Client/Aldmoor/Plans/MonitoringPlanUtilities.h"
#include "Client/Aldmoor/Plans/PlanCsv.h"
#include "Client/Aldmoor/Plans/PlanIds.h"
#include "Common/UnitsOfMeasure.h"
#include "Common/ZPInterfaceHelper.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

#include "BRENMARSHLibRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace
{
void PersistError(const std::string& text)
{
    zp::ui::UiMessageBox(nullptr, text, zp::ui::MB_OK | zp::ui::MB_ICONERROR);
}

// The standard file-error box: the file and the system's reason.
void PersistFileError(const std::string& path, int error)
{
    PersistError("An error occurred while accessing " + path + ".\n" + std::strerror(error));
}

// Chooses the arguments by what the refusal carries: a frequency refusal formats the two range
// limits, one with a name id formats that name, and any other text is returned unformatted. Text
// beyond 1023 characters is cut off by snprintf.
std::string PersistText(const PlanCsvError& e)
{
    const std::string format = zp::ui::LoadResString(e.nId);
    char text[1024];
    if (e.nId == IDS_PLAN_BAD_FREQUENCY)
        std::snprintf(text, sizeof text, format.c_str(), e.dMin, e.dMax);
    else if (e.nNameId != 0)
        std::snprintf(text, sizeof text, format.c_str(), zp::ui::LoadResString(e.nNameId).c_str());
    else
        return format;
    return text;
}

// The model hands several values out as long, so they pass through locals before being narrowed to
// the row's short fields. Levels are copied as the model holds them; WritePlanCsv does the unit
// conversion.
PlanCsvRow PersistRowOf(const CMPMeasurement& m)
{
    PlanCsvRow row;
    long enabled = 0, detMode = 0, rbw = 0, vbw = 0;
    m.GetParameters(enabled, row.freq, row.dwell, detMode, rbw, vbw);
    row.enabled = static_cast<short>(enabled);
    row.detMode = static_cast<short>(detMode);
    row.rbw = static_cast<short>(rbw);
    row.vbw = static_cast<short>(vbw);
    for (int t = 0; t < 4; ++t)
    {
        long state = 0;
        unsigned long x = 0;
        PlanCsvLimit& limit = row.limits[t];
        m.GetLimit(t, state, limit.relationalOp, limit.level, limit.z, x, limit.y);
        limit.state = static_cast<short>(state);
        limit.x = static_cast<unsigned short>(x);
    }
    m.GetArchLimit(row.archState, row.statId, row.archOp, row.archLevel);
    return row;
}

// The counterpart of PersistRowOf. The row's levels are already in dBmV because the CSV reader
// converts them, so the file's unit plays no part here.
void PersistApplyRow(CMPMeasurement& m, const PlanCsvRow& row)
{
    m.SetParameters(row.enabled, row.freq, row.dwell, row.detMode, row.rbw, row.vbw);
    for (int t = 0; t < 4; ++t)
    {
        const PlanCsvLimit& limit = row.limits[t];
        m.SetLimit(t, limit.state, limit.relationalOp, limit.level, limit.z, limit.x, limit.y);
    }
    m.SetArchLimit(row.archState, row.statId, row.archOp, row.archLevel);
}

// The unit for the exported levels; dBmV when there is no application object.
int PersistUnits()
{
    CAldmoorApp* app = CAldmoorApp::Instance();
    return app ? app->m_units.GetUnits() : CUnitsOfMeasure::UNITS_DBMV;
}
} // namespace

CMonitoringPlanPersist::CMonitoringPlanPersist(
    long lPortUid, std::shared_ptr<Zephrin::Brenmarsh::IMonitoringPlanEditPrx> pPlanEdit)
    : m_pPlanEdit(std::move(pPlanEdit)), m_lPortUid(lPortUid)
{
    // The range result is dropped on purpose of the defaults: after a refused call, or without a
    // card interface, both limits stay 0.0 and Import then accepts no frequency but 0.
    AddPlanStrings();
    (void)GetJbnFreqRange(m_lPortUid, m_dMinFreq, m_dMaxFreq);
}

CMonitoringPlanPersist::~CMonitoringPlanPersist() = default;

std::string CMonitoringPlanPersist::ProposedName(const std::string& clientDir)
{
    return EventExportProposedName(clientDir);
}

// An empty result means Cancel, and both callers then stop without a message.
std::string CMonitoringPlanPersist::PromptFileName(BOOL bOpen)
{
    zp::ui::FileDialogRequest request;
    request.bOpen = bOpen != FALSE;
    request.fileName = ProposedName(
        ZPInterfaceHelper::GetLocalMachineRegString("SOFTWARE\\Kestrow\\YD\\Client", "ZephrinClientDir"));
    request.defaultExt = zp::ui::LoadResString(IDS_PLAN_CSV_EXT);
    request.filter = zp::ui::LoadResString(IDS_PLAN_CSV_FILTER);
    request.bOverwritePrompt = true;
    std::string path;
    if (!zp::ui::UiService().GetFileName(nullptr, request, path))
        return {};
    return path;
}

// Everything that can be refused without a file comes first, so the user is asked for a name only
// when there is at least one row to write.
void CMonitoringPlanPersist::Export()
{
    if (!m_pPlanEdit)
    {
        PersistError(zp::ui::LoadResString(IDS_PLAN_EDIT_INVALID));
        return;
    }
    CMonitoringPlan plan;
    // A failed load has said why; the plan part it loaded (if any) is still exported.
    (void)plan.GetLatest(m_lPortUid, m_pPlanEdit, FALSE);
    std::vector<PlanCsvRow> rows;
    // The iterator yields the index of each present measurement and a negative value at the end.
    CMonitoringPlanIter present(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
    for (int i = present.Next(); i >= 0; i = present.Next())
        rows.push_back(PersistRowOf(plan.GetAt(i)));
    if (rows.empty())
    {
        PersistError(zp::ui::LoadResString(IDS_PLAN_CSV_NOTHING_TO_EXPORT));
        return;
    }
    const std::string path = PromptFileName(FALSE);
    if (path.empty())
        return;
    const std::string bytes = WritePlanCsv(PersistUnits(), plan.IsMonitoringEnabled() != 0, rows);
    // Binary mode matters: WritePlanCsv already ends its lines with CR LF, and a text-mode stream
    // on Windows would turn that into CR CR LF.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
    {
        PersistFileError(path, errno);
        return;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before the test flushes the buffered bytes, so a write that fails only at this
    // point, as on a full disk, is reported instead of announced as exported.
    out.close();
    if (!out)
    {
        PersistFileError(path, errno);
        return;
    }
    zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_PLAN_CSV_EXPORTED), zp::ui::MB_OK);
}

// The file is read and checked before the current plan is loaded. All changes are then made to the
// local plan object, and Save at the end is the step that sends them.
void CMonitoringPlanPersist::Import()
{
    const std::string path = PromptFileName(TRUE);
    if (path.empty())
        return;
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        PersistFileError(path, errno);
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PlanCsvFile file;
    if (const PlanCsvError e = ReadPlanCsv(bytes, m_dMinFreq, m_dMaxFreq, file); e.nId != 0)
    {
        PersistError(PersistText(e));
        return;
    }
    CMonitoringPlan plan;
    if (!plan.GetLatest(m_lPortUid, m_pPlanEdit, FALSE))
        return;
    // The present measurements are removed first, so the file replaces the plan and is not merged
    // into it.
    CMonitoringPlanIter present(plan, CMonitoringPlanIter::MP_ITER_PRESENT);
    for (int i = present.Next(); i >= 0; i = present.Next())
        plan.DeleteMeasurement(i);
    plan.SetMonitoringEnabled(file.bMonitoring ? 1 : 0);
    // Measurements are added in ascending frequency, whatever order the file's rows have.
    std::vector<PlanCsvRow> rows = file.rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const PlanCsvRow& a, const PlanCsvRow& b) { return a.freq < b.freq; });
    for (const PlanCsvRow& row : rows)
    {
        // Starting from the plan's default measurement gives a value to whatever the CSV row has
        // no field for.
        CMPMeasurement m(plan.GetDefaultMeasurement());
        PersistApplyRow(m, row);
        plan.AddMeasurement(m);
    }
    // Success alone is announced here; after a failed save this method shows no box of its own.
    if (SUCCEEDED(plan.Save(m_lPortUid, m_pPlanEdit, FALSE)))
        zp::ui::UiMessageBox(nullptr, zp::ui::LoadResString(IDS_PLAN_CSV_IMPORTED), zp::ui::MB_OK);
}
