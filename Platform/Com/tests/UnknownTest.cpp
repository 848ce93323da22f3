// IUnknown of objects built on CUnknownImpl: the QueryInterface rules, reference counts, the creator, ComPtr,
// class factories and the module lock count.
#include "TestInterfaces.h"

#include "Com/ClassFactory.h"
#include "Com/ComPtr.h"
#include "Com/UnknownImpl.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using zp::com::ComPtr;

std::atomic<int> g_alive{0};

class CCounter final : public zp::com::CUnknownImpl<CCounter, ITestWidgetEx, ITestNamed>
{
public:
    CCounter() { ++g_alive; }
    ~CCounter() override { --g_alive; }

    HRESULT GetValue(LONG* value) override
    {
        *value = m_value;
        return S_OK;
    }
    HRESULT SetValue(LONG value) override
    {
        m_value = value;
        return S_OK;
    }
    HRESULT GetLibraryLocks(LONG* locks) override
    {
        *locks = zp::com::ModuleLockCount();
        return S_OK;
    }
    HRESULT GetName(LONG* nameId) override
    {
        *nameId = 1;
        return S_OK;
    }

private:
    LONG m_value = 0;
};

// FinalConstruct decides whether creation succeeds.
class CPicky final : public zp::com::CUnknownImpl<CPicky, ITestNamed>
{
public:
    explicit CPicky(HRESULT verdict) : m_verdict(verdict) { ++g_alive; }
    ~CPicky() override { --g_alive; }
    HRESULT FinalConstruct()
    {
        // Taking and dropping a reference here must not end the object.
        AddRef();
        Release();
        return m_verdict;
    }
    HRESULT GetName(LONG* nameId) override
    {
        *nameId = 3;
        return S_OK;
    }

private:
    HRESULT m_verdict;
};

ComPtr<ITestWidget> NewCounter()
{
    ComPtr<ITestWidget> widget;
    EXPECT_HR(S_OK, CCounter::CreateInstance(nullptr, IID_PPV_ARGS(&widget)));
    return widget;
}

IUnknown* IdentityOf(IUnknown* p)
{
    IUnknown* unknown = nullptr;
    EXPECT_HR(S_OK, p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    unknown->Release();
    return unknown;
}

// Which ids the object answers: its listed interfaces, the interface a listed one extends, IUnknown; nothing
// else.
TEST(ComUnknown, QueryInterfaceTable)
{
    struct Case
    {
        const char* name;
        IID iid;
        HRESULT expected;
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, S_OK},
        {"listed interface", ITestWidgetEx::kIID, S_OK},
        {"second listed interface", ITestNamed::kIID, S_OK},
        {"interface a listed one extends", ITestWidget::kIID, S_OK},
        {"not implemented", ITestEvents::kIID, E_NOINTERFACE},
        {"null id", GUID_NULL, E_NOINTERFACE},
    };
    ComPtr<ITestWidget> widget = NewCounter();
    for (const Case& c : cases)
    {
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_HR(c.expected, widget->QueryInterface(c.iid, &out)) << c.name;
        if (SUCCEEDED(c.expected))
        {
            ASSERT_NE(out, nullptr) << c.name;
            static_cast<IUnknown*>(out)->Release();
        }
        else
        {
            EXPECT_EQ(out, nullptr) << c.name << ": a failed QueryInterface clears the out pointer";
        }
    }
    EXPECT_HR(E_POINTER, widget->QueryInterface(IID_IUnknown, nullptr));
}

// IUnknown is one pointer from every interface; QI is reflexive, symmetric and transitive.
TEST(ComUnknown, IdentityRules)
{
    ComPtr<ITestWidget> widget = NewCounter();
    ComPtr<ITestNamed> named = widget.As<ITestNamed>();
    ComPtr<ITestWidgetEx> extended = named.As<ITestWidgetEx>();
    ASSERT_TRUE(named && extended);

    EXPECT_EQ(IdentityOf(widget.Get()), IdentityOf(named.Get()));
    EXPECT_EQ(IdentityOf(named.Get()), IdentityOf(extended.Get()));
    // Reflexive: an interface answers itself.
    EXPECT_TRUE(named.As<ITestNamed>());
    // Symmetric: back from named to the widget interface.
    EXPECT_EQ(named.As<ITestWidget>().Get(), widget.Get());
    // Transitive: widget -> named -> extended equals widget -> extended.
    EXPECT_EQ(widget.As<ITestWidgetEx>().Get(), extended.Get());
    // Two objects are two identities.
    ComPtr<ITestWidget> other = NewCounter();
    EXPECT_NE(IdentityOf(widget.Get()), IdentityOf(other.Get()));
}

// The last Release deletes the object; each live object holds one module lock.
TEST(ComUnknown, ReferenceCountAndLifetime)
{
    const int aliveBefore = g_alive;
    const LONG locksBefore = zp::com::ModuleLockCount();
    ITestWidget* raw = nullptr;
    ASSERT_HR(S_OK, CCounter::CreateInstance(nullptr, ITestWidget::kIID, reinterpret_cast<void**>(&raw)));
    EXPECT_EQ(g_alive, aliveBefore + 1);
    EXPECT_EQ(zp::com::ModuleLockCount(), locksBefore + 1);
    EXPECT_EQ(raw->AddRef(), 2u);
    ITestNamed* named = nullptr;
    ASSERT_HR(S_OK, raw->QueryInterface(ITestNamed::kIID, reinterpret_cast<void**>(&named)));
    EXPECT_EQ(named->Release(), 2u);
    EXPECT_EQ(raw->Release(), 1u);
    EXPECT_EQ(raw->Release(), 0u);
    EXPECT_EQ(g_alive, aliveBefore);
    EXPECT_EQ(zp::com::ModuleLockCount(), locksBefore);
}

