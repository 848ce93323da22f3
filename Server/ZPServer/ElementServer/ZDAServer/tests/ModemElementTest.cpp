// The modem element's own steps: type and slots, add, pushes, telemetry, firmware, parent state and the
// removal of every route, in the modem fixture (ModemTestFixture.h).
#include "ModemTestFixture.h"

#include "Server/ZPServer/ElementServer/NetworkElement/EventDelivery.h"

namespace zp::server::testing
{
namespace
{
// The class adds nothing to ModemTest; it only gives these tests a suite name of their own. A
// typical test files a modem, acts on it inside a WithModem frame, and compares the recorded
// driver calls once that frame has ended. A second WithModem frame then shows what was really
// stored, as opposed to what the first frame only saw.
class ModemElementTest : public ModemTest
{
};

// --- type, position and the virtual-modem slots ---

TEST_F(ModemElementTest, DeviceIdGivesTypeAndPosition)
{
    // Device id 0 makes a virtual modem and the modem port makes a real one; in both cases the id
    // itself is kept as the position.
    struct Case
    {
        USHORT deviceId;
        _ELEMENTTYPE type;
    };
    for (const Case c : {Case{0, ELEMENT_VIRTUAL_ZDA}, Case{kModemPort, ELEMENT_ZDA}})
    {
        SCOPED_TRACE(c.deviceId);
        const LONG uid = FileModem(c.deviceId);
        EXPECT_HR(S_OK, WithModem(uid,
                                  [&](Transaction& tx, CZDA& modem)
                                  {
                                      EXPECT_EQ(c.type, modem.get_type());
                                      EXPECT_EQ(c.deviceId, modem.get_position());
                                      EXPECT_TRUE(is_zda_element(&modem));
                                      // Its own position names the modem; any other is the unit's answer.
                                      EXPECT_EQ(uid,
                                                modem.get_master_zda_uid(tx, static_cast<SHORT>(c.deviceId)));
                                      // Neither row files a modem at position 7, so the question
                                      // goes past this modem and comes back as 0.
                                      EXPECT_EQ(0, modem.get_master_zda_uid(tx, 7));
                                  }));
    }
    // The unit is a network element too, so the check has to look at the element's kind and not
    // just at whether there is one. Null is a legal argument and counts as no modem.
    EXPECT_HR(S_OK,
              With(m_unit, [](Transaction&, CNetworkElement& unit) { EXPECT_FALSE(is_zda_element(&unit)); }));
    EXPECT_FALSE(is_zda_element(nullptr));
}

TEST_F(ModemElementTest, VirtualModemSlots)
{
    const LONG uid = FileModem();
    EXPECT_HR(S_OK, WithModem(uid,
                              [](Transaction&, CZDA& modem)
                              {
                                  EXPECT_FALSE(modem.has_virtual_zdas());
                                  // The uids 101 to 114 fill the slots one by one. The loop runs
                                  // to the capacity exactly, so every add in it must succeed and
                                  // the next one must not.
                                  for (LONG slave = 1; slave <= kZdaVirtualSlots; ++slave)
                                      EXPECT_TRUE(modem.add_virtual_zda(100 + slave));
                                  // All fourteen taken: refused, nothing changed.
                                  EXPECT_FALSE(modem.add_virtual_zda(200));
                                  // Slots are taken from index 0 upwards: slot 0 holds 101 and
                                  // slot 13 holds 114. The refused 200 must not have overwritten
                                  // any of them.
                                  for (int slot = 0; slot < kZdaVirtualSlots; ++slot)
                                      EXPECT_EQ(101 + slot, modem.m_virtualZdas[slot]);

                                  // 103 was the third uid added and sits in slot 2. The result
                                  // tells whether the uid was found, so the same removal a second
                                  // time gives 0.
                                  EXPECT_EQ(1, modem.remove_virtual_zda(103));
                                  EXPECT_EQ(0, modem.remove_virtual_zda(103));
                                  // A free slot holds 0, and slot 2 has just been freed. A plain
                                  // search for uid 0 would match it, so 0 has to be turned away as
                                  // a uid.
                                  EXPECT_EQ(0, modem.remove_virtual_zda(0));
                                  EXPECT_TRUE(modem.add_virtual_zda(300)); // the freed slot
                                  // Index 2 is the hole 103 left. Removal does not move the later
                                  // uids down, so code that walks the slots must expect gaps and
                                  // not stop at the first 0.
                                  EXPECT_EQ(300, modem.m_virtualZdas[2]);
                                  EXPECT_TRUE(modem.has_virtual_zdas());
                              }));
    // Slot changes are bookkeeping in the store. The prefix fits every driver interface named in
    // these tests, so the empty list shows that neither adding nor removing a virtual modem called
    // one.
    EXPECT_TRUE(CallsOf("I").empty());
}

TEST_F(ModemElementTest, VirtualModemListStopsAtTheCapacity)
{
    // The used slots are 1, 4 and 9, with gaps before and between them, so the expected lists
    // below also prove that the answer is packed: 11, 12, 13 with no zeros.
    const LONG uid = FileModem(kModemPort,
                               [](CZDA& m)
                               {
                                   m.m_virtualZdas[1] = 11;
                                   m.m_virtualZdas[4] = 12;
                                   m.m_virtualZdas[9] = 13;
                               });
    // The expected uids are those that must have been written by the time the call returns, on
    // failure as well as on success.
    struct Case
    {
        SHORT capacity;
        HRESULT expected;
        std::vector<LONG> uids;
    };
    // Capacity 3 is the exact fit and must not count as too small; 5 leaves room over and still
    // reports three. With 2, the call writes 11 and 12 and then fails because 13 has no place.
    // With 0 it fails at once and writes nothing.
    for (const Case& c : {Case{3, S_OK, {11, 12, 13}}, Case{5, S_OK, {11, 12, 13}},
                          Case{2, static_cast<HRESULT>(0x80044014u), {11, 12}},
                          Case{0, static_cast<HRESULT>(0x80044014u), {}}})
    {
        SCOPED_TRACE(c.capacity);
        EXPECT_HR(S_OK, WithModem(uid,
                                  [&](Transaction&, CZDA& modem)
                                  {
                                      LONG uids[8] = {};
                                      // The count starts at -1 because the call must set it even
                                      // when it fails. The range below is built from it, and a
                                      // count left at -1 would end before it begins.
                                      SHORT count = -1;
                                      EXPECT_HR(c.expected, modem.get_virtual_zdas(c.capacity, uids, &count));
                                      EXPECT_EQ(c.uids, std::vector<LONG>(uids, uids + count));
                                  }));
    }
}

// --- adding a modem ---

TEST_F(ModemElementTest, AddReadsTheModemClearsItsRoutesAndAssignsItsIoPort)
{
    // Three ports are reported so that one lies beyond the modem's port 2, and the scan can be
    // seen to stop at the match.
    FakeDrivers::OutInteger("IQNBConfig.GetNumIoPorts", 3);
    QNBIoPortInfoStc detected{};
    detected.PortNo = kModemPort;
    // This detected type is what comes back as the last value in the PutIoPortInfo arguments
    // checked below: port 2, then 1, then type 3.
    detected.usDevTypeDetected = 3;
    FakeModemDrivers::OutIoPortInfo(kModemPort, detected);
    FakeDrivers::OutText("IZDAConfig.GetLabel", "Headend modem");
    FakeDrivers::OutText("IZDAConfig.GetModelNumber", "ZDA1");
    FakeDrivers::OutText("IZDAConfig.GetFirmwareRevision", "1.05");
    FakeDrivers::OutNumber("IZDAConfig.GetTelemetryFrequency", 48.25);

    // The checks below build their expected strings from the uid, so a failed add ends the test
    // here instead of producing a row of misleading mismatches.
    const auto [uid, hr] = AddModem();
    ASSERT_HR(S_OK, hr);
    // The first read hands the modem its uid and puts it in service, with broadcasting off.
    EXPECT_EQ((std::vector<std::string>{"PutUid " + std::to_string(uid), "PutState 1", "GetLabel",
                                        "GetLocation", "GetNotes", "GetFirmwareRevision", "GetModelNumber",
                                        "GetSerialNumber", "GetTelemetryFrequency", "GetTelemetryLevel"}),
              CallsOf("IZDAConfig."));
    // CallsOf leaves Connect out of its list, so the connection is checked through its arguments.
    // One entry means the ten calls above shared a single connection.
    EXPECT_EQ((std::vector<std::string>{std::string("127.106.0.1,") + kModemUnitAddress + ",2"}),
              FakeDrivers::ArgsOf("IZDAConfig.Connect"));
    EXPECT_EQ((std::vector<std::string>{"RemoveAllRoutes"}), CallsOf("IZDARoute."));
    // Port 2 holds the modem: assigned type 3 there, port 3 never read.
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), FakeDrivers::ArgsOf("IQNBConfig.GetIoPortInfo"));
    EXPECT_EQ((std::vector<std::string>{"2,1,3"}), FakeDrivers::ArgsOf("IQNBConfig.PutIoPortInfo"));
    // An add that fails is tried again, as the next test shows, so exactly one Add also tells that
    // the first attempt succeeded.
    EXPECT_EQ(1u, m_update->CountOf("Add " + std::to_string(uid) + " " + std::to_string(m_unit) + " 5 ZDA"));

