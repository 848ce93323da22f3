// The element managers' test fixture (test code only): a fresh central database from the initialisation
// before each test, named by the process's settings as run_server reads them; the rights check answered by
// a permission fake (grants by token and bit, code 30 for a token marked logged off, every query counted);
// the hierarchy stand-in as the process's tree; helpers that file a unit, cards and ports below it; the
// backup locks and the logged-off flag cleared; and, after each test, the check that no plain synchronous
// call ran on an apartment.
#pragma once

#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ZpTesting.h"

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
    // The slot holds nothing: every query fails as an empty interface-cache entry does.
    void SetMissing(bool missing) { m_missing = missing; }

    // The queries asked, in order (token, bit).
    const std::vector<std::pair<LONG, DWORD>>& Asked() const { return m_asked; }
    std::size_t Calls() const { return m_asked.size(); }

    HRESULT Answer(LONG token, DWORD bit, int& granted, int& code);

private:
    std::set<std::pair<LONG, DWORD>> m_grants;
    std::set<LONG> m_all;
    std::set<LONG> m_loggedOff;
    std::vector<std::pair<LONG, DWORD>> m_asked;
    bool m_missing = false;
};

class ElementManagerTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The process's central database (the same path for every test of the process).
    static std::string DatabasePath();

    // A stand-in control unit (a root), a card in `slot` below it, a port `number` below a card; each filed
    // in the collection and the hierarchy stand-in. A card and a port are connected through their parent
    // (status 0x44115, parent-connected mark set) unless `connected` is false.
    LONG AddUnit();
    LONG AddCard(LONG unit, LONG slot, bool connected = true);
    LONG AddPort(LONG card, LONG number, bool connected = true);

    // Runs `body` on the element in one update transaction of the test's own.
    HRESULT With(LONG uid, const std::function<void(Transaction&, CNetworkElement&)>& body);

    CPermissionFake m_rights;
    DatabasePtr m_db;
    std::shared_ptr<CStandInHierarchy> m_hierarchy = std::make_shared<CStandInHierarchy>();

private:
    template <class T> LONG Add(LONG parent, LONG position, bool connected);
};
} // namespace zp::server::testing
