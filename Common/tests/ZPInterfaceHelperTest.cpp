// Blankets, sink connections with their trace lines and reference counts, and the client's account from
// the secrets store, over in-process objects and scratch hives.
#include "Common/ZPInterfaceHelper.h"

#include "Com/ConnectionPoint.h"
#include "Com/ConnectionPointContainer.h"
#include "Com/UnknownImpl.h"
#include "Common/ClientLog.h"
#include "Common/ClientSecurity.h"
#include "Registry/SecretStore.h"
#include "ScratchHives.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct ITestEvents : IUnknown
{
    static constexpr IID kIID = MakeGuid("{6B1D2C3E-0F41-4A55-9C2D-8E7F60A1B2C3}");
    virtual HRESULT OnEvent() = 0;

protected:
    ~ITestEvents() = default;
};

class CSink final : public zp::com::CUnknownImpl<CSink, ITestEvents>
{
public:
    HRESULT OnEvent() override { return S_OK; }
};

// A proxy whose blanket can be read and set, and that may hold a point for ITestEvents.
class CFakeProxy final
    : public zp::com::CUnknownImpl<CFakeProxy, IClientSecurity, zp::com::CConnectionPointContainer>
{
public:
    explicit CFakeProxy(DWORD level, bool bWithPoint = true) : m_level(level)
    {
        if (bWithPoint)
            AddConnectionPoint(&m_point);
    }
    HRESULT QueryBlanket(IUnknown*, DWORD* pAuthnSvc, DWORD* pAuthzSvc, OLECHAR** pPrincipal,
                         DWORD* pAuthnLevel, DWORD* pImpLevel, void** pAuthInfo,
                         DWORD* pCapabilities) override
    {
        *pAuthnSvc = m_authnSvc;
        *pAuthzSvc = RPC_C_AUTHZ_NONE;
        *pPrincipal = nullptr;
        *pAuthnLevel = m_level;
        *pImpLevel = m_impLevel;
        *pAuthInfo = m_identity;
        *pCapabilities = EOAC_NONE;
        return S_OK;
    }
    HRESULT SetBlanket(IUnknown*, DWORD dwAuthnSvc, DWORD, OLECHAR*, DWORD dwAuthnLevel, DWORD dwImpLevel,
                       void* pAuthInfo, DWORD) override
    {
        ++nSets;
        m_authnSvc = dwAuthnSvc;
        m_level = dwAuthnLevel;
        m_impLevel = dwImpLevel;
        m_identity = pAuthInfo;
        return S_OK;
    }
    HRESULT CopyProxy(IUnknown*, IUnknown**) override { return E_NOTIMPL; }

    DWORD m_authnSvc = RPC_C_AUTHN_NONE;
    DWORD m_level;
    DWORD m_impLevel = RPC_C_IMP_LEVEL_IDENTIFY;
    void* m_identity = nullptr;
    int nSets = 0;

private:
    zp::com::CConnectionPoint m_point{GetUnknown(), ITestEvents::kIID};
};