    EXPECT_HR(S_OK, WithModem(uid,
                              [&](Transaction& tx, CZDA& modem)
                              {
                                  EXPECT_HR(ZPS_S_VIA_PARENT, modem.get_status_word());
                                  EXPECT_HR(S_OK, modem.get_connection_status());
                                  EXPECT_EQ("Headend modem", modem.get_label(tx));
                                  EXPECT_EQ(0, modem.m_status.m_broadcast);
                                  B::ZDAHARDWAREPROP hardware;
                                  B::ZDAINFO info;
                                  // Null stands for a part the caller does not want; here only the
                                  // hardware part is filled.
                                  EXPECT_HR(S_OK, modem.get_all(tx, nullptr, nullptr, &hardware, nullptr));
                                  EXPECT_EQ("ZDA1", hardware.modelNumber);
                                  EXPECT_EQ("1.05", hardware.firmwareRev);
                                  EXPECT_DOUBLE_EQ(48.25, hardware.telemetryFreq);
                                  // The revision is stored as the text 1.05 and turned into a
                                  // number on request. The same number form is what
                                  // set_firmware_version takes.
                                  EXPECT_DOUBLE_EQ(1.05, modem.get_firmware_version_number());
                                  EXPECT_HR(S_OK, modem.get_zda_info(tx, info));
                                  EXPECT_EQ(1, info.enabled);
                                  EXPECT_EQ("Headend modem", info.label);
                                  EXPECT_EQ("ZDA1", info.modelNumber);
                              }));
}

TEST_F(ModemElementTest, FailedAddLeavesNoEntryBehind)
{
    // The model's answer to each add is set separately from the driver failure, because the
    // hierarchy is asked through the update object and not through a driver.
    struct Case
    {
        const char* name;
        const char* failing; // the driver method that fails, or null
        HRESULT modelRefuses;
        HRESULT expected;
    };
    // The rows stop the add at three different stages: entering the hierarchy, the first read from
    // the modem, and the IO port assignment on the unit. Each stage answers with its own code, and
    // the E_FAIL that caused it does not reach the caller.
    for (const Case c :
         {Case{"hierarchy refuses", nullptr, E_FAIL, static_cast<HRESULT>(0x80044410u)},
          Case{"first read fails", "IZDAConfig.Connect", S_OK, static_cast<HRESULT>(0x80044116u)},
          Case{"unit unreachable for the IO port", "IQNBConfig.Connect", S_OK,
               static_cast<HRESULT>(0x80044022u)}})
    {
        SCOPED_TRACE(c.name);
        // The loop shares one fixture, so the driver record and the model's record are both
        // emptied here. Without that, HierarchyAdds would also return the attempts of earlier
        // rows.
        FakeDrivers::Reset();
        m_update->calls.clear();
        m_update->addResult = c.modelRefuses;
        if (c.failing)
            FakeDrivers::Fail(c.failing, E_FAIL);
        const auto [uid, hr] = AddModem();
        EXPECT_HR(c.expected, hr);
        EXPECT_EQ(0, uid);
        // Each of the three attempts is taken out again: its element and whatever entry the model took.
        const std::vector<LONG> tried = HierarchyAdds();
        // A failed add is repeated until three attempts are used up, whichever stage failed. Each
        // attempt makes a new element with a uid of its own, so there are three uids to clean up.
        EXPECT_EQ(3u, tried.size());
        for (const LONG attempt : tried)
        {
            EXPECT_FALSE(Filed(attempt)) << attempt;
            // At least one Delete is required, not exactly one. It is also expected in the first
            // row, where the model refused the Add: the cleanup does not depend on the entry
            // having been accepted.
            EXPECT_LE(1u, m_update->CountOf("Delete " + std::to_string(attempt))) << attempt;
        }
        // The unit must have no child left either, since a leftover entry would point to an
        // element that is no longer filed.
        EXPECT_TRUE(m_hierarchy->Children(m_unit).empty());
        m_update->addResult = S_OK;
    }
}

// --- writing properties ---

TEST_F(ModemElementTest, BroadcastNeedsTheTelemetry)
{
    struct Case
    {
        const char* name;
        double frequency;
        ULONG level;
        HRESULT expected;
        LONG broadcast;
        std::vector<std::string> calls;
    };
    // Both telemetry values must be nonzero before broadcasting can be switched on. Frequency 0
    // with level 5 is refused, and so is 48.25 with level 0. The refusal is only the return value:
    // the frame still commits, and the broadcast flag stays 0 with no driver call.
    for (const Case& c : {Case{"frequency 0", 0.0, 5, ZPS_S_ZDA_BROADCAST_REFUSED, 0, {}},
                          Case{"level 0", 48.25, 0, ZPS_S_ZDA_BROADCAST_REFUSED, 0, {}},
                          Case{"telemetry set", 48.25, 5, S_OK, 1, {"PutBroadcastState 1"}}})
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        const LONG uid = FileModem(kModemPort,
                                   [&](CZDA& m)
                                   {
                                       m.m_hardware.m_telemetryFrequency = c.frequency;
                                       m.m_hardware.m_telemetryLevel = c.level;
                                   });
        EXPECT_HR(S_OK, WithModem(uid,
                                  [&](Transaction& tx, CZDA& modem)
                                  {
                                      // Alarms and the modem itself are set to 1 as well, which
                                      // matches the filed modem. No PutState appears in any row,
                                      // so broadcasting is the only difference set_all finds. The
                                      // null general part leaves those properties as they are.
                                      B::ZDASTATUSPROP status{};
                                      status.alarmEnable = 1;
                                      status.ZDAEnable = 1;
                                      status.broadcastEnable = 1;
                                      EXPECT_HR(c.expected,
                                                modem.set_all(tx, nullptr, status, B::NOTESPROP{}));
                                      EXPECT_EQ(c.broadcast, modem.m_status.m_broadcast);
                                      // No bit may stay behind. After a refusal it would switch
                                      // broadcasting on with the next push, and after a successful
                                      // put it would send the same value again.
                                      EXPECT_EQ(0, modem.m_pendingPush);
                                  }));
        EXPECT_EQ(c.calls, CallsOf("IZDAConfig."));
    }
}

