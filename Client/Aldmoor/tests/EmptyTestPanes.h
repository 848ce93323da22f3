// Panes of the client's tests that need a main window without servers: an empty tree and alarm list with
// the frame's control ids.
#pragma once

#include "Client/Aldmoor/PaneFactory.h"

#include <QTreeWidget>
#include <QWidget>

class CEmptyTestPanes : public CPaneFactory
{
public:
    QWidget* CreateHierarchyPane(CMainFrame&, CAldmoorDoc&, QWidget* parent) override
    {
        return PaneWithList(parent, "1042");
    }
    QWidget* CreateAlarmPane(CMainFrame&, CAldmoorDoc&, QWidget* parent) override
    {
        return PaneWithList(parent, "1009");
    }

private:
    static QWidget* PaneWithList(QWidget* parent, const char* controlId)
    {
        auto* pane = new QWidget(parent);
        (new QTreeWidget(pane))->setObjectName(controlId);
        return pane;
    }
};