ULONG RefCount(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

class ZPInterfaceHelperTest : public ScratchHivesTest
{
protected:
    void SetUp() override
    {
        ScratchHivesTest::SetUp();
        setenv("ZP_SECRETS", (m_dir / "secrets").c_str(), 1);
        HKEY client = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kestrow\\YD\\Client");
        const std::string folder = m_dir.path().string() + "/";
        SetValue(client, "ZephrinClientDir", REG_SZ, folder);
        RegCloseKey(client);
        ResetClientLog();
        m_identity.User = const_cast<char*>("zephrin");
        m_app.dwAuthnSvc = RPC_C_AUTHN_WINNT;
        m_app.dwAuthnLevel = RPC_C_AUTHN_LEVEL_CONNECT;
        m_app.dwImpersonationLevel = RPC_C_IMP_LEVEL_IMPERSONATE;
        m_app.pAuthIdentityData = &m_identity;
    }
    void TearDown() override
    {
        unsetenv("ZP_SECRETS");
        ScratchHivesTest::TearDown();
    }

    // The log's lines without their tick counts.
    std::vector<std::string> LogLines(bool bOneTabOnly = false)
    {
        std::ifstream in(m_dir / "ClientLog.txt");
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
        {
            const std::string text = line.substr(line.find(": ") + 2);
            if (!bOneTabOnly || (text.size() > 1 && text[0] == '\t' && text[1] != '\t'))
                lines.push_back(text);
        }
        return lines;
    }

    COAUTH_IDENTITY m_identity;
    COAUTHINFO m_app;
};

// Level NONE keeps its blanket and answers the query's S_OK; the log has begin, query and end.
TEST_F(ZPInterfaceHelperTest, LevelNoneKeepsItsBlanket)
{
    CFakeProxy* proxy = nullptr;
    ASSERT_HR(S_OK, CFakeProxy::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&proxy),
                                               RPC_C_AUTHN_LEVEL_NONE));
    EXPECT_HR(S_OK, ZPInterfaceHelper::SetProxyBlanket(proxy->GetUnknown(), &m_app));
    EXPECT_EQ(proxy->nSets, 0);
    EXPECT_EQ(LogLines(),
              (std::vector<std::string>{"\t\tZPInterfaceHelper::SetProxyBlanket begin",
                                        "\t\tCoQueryProxyBlanket returned 0x0",
                                        "\t\tZPInterfaceHelper::SetProxyBlanket end, returning 0x0"}));
    proxy->Release();
}

// A proxy at level PKT keeps it; service, impersonation and identity become the application's.
TEST_F(ZPInterfaceHelperTest, OwnLevelKeptRestFromTheApplication)
{
    CFakeProxy* proxy = nullptr;
    ASSERT_HR(S_OK, CFakeProxy::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&proxy),
                                               RPC_C_AUTHN_LEVEL_PKT));
    EXPECT_HR(S_OK, ZPInterfaceHelper::SetProxyBlanket(proxy->GetUnknown(), &m_app));
    EXPECT_EQ(proxy->m_level, RPC_C_AUTHN_LEVEL_PKT);
    EXPECT_EQ(proxy->m_authnSvc, RPC_C_AUTHN_WINNT);
    EXPECT_EQ(proxy->m_impLevel, RPC_C_IMP_LEVEL_IMPERSONATE);
    EXPECT_EQ(proxy->m_identity, &m_identity);
    EXPECT_EQ(LogLines()[2], "\t\tCoSetProxyBlanket returned 0x0");
    proxy->Release();
}

// An object without a blanket of its own rides the site's link: the blanket call succeeds; a null pointer
// fails with the query's code.
TEST_F(ZPInterfaceHelperTest, SiteLinkAndNullPointer)
{
    CSink* sink = nullptr;
    ASSERT_HR(S_OK, CSink::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&sink)));
    EXPECT_HR(S_OK, ZPInterfaceHelper::SetProxyBlanket(sink->GetUnknown(), &m_app));
    sink->Release();
    EXPECT_HR(E_INVALIDARG, ZPInterfaceHelper::SetProxyBlanket(nullptr, &m_app));
    EXPECT_EQ(LogLines().back(), "\t\tZPInterfaceHelper::SetProxyBlanket end, returning 0x80070057");
}

