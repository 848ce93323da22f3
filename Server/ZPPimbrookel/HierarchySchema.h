// The stored tree of the hierarchy model: one CHierarchyCollection under the root "PimbrookelCollRoot" with
// every element in a dictionary by UID, and the hidden top element (UID -1) at the head of the tree. The
// shape lives only here: each element keeps its parent and its children in the order they were added.
#pragma once

#include "Com/Types.h"
#include "ObjectStore/Dictionary.h"
#include "ObjectStore/List.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Transaction.h"

#include <string>
#include <vector>

namespace zp::server::pimbrook
{
using zp::objectstore::Ref;
using zp::objectstore::Transaction;

inline constexpr const char* kCollectionRoot = "PimbrookelCollRoot";
inline constexpr const char* kAutosortRoot = "PimbrookelAutosortRoot";
inline constexpr const char* kSystemControllerName = "System Controller";
inline constexpr LONG kTopUid = -1;
inline constexpr LONG kElementQnb = 1; // ELEMENT_QNB: a control unit, whose firmware status is replayed

class CHierarchyElement : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CHierarchyElement, zp::objectstore::Persistent)
public:
    using ChildList = zp::objectstore::List<Ref<CHierarchyElement>>;

    std::string m_name; // the bytes the writer sent (UTF-8)
    LONG m_lUID = 0;
    LONG m_lType = 0;
    Ref<CHierarchyElement> m_parent; // null only for the hidden top element
    Ref<ChildList> m_children;
    LONG m_lAlarmState = 0;
    LONG m_lAggAlarmState = 0;
    LONG m_lEnabledState = 0;
    LONG m_lOnlineState = 0;
    LONG m_lConnectedState = 0;
    LONG m_lLimitsState = 0;
    LONG m_lBroadcastState = 0;
    LONG m_lFirmwareStatus = 0;

    static void Describe(zp::objectstore::Builder<CHierarchyElement>& b)
    {
        b.Field("m_name", &CHierarchyElement::m_name);
        b.Field("m_lUID", &CHierarchyElement::m_lUID);
        b.Field("m_lType", &CHierarchyElement::m_lType);
        b.Field("m_parent", &CHierarchyElement::m_parent);
        b.Field("m_children", &CHierarchyElement::m_children);
        b.Field("m_lAlarmState", &CHierarchyElement::m_lAlarmState);
        b.Field("m_lAggAlarmState", &CHierarchyElement::m_lAggAlarmState);
        b.Field("m_lEnabledState", &CHierarchyElement::m_lEnabledState);
        b.Field("m_lOnlineState", &CHierarchyElement::m_lOnlineState);
        b.Field("m_lConnectedState", &CHierarchyElement::m_lConnectedState);
        b.Field("m_lLimitsState", &CHierarchyElement::m_lLimitsState);
        b.Field("m_lBroadcastState", &CHierarchyElement::m_lBroadcastState);
        b.Field("m_lFirmwareStatus", &CHierarchyElement::m_lFirmwareStatus);
    }

protected:
    void OnPersistentDelete(Transaction& tx) override { tx.Delete(m_children); }
};

class CHierarchyCollection : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CHierarchyCollection, zp::objectstore::Persistent)
public:
    using ElementDictionary = zp::objectstore::Dictionary<Ref<CHierarchyElement>>;

    Ref<ElementDictionary> m_elements; // every element but the hidden top element
    Ref<CHierarchyElement> m_top;

    static void Describe(zp::objectstore::Builder<CHierarchyCollection>& b)
    {
        b.Field("m_elements", &CHierarchyCollection::m_elements);
        b.Field("m_top", &CHierarchyCollection::m_top);
    }
};

// The states an element is made with or set to, in the order the interfaces pass them.
struct ElementStates
{
    LONG alarm = 0;
    LONG online = 0;
    LONG connected = 0;
    LONG enabled = 0;
    LONG limits = 0;
    LONG broadcast = 0;
    friend bool operator==(const ElementStates&, const ElementStates&) = default;
};

// The tree of one transaction: the lookups every method uses.
class CHierarchyTree
{
public:
    // The collection of the database; Valid() is false when the root is missing or holds nothing.
    explicit CHierarchyTree(Transaction& tx);
    bool Valid() const { return m_collection != nullptr; }

    // Dictionary lookup; null for an unknown UID and for -1.
    CHierarchyElement* Find(LONG uid);
    CHierarchyElement* Top();
    // The first child of the hidden top element (the system controller), or null.
    CHierarchyElement* FirstTopLevel();
    CHierarchyElement* Parent(const CHierarchyElement& e);
    std::vector<Ref<CHierarchyElement>> ChildRefs(const CHierarchyElement& e);
    CHierarchyElement::ChildList* Children(const CHierarchyElement& e);
    CHierarchyElement* Get(const Ref<CHierarchyElement>& ref) { return m_tx.Get(ref); }

    // A new element with its own empty children list, appended to parent's children; the caller enters it
    // in the dictionary (Enter).
    CHierarchyElement* NewElement(LONG uid, CHierarchyElement* parent, LONG type, const ElementStates& states,
                                  const std::string& name);
    void Enter(CHierarchyElement& e);
    // Takes the element out of the dictionary and its parent's list, and destroys it.
    void Remove(CHierarchyElement& e);

    Transaction& Tx() { return m_tx; }

private:
    Transaction& m_tx;
    CHierarchyCollection* m_collection = nullptr;
};

// What dbinit stores: the collection with the hidden top element and the system controller.
void CreateHierarchyCollection(Transaction& tx);
} // namespace zp::server::pimbrook
