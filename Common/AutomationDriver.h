// The base of the drivers of other programs' automation documents (the class library's dispatch driver): it
// creates a document by ProgID (one new process of that program, Remote/Automation.h), calls it through its
// typed interface, and lets go of it. A driver with no document attached does nothing: its calls succeed
// and leave their outs at their defaults. Drivers show nothing; their callers decide what a failure means.
// Apartment thread or plain thread.
#pragma once

#include "Com/HResult.h"
#include "Com/Types.h"
#include "Remote/Modal.h"

#include <Ice/Proxy.h>

#include <memory>
#include <string>
#include <string_view>

namespace zp::remote
{
class CRemoteObject;
}

class CAutomationDriver
{
public:
    CAutomationDriver(const CAutomationDriver&) = delete;
    CAutomationDriver& operator=(const CAutomationDriver&) = delete;
    virtual ~CAutomationDriver(); // releases the document

    // Starts the program of progId and attaches its document (a document attached before is released
    // first). FALSE when that failed; LastError() says why.
    BOOL CreateDispatch(std::string_view progId);
    BOOL IsAttached() const { return m_document != nullptr; }
    // Lets go of the document (the program ends unless its user has taken it over).
    void ReleaseDispatch();
    // Forgets the document without releasing it: the program goes on, held by this process's link to it.
    void DetachDispatch();
    HRESULT LastError() const { return m_hrLast; }

protected:
    // interfaceName: the document's interface (facet) that the derived driver calls.
    explicit CAutomationDriver(std::string interfaceName);

    // Runs call(proxy) on the document's interface through Modal; S_OK and nothing done when no document is
    // attached. call returns the operation's HRESULT (S_OK for an operation without result).
    template <class Prx, class F> HRESULT InvokeHelper(F&& call)
    {
        if (!m_itf)
            return S_OK;
        auto itf = Ice::uncheckedCast<Prx>(m_itf);
        m_hrLast = zp::remote::Modal([&]() -> HRESULT { return call(*itf); });
        return m_hrLast;
    }
    // The document's interface (null when none is attached), for a driver that sends calls whose answers
    // it does not wait for.
    const std::shared_ptr<Ice::ObjectPrx>& Interface() const { return m_itf; }

private:
    std::string m_interface;
    std::shared_ptr<zp::remote::CRemoteObject> m_document;
    std::shared_ptr<Ice::ObjectPrx> m_itf;
    HRESULT m_hrLast = S_OK;
};
