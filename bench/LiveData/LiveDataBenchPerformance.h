// The archive rows of LiveDataBench (LiveDataBenchPerformance.cpp): what the bench's main part hands them.
#pragma once

#include <Ice/Communicator.h>
#include <Ice/Proxy.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zp::bench
{
struct CArchiveBenchHost
{
    std::filesystem::path site;       // the site's certificates
    Ice::CommunicatorPtr client;      // the viewer's plain communicator
    std::string serverAddress;        // the server's address (the drivers' data sockets)
    std::uint16_t portMapperPort = 0; // the units' port mapper port (the drivers' setting is process-wide)
    int token = 0;                    // a token with every right
    // Files a connected control unit at the address with a card in slot 1 and its port 0 enabled: the
    // port's uid (0 when it failed).
    std::function<long(const std::string& address)> filePort;
    // A new port manager object served on the apartment, as the viewer's communicator reaches it.
    std::function<std::shared_ptr<Ice::ObjectPrx>()> serve;
};

// On the apartment thread, before the benchmarks run: the simulated unit, the port, its manager object and
// the bare server. False (with its reason on stderr) when something could not be set up.
bool SetUpArchiveBench(const CArchiveBenchHost& host);
// On the benchmarks' thread after they ran, while the apartment still serves.
void EndArchiveBench();
} // namespace zp::bench
