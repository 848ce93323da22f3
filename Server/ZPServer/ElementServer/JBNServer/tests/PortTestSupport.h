// What the port tests share: a recording control unit above the cards, the hierarchy model's recording
// stand-in, the process's side of a driver test (a scratch HKCU hive, COM on the test's thread, the server's
// address setting), and the fixture's steps on ports (registration, a transaction on one port, a client's
// set_all).
#pragma once

#include "ElementManagerFixture.h"
#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/Apartment.h"
#include "Com/ClassRegistry.h"
#include "Registry/RegistryKey.h"

#include "BRENMARSHLibRecords.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zp::server::testing
{
// A control unit (the root above the tests' cards) that answers what its cards and ports ask of it and
// records their connection calls in s_calls.
class CPortTestUnit : public CNetworkElement
{
    ZP_PERSISTENT(CPortTestUnit, CNetworkElement)
public:
    explicit CPortTestUnit(zp::objectstore::LoadTag tag) : CNetworkElement(tag) {}
    explicit CPortTestUnit(const std::string& path) : CNetworkElement(path) {}

    LONG request_connection(Transaction&) override { return m_status.m_connected; }
    LONG connection_lost(Transaction&) override
    {
        s_calls.push_back("connection_lost");
        return 0;
    }
    void connection_failed(Transaction&, const std::string& what) override
    {
        s_calls.push_back("connection_failed " + what);
    }
    void cancel_connection_request(Transaction&, CNetworkElement* element) override
    {
        s_calls.push_back("cancel_connection_request " + std::to_string(element ? element->get_uid() : 0));
    }
    HRESULT take_parent_state(Transaction&, LONG, LONG, LONG) override { return S_OK; }
    LONG get_master_zda_uid(Transaction&, SHORT) override { return s_masterZda; }
    HRESULT get_report_data(Transaction&, const ElementReportData& out) override
    {
        if (out.qnbLabel)
            *out.qnbLabel = "Unit";
        if (out.qnbLocation)
            *out.qnbLocation = "Headend";
        return S_OK;
    }
    LONG get_position() override { return 0; }
    std::string get_ip_address(Transaction&) override { return s_ipAddress; }
    _ELEMENTTYPE get_type() override { return ELEMENT_QNB; }

    static void Describe(zp::objectstore::Builder<CPortTestUnit>& b) { CNetworkElement::Describe(b); }
    static inline std::vector<std::string> s_calls;
    // The address the unit gives its cards and ports (a test unit's, where the real drivers reach one).
    static constexpr const char* kIpAddress = "10.1.2.3";
    static inline std::string s_ipAddress = kIpAddress;
    // The modem the unit answers for its ports (0: none).
    static inline LONG s_masterZda = 0;
};
ZP_REGISTER_PERSISTENT(CPortTestUnit)

// The hierarchy model's updates: recorded, Add and Delete failing when told, the tree kept in the fixture's
// stand-in.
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
        if (refuseDelete.count(uid) != 0)
            return E_FAIL;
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
    // Entries whose Delete the model refuses (E_FAIL, the entry stays).
    std::set<LONG> refuseDelete;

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

// set_all as a client sends it: alarms and limits on, the port switched on or off as `enabled` says.
inline HRESULT ClientSetAll(Transaction& tx, CJBNPort& port, Zephrin::Brenmarsh::GENERALPROP& general,
                            const Zephrin::Brenmarsh::PORTHARDWAREPROP& hardware, const std::string& notes,
                            LONG enabled)
{
    Zephrin::Brenmarsh::JBNSTATUSPROP status{};
    status.alarmEnable = 1;
    status.JBNEnable = enabled;
    status.limitEnable = 1;
    return port.set_all(tx, &general, hardware, Zephrin::Brenmarsh::NOTESPROP{notes}, status);
}

// A new port of the database at `path` registered at `number` below `card` as the port manager registers it,
// its frames plain update transactions (no rights; a failed step aborts its own): its UID (0 when none was
// made) and the registration's result.
inline std::pair<LONG, HRESULT> RegisterNewPort(zp::objectstore::Database& db, const std::string& path,
                                                LONG number, LONG card)
{
    const CJBNPort::PortFrame frame = [&](const std::function<HRESULT(Transaction&)>& work)
    {
        HRESULT result = E_UNEXPECTED;
        const HRESULT tx = ZP_UPDATE_TRANSACTION(db, "AddJBNPort",
                                                 [&](Transaction& t)
                                                 {
                                                     result = work(t);
                                                     if (FAILED(result))
                                                         t.Abort();
                                                 });
        return FAILED(tx) ? tx : result;
    };
    LONG uid = 0;
    const HRESULT hr = CJBNPort::register_new_port(frame, frame, path, number, card, uid);
    return {uid, hr};
}

// The element managers' fixture with the steps on ports.
class PortTest : public ElementManagerTest
{
protected:
    // A new port registered at `number` below `card`: its UID and the registration's result.
    std::pair<LONG, HRESULT> Register(LONG number, LONG card)
    {
        return RegisterNewPort(*m_db, DatabasePath(), number, card);
    }
    // Runs `body` on the port in one update transaction.
    HRESULT WithPort(LONG uid, const std::function<void(Transaction&, CJBNPort&)>& body)
    {
        return With(uid,
                    [&](Transaction& tx, CNetworkElement& e)
                    {
                        auto* port = dynamic_cast<CJBNPort*>(&e);
                        ASSERT_NE(nullptr, port);
                        body(tx, *port);
                    });
    }
};
} // namespace zp::server::testing
