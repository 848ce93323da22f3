// Test-only element kinds over the base: a minimal control unit (type 1), a card (type 2) and a port
// (type 3) that hand the parent's operations to the parent and record what the core called; and a
// hierarchy stand-in holding the tree in memory.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"

#include <map>
#include <mutex>
#include <vector>

namespace zp::server::testing
{
// Keeps the tree twice, as a parent for each element and as an ordered child list for each parent.
// Add and Remove have to change both together, which is why each holds the one mutex from start to
// end.
class CStandInHierarchy : public IElementHierarchy
{
public:
    // Children are kept in the order they were added, and GetFirstChild and GetNext follow that
    // order. An element must be added once only: a second Add would list it again and leave the
    // first entry in place.
    void Add(LONG uid, LONG parent)
    {
        std::lock_guard lock(m_mutex);
        m_parent[uid] = parent;
        m_children[parent].push_back(uid);
    }
    // Takes out the element's own link only. Its child list and its children's parent entries
    // stay, so a subtree has to be removed from the bottom up.
    void Remove(LONG uid)
    {
        std::lock_guard lock(m_mutex);
        // The parent has to be looked up before its entry is erased below, or the element would be
        // searched for in the wrong child list.
        auto& siblings = m_children[m_parent[uid]];
        std::erase(siblings, uid);
        m_parent.erase(uid);
    }
    HRESULT GetParent(LONG uid, LONG& parent) override
    {
        std::lock_guard lock(m_mutex);
        // Looked up with find, since operator[] would create an entry with parent 0 and make an
        // unknown element look known.
        const auto it = m_parent.find(uid);
        if (it == m_parent.end())
            return static_cast<HRESULT>(0x80042101u);
        parent = it->second;
        return S_OK;
    }
    HRESULT GetFirstChild(LONG uid, LONG& child) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_children.find(uid);
        // An unknown element and one without children get the same answer. The empty test is
        // needed because Remove leaves an empty list behind, on which front() must not be called.
        if (it == m_children.end() || it->second.empty())
            return ZPH_E_NO_CHILD;
        child = it->second.front();
        return S_OK;
    }
    // Tells two cases apart: an element that was never added fails with 0x80042101, while the last
    // sibling gives ZPH_E_NO_CHILD, the normal end of a walk.
    HRESULT GetNext(LONG uid, LONG& next) override
    {
        std::lock_guard lock(m_mutex);
        const auto p = m_parent.find(uid);
        if (p == m_parent.end())
            return static_cast<HRESULT>(0x80042101u);
        const auto& siblings = m_children[p->second];
        // Stops one short of the end, so the last sibling is never matched and falls through. With
        // children 5, 8 and 9, the next of 8 is 9, and 9 has none. Writing i + 1 on the left also
        // keeps an empty list from wrapping below zero.
        for (std::size_t i = 0; i + 1 < siblings.size(); ++i)
            if (siblings[i] == uid)
            {
                next = siblings[i + 1];
                return S_OK;
            }
        return ZPH_E_NO_CHILD;
    }

private:
    // Not recursive: a method that holds it must not call another method of this class.
    std::mutex m_mutex;
    std::map<LONG, LONG> m_parent;
    std::map<LONG, std::vector<LONG>> m_children;
};

// What the stand-ins saw, in order, and the result take_parent_state answers.
struct StandInLog
{
    // Static and shared by all elements of the process, so entries from an earlier test remain
    // until Reset is called.
    static inline std::vector<std::string> calls;
    // Holds copies, as the record belongs to the caller and may be gone when the test looks.
    static inline std::vector<CElementEvent> events;
    // A test sets a failure here to see what the caller does when a child refuses the state.
    static inline HRESULT takeParentStateResult = S_OK;
    static void Reset()
    {
        calls.clear();
        events.clear();
        takeParentStateResult = S_OK;
    }
};

