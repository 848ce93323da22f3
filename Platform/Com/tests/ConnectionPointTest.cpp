// Connection points: finding points, advise and unadvise with cookies, fire order and results, enumeration,
// changes to the sinks while an event is fired (from the sink itself and from another thread), and lifetimes.
#include "TestInterfaces.h"

#include "Com/ComPtr.h"
#include "Com/ConnectionPoint.h"
#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using zp::com::ComPtr;

std::atomic<int> g_sourcesAlive{0};

class CSource final : public zp::com::CUnknownImpl<CSource, ITestWidget, zp::com::CConnectionPointContainer>
{
public:
    CSource() : m_events(GetUnknown(), ITestEvents::kIID)
    {
        AddConnectionPoint(&m_events);
        ++g_sourcesAlive;
    }
    ~CSource() override { --g_sourcesAlive; }
    HRESULT GetValue(LONG* value) override
    {
        *value = static_cast<LONG>(m_events.ConnectionCount());
        return S_OK;
    }
    // Fires OnValue to every sink; the answer is the fire's.
    HRESULT SetValue(LONG value) override
    {
        return m_events.Fire<ITestEvents>([value](ITestEvents* sink) { return sink->OnValue(value); });
    }

private:
    zp::com::CConnectionPoint m_events;
};

// A container with no point at all.
class CSilent final : public zp::com::CUnknownImpl<CSilent, ITestNamed, zp::com::CConnectionPointContainer>
{
public:
    HRESULT GetName(LONG* nameId) override
    {
        *nameId = 0;
        return S_OK;
    }
};

// Records what it is told into a shared log; answers `answer`; runs `during` inside each event.
class CSink final : public zp::com::CUnknownImpl<CSink, ITestEvents>
{
public:
    CSink(std::string name, std::vector<std::string>* log) : m_name(std::move(name)), m_log(log) {}
    HRESULT OnValue(LONG value) override
    {
        if (m_log)
            m_log->push_back(m_name + ":" + std::to_string(value));
        if (during)
            during();
        return answer;
    }
    HRESULT answer = S_OK;
    std::function<void()> during;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

struct Fixture
{
    ComPtr<ITestWidget> source;
    ComPtr<IConnectionPoint> point;
    std::vector<std::string> log;

