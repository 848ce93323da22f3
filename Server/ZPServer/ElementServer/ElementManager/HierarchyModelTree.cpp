// The element tree through the hierarchy model.
#include "Server/ZPServer/ElementServer/ElementManager/HierarchyModelTree.h"

#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"

#include "Remote/Modal.h"

#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

namespace zp::server
{
namespace
{
using Zephrin::Pimbrook::IHierarchyPrx;

// One call of IHierarchy through the cache; `out` is changed only on success.
template <class Call> HRESULT ask(LONG& out, Call call)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    // A lookup that succeeds but yields a null proxy becomes E_UNEXPECTED, so a caller never sees
    // success without an answer.
    if (const HRESULT hr = get_interface(SLOT_HIERARCHY, itf); FAILED(hr) || !itf)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    // The cast does not ask the remote object for its type, so a wrong object in the slot would
    // only show when called.
    const auto tree = Ice::uncheckedCast<IHierarchyPrx>(itf);
    // The proxy methods fill an int while callers hold a LONG, so the answer lands here first.
    int answer = 0;
    const HRESULT hr = zp::remote::Modal([&] { return call(*tree, answer); });
    if (SUCCEEDED(hr))
        out = answer;
    return hr;
}
} // namespace

// A failure may come from the cache lookup or from the call itself; `parent` keeps its old value
// either way.
HRESULT CHierarchyModelTree::GetParent(LONG uid, LONG& parent)
{
    return ask(parent,
               [&](IHierarchyPrx& tree, int& answer) { return tree.GetParent(m_token, uid, answer); });
}

HRESULT CHierarchyModelTree::GetFirstChild(LONG uid, LONG& child)
{
    return ask(child,
               [&](IHierarchyPrx& tree, int& answer) { return tree.GetFirstChild(m_token, uid, answer); });
}

HRESULT CHierarchyModelTree::GetNext(LONG uid, LONG& next)
{
    return ask(next, [&](IHierarchyPrx& tree, int& answer) { return tree.GetNext(m_token, uid, answer); });
}
} // namespace zp::server
