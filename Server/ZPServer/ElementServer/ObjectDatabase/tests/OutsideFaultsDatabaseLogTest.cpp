// The central server's database failures in the process's log: a full disk (a real SQLITE_FULL) and a
// database that cannot be opened each leave one error line there, with or without the frame's sink.
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include "Log/Log.h"
#include "ObjectStore/Session.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zp::server
{
namespace
{
// Fills the disk inside one update frame: the database's page limit just above its size, then a large root.
HRESULT FillTheDisk(zp::objectstore::Database& db)
{
    return ZP_UPDATE_TRANSACTION(db, "fill_disk",
                                 [&](Transaction& tx)
                                 {
                                     auto& c = tx.session().connection();
                                     std::int64_t pages = 0;
                                     {
                                         auto st = c.Prepare("PRAGMA page_count");
                                         if (st.Step())
                                             pages = st.ColumnInteger(0);
                                     }
                                     c.Execute("PRAGMA max_page_count=" + std::to_string(pages + 4));
                                     tx.SetRoot("bulk", std::string(1 << 20, 'x'));
                                 });
}

// Rows: without a sink (as the server runs) and with one (as tests collect): the log has the line either way.
TEST(OutsideFaultsDatabaseLogTest, AFullDiskAndAnUnopenableDatabaseAreLoggedAsErrors)
{
    for (const bool withSink : {false, true})
    {
        SCOPED_TRACE(withSink ? "with a sink" : "without a sink");
        zp::testing::ScratchDir dir;
        std::vector<std::string> sunk;
        if (withSink)
            set_database_error_sink([&sunk](const std::string& line) { sunk.push_back(line); });
        else
            set_database_error_sink(nullptr);
        const std::string name = (dir.path() / "Central.db").string();
        zp::log::CCapture log;
        {
            DatabasePtr db;
            ASSERT_HR(S_OK, create_database(name, 1, db));
            EXPECT_HR(ZPS_E_NO_MEMORY, FillTheDisk(*db));
            close_database(db);
        }
        DatabasePtr missing;
        EXPECT_HR(ZPS_E_DATABASE_OPEN,
                  open_database((dir.path() / "no" / "such.db").string(), false, missing));
        set_database_error_sink(nullptr);
        EXPECT_EQ(1u, log.Count({"error", "database", "database or disk is full"}))
            << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(1u, log.Count({"error", "database", "cannot open database"}))
            << ::testing::PrintToString(log.Lines());
        EXPECT_EQ(withSink ? 2u : 0u, sunk.size());
    }
}
} // namespace
} // namespace zp::server