    Fixture()
    {
        EXPECT_HR(S_OK, CSource::CreateInstance(nullptr, IID_PPV_ARGS(&source)));
        ComPtr<IConnectionPointContainer> container = source.As<IConnectionPointContainer>();
        EXPECT_HR(S_OK, container->FindConnectionPoint(ITestEvents::kIID, &point));
    }
    // keepLog false: the sink logs nothing (for sinks called from several threads).
    ComPtr<CSink> NewSink(const std::string& name, HRESULT answer = S_OK, bool keepLog = true)
    {
        CSink* raw = nullptr;
        std::vector<std::string>* target = keepLog ? &log : nullptr;
        EXPECT_HR(S_OK, CSink::CreateInstance(nullptr, ITestEvents::kIID, reinterpret_cast<void**>(&raw),
                                              name, target));
        raw->answer = answer;
        ComPtr<CSink> sink;
        sink.Attach(raw);
        return sink;
    }
    DWORD Advise(const ComPtr<CSink>& sink)
    {
        DWORD cookie = 0;
        EXPECT_HR(S_OK, point->Advise(sink->GetUnknown(), &cookie));
        return cookie;
    }
};

ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// The container finds its point, refuses others, and the point leads back to the container.
TEST(ComConnectionPoint, FindAndEnumeratePoints)
{
    Fixture f;
    ASSERT_TRUE(f.point);
    IID iid{};
    EXPECT_HR(S_OK, f.point->GetConnectionInterface(&iid));
    EXPECT_EQ(iid, ITestEvents::kIID);
    ComPtr<IConnectionPointContainer> back;
    ASSERT_HR(S_OK, f.point->GetConnectionPointContainer(&back));
    EXPECT_EQ(back.As<IUnknown>().Get(), f.source.As<IUnknown>().Get());

    ComPtr<IConnectionPointContainer> container = f.source.As<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> none;
    EXPECT_HR(CONNECT_E_NOCONNECTION, container->FindConnectionPoint(ITestWidget::kIID, &none));
    EXPECT_FALSE(none);
    EXPECT_HR(E_POINTER, container->FindConnectionPoint(ITestEvents::kIID, nullptr));

    ComPtr<IEnumConnectionPoints> points;
    ASSERT_HR(S_OK, container->EnumConnectionPoints(&points));
    IConnectionPoint* items[2] = {};
    ULONG fetched = 0;
    EXPECT_HR(S_FALSE, points->Next(2, items, &fetched));
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(items[0], f.point.Get());
    items[0]->Release();

    // A container without points answers with nothing.
    ComPtr<ITestNamed> silent;
    ASSERT_HR(S_OK, CSilent::CreateInstance(nullptr, IID_PPV_ARGS(&silent)));
    ComPtr<IConnectionPointContainer> empty = silent.As<IConnectionPointContainer>();
    EXPECT_HR(CONNECT_E_NOCONNECTION, empty->FindConnectionPoint(ITestEvents::kIID, &none));
    ComPtr<IEnumConnectionPoints> nothing;
    ASSERT_HR(S_OK, empty->EnumConnectionPoints(&nothing));
    EXPECT_HR(S_FALSE, nothing->Next(1, items, nullptr));
}

// Advise's refusals, and cookies that are never 0 and never repeat among live connections.
TEST(ComConnectionPoint, AdviseTable)
{
    Fixture f;
    ComPtr<ITestNamed> wrongKind;
    ASSERT_HR(S_OK, CSilent::CreateInstance(nullptr, IID_PPV_ARGS(&wrongKind)));
    ComPtr<CSink> sink = f.NewSink("a");
    struct Case
    {
        const char* name;
        IUnknown* sink;
        bool withCookie;
        HRESULT expected;
    };
    const Case cases[] = {
        {"null sink", nullptr, true, E_POINTER},
        {"null cookie", sink->GetUnknown(), false, E_POINTER},
        {"sink lacks the interface", wrongKind.Get(), true, CONNECT_E_CANNOTCONNECT},
    };
    for (const Case& c : cases)
    {
        DWORD cookie = 77;
        EXPECT_HR(c.expected, f.point->Advise(c.sink, c.withCookie ? &cookie : nullptr)) << c.name;
        if (c.withCookie && c.sink)
        {
            EXPECT_EQ(cookie, 0u) << c.name;
        }
    }
    EXPECT_EQ(RefCount(sink->GetUnknown()), 1u) << "a refused advise keeps no reference";

    std::vector<DWORD> cookies;
    for (int i = 0; i < 5; ++i)
        cookies.push_back(f.Advise(sink));
    for (std::size_t i = 0; i < cookies.size(); ++i)
    {
        EXPECT_NE(cookies[i], 0u);
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(cookies[i], cookies[j]);
    }
    EXPECT_EQ(RefCount(sink->GetUnknown()), 6u) << "each connection holds one reference";
}

// Unadvise: unknown and spent cookies are refused; a good one gives the sink's reference back.
TEST(ComConnectionPoint, UnadviseWithCookies)
{
    Fixture f;
    ComPtr<CSink> sink = f.NewSink("a");
    const DWORD cookie = f.Advise(sink);
    EXPECT_HR(CONNECT_E_NOCONNECTION, f.point->Unadvise(0));
    EXPECT_HR(CONNECT_E_NOCONNECTION, f.point->Unadvise(cookie + 1));
    EXPECT_EQ(RefCount(sink->GetUnknown()), 2u);
    EXPECT_HR(S_OK, f.point->Unadvise(cookie));
    EXPECT_EQ(RefCount(sink->GetUnknown()), 1u);
    EXPECT_HR(CONNECT_E_NOCONNECTION, f.point->Unadvise(cookie)) << "a cookie works once";
    EXPECT_HR(S_OK, f.source->SetValue(1));
    EXPECT_TRUE(f.log.empty());
}

// Sinks are called in slot order (a new sink takes the first free slot); the fire's answer is the last
// sink's.
TEST(ComConnectionPoint, FireOrderAndResult)
{
    Fixture f;
    EXPECT_HR(S_OK, f.source->SetValue(0)) << "no sink: S_OK";
    ComPtr<CSink> a = f.NewSink("a");
    ComPtr<CSink> b = f.NewSink("b");
    ComPtr<CSink> c = f.NewSink("c");
    const DWORD cookieA = f.Advise(a);
    f.Advise(b);
    EXPECT_HR(S_OK, f.point->Unadvise(cookieA));
    f.Advise(c);
    ASSERT_HR(S_OK, f.source->SetValue(5));
    EXPECT_EQ(f.log, (std::vector<std::string>{"c:5", "b:5"}));

    struct Case
    {
        const char* name;
        HRESULT first;  // c's answer (slot 0)
        HRESULT second; // b's answer (slot 1)
        HRESULT expected;
    };
    const Case cases[] = {
        {"both succeed", S_OK, S_OK, S_OK},
        {"first fails", E_FAIL, S_OK, S_OK},
        {"last fails", S_OK, RPC_E_DISCONNECTED, RPC_E_DISCONNECTED},
        {"success code passes", S_OK, S_FALSE, S_FALSE},
    };
    for (const Case& k : cases)
    {
        c->answer = k.first;
        b->answer = k.second;
        f.log.clear();
        EXPECT_HR(k.expected, f.source->SetValue(1)) << k.name;
        EXPECT_EQ(f.log.size(), 2u) << k.name << ": a failing sink does not stop the walk";
    }
    LONG connections = 0;
    EXPECT_HR(S_OK, f.source->GetValue(&connections));
    EXPECT_EQ(connections, 2) << "failing sinks stay connected";
}

// The enumeration lists each connection with its cookie and a reference; it is a snapshot.
TEST(ComConnectionPoint, EnumConnections)
{
    Fixture f;
    ComPtr<CSink> a = f.NewSink("a");
    ComPtr<CSink> b = f.NewSink("b");
    const DWORD cookieA = f.Advise(a);
    const DWORD cookieB = f.Advise(b);
    ComPtr<IEnumConnections> connections;
    ASSERT_HR(S_OK, f.point->EnumConnections(&connections));
    EXPECT_HR(S_OK, f.point->Unadvise(cookieA)); // after the snapshot

    CONNECTDATA data[3] = {};
    ULONG fetched = 0;
    EXPECT_HR(E_POINTER, connections->Next(2, data, nullptr));
    EXPECT_HR(S_FALSE, connections->Next(3, data, &fetched));
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, cookieA);
    EXPECT_EQ(data[1].dwCookie, cookieB);
    EXPECT_EQ(data[0].pUnk, a->GetUnknown());
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();

