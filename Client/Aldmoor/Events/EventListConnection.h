// One connection to the event server's EventListHandler (one open retrieval): created by class id on the
// server machine named at login, every call through zp::remote::Modal with the session's token. The viewer's
// connection is in the application's ping list ("IZephrinPingES"); the export's second one is not. GUI
// thread (or any thread without an apartment, as Modal allows).
#pragma once

#include "Client/Aldmoor/Events/EventFilter.h"
#include "Client/Aldmoor/Events/EventPages.h"
#include "Com/HResult.h"

#include <memory>
#include <string>

namespace Ice
{
class ObjectPrx;
}
namespace zp::remote
{
class CRemoteObject;
}

class CEventListConnection
{
public:
    CEventListConnection() = default;
    ~CEventListConnection();
    CEventListConnection(const CEventListConnection&) = delete;
    CEventListConnection& operator=(const CEventListConnection&) = delete;

    // Creates the object on the server machine; with bPing it enters the ping list. The HRESULT.
    HRESULT Connect(const std::string& strServer, BOOL bPing);
    // Unregisters and releases the object.
    void Release();
    BOOL IsConnected() const { return m_pHandler != nullptr; }

    // RetrieveEventList: the HRESULT; the segment count and the return code in the outs.
    HRESULT Retrieve(long lToken, const EventQuery& query, int& nParts, int& nResult);
    // SendSegment, the segment read into page: the HRESULT and the return code; bShapeOk FALSE when a
    // segment that the call delivered (code 0) is not of the event server's layout.
    HRESULT SendSegment(long lToken, EventPage& page, int& nResult, BOOL& bShapeOk);
    // SendConclude; its answer is not examined.
    void SendConclude(long lToken);

private:
    std::shared_ptr<Ice::ObjectPrx> m_pHandler;
    std::shared_ptr<zp::remote::CRemoteObject> m_pUnknown;
    DWORD m_dwPingCookie = 0;
};
