// The element tree as the element code reads it: the parent and child links live in the hierarchy model,
// not in the elements. The process has one: run_server sets the hierarchy model's, read through the
// interface cache (ElementManager/HierarchyModelTree.h); tests set a stand-in.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"

#include <memory>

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

// The process's tree; null gives E_UNEXPECTED (the interface cache's failure when the model is unavailable).
void set_element_hierarchy(std::shared_ptr<IElementHierarchy> hierarchy);
std::shared_ptr<IElementHierarchy> element_hierarchy();
} // namespace zp::server
