/*
 * Supplies the plan editor's windows with units, threshold names, help and number formatting,
 * falling back to defaults when no application object exists. Units and names are fetched anew on
 * each call, so a later change in the application is picked up by the next caller.
 */
#include "Client/Aldmoor/PlanEditor/PlanEditorContext.h"

#include "Client/Aldmoor/AldmoorApp.h"

#include <charconv>

CUnitsOfMeasure PlanEditorUnits()
{
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        return app->m_units;
    return {};
}

std::array<std::string, 4> PlanEditorThresholdNames()
{
    std::array<std::string, 4> names;
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        names = app->GetThresholdNames();
    // Names are replaced one by one: if just the third is empty, it becomes "Threshold 3" and the
    // others stay.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].empty())
            names[i] = "Threshold " + std::to_string(i + 1);
    return names;
}

namespace
{
std::function<void(DWORD)>& PlanEditorHelpHandler()
{
    static std::function<void(DWORD)> handler;
    return handler;
}
} // namespace

void SetPlanEditorHelpHandler(std::function<void(DWORD)> handler)
{
    PlanEditorHelpHandler() = std::move(handler);
}

void PlanEditorHelp(DWORD dwContext)
{
    // A set handler replaces the application's help; the two never both run.
    if (PlanEditorHelpHandler())
    {
        PlanEditorHelpHandler()(dwContext);
        return;
    }
    if (CAldmoorApp* app = CAldmoorApp::Instance())
        app->WinHelp(dwContext);
}

std::string PlanEditorNumber(double value, int nDecimals)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, nDecimals);
    // to_chars ignores the locale and writes no terminating zero, so the length comes from
    // result.ptr.
    return std::string(text, result.ptr);
}
