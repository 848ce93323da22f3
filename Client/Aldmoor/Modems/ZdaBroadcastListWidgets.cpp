/*
 * Builds the list control and forwards its header clicks, selection changes, double clicks and
 * context menu requests to a CZdaBroadcastList. The control keeps no list logic of its own. Each
 * handler asks the core callback for the list at the moment of the event and does nothing when it
 * returns null, so no pointer to the list is stored here.
 */
#include "Client/Aldmoor/Modems/ZdaBroadcastListWidgets.h"

#include "Client/Aldmoor/Modems/ModemIds.h"
#include "Client/Aldmoor/Modems/ZdaBroadcastList.h"
#include "Common/ListCtrlEx.h"

#include <QContextMenuEvent>
#include <QHeaderView>

namespace
{
class CZdaListCtrl final : public CListCtrlEx
{
public:
    CZdaListCtrl(QWidget* owner, std::function<CZdaBroadcastList*()> core)
        : CListCtrlEx(owner), m_owner(owner), m_core(std::move(core))
    {
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        CZdaBroadcastList* core = m_core();
        if (core == nullptr)
            return;
        const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? m_owner->mapToGlobal(QPoint(5, 5))
                                                                         : event->globalPos();
        core->ShowContextMenu(at);
    }

private:
    QWidget* m_owner;
    std::function<CZdaBroadcastList*()> m_core;
};
} // namespace

CListCtrlEx* MakeZdaBroadcastListCtrl(QWidget* owner, const std::function<CZdaBroadcastList*()>& core)
{
    auto* list = new CZdaListCtrl(owner, core);
    list->setObjectName(QString::number(IDC_ZDA_LIST));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->header()->setSectionsClickable(true);
    // The list is the context object of the connections, so Qt ends them when it is destroyed. The
    // lambdas copy core because the reference parameter is only good for the length of this call.
    QObject::connect(list->header(), &QHeaderView::sectionClicked, list,
                     [core](int nColumn)
                     {
                         if (CZdaBroadcastList* c = core())
                             c->Sort(nColumn, true);
                     });
    QObject::connect(list, &QTreeWidget::itemSelectionChanged, list,
                     [core]
                     {
                         if (CZdaBroadcastList* c = core())
                             c->OnSelectionChanged();
                     });
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, list,
                     [core]
                     {
                         // The double click reaches Edit without going through a button, so both
                         // conditions are tested here.
                         if (CZdaBroadcastList* c = core(); c != nullptr && c->CanEdit() && !c->IsReadOnly())
                             c->Edit();
                     });
    return list;
}
