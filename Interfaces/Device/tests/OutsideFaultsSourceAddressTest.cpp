// The address a process's connections to units leave from: the node's address when the site's node gives
// one (ZP_NODE_ADDRESS), so that a site on an address of its own reaches its units from that address, the
// port-mapper look-up and the program's connection alike; without one the system chooses (127.0.0.1 for
// a unit on loopback).
#include "Interfaces/Device/CPortMapperServer.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBRCYSVR.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>

using namespace zp::device;

namespace
{
// A unit's port mapper and program QNBRCYSVR on one address, each noting who called it.
struct CPeerNotingUnit
{
    CPortMapperServer portMapper;
    CRpcTcpServer program;
    u_int ulAnswer = 0;
    std::mutex mutex; // guards programPeer
    std::string programPeer;

    HRESULT Start(const char* address)
    {
        HRESULT hr = portMapper.Start(address, 0);
        if (FAILED(hr))
            return hr;
        hr = program.Start(address, 0,
                           [this](const RpcCall& call, RpcReply& reply)
                           {
                               if (call.ulProgram != QNBRCYSVR)
                                   return RpcAction::ProgUnavail;
                               {
                                   std::lock_guard lock(mutex);
                                   programPeer = call.strPeer;
                               }
                               reply = {ZP_XDRPROC(xdr_u_int), &ulAnswer};
                               return RpcAction::Reply;
                           });
        if (SUCCEEDED(hr))
            portMapper.Set(QNBRCYSVR, 1, program.Port());
        return hr;
    }
    std::string Peer()
    {
        std::lock_guard lock(mutex);
        return programPeer;
    }
};

// Sets the variable for the scope (empty: unset).
class CSourceAddressScope
{
public:
    explicit CSourceAddressScope(const char* value)
    {
        if (value && *value)
            ::setenv("ZP_NODE_ADDRESS", value, 1);
        else
            ::unsetenv("ZP_NODE_ADDRESS");
    }
    ~CSourceAddressScope() { ::unsetenv("ZP_NODE_ADDRESS"); }
    CSourceAddressScope(const CSourceAddressScope&) = delete;
    CSourceAddressScope& operator=(const CSourceAddressScope&) = delete;
};
} // namespace

TEST(OutsideFaultsSourceAddress, ConnectionsToAUnitLeaveFromTheNodesAddress)
{
    CPeerNotingUnit unit;
    ASSERT_HR(S_OK, unit.Start("127.173.0.9"));
    struct Row
    {
        const char* name;
        const char* source; // ZP_NODE_ADDRESS, null: unset
        bool connects;
        const char* peer; // the address the program saw
    };
    const Row rows[] = {
        {"the node's address", "127.173.0.5", true, "127.173.0.5"},
        {"another address of the node", "127.173.0.6", true, "127.173.0.6"},
        {"none: the system's choice", nullptr, true, "127.0.0.1"},
        {"not an address", "node-1", false, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const CSourceAddressScope source(row.source);
        std::string why;
        CLIENT* client = CreateDeviceClient("127.173.0.9", QNBRCYSVR, 1, unit.portMapper.Port(), 5, &why);
        ASSERT_EQ(row.connects, client != nullptr) << why;
        if (!client)
        {
            EXPECT_NE(std::string::npos, why.find("ZP_NODE_ADDRESS")) << why;
            continue;
        }
        u_int status = 1;
        EXPECT_EQ(RPC_SUCCESS, qnbrcysvr_connect_1(nullptr, &status, client));
        EXPECT_EQ(0u, status);
        clnt_destroy(client);
        EXPECT_EQ(row.peer, unit.Peer());
    }
}