TEST_F(ModemElementTest, SetAllPushesOnlyWhatChanged)
{
    // The location is filed with the value that the request below repeats, so it serves as the
    // unchanged property that must not be pushed.
    const LONG uid = FileModem(kModemPort, [](CZDA& m) { m.m_general.m_location = "Rack 4"; });
    EXPECT_HR(S_OK, WithModem(uid,
                              [&](Transaction& tx, CZDA& modem)
                              {
                                  const LONG version = modem.get_version_number();
                                  B::GENERALPROP general{};
                                  general.label = "New label";
                                  general.location = "Rack 4";
                                  general.lastUser = "operator";
                                  B::ZDASTATUSPROP status{};
                                  status.alarmEnable = 0;
                                  status.ZDAEnable = 1;
                                  EXPECT_HR(S_OK, modem.set_all(tx, &general, status, B::NOTESPROP{"notes"}));
                                  // The version goes up once for the whole call, although label,
                                  // notes and alarm flag are all set in it.
                                  EXPECT_EQ(version + 1, modem.get_version_number());
                                  EXPECT_EQ("operator", modem.m_general.m_lastUser.str());
                                  // The general part is an in and out argument: set_all puts the
                                  // time of the change into the caller's structure and stores the
                                  // same value in the element.
                                  EXPECT_GT(general.modifyDate, 0.0);
                                  EXPECT_DOUBLE_EQ(general.modifyDate, modem.m_general.m_modifyDate);
                                  EXPECT_EQ(0, modem.m_status.m_alarmsEnabled);
                                  EXPECT_EQ(0, modem.m_pendingPush);
                              }));
    // Label and notes differ from the store and go out. The location is equal, and the modem's
    // state and broadcast flag have not moved. The alarm flag is stored as 0 but has no put, so it
    // does not show up here at all.
    EXPECT_EQ((std::vector<std::string>{"PutLabel New label", "PutNotes notes"}), CallsOf("IZDAConfig."));
}

TEST_F(ModemElementTest, SetAllWithTheModemSilentFailsAndTheAbortKeepsTheLabel)
{
    const LONG uid = FileModem(kModemPort);
    // The old label is committed in a frame of its own, and before the failure is armed, so that
    // the abort below has a stored value to fall back to.
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem) { modem.set_label(tx, "Old label"); }));
    FakeDrivers::Fail("IZDAConfig.PutLabel", kNoAnswer);

    // The failure that the lambda returns undoes the frame and is still handed out as the result,
    // so both the code and the state left behind can be checked.
    const HRESULT hr = WithModemAborting(uid,
                                         [](Transaction& tx, CZDA& modem)
                                         {
                                             B::GENERALPROP general{};
                                             general.label = "New label";
                                             B::ZDASTATUSPROP status{};
                                             status.alarmEnable = 1;
                                             status.ZDAEnable = 1;
                                             return modem.set_all(tx, &general, status, B::NOTESPROP{});
                                         });
    EXPECT_HR(ZPS_E_NO_CONNECTION, hr);
    // The unit learns of the lost link although the modem's frame was undone. That news must not
    // depend on the frame, or a silent modem would go unnoticed whenever its caller aborts.
    EXPECT_TRUE(UnitLostLink());
    EXPECT_HR(S_OK, WithModem(uid,
                              [](Transaction& tx, CZDA& modem)
                              {
                                  EXPECT_EQ("Old label", modem.get_label(tx));
                                  // The label's pending bit goes with the aborted frame as well.
                                  // If it stayed, a later push would send a label that the caller
                                  // was told had failed.
                                  EXPECT_EQ(0, modem.m_pendingPush);
                              }));
}

// --- pushing ---

TEST_F(ModemElementTest, PushInACommittingCallerKeepsTheBitsFromTheSilentPutOn)
{
    // Every pending bit is set, so the order of the puts and the place where the push stops can be
    // read from the bits that remain.
    const LONG uid = FileModem(kModemPort, [](CZDA& m) { m.m_pendingPush = kZdaPendingAll; });
    FakeDrivers::Fail("IZDAConfig.PutLabel", kNoAnswer);
    // The counter of blocking calls made inside update transactions is noted first and compared at
    // the end. A driver may wait long for an answer, and an update transaction must not stay open
    // during that wait.
    const long before = zp::com::BlockingCallsInUpdateTransactions();
    // The work record's push follows the caller's frame: the handler answers as the base does.
    EXPECT_HR(S_OK,
              WithModem(uid,
                        [](Transaction& tx, CZDA& modem)
                        {
                            // The request is released to the handler, which takes it over; the
                            // caller must not touch it afterwards. The handler only arranges the
                            // work, so its answer says nothing about how the push went.
                            EXPECT_EQ(1,
                                      modem.handle_device_event(
                                          tx, kElementEventCode,
                                          modem.make_request(tx, kZdaPushClass, kZdaRequestCode).release()));
                            EXPECT_TRUE(CallsOf("IZDAConfig.").empty());
                        }));
    // State and broadcast state are answered. The label is not, and the push ends there: notes and
    // location are not tried against a modem that has gone silent.
    EXPECT_EQ((std::vector<std::string>{"PutState 1", "PutBroadcastState 0", "PutLabel"}),
              CallsOf("IZDAConfig."));
    ExpectCallsOutsideUpdateTransactions(before);
    EXPECT_TRUE(UnitLostLink());
    EXPECT_HR(S_OK, WithModem(uid,
                              [](Transaction&, CZDA& modem) {
                                  // The label's own bit stays together with the two that were
                                  // never tried. Only an answered put clears its bit, so a later
                                  // push can take up the work where this one stopped.
                                  EXPECT_EQ(kZdaPendingLabel | kZdaPendingNotes | kZdaPendingLocation,
                                            modem.m_pendingPush);
                              }));
}