    EXPECT_HR(S_OK, connections->Reset());
    EXPECT_HR(S_OK, connections->Skip(1));
    ComPtr<IEnumConnections> clone;
    ASSERT_HR(S_OK, connections->Clone(&clone));
    EXPECT_HR(S_OK, clone->Next(1, data, nullptr));
    EXPECT_EQ(data[0].dwCookie, cookieB) << "a clone starts where its original stands";
    data[0].pUnk->Release();
    EXPECT_HR(S_FALSE, clone->Skip(1));
}

// A sink may unadvise itself or a later sink while being called; the later sink is then not called.
TEST(ComConnectionPoint, UnadviseDuringFire)
{
    Fixture f;
    ComPtr<CSink> a = f.NewSink("a");
    ComPtr<CSink> b = f.NewSink("b");
    ComPtr<CSink> c = f.NewSink("c");
    DWORD cookieA = f.Advise(a);
    DWORD cookieB = f.Advise(b);
    f.Advise(c);
    IConnectionPoint* point = f.point.Get();
    a->during = [&]
    {
        EXPECT_HR(S_OK, point->Unadvise(cookieA));
        EXPECT_HR(S_OK, point->Unadvise(cookieB));
    };
    EXPECT_HR(S_OK, f.source->SetValue(1));
    EXPECT_EQ(f.log, (std::vector<std::string>{"a:1", "c:1"}));
    EXPECT_EQ(RefCount(a->GetUnknown()), 1u);
    EXPECT_EQ(RefCount(b->GetUnknown()), 1u);

    // A sink whose only reference is the connection survives its own unadvise until its call returns.
    ComPtr<CSink> lone = f.NewSink("lone");
    DWORD cookieLone = f.Advise(lone);
    lone->during = [&] { EXPECT_HR(S_OK, point->Unadvise(cookieLone)); };
    CSink* raw = lone.Detach();
    raw->Release(); // now held by the connection alone
    f.log.clear();
    EXPECT_HR(S_OK, f.source->SetValue(2));
    EXPECT_EQ(f.log, (std::vector<std::string>{"lone:2", "c:2"}));
    EXPECT_EQ(f.point->Unadvise(cookieLone), CONNECT_E_NOCONNECTION);
}

// One thread fires while another advises and unadvises; the walk never sees a freed sink.
TEST(ComConnectionPoint, AdviseAndUnadviseWhileAnotherThreadFires)
{
    Fixture f;
    std::vector<ComPtr<CSink>> sinks;
    for (int i = 0; i < 4; ++i)
        sinks.push_back(f.NewSink("s" + std::to_string(i), S_OK, false));
    std::atomic<bool> stop{false};
    std::thread firing(
        [&]
        {
            while (!stop)
                (void)f.source->SetValue(1); // only keeps the point busy; the main thread checks
        });
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<DWORD> cookies;
        for (auto& sink : sinks)
            cookies.push_back(f.Advise(sink));
        for (DWORD cookie : cookies)
            EXPECT_HR(S_OK, f.point->Unadvise(cookie));
    }
    stop = true;
    firing.join();
    for (auto& sink : sinks)
        EXPECT_EQ(RefCount(sink->GetUnknown()), 1u);
}

// The point keeps its owner alive; the owner's end releases every sink still connected.
TEST(ComConnectionPoint, Lifetimes)
{
    const int before = g_sourcesAlive;
    ComPtr<CSink> sink;
    {
        Fixture f;
        sink = f.NewSink("a");
        f.Advise(sink);
        f.source = nullptr;
        EXPECT_EQ(g_sourcesAlive, before + 1) << "held by its point";
        EXPECT_EQ(RefCount(sink->GetUnknown()), 2u);
    }
    EXPECT_EQ(g_sourcesAlive, before);
    EXPECT_EQ(RefCount(sink->GetUnknown()), 1u);
}
} // namespace
