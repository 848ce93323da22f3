// Objects of a side server in a process test: a new object of the class through IceGrid, its creation
// checked, and the proxy of one of its interfaces.
#pragma once

#include "Remote/Activation.h"

#include "ZpTesting.h"

#include <Ice/Proxy.h>

#include <memory>
#include <string>

namespace zp::server::test
{
// A new object of the class and its facet's proxy (null when the creation failed, which the test records).
template <class Prx>
std::shared_ptr<Prx> CreateServerObject(REFCLSID clsid, const std::string& facet,
                                        std::shared_ptr<zp::remote::CRemoteObject>& object)
{
    zp::remote::RemoteQI qi{facet, nullptr, E_NOINTERFACE};
    EXPECT_HR(S_OK, zp::remote::CreateInstanceEx(clsid, {}, 1, &qi, &object)) << facet;
    return qi.itf ? Ice::uncheckedCast<Prx>(qi.itf) : nullptr;
}
} // namespace zp::server::test
