// The element tree as the hierarchy model holds it: IHierarchy of slot 4 of the process's interface cache,
// asked with the server's token. run_server sets one as the process's tree (set_element_hierarchy); tests
// set a stand-in of their own instead.
#pragma once

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"

namespace zp::server
{
class CHierarchyModelTree : public IElementHierarchy
{
public:
    explicit CHierarchyModelTree(LONG token) : m_token(token) {}

    // The model's answers (0x80042111 when there is no further child, 0x80042101 for an unknown UID);
    // E_UNEXPECTED when the cache has no IHierarchy, a call's failure when the model cannot be reached.
    HRESULT GetParent(LONG uid, LONG& parent) override;
    HRESULT GetFirstChild(LONG uid, LONG& child) override;
    HRESULT GetNext(LONG uid, LONG& next) override;

private:
    LONG m_token;
};
} // namespace zp::server