// A failed FindConnectionPoint: FALSE, the sink's count unchanged, and the advise's own lines.
TEST_F(ZPInterfaceHelperTest, AdviseFailingAtFindConnectionPoint)
{
    CFakeProxy* source = nullptr;
    ASSERT_HR(S_OK, CFakeProxy::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&source),
                                               RPC_C_AUTHN_LEVEL_CONNECT, false));
    CSink* sink = nullptr;
    ASSERT_HR(S_OK, CSink::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&sink)));
    const ULONG before = RefCount(sink->GetUnknown());
    DWORD cookie = 0;
    EXPECT_FALSE(ZPInterfaceHelper::ConnectionAdvise(source->GetUnknown(), &m_app, ITestEvents::kIID,
                                                     sink->GetUnknown(), FALSE, &cookie));
    EXPECT_EQ(RefCount(sink->GetUnknown()), before);
    EXPECT_EQ(LogLines(true),
              (std::vector<std::string>{"\tZPInterfaceHelper::ConnectionAdvise begin",
                                        "\tQueryInterface IID_IUnknown returned 0x0",
                                        "\tQueryInterface IID_IConnectionPointContainer returned 0x0",
                                        "\tFindConnectionPoint returned 0x80040200",
                                        "\tZPInterfaceHelper::ConnectionAdvise end, returning 0"}));
    sink->Release();
    source->Release();
}

// Advise and unadvise, both without keeping the sink reference, leave the sink's count as before the
// advise; the connection holds the caller's reference meanwhile. A second unadvise fails and changes no
// count.
TEST_F(ZPInterfaceHelperTest, AdviseUnadviseKeepTheCount)
{
    CFakeProxy* source = nullptr;
    ASSERT_HR(S_OK, CFakeProxy::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&source),
                                               RPC_C_AUTHN_LEVEL_CONNECT));
    CSink* sink = nullptr;
    ASSERT_HR(S_OK, CSink::CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&sink)));
    sink->AddRef(); // the test's own hold, so that the count stays readable
    const ULONG before = RefCount(sink->GetUnknown());
    DWORD cookie = 0;
    ASSERT_TRUE(ZPInterfaceHelper::ConnectionAdvise(source->GetUnknown(), &m_app, ITestEvents::kIID,
                                                    sink->GetUnknown(), FALSE, &cookie));
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(RefCount(sink->GetUnknown()), before);
    EXPECT_EQ(LogLines(true).back(), "\tZPInterfaceHelper::ConnectionAdvise end, returning 1");
    EXPECT_TRUE(ZPInterfaceHelper::ConnectionUnadvise(source->GetUnknown(), ITestEvents::kIID,
                                                      sink->GetUnknown(), FALSE, cookie, &m_app));
    EXPECT_EQ(RefCount(sink->GetUnknown()), before);
    EXPECT_FALSE(ZPInterfaceHelper::ConnectionUnadvise(source->GetUnknown(), ITestEvents::kIID,
                                                       sink->GetUnknown(), FALSE, cookie, &m_app));
    EXPECT_EQ(RefCount(sink->GetUnknown()), before);
    sink->Release();
    sink->Release();
    source->Release();
}

// The account comes from the secrets store; a missing or empty password refuses, and no value appears in
// the error text or the log.
TEST_F(ZPInterfaceHelperTest, AccountFromTheSecretsStore)
{
    std::string account, password, error;
    EXPECT_HR(E_FAIL, ZPInterfaceHelper::ReadServerInfoAccount(account, password, error));
    EXPECT_FALSE(error.empty());
    zp::reg::CSecretStore store;
    ASSERT_EQ(ERROR_SUCCESS, store.Set("Extra1", "zpclient"));
    ASSERT_EQ(ERROR_SUCCESS, store.Set("Extra2", ""));
    EXPECT_HR(E_FAIL, ZPInterfaceHelper::ReadServerInfoAccount(account, password, error));
    ASSERT_EQ(ERROR_SUCCESS, store.Set("Extra2", "s3cret-pass"));
    EXPECT_HR(S_OK, ZPInterfaceHelper::ReadServerInfoAccount(account, password, error));
    EXPECT_EQ(account, "zpclient");
    EXPECT_EQ(password, "s3cret-pass");
    EXPECT_EQ(error.find("s3cret"), std::string::npos);
    for (const std::string& line : LogLines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos);
    EXPECT_EQ(
        ZPInterfaceHelper::GetLocalMachineRegString("SOFTWARE\\Kestrow\\YD\\Client\\ServerInfo", "Extra1"),
        "");
}
} // namespace
