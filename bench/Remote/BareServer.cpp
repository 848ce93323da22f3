// The benchmark's bare Ice server: a plain servant of ITestCalls on a plain communicator (Ice's default
// settings, no dispatcher, interceptor or object table), TLS with the site's certificates, so that the
// benchmark compares the layer with Ice alone. With a proxy argument it serves a plain relay instead: an
// asynchronous re-send of every request to that proxy, the least any forwarding can cost in Ice.
//   RemoteBareServer SITE ssl|tcp [TWIN-PROXY]
// Prints the proxy of its object on one line, then serves until it is killed or its parent ends.
#include "BigReply.h"
#include "RemoteTest.h"

#include "PlainIce.h"

#include <Ice/Communicator.h>
#include <Ice/Config.h>
#include <Ice/Current.h>
#include <Ice/Initialize.h>
#include <Ice/Object.h>
#include <Ice/ObjectAdapter.h>
#include <Ice/Proxy.h>
#include <Ice/RegisterPlugins.h>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace
{
constexpr int S_OK_CODE = 0;
constexpr int E_NOTIMPL_CODE = static_cast<int>(0x80004001u);

class CBareCalls final : public ZpTest::ITestCalls
{
public:
    int Echo(int value, int& doubled, const Ice::Current&) override
    {
        doubled = value * 2;
        return S_OK_CODE;
    }

    // The same reply as the layer's test object.
    int Big(ZpTest::IntSeqSeq& words, ZpTest::SmallSeq& records, const Ice::Current&) override
    {
        FillBigReply(words, records);
        return S_OK_CODE;
    }

    int WhereAmI(bool&, int&, const Ice::Current&) override { return E_NOTIMPL_CODE; }
    int Sleep(int, const Ice::Current&) override { return E_NOTIMPL_CODE; }
    int CallPeer(std::string, int, const Ice::Current&) override { return E_NOTIMPL_CODE; }
    int CallSelfFromThread(bool&, const Ice::Current&) override { return E_NOTIMPL_CODE; }
    int Advise(std::shared_ptr<ZpTest::ITestSinkPrx>, const Ice::Current&) override { return E_NOTIMPL_CODE; }
    int Fire(int, const Ice::Current&) override { return E_NOTIMPL_CODE; }
    int Counters(int&, int&, int&, int&, const Ice::Current&) override { return E_NOTIMPL_CODE; }
    int ReturnCode(int code, const Ice::Current&) override { return code; }
    int SyncCallOnApartment(const Ice::Current&) override { return E_NOTIMPL_CODE; }
};

// Ice completes the re-sent request on the client-pool thread that reads the twin's reply, and that thread
// answers the caller.
class CBareRelay final : public Ice::BlobjectArrayAsync
{
public:
    explicit CBareRelay(std::shared_ptr<Ice::ObjectPrx> twin) : m_twin(std::move(twin)) {}

    void
    ice_invokeAsync(std::pair<const Ice::Byte*, const Ice::Byte*> inParams,
                    std::function<void(bool, const std::pair<const Ice::Byte*, const Ice::Byte*>&)> response,
                    std::function<void(std::exception_ptr)> error, const Ice::Current& current) override
    {
        m_twin->ice_invokeAsync(current.operation, current.mode, inParams, response, error, nullptr,
                                current.ctx);
    }

private:
    std::shared_ptr<Ice::ObjectPrx> m_twin;
};
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || argc > 4)
    {
        std::fprintf(stderr, "usage: RemoteBareServer SITE ssl|tcp [TWIN-PROXY]\n");
        return 2;
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL); // never outlives the benchmark
    const std::string site = argv[1];
    const std::string transport = argv[2];
    try
    {
        Ice::InitializationData init;
        init.properties = PlainProperties(site, transport, "server");
        init.properties->setProperty("Bare.Endpoints", transport + " -h 127.0.0.1");
        Ice::CommunicatorHolder holder(init);
        auto adapter = holder->createObjectAdapter("Bare");
        std::shared_ptr<Ice::Object> servant;
        if (argc == 4)
            servant = std::make_shared<CBareRelay>(holder->stringToProxy(argv[3]));
        else
            servant = std::make_shared<CBareCalls>();
        auto proxy = adapter->add(servant, Ice::stringToIdentity("bare"));
        adapter->activate();
        std::printf("%s\n", holder->proxyToString(proxy).c_str());
        std::fflush(stdout);
        holder->waitForShutdown();
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "RemoteBareServer: %s\n", e.what());
        return 1;
    }
    return 0;
}