// A refusal differs from silence: the modem has answered, so the link is good and the modem's
// value can be read. The store then follows the modem instead of keeping a value it does not
// accept.
TEST_F(ModemElementTest, RefusedPutTakesTheModemsOwnValue)
{
    struct Case
    {
        USHORT bit;
        const char* put;
        const char* get;
    };
    for (const Case c : {Case{kZdaPendingLabel, "IZDAConfig.PutLabel", "IZDAConfig.GetLabel"},
                         Case{kZdaPendingNotes, "IZDAConfig.PutNotes", "IZDAConfig.GetNotes"},
                         Case{kZdaPendingLocation, "IZDAConfig.PutLocation", "IZDAConfig.GetLocation"}})
    {
        SCOPED_TRACE(c.put);
        FakeDrivers::Reset();
        FakeDrivers::Fail(c.put, kRefused);
        FakeDrivers::OutText(c.get, "Modem's own");
        // Only the bit of this row is set, so the push makes one put and the value read back can
        // belong to no other property.
        const LONG uid = FileModem(kModemPort, [&](CZDA& m) { m.m_pendingPush = c.bit; });
        EXPECT_HR(S_OK,
                  WithModem(uid,
                            [&](Transaction& tx, CZDA& modem)
                            {
                                EXPECT_HR(S_OK, modem.push_changes(
                                                    tx, modem.make_request(tx, kZdaPushClass, 2), false));
                                // The bit is cleared although the put failed. Store and modem
                                // agree after the read, and a bit left set would only send the
                                // modem its own value.
                                EXPECT_EQ(0, modem.m_pendingPush);
                                B::GENERALPROP general;
                                B::NOTESPROP notes;
                                (void)modem.get_all(tx, &general, nullptr, nullptr, &notes);
                                // Each row changes a different property, so the one to compare is
                                // picked by the row's bit: label, notes, or location for the
                                // remaining case.
                                const std::string stored = c.bit == kZdaPendingLabel   ? general.label
                                                           : c.bit == kZdaPendingNotes ? notes.notes
                                                                                       : general.location;
                                EXPECT_EQ("Modem's own", stored);
                            }));
        // The put failed, but with a refusal, and that must not mark the unit's link as lost.
        EXPECT_FALSE(UnitLostLink());
    }
}

TEST_F(ModemElementTest, PushAllWritesTelemetryAndUidAndTriesThreeTimes)
{
    const LONG uid = FileModem(kModemPort,
                               [](CZDA& m)
                               {
                                   m.m_hardware.m_telemetryFrequency = 48.25;
                                   m.m_hardware.m_telemetryLevel = 7;
                               });
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem)
                              { EXPECT_HR(S_OK, modem.push_all_to_device(tx)); }));
    // No pending bit was filed, yet the five properties that can be pending all go out, followed
    // by the two telemetry values and the uid. This push does not ask what has changed.
    EXPECT_EQ((std::vector<std::string>{"PutState 1", "PutBroadcastState 0", "PutLabel", "PutNotes",
                                        "PutLocation", "PutTelemetryFrequency 48.25", "PutTelemetryLevel 7",
                                        "PutUid " + std::to_string(uid)}),
              CallsOf("IZDAConfig."));

    FakeDrivers::Reset();
    // A failed connection is tried again up to a total of three times. After the third, the caller
    // gets the code for no connection and not the driver's E_FAIL.
    FakeDrivers::Fail("IZDAConfig.Connect", E_FAIL);
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem)
                              { EXPECT_HR(ZPS_E_NO_CONNECTION, modem.push_all_to_device(tx)); }));
    EXPECT_EQ(3u, FakeDrivers::Count("IZDAConfig.Connect"));
}

// --- telemetry ---

