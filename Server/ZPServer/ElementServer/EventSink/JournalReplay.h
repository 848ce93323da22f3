// The event journal's replay after a restart: the entries stored before the server started are handed, in
// their order, to the server's own IProcessEvent before the sinks' forwarders hand on any new event (they
// wait while forwarding is held). Each processing consumes its entry in its own transaction, so an entry
// that was handled before the restart is not handled again.
#pragma once

#include <memory>

namespace zp::server
{
class CEventJournal;

// Holds the forwarders from the journal's opening on, before any sink connects.
void hold_for_journal_replay();
// Starts the replay on a thread of its own; its end (or stop) releases the hold.
void start_journal_replay(std::shared_ptr<CEventJournal> journal);
// Ends a replay still running (the calling thread serves its apartment meanwhile) and releases the hold.
void stop_journal_replay();
} // namespace zp::server
