// A central database of the test's own, made by the initialisation, with the hierarchy stand-in.
#pragma once

#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "ZpTesting.h"

#include <memory>
#include <string>

namespace zp::server::testing
{
class ElementDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StandInLog::Reset();
        ASSERT_HR(S_OK, initialize_central_database(Name(), 1));
        ASSERT_HR(S_OK, open_database(Name(), false, m_db));
        set_element_hierarchy(m_hierarchy);
    }
    void TearDown() override
    {
        set_element_hierarchy(nullptr);
        close_database(m_db);
    }
    std::string Name() const { return (m_dir / "ZPdatabase.db").string(); }

    // A new element of class T under `parent` (0: a root), filed in the collection; its UID.
    template <class T, class... A> LONG Add(LONG parent, A&&... args)
    {
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "add_element",
                            [&](Transaction& tx)
                            {
                                auto* e = tx.New<T>(Name(), std::forward<A>(args)...);
                                uid = e->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, e);
                            }));
        if (parent)
            m_hierarchy->Add(uid, parent);
        return uid;
    }
    // Runs `body` on the element under `uid` in one update transaction.
    template <class F> HRESULT With(LONG uid, F body)
    {
        return ZP_UPDATE_TRANSACTION(*m_db, "with",
                                     [&](Transaction& tx)
                                     {
                                         CNetworkElement* e = find_element(tx, uid);
                                         ASSERT_NE(nullptr, e) << uid;
                                         body(tx, *e);
                                     });
    }

    zp::testing::ScratchDir m_dir;
    DatabasePtr m_db;
    std::shared_ptr<CStandInHierarchy> m_hierarchy = std::make_shared<CStandInHierarchy>();
};
} // namespace zp::server::testing