TEST_F(ModemElementTest, SetTelemetry)
{
    // The result, the version and the stored values are given separately because they can differ
    // in one call: a success may have stored only one of the two values.
    struct Case
    {
        const char* name;
        double frequency;
        int level;
        const char* failing; // the put that fails, or null
        HRESULT failure;
        HRESULT expected;
        ULONG version; // after the call (it starts at 4)
        double storedFrequency;
        ULONG storedLevel;
        std::vector<std::string> calls;
    };
    // The frequency is compared with a tolerance: 48.25005 is 0.00005 away from 48.25 and counts
    // as unchanged, so nothing is sent and the version stays 4. Frequency 50 with level 9 sends
    // both; the level is refused, but one value taken is enough for S_OK, so 50 is stored, the
    // level stays 3 and the version becomes 5. With level 9 alone, the equal frequency is skipped.
    // When that only put gets no answer, nothing is stored and the mapped error comes back.
    const std::vector<Case> cases = {
        {"frequency 0.00005 away, same level",
         48.25005,
         3,
         nullptr,
         S_OK,
         ZPS_S_ZDA_TELEMETRY_UNCHANGED,
         4,
         48.25,
         3,
         {}},
        {"new level refused, new frequency taken",
         50.0,
         9,
         "IZDAConfig.PutTelemetryLevel",
         E_FAIL,
         S_OK,
         5,
         50.0,
         3,
         {"PutTelemetryFrequency 50", "PutTelemetryLevel 9"}},
        {"new level taken", 48.25, 9, nullptr, S_OK, S_OK, 5, 48.25, 9, {"PutTelemetryLevel 9"}},
        {"the only put silent",
         48.25,
         9,
         "IZDAConfig.PutTelemetryLevel",
         kNoAnswer,
         kMappedNoAnswer,
         4,
         48.25,
         3,
         {"PutTelemetryLevel 9"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        if (c.failing)
            FakeDrivers::Fail(c.failing, c.failure);
        const LONG uid = FileModem(kModemPort,
                                   [](CZDA& m)
                                   {
                                       m.m_hardware.m_telemetryFrequency = 48.25;
                                       m.m_hardware.m_telemetryLevel = 3;
                                       // A version of 4 makes the step visible: 5 means one
                                       // increase for the call, however many puts it made.
                                       m.m_hardware.m_telemetryVersion = 4;
                                       // A user already on file shows whether a call that stored
                                       // nothing left the last user alone.
                                       m.m_general.m_lastUser = "earlier";
                                   });
        EXPECT_HR(S_OK,
                  WithModem(uid,
                            [&](Transaction& tx, CZDA& modem)
                            {
                                B::ZDAHARDWAREPROP hardware{};
                                hardware.telemetryFreq = c.frequency;
                                hardware.telemetryLevel = c.level;
                                // The date starts at 0 and is only filled when something was
                                // stored, so a positive value stands for a real change.
                                DATE date = 0;
                                const std::string user = "operator";
                                EXPECT_HR(c.expected, modem.set_telemetry(tx, hardware, &date, &user));
                                EXPECT_EQ(c.version, modem.get_telemetry_version_number());
                                EXPECT_DOUBLE_EQ(c.storedFrequency, modem.m_hardware.m_telemetryFrequency);
                                EXPECT_EQ(c.storedLevel, modem.m_hardware.m_telemetryLevel);
                                // The version is the row's sign that a value was taken. User, date
                                // and modify date must all follow it together, or the record would
                                // name someone for a change that never happened.
                                const bool stored = c.version == 5;
                                EXPECT_EQ(stored ? "operator" : "earlier", modem.m_general.m_lastUser.str());
                                EXPECT_EQ(stored, date > 0.0);
                                if (stored)
                                {
                                    EXPECT_DOUBLE_EQ(date, modem.m_general.m_modifyDate);
                                }
                            }));
        EXPECT_EQ(c.calls, CallsOf("IZDAConfig."));
    }
}

TEST_F(ModemElementTest, SetTelemetryWithTheUnitNotConnectedCallsNoDriver)
{
    const LONG uid = FileModem();
    // The unit's state is changed in a frame of its own, so the modem's call below meets it as
    // committed data.
    EXPECT_HR(S_OK, With(m_unit, [](Transaction&, CNetworkElement& unit) { unit.m_status.m_connected = 0; }));
    EXPECT_HR(S_OK, WithModem(uid,
                              [](Transaction& tx, CZDA& modem)
                              {
                                  B::ZDAHARDWAREPROP hardware{};
                                  hardware.telemetryFreq = 48.25;
                                  // This code differs from the one for a connection that was tried
                                  // and failed. It is given before any connection is attempted,
                                  // which the count at the end confirms.
                                  EXPECT_HR(ZPS_E_NOT_CONNECTED,
                                            modem.set_telemetry(tx, hardware, nullptr, nullptr));
                                  EXPECT_EQ(0u, modem.get_telemetry_version_number());
                              }));
    EXPECT_EQ(0u, FakeDrivers::Count("IZDAConfig.Connect"));
}

// --- firmware ---

TEST_F(ModemElementTest, FirmwareInstallation)
{
    // The files on the server and the files listed by the modem are set independently, because an
    // installation needs the file in both places.
    struct Case
    {
        const char* name;
        std::vector<std::string> files;  // in the firmware directory
        std::vector<std::string> listed; // on the modem
        const char* failing;
        HRESULT expected;
        std::vector<std::string> calls;
        bool linkLost;
    };
    // The name is made of ZDA1 and the version with two decimals, the point replaced by an
    // underscore: 1.05 gives ZDA1_1_05.ext. The transfer takes the full path, while the
    // installation takes the bare name as the modem lists it.
    const std::string path = (m_firmware / "ZDA1_1_05.ext").string();
    // After the transfer the modem's list is walked until the name turns up. In the first row the
    // second entry matches, so there is one FindNextFile; in the last row the first entry matches
    // and there is none. In the third row FindNextFile finds no more files and the installation is
    // not tried. A file missing on the server ends the call before any service call, even though
    // the modem lists it.
    const std::vector<Case> cases = {
        {"present and listed",
         {"ZDA1_1_00.ext", "ZDA1_1_05.ext"},
         {"ZDA1_1_00.ext", "ZDA1_1_05.ext"},
         nullptr,
         S_OK,
         {"TransferFile " + path, "FindFirstFile", "FindNextFile", "InstallFirmware ZDA1_1_05.ext"},
         false},
        // Only the decoy in the current directory: a relative name would find it.
        {"missing", {"ZDA1_1_00.ext"}, {"ZDA1_1_05.ext"}, nullptr, ZPS_E_FIRMWARE_FILE_NOT_FOUND, {}, false},
        {"present, not listed",
         {"ZDA1_1_05.ext"},
         {"ZDA1_1_00.ext"},
         nullptr,
         ZPS_E_FIRMWARE_FILE_NOT_FOUND,
         {"TransferFile " + path, "FindFirstFile", "FindNextFile"},
         false},
        {"installation refused",
         {"ZDA1_1_05.ext"},
         {"ZDA1_1_05.ext"},
         "IZDAService.InstallFirmware",
         static_cast<HRESULT>(0x80041001u),
         {"TransferFile " + path, "FindFirstFile", "InstallFirmware ZDA1_1_05.ext"},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The directory is emptied and made again for each row, or a file from an earlier row
        // would satisfy the row for the missing file.
        fs::remove_all(m_firmware);
        fs::create_directories(m_firmware);
        FakeDrivers::Reset();
        // The unit's record of calls is static and outlives a row, so it has to be emptied by hand
        // as well.
        CPortTestUnit::s_calls.clear();
        FirmwareFiles(c.files);
        Decoy("ZDA1_1_05.ext");
        FakeModemDrivers::OutFirmwareFiles(c.listed);
        if (c.failing)
            FakeDrivers::Fail(c.failing, c.expected);
        // The modem is filed as disabled because an installation is refused while it is in
        // service, as the next test shows.
        const LONG uid = FileModem(kModemPort, [](CZDA& m) { m.m_status.m_enabled = 0; });
        // The last argument 1 asks for the file to be sent to the modem first. The next test
        // passes 0 and sees an installation without a transfer.
        EXPECT_HR(c.expected, WithModemAborting(uid, [](Transaction& tx, CZDA& modem)
                                                { return modem.set_firmware_version(tx, 1.05, 1); }));
        EXPECT_EQ(c.calls, CallsOf("IZDAService."));
        EXPECT_EQ(c.linkLost, UnitLostLink());
        // The current directory belongs to the whole process. Looking for the firmware must leave
        // it as it was, whether the call succeeds or fails.
        EXPECT_EQ(m_ownDir, fs::current_path());
    }
}

TEST_F(ModemElementTest, FirmwareIsRefusedWhileTheModemIsInService)
{
    FirmwareFiles({"ZDA1_2_50.ext"});
    struct Case
    {
        const char* name;
        LONG enabled;
        LONG parentDisabled;
        HRESULT expected;
    };
    // A modem is in service when it is enabled and its parent is not disabled. Enabled 1 with
    // parent disabled 0 is refused; changing either of the two takes the modem out of service and
    // lets the installation run.
    for (const Case c : {Case{"in service", 1, 0, ZPS_E_ZDA_IN_SERVICE}, Case{"unit disabled", 1, 1, S_OK},
                         Case{"modem disabled", 0, 0, S_OK}})
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        FakeModemDrivers::OutFirmwareFiles({"ZDA1_2_50.ext"});
        const LONG uid = FileModem(kModemPort,
                                   [&](CZDA& m)
                                   {
                                       m.m_status.m_enabled = c.enabled;
                                       m.m_status.m_parentDisabled = c.parentDisabled;
                                   });
        // Version 2.5 must give ZDA1_2_50.ext with its trailing zero. A name built as 2_5 would
        // not be found in the firmware directory or in the modem's list.
        EXPECT_HR(S_OK, WithModem(uid, [&](Transaction& tx, CZDA& modem)
                                  { EXPECT_HR(c.expected, modem.set_firmware_version(tx, 2.5, 0)); }));
        EXPECT_EQ(FAILED(c.expected) ? 0u : 1u, FakeDrivers::Count("IZDAService.InstallFirmware"));
        EXPECT_EQ(0u, FakeDrivers::Count("IZDAService.TransferFile"));
    }
}

// --- the notification ---

TEST_F(ModemElementTest, ReadBackRequestsNeverInstallFirmware)
{
    FirmwareFiles({"ZDA1_1_05.ext"});
    // A row fills only the selector that its code uses; the other one stays 0 and is not passed
    // on.
    struct Case
    {
        const char* name;
        LONG code;
        USHORT eventClass; // code 1
        ULONG eventId;     // code 3
        bool readBack;
        bool installed;
    };
    // Two rows ask for a read and one for an installation. The last sends an event that the modem
    // does not act on, so neither may happen.
    for (const Case c : {Case{"class 7", kElementEventCode, kZdaReadBackClass, 0, true, false},
                         Case{"event 0x40002", kDeviceEventCode, 0, kEventZdaConfigChanged, true, false},
                         Case{"class 10", kElementEventCode, kZdaFirmwareClass, 0, false, true},
                         Case{"another event", kDeviceEventCode, 0, 0x40001, false, false}})
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        FakeModemDrivers::OutFirmwareFiles({"ZDA1_1_05.ext"});
        FakeDrivers::OutText("IZDAConfig.GetLabel", "Read back");
        // The file is present, listed on the modem, and the modem is disabled, so an installation
        // would succeed in every row. If a read-back request started one by mistake, the count
        // below would show it.
        const LONG uid = FileModem(kModemPort, [](CZDA& m) { m.m_status.m_enabled = 0; });
        const long before = zp::com::BlockingCallsInUpdateTransactions();
        EXPECT_HR(S_OK, WithModem(uid,
                                  [&](Transaction& tx, CZDA& modem)
                                  {
                                      if (c.code == kElementEventCode)
                                      {
                                          // The request is given away to the handler, while the
                                          // event in the other branch stays on this frame's stack.
                                          // The work runs after the frame has ended, so the
                                          // handler has to take what it needs from the event
                                          // before it returns.
                                          auto request =
                                              modem.make_request(tx, c.eventClass, kZdaRequestCode);
                                          // The revision is filled in for the read-back class too,
                                          // so only the class can decide whether firmware is
                                          // installed.
                                          request->m_firmwareRevision = "1.05";
                                          (void)modem.handle_device_event(tx, c.code, request.release());
                                      }
                                      else
                                      {
                                          QNBEventStc event{};
                                          event.ulEventID = c.eventId;
                                          event.ulSrcUID = static_cast<ULONG>(uid);
                                          (void)modem.handle_device_event(tx, c.code, &event);
                                      }
                                      // The modem is asked once the caller's frame has ended.
                                      EXPECT_TRUE(FakeDrivers::Calls().empty());
                                  }));
        // The label is looked at in a new frame, since the read and its store happen after the
        // first one. An empty label means that nothing was read back.
        EXPECT_HR(S_OK, WithModem(uid, [&](Transaction& tx, CZDA& modem)
                                  { EXPECT_EQ(c.readBack ? "Read back" : "", modem.get_label(tx)); }));
        EXPECT_EQ(c.readBack ? 1u : 0u, FakeDrivers::Count("IZDAConfig.GetLabel"));
        EXPECT_EQ(c.installed ? 1u : 0u, FakeDrivers::Count("IZDAService.InstallFirmware"));
        ExpectCallsOutsideUpdateTransactions(before);
    }
}

TEST_F(ModemElementTest, ReadBackOfAModemSwitchedOffOnTheDeviceRemovesItsRoutes)
{
    const LONG uid = FileModem();
    const LONG port = ListPort(uid, 3, 1);
    // The filed modem is in service while the device reports itself off. This difference is what
    // makes the read-back remove the routes.
    FakeDrivers::OutInteger("IZDAConfig.GetState", 0);
    FakeDrivers::OutInteger("IZDAConfig.GetBroadcastState", 0);
    FakeDrivers::OutText("IZDAConfig.GetLabel", "Read back");
    const long before = zp::com::BlockingCallsInUpdateTransactions();
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem)
                              { EXPECT_HR(S_OK, modem.connect_with_request_7(tx)); }));
    // The routes go while the modem is read, between its state and its broadcast state.
    EXPECT_EQ((std::vector<std::string>{"GetState", "RemoveAllRoutes", "GetBroadcastState"}),
              []
              {
                  std::vector<std::string> order;
                  // The read makes many more calls. Only these three are kept, because their order
                  // matters here and the others would tie the test to the full read sequence; the
                  // interface name before the dot is cut off.
                  for (const auto& call : FakeDrivers::Calls())
                      if (call.method == "IZDAConfig.GetState" ||
                          call.method == "IZDARoute.RemoveAllRoutes" ||
                          call.method == "IZDAConfig.GetBroadcastState")
                          order.push_back(call.method.substr(call.method.find('.') + 1));
                  return order;
              }());
    EXPECT_HR(S_OK, WithModem(uid,
                              [](Transaction& tx, CZDA& modem)
                              {
                                  EXPECT_EQ(0, modem.m_status.m_enabled);
                                  EXPECT_EQ("Read back", modem.get_label(tx));
                              }));
    // The port's flag and the list must change together: a port still marked as broadcasting would
    // refer to a route that the modem no longer has.
    EXPECT_EQ(0, Broadcast(port));
    EXPECT_EQ(0u, ListSize(uid));
    EXPECT_FALSE(UnitLostLink());

    // A read that fails stores what came before it and marks the unit's link lost.
    FakeDrivers::Reset();
    FakeDrivers::OutText("IZDAConfig.GetLabel", "Second");
    // The label is read before the location, so it has already arrived when the modem falls
    // silent. The request itself still answers S_OK, because the read only starts after the frame
    // and its failure shows in the unit's link.
    FakeDrivers::Fail("IZDAConfig.GetLocation", kNoAnswer);
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem)
                              { EXPECT_HR(S_OK, modem.connect_with_request_7(tx)); }));
    EXPECT_TRUE(UnitLostLink());
    EXPECT_HR(S_OK,
              WithModem(uid, [](Transaction& tx, CZDA& modem) { EXPECT_EQ("Second", modem.get_label(tx)); }));
    ExpectCallsOutsideUpdateTransactions(before);
}

