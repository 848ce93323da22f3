// A device call that timed out on a unit's address (the driver frame's note through Com/PeerTimeouts.h)
// marks the unit whose keeper runs at that address, and only it: state 0 in the connection table, CONNECT_REQ
// for its keeper, and the failed-connect mark that has the keeper reset the unit's connections once it
// answers again.
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/NamedEvents.h"

#include "Com/PeerTimeouts.h"

#include <gtest/gtest.h>

namespace zp::server
{
namespace
{
TEST(OutsideFaultsUnitTimeout, ATimedOutCallMarksTheUnitAtItsAddressOnly)
{
    note_unit_address(71, "10.9.0.71");
    note_unit_address(72, "10.9.0.72");
    store_connection_state(71, 1);
    store_connection_state(72, 1);
    const auto request = create_named_event(unit_event_name(kConnectRequestEvent, 71));

    // The note as the drivers make it: the process's listener, installed with the first address.
    zp::com::NotePeerTimeout("10.9.0.71");
    EXPECT_EQ(0, lookup_connection_state(71));
    EXPECT_EQ(1, lookup_connection_state(72));
    EXPECT_TRUE(request->IsSet()) << "the keeper is asked to connect";
    EXPECT_EQ(FailedConnect::TimedOut, take_failed_connect(71));
    EXPECT_EQ(FailedConnect::None, take_failed_connect(71)) << "taken once";
    EXPECT_EQ(FailedConnect::None, take_failed_connect(72));

    // Another address, and an address whose keeper ended, mark nothing.
    store_connection_state(71, 1);
    zp::com::NotePeerTimeout("10.9.0.99");
    forget_unit_address(72);
    zp::com::NotePeerTimeout("10.9.0.72");
    EXPECT_EQ(1, lookup_connection_state(71));
    EXPECT_EQ(1, lookup_connection_state(72));
    forget_unit_address(71);
}

// A time-out wins over a refused Connect, whichever came first: the reset it asks for covers both.
TEST(OutsideFaultsUnitTimeout, ATimeOutWinsOverARefusedConnect)
{
    struct Row
    {
        const char* name;
        FailedConnect first;
        FailedConnect second;
        FailedConnect taken;
    };
    const Row rows[] = {
        {"refused alone", FailedConnect::Refused, FailedConnect::Refused, FailedConnect::Refused},
        {"refused, then timed out", FailedConnect::Refused, FailedConnect::TimedOut, FailedConnect::TimedOut},
        {"timed out, then refused", FailedConnect::TimedOut, FailedConnect::Refused, FailedConnect::TimedOut},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        note_failed_connect(73, row.first);
        note_failed_connect(73, row.second);
        EXPECT_EQ(row.taken, take_failed_connect(73));
    }
}
} // namespace
} // namespace zp::server
