// Control units and stand-in cards filed in a central database by a test process, each in an update
// transaction of its own (before the server that reads the database starts, or beside it). Neither enters
// a hierarchy model: the caller files it where its test keeps the tree. Test code only.
#pragma once

#include "ElementStandIns.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"

#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zp::server::testing
{
// A control unit at the address; `set` changes it before it is stored. Its UID.
inline int file_control_unit(const std::string& database, const std::string& address,
                             const std::function<void(CQNB&)>& set = {})
{
    DatabasePtr db;
    EXPECT_HR(S_OK, open_database(database, false, db));
    int uid = 0;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                        *db, "test_file_unit",
                        [&](Transaction& tx)
                        {
                            auto* unit = tx.New<CQNB>(database);
                            unit->set_ip_address(address);
                            if (set)
                                set(*unit);
                            uid = unit->get_uid();
                            tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, unit);
                        }));
    close_database(db);
    return uid;
}

// A stand-in card at the slot with its eight stand-in ports (positions 1 to 8); `set` changes the card
// before it is stored. The card's UID; the ports' UIDs in `ports`.
inline int file_standin_card(const std::string& database, int slot, std::vector<int>& ports,
                             const std::function<void(CStandInCard&)>& set = {})
{
    DatabasePtr db;
    EXPECT_HR(S_OK, open_database(database, false, db));
    int card = 0;
    EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*db, "test_file_card",
                                          [&](Transaction& tx)
                                          {
                                              ports.clear();
                                              auto* elements =
                                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"));
                                              auto* c = tx.New<CStandInCard>(database, slot);
                                              if (set)
                                                  set(*c);
                                              card = c->get_uid();
                                              elements->Insert(card, c);
                                              for (int n = 1; n <= 8; ++n)
                                              {
                                                  auto* p = tx.New<CStandInPort>(database, n);
                                                  elements->Insert(p->get_uid(), p);
                                                  ports.push_back(p->get_uid());
                                              }
                                          }));
    close_database(db);
    return card;
}
} // namespace zp::server::testing