TEST_F(ModemElementTest, UnitSynchronisationReappliesTheConfiguration)
{
    // The pending label bit gives the first of the two requests below something to push.
    const LONG uid = FileModem(kModemPort, [](CZDA& m) { m.m_pendingPush = kZdaPendingLabel; });
    const long before = zp::com::BlockingCallsInUpdateTransactions();
    EXPECT_HR(S_OK, WithModem(uid,
                              [](Transaction& tx, CZDA& modem)
                              {
                                  // The label is changed in the same frame that asks for the push.
                                  // The push runs later and so sends the committed text, not the
                                  // one that was filed.
                                  modem.set_label(tx, "Stored");
                                  EXPECT_HR(S_OK, modem.connect_with_request_3(tx));
                                  // The broadcast state goes out although only the label's bit was
                                  // set; this request does not depend on a pending bit.
                                  EXPECT_HR(S_OK, modem.connect_for_broadcast(tx));
                                  EXPECT_EQ("Stored", modem.get_label(tx));
                              }));
    // Pushes only, in the order asked: nothing is read from the modem.
    EXPECT_EQ((std::vector<std::string>{"PutLabel Stored", "PutBroadcastState 0"}), CallsOf("IZDAConfig."));
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction&, CZDA& modem) { EXPECT_EQ(0, modem.m_pendingPush); }));
    ExpectCallsOutsideUpdateTransactions(before);
}

