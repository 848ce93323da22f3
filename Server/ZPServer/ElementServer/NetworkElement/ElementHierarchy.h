// The element tree as the element code reads it: the parent and child links live in the hierarchy model,
// not in the elements. The process has one: run_server sets the hierarchy model's, read through the
// interface cache (ElementManager/HierarchyModelTree.h); tests set a stand-in.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <memory>
#include <string>

namespace zp::server
{
class IElementHierarchy
{
public:
    virtual ~IElementHierarchy() = default;
    virtual HRESULT GetParent(LONG uid, LONG& parent) = 0;
    virtual HRESULT GetFirstChild(LONG uid, LONG& child) = 0;
    virtual HRESULT GetNext(LONG uid, LONG& next) = 0;
};

// The hierarchy model's entries as element code adds, removes and updates them: IHierarchyUpdate of slot 6
// of the interface cache with the element token, unless the process has set one of its own (tests).
struct HierarchyEntry
{
    LONG uid = 0;
    LONG parent = 0;
    LONG type = 0;
    LONG alarmState = 0;
    LONG online = 0;
    LONG connected = 0;
    LONG enabled = 0;
    LONG limitsEnabled = 0;
    LONG broadcast = 0;
    std::string name;
};

class IElementHierarchyUpdate
{
public:
    virtual ~IElementHierarchyUpdate() = default;
    virtual HRESULT Add(const HierarchyEntry& entry) = 0;
    virtual HRESULT Delete(LONG uid) = 0;
    virtual HRESULT UpdateName(LONG uid, const std::string& name) = 0;
    // The entry's uid and states (its parent, type and name are not used).
    virtual HRESULT UpdateState(const HierarchyEntry& state) = 0;
};

// The one set (null: none), and the process's: the one set, else one over slot 6 of the interface cache;
// null when slot 6 holds nothing (the cache's failure in `hr` when given).
void set_element_hierarchy_update(std::shared_ptr<IElementHierarchyUpdate> update);
std::shared_ptr<IElementHierarchyUpdate> element_hierarchy_update(HRESULT* hr = nullptr);

// The process's tree; null gives E_UNEXPECTED (the interface cache's failure when the model is unavailable).
void set_element_hierarchy(std::shared_ptr<IElementHierarchy> hierarchy);
std::shared_ptr<IElementHierarchy> element_hierarchy();
} // namespace zp::server
