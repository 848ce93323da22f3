// A stored event log for the benchmarks: n events in transactions of 50,000, event i dated dateOf(i), from
// source i modulo sources, all of one type and text, made as Lathmere's worker stores them.
#pragma once

#include "Server/ZPLathmere/EventDatabase.h"
#include "Server/ZPLathmere/EventRecords.h"

#include "ObjectStore/Transaction.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zp::lathmere::bench
{
// Creates the database at path, opens it for update and appends n events to the list under the
// root collection, one transaction per chunk. UIDs continue from the counter kept in that
// collection, which moves on in the same transaction as the events that use it. The caller
// supplies the dates through dateOf; sources must not be zero, as it is the divisor for the source
// number.
inline void FillEventLog(const std::string& path, std::int64_t n,
                         const std::function<double(std::int64_t)>& dateOf, std::int64_t sources)
{
    namespace os = zp::objectstore;
    (void)CreateEventDatabase(path);
    std::shared_ptr<os::Database> db;
    (void)os::Database::Open(path, os::OpenMode::Update, db);
    for (std::int64_t done = 0; done < n;)
    {
        // The last chunk takes what is left: n = 120,000 gives 50,000, 50,000 and 20,000.
        const std::int64_t chunk = std::min<std::int64_t>(n - done, 50000);
        os::RunTransaction(*db, ZP_TX_LABEL("fill"), os::TransactionKind::Update,
                           [&](os::Transaction& tx)
                           {
                               auto* c = tx.Get(tx.RootRef<CEventCollection>(kEventCollectionRoot));
                               EventList* list = tx.Get(c->m_pEvents);
                               // i runs over the whole log, not the chunk, so dates and sources
                               // carry on across transactions.
                               for (std::int64_t i = done; i < done + chunk; ++i)
                               {
                                   auto* e = tx.New<CEvent>();
                                   e->m_dateLoggedDate = dateOf(i);
                                   e->m_lUID = c->m_lNextUID;
                                   c->m_lNextUID = c->m_lNextUID + 1;
                                   e->m_lSourceID = static_cast<LONG>(i % sources);
                                   e->m_nTypeOfEvent = 0x400000;
                                   e->m_strDescription = "Port 3 threshold 2 violation";
                                   list->InsertLast(os::Ref<CEvent>(e));
                               }
                           });
        done += chunk;
    }
}
} // namespace zp::lathmere::bench
