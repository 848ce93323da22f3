#include "Client/Aldmoor/Tree/DeviceTreePanes.h"

#include "Client/Aldmoor/LocateDialogs.h"
#include "Client/Aldmoor/Reports/ReportAnimate.h"
#include "Client/Aldmoor/StandInPanes.h"
#include "Client/Aldmoor/Tree/HierarchyFormView.h"
#include "Client/Aldmoor/Tree/LocateDeviceDlg.h"

QWidget* CDeviceTreePaneFactory::CreateHierarchyPane(CMainFrame& /*frame*/, CAldmoorDoc& /*doc*/,
                                                     QWidget* parent)
{
    if (GetLocateDialogs() == nullptr)
        SetLocateDialogs(std::make_unique<CTreeLocateDialogs>());
    auto* view = new CHierarchyFormView(parent, {});
    view->OnInitialUpdate();
    return view;
}

QWidget* CDeviceTreePaneFactory::CreateAlarmPane(CMainFrame& frame, CAldmoorDoc& /*doc*/, QWidget* parent)
{
    return new CAlarmStandInPane(frame, parent);
}

void CDeviceTreePaneFactory::SetDeviceAlarmTags(QWidget* hierarchyPane, BOOL bShow)
{
    if (auto* view = dynamic_cast<CHierarchyFormView*>(hierarchyPane))
        view->SetDeviceAlarmTags(bShow);
}

BOOL CDeviceTreePaneFactory::SelectElement(QWidget* hierarchyPane, long lUid)
{
    auto* view = dynamic_cast<CHierarchyFormView*>(hierarchyPane);
    return view != nullptr ? view->SelectElement(lUid) : FALSE;
}

void CDeviceTreePaneFactory::WriteSystemConfigReport(QWidget* hierarchyPane)
{
    if (auto* view = dynamic_cast<CHierarchyFormView*>(hierarchyPane))
        view->WriteSystemConfigReport();
    else
        WriteTreeSystemConfigReport();
}