// Most operations climb through get_parent until they reach CStandInUnit, which answers them
// itself: a port asks its card and the card asks its unit. An element without a parent gives a
// neutral answer, namely 0, an empty string, E_UNEXPECTED or nothing at all.
class CStandInElementBase : public CNetworkElement
{
    ZP_PERSISTENT(CStandInElementBase, CNetworkElement)
public:
    LONG request_connection(Transaction& tx) override
    {
        CNetworkElement* parent = get_parent(tx);
        return parent ? parent->request_connection(tx) : 0;
    }
    LONG handle_device_event(Transaction& tx, LONG code, void* record) override
    {
        // The code is the only sign of what the untyped pointer refers to, so it is checked before
        // the cast. With this code the record must not be null.
        if (code == kElementEventCode)
            StandInLog::events.push_back(*static_cast<CElementEvent*>(record));
        StandInLog::calls.push_back("handle_device_event " + std::to_string(code));
        // After recording, the call goes on to the base, so the real handling still runs and its
        // result is what the caller sees.
        return CNetworkElement::handle_device_event(tx, code, record);
    }
    LONG connection_lost(Transaction& tx) override
    {
        CNetworkElement* parent = get_parent(tx);
        return parent ? parent->connection_lost(tx) : 0;
    }
    void connection_failed(Transaction& tx, const std::string& what) override
    {
        if (CNetworkElement* parent = get_parent(tx))
            parent->connection_failed(tx, what);
    }
    void cancel_connection_request(Transaction& tx, CNetworkElement* element) override
    {
        // The element is passed up unchanged, so the unit learns who asked and not which element
        // relayed the call.
        if (CNetworkElement* parent = get_parent(tx))
            parent->cancel_connection_request(tx, element);
    }
    HRESULT take_parent_state(Transaction&, LONG disabled, LONG limitsOff, LONG alarmsOff) override
    {
        // Recorded before the result is looked at, so a refused call appears in the log too. On a
        // refusal the three status fields keep their old values.
        StandInLog::calls.push_back("take_parent_state " + std::to_string(m_lUID));
        if (FAILED(StandInLog::takeParentStateResult))
            return StandInLog::takeParentStateResult;
        m_status.m_parentDisabled = disabled;
        m_status.m_parentLimitsOff = limitsOff;
        m_status.m_parentAlarmsOff = alarmsOff;
        return S_OK;
    }
    LONG get_master_zda_uid(Transaction& tx, SHORT position) override
    {
        CNetworkElement* parent = get_parent(tx);
        return parent ? parent->get_master_zda_uid(tx, position) : 0;
    }
    HRESULT get_report_data(Transaction& tx, const ElementReportData& out) override
    {
        CNetworkElement* parent = get_parent(tx);
        // A missing parent is a failure here, because the caller would otherwise take unfilled
        // output for data.
        return parent ? parent->get_report_data(tx, out) : E_UNEXPECTED;
    }
    // Answered by the element itself and not by its parent: the slot of a card or the number of a
    // port, and 0 for a unit.
    LONG get_position() override { return m_position; }
    std::string get_ip_address(Transaction& tx) override
    {
        CNetworkElement* parent = get_parent(tx);
        return parent ? parent->get_ip_address(tx) : std::string();
    }

    LONG m_position = 0;
    // A template because each derived class comes with a builder of its own type. CStandInCard and
    // CStandInPort add no stored field and use this version as it is.
    template <class B> static void Describe(B& b)
    {
        CNetworkElement::Describe(b);
        b.Field("m_position", &CStandInElementBase::m_position);
    }

protected:
    explicit CStandInElementBase(zp::objectstore::LoadTag tag) : CNetworkElement(tag) {}
    CStandInElementBase(const std::string& path, LONG position) : CNetworkElement(path), m_position(position)
    {
    }
};

// The minimal control unit: reached directly, its own address.
class CStandInUnit : public CStandInElementBase
{
    ZP_PERSISTENT(CStandInUnit, CStandInElementBase)
public:
    explicit CStandInUnit(zp::objectstore::LoadTag tag) : CStandInElementBase(tag) {}
    explicit CStandInUnit(const std::string& path) : CStandInElementBase(path, 0) {}
    // The end of the climb: the unit's own connected flag is what a card or port gets back.
    LONG request_connection(Transaction&) override { return m_status.m_connected; }
    LONG connection_lost(Transaction&) override { return 0; }
    void connection_failed(Transaction&, const std::string&) override {}
    void cancel_connection_request(Transaction&, CNetworkElement*) override {}
    LONG get_master_zda_uid(Transaction&, SHORT) override { return 0; }
    HRESULT get_report_data(Transaction&, const ElementReportData&) override { return S_OK; }
    // Cards and ports below the unit report this address as theirs, since their own version asks
    // the parent.
    std::string get_ip_address(Transaction&) override { return m_ipAddress.str(); }
    _ELEMENTTYPE get_type() override { return ELEMENT_QNB; }

    os_CString m_ipAddress{"10.1.2.3"};
    static void Describe(zp::objectstore::Builder<CStandInUnit>& b)
    {
        CStandInElementBase::Describe(b);
        // A field that is to be stored has to be named here, after the base has described its own.
        b.Field("m_ipAddress", &CStandInUnit::m_ipAddress);
    }
};

class CStandInCard : public CStandInElementBase
{
    ZP_PERSISTENT(CStandInCard, CStandInElementBase)
public:
    explicit CStandInCard(zp::objectstore::LoadTag tag) : CStandInElementBase(tag) {}
    CStandInCard(const std::string& path, LONG slot) : CStandInElementBase(path, slot) {}
    _ELEMENTTYPE get_type() override { return ELEMENT_JBN; }
    // Counts removals over the whole process, so a test sets it to 0 before it starts counting.
    static inline int s_removals = 0;

protected:
    // The removal cascade: out of the collection (the hierarchy is the test's).
    void OnPersistentDelete(Transaction& tx) override
    {
        // Runs on a persistent delete only; letting a loaded card go does not add to the count.
        ++s_removals;
        // Without the root there is no collection to leave, and the removal goes on.
        if (auto* elements = tx.Get(tx.RootRef<ElementDictionary>("networkElements")))
            elements->RemoveAll(m_lUID);
    }
};

// The lowest level: its requests take two steps, through the card to the unit. It has no removal
// step of its own, so deleting one does not change CStandInCard::s_removals.
class CStandInPort : public CStandInElementBase
{
    ZP_PERSISTENT(CStandInPort, CStandInElementBase)
public:
    explicit CStandInPort(zp::objectstore::LoadTag tag) : CStandInElementBase(tag) {}
    CStandInPort(const std::string& path, LONG port) : CStandInElementBase(path, port) {}
    _ELEMENTTYPE get_type() override { return ELEMENT_JBNPORT; }
};
} // namespace zp::server::testing
