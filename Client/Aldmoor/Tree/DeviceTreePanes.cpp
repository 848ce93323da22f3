/*
 * Makes the tree and alarm panes, and passes the frame's later requests to them. The tree pane
 * must be made first, because the alarm pane takes it as its source of elements. Requests arrive
 * with a plain QWidget, which is cast to the expected view; a pane of another kind is ignored or
 * gets a fallback. The process's factory is also held here.
 */
#include "Client/Aldmoor/Tree/DeviceTreePanes.h"

#include "Client/Aldmoor/Alarms/AlarmFormListView.h"
#include "Client/Aldmoor/LocateDialogs.h"
#include "Client/Aldmoor/MainFrame.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/LocateDeviceDlg.h"

QWidget* CDeviceTreePaneFactory::CreateHierarchyPane(CMainFrame& /*frame*/, CAldmoorDoc& /*doc*/,
                                                     QWidget* parent)
{
    // Locate dialogs that were installed earlier are kept.
    if (GetLocateDialogs() == nullptr)
        SetLocateDialogs(std::make_unique<CTreeLocateDialogs>());
    auto* view = new CHierarchyFormView(parent, {});
    view->OnInitialUpdate();
    m_tree = view;
    return view;
}

QWidget* CDeviceTreePaneFactory::CreateAlarmPane(CMainFrame& frame, CAldmoorDoc& /*doc*/, QWidget* parent)
{
    CAlarmFormListView::Options options;
    options.tree = m_tree;
    // The callback holds the frame by reference, so the frame must outlive its use by the alarm
    // view.
    options.counts = [&frame](int nCritical, int nMajor, int nMinor, int nWarning)
    { frame.SetAlarmCountsText(nCritical, nMajor, nMinor, nWarning); };
    auto* view = new CAlarmFormListView(parent, std::move(options));
    // The tree's SendHierarchy has returned: an alarm of an element it does not hold is dropped.
    view->OnInitialUpdate();
    return view;
}

void CDeviceTreePaneFactory::SetShowAllAlarms(QWidget* alarmPane, BOOL bAll)
{
    if (auto* view = dynamic_cast<CAlarmFormListView*>(alarmPane))
        view->RebuildAlarmList(bAll);
}

void CDeviceTreePaneFactory::SetDeviceAlarmTags(QWidget* hierarchyPane, BOOL bShow)
{
    if (auto* view = dynamic_cast<CHierarchyFormView*>(hierarchyPane))
        view->SetDeviceAlarmTags(bShow);
}

BOOL CDeviceTreePaneFactory::SelectElement(QWidget* hierarchyPane, long lUid)
{
    auto* view = dynamic_cast<CHierarchyFormView*>(hierarchyPane);
    // FALSE means either that the pane is not this tree or that the element has no item in it.
    return view != nullptr ? view->SelectElement(lUid) : FALSE;
}

void CDeviceTreePaneFactory::WriteSystemConfigReport(QWidget* hierarchyPane)
{
    // The report does not depend on the view: its method calls the same free function as the other
    // branch.
    if (auto* view = dynamic_cast<CHierarchyFormView*>(hierarchyPane))
        view->WriteSystemConfigReport();
    else
        WriteTreeSystemConfigReport();
}

namespace
{
std::unique_ptr<CPaneFactory>& PaneFactoryOfProcess()
{
    static std::unique_ptr<CPaneFactory> factory = std::make_unique<CDeviceTreePaneFactory>();
    return factory;
}
} // namespace

CPaneFactory& GetPaneFactory()
{
    return *PaneFactoryOfProcess();
}

void SetPaneFactory(std::unique_ptr<CPaneFactory> factory)
{
    // Null brings back the default factory, so the held pointer is not empty after this call.
    PaneFactoryOfProcess() = factory ? std::move(factory) : std::make_unique<CDeviceTreePaneFactory>();
}
