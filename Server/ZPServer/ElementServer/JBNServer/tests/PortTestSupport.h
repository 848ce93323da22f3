// What the port element's tests share: the hierarchy model's recording stand-in, and the process's side of a
// driver test (a scratch HKCU hive, COM on the test's thread, the server's address setting).
#pragma once

#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Registry/RegistryKey.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace zp::server::testing
{
// The hierarchy model's updates: recorded, Add failing when told, the tree kept in the fixture's stand-in.
class CRecordingHierarchyUpdate final : public IElementHierarchyUpdate
{
public:
    explicit CRecordingHierarchyUpdate(std::shared_ptr<CStandInHierarchy> tree) : m_tree(std::move(tree)) {}
    HRESULT Add(const HierarchyEntry& e) override
    {
        calls.push_back("Add " + std::to_string(e.uid) + " " + std::to_string(e.parent) + " " +
                        std::to_string(e.type) + " " + e.name);
        if (SUCCEEDED(addResult))
            m_tree->Add(e.uid, e.parent);
        return addResult;
    }
    HRESULT Delete(LONG uid) override
    {
        calls.push_back("Delete " + std::to_string(uid));
        m_tree->Remove(uid);
        return S_OK;
    }
    HRESULT UpdateName(LONG uid, const std::string& name) override
    {
        calls.push_back("UpdateName " + std::to_string(uid) + " " + name);
        return S_OK;
    }
    HRESULT UpdateState(const HierarchyEntry& e) override
    {
        calls.push_back("UpdateState " + std::to_string(e.uid) + " enabled " + std::to_string(e.enabled) +
                        " broadcast " + std::to_string(e.broadcast));
        return S_OK;
    }
    std::size_t CountOf(const std::string& prefix) const
    {
        return static_cast<std::size_t>(std::count_if(
            calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
    }

    std::vector<std::string> calls;
    HRESULT addResult = S_OK;

private:
    std::shared_ptr<CStandInHierarchy> m_tree;
};

// The server's own address as the setting "ServerIPAddress" gives it.
inline void SetServerAddress(const std::string& address)
{
    zp::reg::CRegistryKey key;
    ASSERT_EQ(ERROR_SUCCESS,
              zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_ALL_ACCESS, key));
    ASSERT_EQ(ERROR_SUCCESS, key.WriteString(kServerIPAddressValue, address));
}

// After the element managers' fixture: the user hive in `scratch`, COM on this thread, the server's address.
inline void BeginDriverTest(const zp::testing::ScratchDir& scratch, const std::string& serverAddress)
{
    ::setenv("ZP_REG_HKCU", (scratch / "HKCU.hive").c_str(), 1);
    ASSERT_HR(S_OK, CoInitialize(nullptr));
    SetServerAddress(serverAddress);
}

inline void EndDriverTest()
{
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
    ::unsetenv("ZP_REG_HKCU");
}
} // namespace zp::server::testing
