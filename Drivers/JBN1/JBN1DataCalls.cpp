/*
 * Turns a remote connect stub that takes a JBN1ConnectReqStc into the callback that the
 * data-socket connection's Connect expects, and records whether that callback ran.
 */
#include "Drivers/JBN1/JBN1DataCalls.h"

#include <string>
#include <utility>

namespace zp::driver
{
HRESULT ConnectPortLink(CDataSocketConnection& link, BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr,
                        std::uint16_t usJBNID, std::uint16_t usPortID, std::size_t cbBody,
                        CDataReceiver::MessageHandler onMessage, Stub<JBN1ConnectReqStc, u_int> connect,
                        bool& bCalled)
{
    // Cleared first, so a link.Connect that returns without running the callback leaves it false.
    bCalled = false;
    // Captures this function's parameters by reference, so it may run only while link.Connect has
    // not returned.
    const auto call = [&](CLIENT* client, const char* szServer, std::uint16_t usPort, std::uint32_t& ulStatus)
    {
        bCalled = true;
        ApplyCallTimeout(client);
        JBN1ConnectReqStc request{};
        request.usJBNID = usJBNID;
        request.usPortID = usPortID;
        ServerAddressToField(szServer, request.szIPAddr);
        request.usSocketPort = usPort;
        u_int status = 0;
        const clnt_stat stat = connect(&request, &status, client);
        ulStatus = status;
        return stat;
    };
    return link.Connect(NarrowFromBstr(bstrSCIPAddr), NarrowFromBstr(bstrQNBIPAddr), cbBody,
                        std::move(onMessage), {}, call);
}
} // namespace zp::driver