// The state a parent passes down: the bits and the push stored with the caller's frame, the push after it.
// A frame that does not keep its stores pushes nothing (the state it gave the modem is gone with it); a
// frame undone on purpose and then run again, as the parent's frames around its children's calls are,
// pushes once, as the frame that stays asked.
TEST_F(ModemElementTest, ParentStateChanges)
{
    enum class Frames
    {
        Kept,           // one frame that commits
        Undone,         // one frame that is undone
        UndoneThenKept, // a frame undone, then the same in a frame that commits
    };
    struct Case
    {
        const char* name;
        LONG enabled;
        LONG parentBefore;
        LONG parentAfter;
        Frames frames;
        std::vector<std::string> routeCalls;
        std::vector<std::string> configCalls;
    };
    // What counts is whether the modem's service state changes: it is on when the modem is enabled
    // and the parent is not disabled. Enabled 1 with the parent going from 0 to 1 turns it off, so
    // the routes go and PutState 0 is sent. The way back sends PutState 1 and touches no routes. A
    // modem that is itself disabled was off before and stays off, so it gets no call.
    for (const Case& c : {Case{"unit disabled", 1, 0, 1, Frames::Kept, {"RemoveAllRoutes"}, {"PutState 0"}},
                          Case{"unit enabled again", 1, 1, 0, Frames::Kept, {}, {"PutState 1"}},
                          Case{"modem itself disabled", 0, 0, 1, Frames::Kept, {}, {}},
                          Case{"no change", 1, 1, 1, Frames::Kept, {}, {}},
                          Case{"unit disabled in a frame undone", 1, 0, 1, Frames::Undone, {}, {}},
                          Case{"unit enabled again in a frame undone", 1, 1, 0, Frames::Undone, {}, {}},
                          Case{"unit disabled in a frame undone, then in one kept",
                               1,
                               0,
                               1,
                               Frames::UndoneThenKept,
                               {"RemoveAllRoutes"},
                               {"PutState 0"}}})
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        const LONG uid = FileModem(kModemPort,
                                   [&](CZDA& m)
                                   {
                                       m.m_status.m_enabled = c.enabled;
                                       m.m_status.m_parentDisabled = c.parentBefore;
                                   });
        const long before = zp::com::BlockingCallsInUpdateTransactions();
        const auto take = [&](bool undo)
        {
            // A frame that was aborted on purpose answers S_FALSE, which keeps it apart from both
            // a commit and an error.
            EXPECT_HR(undo ? S_FALSE : S_OK,
                      WithModem(uid,
                                [&](Transaction& tx, CZDA& modem)
                                {
                                    EXPECT_HR(S_OK, modem.take_parent_state(tx, c.parentAfter, 0, 1));
                                    // Inside the frame the new state is visible at once, even when
                                    // the frame is about to be undone. Only the separate frame
                                    // further down tells what was kept.
                                    EXPECT_EQ(c.parentAfter, modem.m_status.m_parentDisabled);
                                    EXPECT_EQ(1, modem.m_status.m_parentAlarmsOff);
                                    if (undo)
                                        tx.Abort();
                                }));
        };
        // The two conditions are not alternatives: the row for an undone and then kept frame
        // passes both and runs the same step twice, first aborted, then committed.
        if (c.frames != Frames::Kept)
            take(true);
        if (c.frames != Frames::Undone)
            take(false);
        const LONG stored = c.frames == Frames::Undone ? c.parentBefore : c.parentAfter;
        EXPECT_HR(S_OK, WithModem(uid,
                                  [&](Transaction&, CZDA& modem)
                                  {
                                      EXPECT_EQ(stored, modem.m_status.m_parentDisabled);
                                      // Both markers must be clear in every row. After a kept
                                      // frame the push has used them up, and after an undone frame
                                      // they were rolled back with it. One left set would cause a
                                      // late push.
                                      EXPECT_EQ(0, modem.m_pendingRouteRemoval);
                                      EXPECT_EQ(0, modem.m_pendingPush);
                                  }));
        EXPECT_EQ(c.routeCalls, CallsOf("IZDARoute."));
        EXPECT_EQ(c.configCalls, CallsOf("IZDAConfig."));
        // One push at most: the modem is connected once for it.
        EXPECT_EQ(c.configCalls.empty() ? 0u : 1u, FakeDrivers::Count("IZDAConfig.Connect"));
        ExpectCallsOutsideUpdateTransactions(before);
    }
}

// --- the broadcast list and the destruction ---

TEST_F(ModemElementTest, RemoveAllBroadcastKeepsTheListOfASilentModem)
{
    struct Case
    {
        const char* name;
        const char* failing;
        HRESULT expected;
        std::size_t left;
    };
    // Silence on connecting and silence on the removal itself are treated alike: it is not known
    // whether the modem dropped its routes, so both entries stay and can be removed later.
    for (const Case c : {Case{"connection silent", "IZDARoute.Connect", kMappedNoAnswer, 2},
                         Case{"removal silent", "IZDARoute.RemoveAllRoutes", kMappedNoAnswer, 2},
                         Case{"routes removed", nullptr, S_OK, 0}})
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        const LONG uid = FileModem();
        const LONG first = ListPort(uid, 3, 1);
        const LONG second = ListPort(uid, 4, 2);
        if (c.failing)
            FakeDrivers::Fail(c.failing, kNoAnswer);
        EXPECT_HR(S_OK, WithModem(uid, [&](Transaction& tx, CZDA& modem)
                                  { EXPECT_HR(c.expected, modem.remove_all_broadcast(tx, false)); }));
        EXPECT_EQ(c.left, ListSize(uid));
        // The ports follow the list: they go on broadcasting while their entries are kept and stop
        // only when the list is emptied.
        EXPECT_EQ(c.left ? 1 : 0, Broadcast(first));
        EXPECT_EQ(c.left ? 1 : 0, Broadcast(second));
    }
}

// With the flag set, the list is emptied and the call succeeds whatever the modem answers. This is
// the opposite of the test above, where a silent modem keeps its entries.
TEST_F(ModemElementTest, RemoveAllBroadcastWithTheAlwaysClearFlagEmptiesTheListWhatever)
{
    struct Case
    {
        const char* name;
        LONG virtualModem; // in the first slot, 0 for none
        const char* failing;
        std::vector<std::string> calls;
    };
    for (const Case& c : {Case{"removal refused", 0, "IZDARoute.RemoveAllRoutes", {"RemoveAllRoutes"}},
                          Case{"with virtual modems",
                               77,
                               "IZDARoute.RemoveAllRoutesWithVirtual",
                               {"RemoveAllRoutesWithVirtual"}},
                          Case{"unit not connected", 0, nullptr, {}}})
    {
        SCOPED_TRACE(c.name);
        FakeDrivers::Reset();
        // A uid in a virtual slot changes the driver call: the routes are then removed through
        // RemoveAllRoutesWithVirtual instead of RemoveAllRoutes.
        const LONG uid = FileModem(kModemPort, [&](CZDA& m) { m.m_virtualZdas[0] = c.virtualModem; });
        const LONG port = ListPort(uid, 3, 1);
        if (c.failing)
            FakeDrivers::Fail(c.failing, kNoAnswer);
        // Only the row for the disconnected unit has no failing method, so the connection flag is
        // derived from that.
        const LONG connected = c.failing ? 1 : 0;
        EXPECT_HR(S_OK, With(m_unit,
                             [&](Transaction&, CNetworkElement& u) { u.m_status.m_connected = connected; }));
        EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem)
                                  { EXPECT_HR(S_OK, modem.remove_all_broadcast(tx, true)); }));
        // With the unit not connected, no route call is made at all, and the list is still
        // emptied.
        EXPECT_EQ(c.calls, CallsOf("IZDARoute."));
        EXPECT_EQ(0u, ListSize(uid));
        EXPECT_EQ(0, Broadcast(port));
    }
}