// Many threads taking and dropping references leave the count where it was.
TEST(ComUnknown, ReferenceCountIsThreadSafe)
{
    ComPtr<ITestWidget> widget = NewCounter();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&widget]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    ComPtr<ITestWidget> copy = widget;
                    ComPtr<ITestNamed> named = copy.As<ITestNamed>();
                }
            });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(widget->AddRef(), 2u);
    EXPECT_EQ(widget->Release(), 1u);
}

// The creator's failures: aggregation, FinalConstruct, an interface the class lacks; none leaves an object
// behind.
TEST(ComUnknown, CreatorFailuresLeaveNothing)
{
    const int aliveBefore = g_alive;
    ComPtr<ITestWidget> outer = NewCounter();
    struct Case
    {
        const char* name;
        HRESULT expected;
        HRESULT (*create)(IUnknown* outer, void** out);
    };
    const Case cases[] = {
        {"aggregation refused", CLASS_E_NOAGGREGATION,
         [](IUnknown* o, void** out) { return CCounter::CreateInstance(o, ITestWidget::kIID, out); }},
        {"FinalConstruct fails", E_OUTOFMEMORY,
         [](IUnknown*, void** out)
         { return CPicky::CreateInstance(nullptr, ITestNamed::kIID, out, E_OUTOFMEMORY); }},
        {"interface not implemented", E_NOINTERFACE,
         [](IUnknown*, void** out) { return CPicky::CreateInstance(nullptr, ITestWidget::kIID, out, S_OK); }},
    };
    for (const Case& c : cases)
    {
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_HR(c.expected, c.create(outer.Get(), &out)) << c.name;
        EXPECT_EQ(out, nullptr) << c.name;
        EXPECT_EQ(g_alive, aliveBefore + 1) << c.name << ": only the outer object lives";
    }
    ComPtr<ITestNamed> picky;
    EXPECT_HR(S_OK, CPicky::CreateInstance(nullptr, IID_PPV_ARGS(&picky), S_OK));
    EXPECT_HR(E_POINTER, CPicky::CreateInstance(nullptr, ITestNamed::kIID, nullptr, S_OK));
}

// Copy adds a reference, move hands it over, Attach takes one, Detach gives one, & releases the old pointer.
TEST(ComPtr, OwnershipRules)
{
    ComPtr<ITestWidget> a = NewCounter();
    ITestWidget* raw = a.Get();
    auto count = [raw]
    {
        raw->AddRef();
        return raw->Release();
    };
    EXPECT_EQ(count(), 1u);
    {
        ComPtr<ITestWidget> copy = a;
        EXPECT_EQ(count(), 2u);
        ComPtr<ITestWidget> moved = std::move(copy);
        EXPECT_EQ(count(), 2u);
        EXPECT_FALSE(copy);
        copy = moved; // copy-assign
        EXPECT_EQ(count(), 3u);
        copy = std::move(moved); // move-assign onto a holder of the same object
        EXPECT_EQ(count(), 2u);
    }
    EXPECT_EQ(count(), 1u);

    ITestWidget* detached = a.Detach();
    EXPECT_FALSE(a);
    EXPECT_EQ(count(), 1u);
    a.Attach(detached);
    EXPECT_EQ(count(), 1u);

    // & on a holder that holds something releases it first; the object dies if that was the last reference.
    const int aliveBefore = g_alive;
    ComPtr<ITestWidget> slot = NewCounter();
    EXPECT_EQ(g_alive, aliveBefore + 1);
    ITestWidget** address = &slot;
    EXPECT_EQ(g_alive, aliveBefore);
    EXPECT_EQ(*address, nullptr);

    ComPtr<ITestWidget> empty;
    EXPECT_FALSE(empty.As<ITestNamed>());
    ComPtr<ITestEvents> none;
    EXPECT_HR(E_NOINTERFACE, a.As(&none));
    EXPECT_FALSE(none);
}

// A class factory makes a new object per call and keeps the module locked while LockServer(TRUE) holds.
TEST(ComClassFactory, CreatesAndLocks)
{
    ComPtr<IClassFactory> factory;
    ASSERT_HR(S_OK, zp::com::CClassFactory<CCounter>::GetClassObject(IID_PPV_ARGS(&factory)));
    ComPtr<ITestWidget> first;
    ComPtr<ITestWidget> second;
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&first)));
    ASSERT_HR(S_OK, factory->CreateInstance(nullptr, IID_PPV_ARGS(&second)));
    EXPECT_NE(first.Get(), second.Get());
    ComPtr<ITestWidget> refused;
    EXPECT_HR(CLASS_E_NOAGGREGATION, factory->CreateInstance(first.Get(), IID_PPV_ARGS(&refused)));

    const LONG locks = zp::com::ModuleLockCount();
    EXPECT_HR(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(zp::com::ModuleLockCount(), locks + 1);
    EXPECT_HR(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(zp::com::ModuleLockCount(), locks);
}
} // namespace
