/*
 * Holds the pane factory of the process and builds an alarm pane that has column headings, no rows
 * and zero counts in the main frame.
 */
#include "Client/Aldmoor/StandInPanes.h"

#include "Client/Aldmoor/Tree/DeviceTreePanes.h"

#include "Client/Aldmoor/AldmoorIds.h"
#include "Client/Aldmoor/MainFrame.h"

#include <QTreeWidget>

namespace
{
std::unique_ptr<CPaneFactory>& Factory()
{
    static std::unique_ptr<CPaneFactory> factory = std::make_unique<CDeviceTreePaneFactory>();
    return factory;
}
} // namespace

CPaneFactory& GetPaneFactory()
{
    return *Factory();
}

void SetPaneFactory(std::unique_ptr<CPaneFactory> factory)
{
    // Null restores the default, so GetPaneFactory can dereference unchecked. The former factory
    // is destroyed here, and references to it end.
    Factory() = factory ? std::move(factory) : std::make_unique<CDeviceTreePaneFactory>();
}

CAlarmStandInPane::CAlarmStandInPane(CMainFrame& frame, QWidget* parent) : QWidget(parent)
{
    setObjectName("AlarmPane");
    auto* list = new QTreeWidget(this);
    list->setObjectName(QString::number(IDC_ALARM_LIST));
    list->setRootIsDecorated(false);
    list->setHeaderLabels({"Severity", "Element", "Alarm", "Time"});
    frame.SetAlarmCountsText(0, 0, 0, 0);
}
