/*
 * Creates, searches and edits the stored element tree within one transaction. CHierarchyTree
 * fetches the collection once on construction; Find goes through the dictionary by UID, while the
 * other lookups follow the stored references. Adding an element takes two calls, NewElement to
 * link it under its parent and Enter to make it findable, and Remove undoes both.
 */
#include "Server/ZPPimbrookel/HierarchySchema.h"

namespace zp::server::pimbrook
{
ZP_REGISTER_PERSISTENT(CHierarchyElement)
ZP_REGISTER_PERSISTENT(CHierarchyCollection)

namespace
{
constexpr std::size_t kExpectedSize = 500;
}

CHierarchyTree::CHierarchyTree(Transaction& tx) : m_tx(tx)
{
    auto ref = tx.RootRef<CHierarchyCollection>(kCollectionRoot);
    if (ref)
        m_collection = tx.Get(ref);
}

CHierarchyElement* CHierarchyTree::Find(LONG uid)
{
    if (!m_collection || uid == kTopUid)
        return nullptr;
    return m_tx.Pick(m_collection->m_elements, uid);
}

CHierarchyElement* CHierarchyTree::Top()
{
    return m_collection ? m_tx.Get(m_collection->m_top) : nullptr;
}

CHierarchyElement* CHierarchyTree::FirstTopLevel()
{
    CHierarchyElement* top = Top();
    if (!top)
        return nullptr;
    // Position 0 is the system controller because CreateHierarchyCollection adds it first and
    // NewElement appends at the end.
    const auto first = Children(*top)->Retrieve(0);
    return first ? m_tx.Get(*first) : nullptr;
}

CHierarchyElement* CHierarchyTree::Parent(const CHierarchyElement& e)
{
    return e.m_parent ? m_tx.Get(e.m_parent) : nullptr;
}

CHierarchyElement::ChildList* CHierarchyTree::Children(const CHierarchyElement& e)
{
    return m_tx.Get(e.m_children);
}

std::vector<Ref<CHierarchyElement>> CHierarchyTree::ChildRefs(const CHierarchyElement& e)
{
    auto* list = Children(e);
    return list ? list->Values() : std::vector<Ref<CHierarchyElement>>{};
}

// The new element starts with its aggregate alarm equal to its own alarm, as it has no children
// yet. A null parent leaves it unlinked, as for the hidden top element.
CHierarchyElement* CHierarchyTree::NewElement(LONG uid, CHierarchyElement* parent, LONG type,
                                              const ElementStates& states, const std::string& name)
{
    auto* e = m_tx.New<CHierarchyElement>();
    e->m_name = name;
    e->m_lUID = uid;
    e->m_lType = type;
    e->m_parent = Ref<CHierarchyElement>(parent);
    e->m_children = Ref<CHierarchyElement::ChildList>(m_tx.New<CHierarchyElement::ChildList>(kExpectedSize));
    e->m_lAlarmState = states.alarm;
    e->m_lAggAlarmState = states.alarm;
    e->m_lOnlineState = states.online;
    e->m_lConnectedState = states.connected;
    e->m_lEnabledState = states.enabled;
    e->m_lLimitsState = states.limits;
    e->m_lBroadcastState = states.broadcast;
    e->m_lFirmwareStatus = 0;
    if (parent)
        Children(*parent)->InsertLast(Ref<CHierarchyElement>(e));
    return e;
}

// Needs a valid collection, so check Valid() first on a database that may lack the root.
void CHierarchyTree::Enter(CHierarchyElement& e)
{
    m_tx.Get(m_collection->m_elements)->Insert(e.m_lUID, Ref<CHierarchyElement>(&e));
}

// The parent is looked up before the delete, while e can still be read. Dictionary entries of e's
// children are not touched here.
void CHierarchyTree::Remove(CHierarchyElement& e)
{
    const Ref<CHierarchyElement> ref(&e);
    m_tx.Get(m_collection->m_elements)->Remove(e.m_lUID, ref);
    if (CHierarchyElement* parent = Parent(e))
        Children(*parent)->Remove(ref);
    m_tx.Delete(&e);
}

void CreateHierarchyCollection(Transaction& tx)
{
    auto* collection = tx.New<CHierarchyCollection>();
    collection->m_elements = Ref<CHierarchyCollection::ElementDictionary>(
        tx.New<CHierarchyCollection::ElementDictionary>(kExpectedSize));
    // The root must be set before the tree is built, because the CHierarchyTree constructor reads
    // it.
    tx.SetRoot(kCollectionRoot, Ref<CHierarchyCollection>(collection));
    CHierarchyTree tree(tx);
    CHierarchyElement* top = tree.NewElement(kTopUid, nullptr, 0, {}, "");
    collection->m_top = Ref<CHierarchyElement>(top);
    // UID 0, online and enabled, with the other states 0. Unlike the top element it is entered in
    // the dictionary, so Find(0) returns it.
    CHierarchyElement* controller =
        tree.NewElement(0, top, 0, ElementStates{0, 1, 0, 1, 0, 0}, kSystemControllerName);
    tree.Enter(*controller);
}
} // namespace zp::server::pimbrook
