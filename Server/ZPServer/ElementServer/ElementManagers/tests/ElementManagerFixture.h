// The element managers' test fixture (test code only): a fresh central database from the initialisation
// before each test, named by the process's settings as run_server reads them; the rights check answered by
// a permission fake (grants by token and bit, code 30 for a token marked logged off, every query counted),
// served in this process on its single-threaded apartment (the test's main thread) and held in entry 0 of
// the process's interface cache;
// the hierarchy stand-in as the process's tree; helpers that file a control unit (the real element, with its
// address, a firmware revision text and the connected mark, no keeper thread), cards and ports below it; the
// backup locks and the logged-off flag cleared; and, after each test, the check that no plain synchronous
// call ran on an apartment.
#pragma once

#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ZpTesting.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Ice
{
class ObjectPrx;
}

namespace zp::server
{
class CServerInterfaceCache;
}

namespace zp::server::testing
{
class CPermissionFake
{
public:
    void Grant(LONG token, DWORD bit) { m_grants.insert({token, bit}); }
    // Every bit of the token.
    void GrantAll(LONG token) { m_all.insert(token); }
    // The token's session has ended: every query answers code 30.
    void MarkLoggedOff(LONG token) { m_loggedOff.insert(token); }
    // Takes the fake out of interface-cache entry 0 (the entry is empty) or puts it back.
    void SetMissing(bool missing)
    {
        if (m_onMissing)
            m_onMissing(missing);
    }

    // The queries asked, in order (token, bit).
    const std::vector<std::pair<LONG, DWORD>>& Asked() const { return m_asked; }
    std::size_t Calls() const { return m_asked.size(); }

    // The security server's answer to one query (the servant in entry 0 answers with it).
    HRESULT Answer(LONG token, DWORD bit, int& granted, int& code);
    // What SetMissing does to the interface cache (the fixture's).
    void OnMissing(std::function<void(bool)> change) { m_onMissing = std::move(change); }

private:
    std::set<std::pair<LONG, DWORD>> m_grants;
    std::set<LONG> m_all;
    std::set<LONG> m_loggedOff;
    std::vector<std::pair<LONG, DWORD>> m_asked;
    std::function<void(bool)> m_onMissing;
};

class ElementManagerTest : public ::testing::Test
{
protected:
    ElementManagerTest();
    ~ElementManagerTest() override;
    void SetUp() override;
    void TearDown() override;

    // The process's central database (the same path for every test of the process).
    static std::string DatabasePath();

    // The control unit that AddUnit files: its address and firmware revision text.
    static constexpr const char* kUnitAddress = "127.0.81.250";
    static constexpr const char* kUnitFirmware = "2.30";

    // A control unit (a root: CQNB with the address, kUnitFirmware and the connected mark in the connection
    // table; no keeper runs), a stand-in card in `slot` below it, a stand-in port `number` below a card;
    // each filed in the collection and the hierarchy stand-in. A card and a port are connected through
    // their parent (status 0x44115, parent-connected mark set) unless `connected` is false.
    LONG AddUnit(const std::string& address = kUnitAddress);
    LONG AddCard(LONG unit, LONG slot, bool connected = true);
    LONG AddPort(LONG card, LONG number, bool connected = true);

    // An element of class T made with (DatabasePath(), args...), `set` run on it, filed in the collection
    // and, below `parent` (none for 0), in the hierarchy stand-in, connected through its parent (status
    // 0x44115, parent-connected mark set).
    template <class T, class... A>
    LONG AddElement(LONG parent, const std::function<void(T&)>& set = {}, A... args)
    {
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "add_element",
                            [&](Transaction& tx)
                            {
                                T* e = tx.New<T>(DatabasePath(), args...);
                                if (parent)
                                {
                                    e->m_statusWord = ZPS_S_VIA_PARENT;
                                    e->m_parentConnected = 1;
                                }
                                if (set)
                                    set(*e);
                                uid = e->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, e);
                            }));
        if (parent)
            m_hierarchy->Add(uid, parent);
        return uid;
    }

    // Runs `body` on the element in one update transaction of the test's own.
    HRESULT With(LONG uid, const std::function<void(Transaction&, CNetworkElement&)>& body);

    CPermissionFake m_rights;
    DatabasePtr m_db;
    // The process's interface cache: the permission fake in entry 0, or (SetMissing) nothing.
    std::unique_ptr<CServerInterfaceCache> m_withRights;
    std::unique_ptr<CServerInterfaceCache> m_withoutRights;
    std::shared_ptr<Ice::ObjectPrx> m_permissionObject;
    std::shared_ptr<CStandInHierarchy> m_hierarchy = std::make_shared<CStandInHierarchy>();

private:
    template <class T> LONG Add(LONG parent, LONG position, bool connected);
};
} // namespace zp::server::testing