TEST_F(ModemElementTest, ClearBroadcastListLeavesTheModemAlone)
{
    const LONG uid = FileModem();
    const LONG port = ListPort(uid, 3, 1);
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem) { modem.clear_broadcast_list(tx); }));
    EXPECT_EQ(0u, ListSize(uid));
    EXPECT_EQ(0, Broadcast(port));
    // Not even a connection may be made: this method changes only the list and the port flags in
    // the store.
    EXPECT_TRUE(FakeDrivers::Calls().empty());
}

TEST_F(ModemElementTest, DestructionOfAnUnreachableModemStillEmptiesEverything)
{
    // An open communication alarm is filed so that the destruction has something to acknowledge;
    // its id 41 comes back in the UpdateAckState call below.
    const LONG uid = FileModem(kModemPort, [](CZDA& m) { m.m_alarmIds[ALARM_ID_COMM_FAILURE] = 41; });
    const LONG first = ListPort(uid, 3, 1);
    const LONG second = ListPort(uid, 4, 2);
    // The references are kept outside the frame so that the list and its entries can still be
    // looked up after the modem, the only way to reach them here, is gone.
    std::vector<zp::objectstore::Ref<CBroadcastProperties>> entries;
    zp::objectstore::Ref<BroadcastList> list;
    EXPECT_HR(S_OK, WithModem(uid,
                              [&](Transaction& tx, CZDA& modem)
                              {
                                  list = modem.m_broadcastList;
                                  for (auto* entry : modem.broadcast_entries(tx))
                                      entries.emplace_back(entry);
                              }));
    ASSERT_EQ(2u, entries.size());
    // The routes cannot be removed on the device. The deletion must go through all the same, or a
    // dead modem could never be taken out.
    FakeDrivers::Fail("IZDARoute.Connect", kNoAnswer);
    m_update->calls.clear();

    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem) { tx.Delete(&modem); }));
    EXPECT_EQ(0, Broadcast(first));
    EXPECT_EQ(0, Broadcast(second));
    // The acknowledgement leaves through the event outbox once the removal has committed.
    EXPECT_HR(S_OK, CEventOutboxWorker(DatabasePath(), make_side_server_delivery()).SendNow());
    EXPECT_EQ((std::vector<std::string>{"UpdateAckState 41 1"}), m_alarms->Calls());
    EXPECT_EQ(1u, m_update->CountOf("Delete " + std::to_string(uid)));
    EXPECT_FALSE(Filed(uid));
    // Emptying the list is not enough: the list object and each entry must themselves be deleted,
    // or they would stay in the store with nothing pointing to them.
    EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*m_db, "gone",
                                        [&](Transaction& tx)
                                        {
                                            EXPECT_EQ(nullptr, tx.Get(list));
                                            for (const auto& entry : entries)
                                                EXPECT_EQ(nullptr, tx.Get(entry));
                                        }));
    // The unit may still hold a connection request for this modem. It has to be cancelled by uid,
    // because there is no longer an element to serve it.
    EXPECT_NE(CPortTestUnit::s_calls.end(),
              std::find(CPortTestUnit::s_calls.begin(), CPortTestUnit::s_calls.end(),
                        "cancel_connection_request " + std::to_string(uid)));
}

TEST_F(ModemElementTest, DestructionCallsRunOnlyWhenTheDeletionCommitted)
{
    struct Case
    {
        const char* name;
        bool abort;
        std::vector<std::string> routeCalls;
    };
    for (const Case& c : {Case{"committed", false, {"RemoveAllRoutes"}}, Case{"rolled back", true, {}}})
    {
        SCOPED_TRACE(c.name);
        const LONG uid = FileModem();
        const LONG port = ListPort(uid, 3, 1);
        // The record is cleared after the modem and its port are set up, so the calls compared
        // below come from the deletion alone.
        FakeDrivers::Reset();
        const long before = zp::com::BlockingCallsInUpdateTransactions();
        EXPECT_HR(c.abort ? S_FALSE : S_OK, WithModem(uid,
                                                      [&](Transaction& tx, CZDA& modem)
                                                      {
                                                          tx.Delete(&modem);
                                                          if (c.abort)
                                                              tx.Abort();
                                                      }));
        EXPECT_EQ(c.routeCalls, CallsOf("IZDARoute."));
        // The row's abort flag doubles as the expected answer: the modem is still filed exactly
        // when the deletion was undone.
        EXPECT_EQ(c.abort, Filed(uid));
        // A deletion rolled back keeps the modem with its list and the port broadcasting.
        if (c.abort)
        {
            EXPECT_EQ(1u, ListSize(uid));
            EXPECT_EQ(1, Broadcast(port));
        }
        ExpectCallsOutsideUpdateTransactions(before);
    }
}

// --- the rest of the element ---

TEST_F(ModemElementTest, TimeConversionConvertsTheBaseDates)
{
    const LONG uid = FileModem();
    std::string logged;
    EXPECT_HR(S_OK, WithModem(uid,
                              [&](Transaction&, CZDA& modem)
                              {
                                  std::FILE* log = std::tmpfile();
                                  // This check leaves only the lambda, not the test. The logged
                                  // text then stays empty and the checks after the frame fail as
                                  // well.
                                  ASSERT_NE(nullptr, log);
                                  modem.convert_time(log);
                                  std::rewind(log);
                                  char buffer[4096] = {};
                                  // One byte of the buffer is left unread so that it always ends
                                  // in a zero, and the length comes from what fread returned and
                                  // not from the buffer's size.
                                  logged.assign(buffer, std::fread(buffer, 1, sizeof buffer - 1, log));
                                  std::fclose(log);
                              }));
    // Position 0 means that the log begins with this line, so the heading with the uid comes
    // before any of the converted dates.
    EXPECT_EQ(0u, logged.find("$$$ Converting " + std::to_string(uid) + "\n"));
    EXPECT_NE(std::string::npos, logged.find("CGeneralProperties::m_creationDate,"));
    EXPECT_NE(std::string::npos, logged.find("CGeneralProperties::m_modifyDate,"));
}

TEST_F(ModemElementTest, ReportDataComesFromTheUnit)
{
    const LONG uid = FileModem();
    EXPECT_HR(S_OK, WithModem(uid,
                              [](Transaction& tx, CZDA& modem)
                              {
                                  std::string label;
                                  std::string location;
                                  // Only the two pointers set here ask for an answer; the rest of
                                  // the structure keeps its defaults.
                                  ElementReportData out;
                                  out.qnbLabel = &label;
                                  out.qnbLocation = &location;
                                  EXPECT_HR(S_OK, modem.get_report_data(tx, out));
                                  EXPECT_EQ("Unit", label);
                                  EXPECT_EQ("Headend", location);
                              }));
    // The modem loses its place in the hierarchy but stays filed, so it can still be opened.
    // Without a parent there is no unit to take the data from, and the call has to fail instead of
    // returning empty texts.
    m_hierarchy->Remove(uid);
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction& tx, CZDA& modem)
                              { EXPECT_HR(E_UNEXPECTED, modem.get_report_data(tx, ElementReportData{})); }));
}
} // namespace
} // namespace zp::server::testing
