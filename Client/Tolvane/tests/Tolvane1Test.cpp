// The analyzer without widgets: the command line, the level units, the packet store with the MER trigger,
// the document with its collection thread, and the data client, against the scripted server of
// TolvaneFakes.h.
#include "TolvaneFakes.h"

#include "Client/Tolvane/ConnectDialog.h"
#include "Client/Tolvane/ConstellationPoints.h"
#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/LevelConvert.h"
#include "Client/Tolvane/TolvaneCommandLine.h"
#include "Client/Tolvane/TolvaneText.h"

#include "Ui/RecordingUiService.h"

#include "ScratchHives.h"

#include "Client/ViewerCommon/ViewerServerInfo.h"

#include <gtest/gtest.h>

#include <HOBRINLib.h>

#include <chrono>
#include <thread>
#include <unistd.h>

namespace
{
using namespace std::chrono_literals;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a refused
// command line the test goes on with whatever was filled in, and the parser's error text is
// printed.
TolvaneCommandLine ParseLine(const std::vector<std::string>& args)
{
    TolvaneCommandLine line;
    std::string error;
    EXPECT_TRUE(ParseTolvaneCommandLine(args, line, error)) << error;
    return line;
}

// Writer and reader are the same thread, so the input has to fit into the pipe's buffer. The write
// end is closed before the read, which lets the reader meet the end of input instead of blocking.
std::string ReadThroughPipe(const std::string& input)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    const std::string text = ReadTolvaneSecretLine(fds[0], nullptr, "");
    ::close(fds[0]);
    return text;
}

// MER and level are in hundredths, so the defaults mean 30.00 dB and 10.00. The single symbol is
// the same in every packet, so many packets of one mode still make one constellation point.
DemodPacket MakePacket(std::uint32_t sequence, int mer = 3000, int level = 1000, int mode = DEMOD_16QAM)
{
    DemodPacket p;
    p.sequenceNumber = sequence;
    p.mer = static_cast<std::int16_t>(mer);
    p.carrierLevel = static_cast<std::int16_t>(level);
    p.mode = mode;
    p.symbolCount = 1;
    p.i[0] = 1000;
    p.q[0] = -1000;
    return p;
}

// A document on the scripted server with a recording sink; the thread waits nothing unless told.
struct DocRig
{
    DocRig()
    {
        EnsureTestApplication();
        sink.server = &doc.GetDataServer();
        doc.SetFrameSink(&sink);
        // Runs on the collection thread, so the list is filled under waitLock. Nothing is waited
        // for; returning the stop state lets a stop request end the thread's loop.
        doc.SetWait(
            [this](std::stop_token stop, std::chrono::milliseconds time)
            {
                {
                    std::lock_guard held(waitLock);
                    waits.push_back(static_cast<int>(time.count()));
                }
                return stop.stop_requested();
            });
        doc.GetDataServer().SetPause([this](int ms) { pauses.push_back(ms); });
    }
    // The sink, the lock and the lists are declared after the document and so are destroyed before
    // it, yet the thread's wait function uses them. Shutting down here ends the thread while they
    // still exist.
    ~DocRig() { doc.Shutdown(); }
    void Launch(short units = 0)
    {
        doc.LaunchDemodAnalyzer(17, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 4242, units,
                                "Command-line");
    }
    // Waits until the thread has read every scripted packet (and a few empty reads after).
    void DrainReads()
    {
        for (int n = 0; n < 2000; ++n)
        {
            {
                std::lock_guard held(factory->script->lock);
                if (factory->script->reads.empty())
                    break;
            }
            std::this_thread::sleep_for(1ms);
        }
        // An empty queue says only that the last packet was taken. Three further read calls show
        // that the thread has come back for more, so that packet has been dealt with. A stopped
        // collection reads no more, so the loop ends on that too.
        const int seen = factory->script->readCalls;
        for (int n = 0; n < 2000 && factory->script->readCalls < seen + 3 && !doc.IsCollectionStopped(); ++n)
            std::this_thread::sleep_for(1ms);
    }
    // Returns a copy made under the lock, because the thread may still be adding to the list.
    std::vector<int> Waits()
    {
        std::lock_guard held(waitLock);
        return waits;
    }
    zp::ui::CRecordingUiService ui;
    std::shared_ptr<CFakeServerFactory> factory = std::make_shared<CFakeServerFactory>();
    CDemodAnalyzerDoc doc{factory};
    CRecordingSink sink;
    std::mutex waitLock;
    std::vector<int> waits;
    std::vector<int> pauses;
};

// Queues the packets as successful reads. The lock is needed since the thread may be taking from
// the same queue, as in the test with the blocked read.
void ScriptPackets(CFakeServerFactory& factory, const std::vector<DemodWireData>& packets)
{
    std::lock_guard held(factory.script->lock);
    for (const DemodWireData& p : packets)
        factory.script->reads.emplace_back(S_OK, p);
}

// Adds nothing to ScratchHivesTest; the separate class gives the command-line tests a suite name
// of their own.
class Tolvane1CommandLine : public ScratchHivesTest
{
};
class Tolvane1DataClient : public ScratchHivesTest
{
};
class Tolvane1Document : public ScratchHivesTest
{
};
class Tolvane1PacketStore : public ScratchHivesTest
{
};
class Tolvane1Units : public ScratchHivesTest
{
};

// --- the command line ---

TEST_F(Tolvane1CommandLine, SwitchesItemsAndTheLaunchFlag)
{
    const TolvaneCommandLine reg = ParseLine({"/Regserver"});
    EXPECT_TRUE(reg.registerOnly);
    EXPECT_FALSE(reg.launchFromCommandLine);

    const TolvaneCommandLine launch =
        ParseLine({"/SmartLaunch", "/IP:srv", "/NODE:17", "/TOKEN:915", "/UD:0"});
    EXPECT_TRUE(launch.launchFromCommandLine);
    EXPECT_FALSE(launch.registerOnly);
    EXPECT_EQ(launch.serverName, "srv");
    EXPECT_EQ(launch.portUid, 17);
    EXPECT_EQ(launch.token, 915);
    EXPECT_EQ(launch.units, 0);

    const TolvaneCommandLine lower = ParseLine({"/ip:srv"}); // keys are case-sensitive
    EXPECT_TRUE(lower.launchFromCommandLine);
    // The unmatched key puts nothing into the name, which holds one 0xFF character. It is not
    // empty, so a check for an empty name would not notice that /IP: is missing.
    EXPECT_EQ(lower.serverName, std::string(1, '\xFF'));

    // A later /Automation takes back the launch flag that /NODE: would have set, but the values
    // already read stay.
    const TolvaneCommandLine cleared = ParseLine({"/NODE:17", "/Automation"});
    EXPECT_FALSE(cleared.launchFromCommandLine);
    EXPECT_EQ(cleared.portUid, 17);
    EXPECT_TRUE(cleared.automation);

    // A dash works as a prefix too, and this switch is accepted in lower case, unlike the /IP: key
    // above.
    const TolvaneCommandLine kept = ParseLine({"/NODE:17", "-smartlaunch"});
    EXPECT_TRUE(kept.launchFromCommandLine);

    // The parser doesn't hold the units code against the known 0 to 2: 5 passes here, while a
    // launch with code 3 ends with the units message.
    EXPECT_EQ(ParseLine({"/UD:5"}).units, 5);

    const TolvaneCommandLine file = ParseLine({"NODE:17"}); // no prefix: a file name, which ends the start
    EXPECT_EQ(file.fileName, "NODE:17");

    // Values not given read -1, since 0 is a real units code, dBmV.
    const TolvaneCommandLine defaults = ParseLine({"/SmartLaunch"});
    EXPECT_EQ(defaults.portUid, -1);
    EXPECT_EQ(defaults.token, -1);
    EXPECT_EQ(defaults.units, -1);
    EXPECT_EQ(ParseLine({"/Unregserver"}).unregister, true);
}

TEST_F(Tolvane1CommandLine, TokenAndPasswordComeFromStandardInput)
{
    const TolvaneCommandLine line = ParseLine({"/IP:srv", "/NODE:17", "/TOKEN:-", "/UD:0"});
    EXPECT_TRUE(line.tokenFromInput);
    // The dash only sets the flag. The token stays at -1 until the caller reads the line and fills
    // it in.
    EXPECT_EQ(line.token, -1);
    // Reading stops at the first line feed, so what follows on the input is not part of the token.
    EXPECT_EQ(ReadThroughPipe("73125\nrest"), "73125");

    const TolvaneCommandLine user = ParseLine({"/IP:srv", "/NODE:17", "--user", "admin"});
    EXPECT_EQ(user.user, "admin");
    // Both characters of a CR LF ending are removed, while the blank inside the password is kept.
    EXPECT_EQ(ReadThroughPipe("se cret\r\n"), "se cret");

    TolvaneCommandLine bad;
    std::string error;
    // A --user without a name after it is refused, and the reason comes back in the error text.
    EXPECT_FALSE(ParseTolvaneCommandLine({"--user"}, bad, error));
    EXPECT_FALSE(error.empty());
}

// --- level units ---

TEST_F(Tolvane1Units, Conversions)
{
    struct Case
    {
        int hundredths;
        int from, to;
        int expected;
        bool ok;
    };
    // From dBmV, dBm is 48.75 less and dBµV 60 more: 1000 becomes 1000 - 4875 = -3875 or 1000 +
    // 6000 = 7000. From dBµV, 30000 - 10875 = 19125. Results outside 16 bits stop at the end of
    // the range: 38000 becomes 32767 and -36875 becomes -32768. One unknown unit leaves the value
    // as it is and still succeeds; only two unknown ones, 3 and 7, return false.
    const Case cases[] = {
        {1000, 0, 1, -3875, true},  {1000, 0, 2, 7000, true},   {-3875, 1, 0, 1000, true},
        {30000, 2, 1, 19125, true}, {32000, 0, 2, 32767, true}, {-32000, 0, 1, -32768, true},
        {1000, 3, 0, 1000, true},   {1000, 3, 7, 1000, false},  {1000, 0, 7, 1000, true},
    };
    for (const Case& c : cases)
    {
        // The conversion changes its argument in place, so each case starts from a fresh 16-bit
        // copy.
        auto level = static_cast<std::int16_t>(c.hundredths);
        EXPECT_EQ(ConvertLevelHundredths(level, c.from, c.to), c.ok) << c.hundredths << " " << c.from << c.to;
        EXPECT_EQ(level, c.expected) << c.hundredths << " " << c.from << c.to;
    }
    // Even with equal units the value is cut to whole hundredths, towards zero: 12.349 becomes
    // 12.34, and -12.349 below becomes -12.34, not -12.35.
    double level = 12.349;
    EXPECT_TRUE(ConvertLevel(level, 0, 0));
    EXPECT_DOUBLE_EQ(level, 12.34);
    level = -12.349;
    EXPECT_TRUE(ConvertLevel(level, 0, 0));
    EXPECT_DOUBLE_EQ(level, -12.34);
    level = 300.0;
    EXPECT_TRUE(ConvertLevel(level, 2, 1));
    EXPECT_DOUBLE_EQ(level, 191.25);
    level = 320.0; // beyond the 16-bit range: stays at its end instead of wrapping to a negative level
    EXPECT_TRUE(ConvertLevel(level, 0, 2));
    EXPECT_DOUBLE_EQ(level, 327.67);
    level = 5.0;
    EXPECT_FALSE(ConvertLevel(level, 9, 9));
    EXPECT_DOUBLE_EQ(level, 5.0);
    EXPECT_EQ(LevelUnitsName(0), "dBmV");
    EXPECT_EQ(LevelUnitsName(1), "dBm");
    // The micro sign is written as its two UTF-8 bytes. V is not a hex digit, so the escape ends
    // before it.
    EXPECT_EQ(LevelUnitsName(2), "dB\xC2\xB5V");
    EXPECT_EQ(LevelUnitsName(3), "");
}

// --- the packet store and the trigger ---

TEST_F(Tolvane1PacketStore, KeepsTheNewest600)
{
    CDemodData store;
    EXPECT_EQ(store.GetPacket(0), nullptr);
    EXPECT_EQ(store.GetPacket(1), nullptr);
    // One more than the capacity, so number 1 is pushed out and number 2 becomes the oldest.
    for (std::uint32_t n = 1; n <= 601; ++n)
        store.AddPacket(MakePacket(n));
    EXPECT_EQ(store.StoredCount(), 600);
    // Positions count back from the newest: 0 is the latest packet and -599 the oldest of a full
    // store. Anything outside that, on either side, gives null.
    ASSERT_NE(store.GetPacket(-599), nullptr);
    EXPECT_EQ(store.GetPacket(-599)->sequenceNumber, 2u);
    EXPECT_EQ(store.GetPacket(0)->sequenceNumber, 601u);
    EXPECT_EQ(store.GetPacket(-600), nullptr);
    EXPECT_EQ(store.GetPacket(1), nullptr);
    // The statistics go on counting past the capacity, so this number is not the count of stored
    // packets.
    EXPECT_EQ(store.Statistics().packetCount, 601u);
}

TEST_F(Tolvane1PacketStore, StatisticsAndPointSets)
{
    CDemodData store;
    // The first packet sets both ends of the ranges at once; otherwise a starting value of 0 would
    // remain as the minimum.
    store.AddPacket(MakePacket(1, 2500, 1000));
    EXPECT_DOUBLE_EQ(store.Statistics().merMax, 25.0);
    EXPECT_DOUBLE_EQ(store.Statistics().merMin, 25.0);
    EXPECT_DOUBLE_EQ(store.Statistics().levelMax, 10.0);
    EXPECT_DOUBLE_EQ(store.Statistics().levelMin, 10.0);
    store.AddPacket(MakePacket(2, 2500, 1000));
    // Takes the packet into the statistics and the points without storing it: three counted, one
    // of them filtered, two in the store.
    store.AccumulatePacket(MakePacket(3, 3100, 800));
    const DemodStatistics& s = store.Statistics();
    EXPECT_EQ(s.packetCount, 3u);
    EXPECT_EQ(s.filteredPacketCount, 1u);
    EXPECT_EQ(store.StoredCount(), 2);
    EXPECT_DOUBLE_EQ(s.merMax, 31.0);
    EXPECT_DOUBLE_EQ(s.levelMin, 8.0);
    // The mean is taken over the dB values themselves and includes the filtered packet: (25 + 25 +
    // 31) / 3 = 27.
    EXPECT_NEAR(s.MerAverage(), 27.0, 1e-9);
    ASSERT_EQ(store.Points(DEMOD_16QAM).Count(), 1u); // the same symbol three times: one point
    // A raw value of 1000 lands in cell 7 under 16QAM but in cell 4 under QPSK, as the next test
    // shows, so cells of different modes can't be compared.
    EXPECT_EQ(store.Points(DEMOD_16QAM).X()[0], 7);
    EXPECT_EQ(store.Points(DEMOD_16QAM).Y()[0], -7);

    // Clearing empties the packets and the statistics but leaves the constellation standing. Only
    // Reset removes the points as well and puts kHole back into their places.
    store.ClearPackets();
    EXPECT_EQ(store.StoredCount(), 0);
    EXPECT_EQ(store.Statistics().packetCount, 0u);
    EXPECT_EQ(store.Points(DEMOD_16QAM).Count(), 1u);
    store.Reset();
    EXPECT_EQ(store.Points(DEMOD_16QAM).Count(), 0u);
    EXPECT_EQ(store.Points(DEMOD_16QAM).X()[0], CConstellationPoints::kHole);
}

TEST_F(Tolvane1PacketStore, ConstellationCells)
{
    CConstellationPoints qpsk;
    const std::int16_t i[] = {1000, 1000, 1001};
    const std::int16_t q[] = {-1000, -1000, -1001};
    // Three symbols give one point: 1001 falls into the same cell as 1000, and a cell already
    // taken isn't added again.
    qpsk.AddPacket(3, i, q, DEMOD_QPSK);
    ASSERT_EQ(qpsk.Count(), 1u);
    EXPECT_EQ(qpsk.X()[0], 4);
    EXPECT_EQ(qpsk.Y()[0], -4);
    EXPECT_EQ(qpsk.X()[1], CConstellationPoints::kHole);
    // (-128, 5) and (128, 5) share a cell: only the first stays.
    CConstellationPoints qam64;
    // A 64QAM cell is 120 raw units wide, so these are -15360 and 15360, both within 16 bits. The
    // cell numbers -128 and 128 lie 256 apart, the width of a grid of 256 by 256 = 65536 cells.
    const std::int16_t wi[] = {-128 * 120, 128 * 120};
    const std::int16_t wq[] = {5 * 120, 5 * 120};
    qam64.AddPacket(2, wi, wq, DEMOD_64QAM);
    ASSERT_EQ(qam64.Count(), 1u);
    EXPECT_EQ(qam64.X()[0], -128);
    EXPECT_EQ(qam64.X().size(), 65536u);
}

// A return of true means that the packet is to be counted but not stored. Filter compares upwards
// and Stop downwards, so the same MER can act on one and not on the other.
TEST_F(Tolvane1PacketStore, TriggerSteps)
{
    CDemodCollectionState state;
    state.triggerMode = MER_TRIGGER_FILTER;
    state.triggerLevel = 3000;
    state.triggerState = MER_STATE_ARMED;
    EXPECT_FALSE(MerTriggerStep(state, 3000)); // at the level: stored
    EXPECT_EQ(state.triggerState, MER_STATE_ARMED);
    EXPECT_TRUE(MerTriggerStep(state, 3001)); // above: counted only
    EXPECT_EQ(state.triggerState, MER_STATE_TRIGGERED);

    state.triggerMode = MER_TRIGGER_STOP;
    state.triggerLevel = 2500;
    state.triggerState = MER_STATE_ARMED;
    // An arbitrary number that would change if the armed step touched the countdown; it has to
    // survive the first step.
    state.countdown = 7;
    EXPECT_FALSE(MerTriggerStep(state, 2600)); // armed and above: nothing
    EXPECT_EQ(state.triggerState, MER_STATE_ARMED);
    EXPECT_EQ(state.countdown, 7);
    // Stop fires at the level itself and below, and loads the countdown with kMerStopCountdown.
    // The firing step doesn't count down yet.
    EXPECT_FALSE(MerTriggerStep(state, 2500));
    EXPECT_EQ(state.triggerState, MER_STATE_TRIGGERED);
    EXPECT_EQ(state.countdown, 300);
    // Once triggered, the MER no longer matters: a good packet takes the countdown from 300 to 299
    // all the same.
    EXPECT_FALSE(MerTriggerStep(state, 4000));
    EXPECT_EQ(state.countdown, 299);

    state.triggerMode = MER_TRIGGER_OFF;
    EXPECT_FALSE(MerTriggerStep(state, 100));
    EXPECT_EQ(state.triggerState, MER_STATE_OFF);
}

TEST_F(Tolvane1PacketStore, FilterCountsWithoutStoring)
{
    DocRig rig;
    // The four values are the MER range, the level scale, the trigger mode and the trigger level
    // in hundredths of a dB.
    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_FILTER, 3000}));
    ScriptPackets(*rig.factory, {MakeWire(2, 3000, 1000, 1), MakeWire(2, 3001, 1000, 2)});
    rig.Launch();
    rig.DrainReads();
    // Stopping first means that the thread no longer changes the store while the counts are
    // compared.
    rig.doc.StopCollection();
    EXPECT_EQ(rig.doc.Store().Statistics().packetCount, 2u);
    EXPECT_EQ(rig.doc.Store().Statistics().filteredPacketCount, 1u);
    EXPECT_EQ(rig.doc.Store().StoredCount(), 1);
}

TEST_F(Tolvane1PacketStore, StopTriggerStoresThreeHundredMore)
{
    DocRig rig;
    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_STOP, 2500}));
    std::vector<DemodWireData> packets;
    packets.push_back(MakeWire(2, 2500, 1000, 1)); // fires at once
    // 320 packets are more than the trigger needs: the one that fires plus 300 after it make 301,
    // and the remaining 19 don't get into the store.
    for (std::uint32_t n = 2; n <= 320; ++n)
        packets.push_back(MakeWire(2, 3500, 1000, n));
    ScriptPackets(*rig.factory, packets);
    rig.Launch();
    // The state changes on the collection thread before the collection counts as stopped, so the
    // two are awaited one after the other, each with its own limit.
    for (int n = 0; n < 5000 && rig.doc.State().triggerState != MER_STATE_STOPPED; ++n)
        std::this_thread::sleep_for(1ms);
    for (int n = 0; n < 5000 && !rig.doc.IsCollectionStopped(); ++n)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(rig.doc.State().triggerState, MER_STATE_STOPPED);
    EXPECT_EQ(rig.doc.Store().StoredCount(), 301);
    // The marker points at the packet that fired the trigger, now 300 places behind the newest.
    EXPECT_EQ(rig.doc.State().marker, -300);
    ASSERT_NE(rig.doc.Store().GetPacket(-300), nullptr);
    EXPECT_EQ(rig.doc.Store().GetPacket(-300)->sequenceNumber, 1u);
    rig.sink.Deliver();
    EXPECT_EQ(rig.sink.Count(WM_DEMOD_STOPPED), 1);
    EXPECT_EQ(rig.sink.Count(WM_DEMOD_PACKET), 301);
    rig.doc.StopCollection(); // the view's answer to WM_USER+4
    // Stopping again must not move the marker to the usual pause position of at most 10 back.
    EXPECT_EQ(rig.doc.State().marker, -300);
}

// --- the document ---

TEST_F(Tolvane1Document, PauseMarker)
{
    struct Case
    {
        int packets;
        bool stopped;
        int marker;
    };
    // An ordinary stop sets the marker 10 packets back, or on the oldest if there are fewer: 5
    // packets give -4 and 50 give -10. After a fired Stop trigger it goes 300 back, and an empty
    // store leaves it at 0.
    for (const Case c : {Case{5, false, -4}, Case{50, false, -10}, Case{350, true, -300}, Case{0, false, 0}})
    {
        DocRig rig;
        // The packets go straight into the store without a launch, so no thread is running that
        // could add others.
        for (int n = 0; n < c.packets; ++n)
            rig.doc.Store().AddPacket(MakePacket(static_cast<std::uint32_t>(n)));
        if (c.stopped)
            rig.doc.State().triggerState = MER_STATE_STOPPED;
        rig.doc.StopCollection();
        EXPECT_EQ(rig.doc.State().marker, c.marker) << c.packets;
    }
}

TEST_F(Tolvane1Document, UnsupportedUnitsEndBeforeAnyServerCall)
{
    DocRig rig;
    // Units code 3 is the first one past dBµV. The check comes before a data object is even
    // created, so the server sees nothing of this launch.
    rig.Launch(3);
    rig.sink.Deliver();
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_EQ(rig.ui.messageBoxes[0].text, "Units of Measure setting is not supported.");
    EXPECT_EQ(rig.factory->created, 0);
    EXPECT_TRUE(rig.factory->script->Calls().empty());
    EXPECT_EQ(rig.sink.quits.size(), 1u);
}

TEST_F(Tolvane1Document, ARefusedPermissionStopsTheLaunch)
{
    DocRig rig;
    // The call itself succeeds; the second value, 0, is what refuses the permission. The third is
    // the security code, also 0 here.
    rig.factory->permission = {S_OK, 0, 0};
    rig.Launch();
    rig.sink.Deliver();
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_EQ(rig.ui.messageBoxes[0].text, tolvane_text::kPermissionDenied);
    EXPECT_TRUE(rig.doc.IsCollectionStopped());
    const std::vector<std::string> calls = rig.factory->script->Calls();
    // The stream must not have been asked for: a refusal has to end the launch before its last
    // step.
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "DemodReqMultTrace(500000)"), calls.end());
    EXPECT_FALSE(rig.sink.quits.empty());
}

TEST_F(Tolvane1Document, StartSendsTheSettingsInOrder)
{
    DocRig rig;
    DemodQamValues qam = rig.doc.Qam();
    qam.carrierLevel = 1000; // dBmV before the launch sets dBm
    ASSERT_TRUE(rig.doc.ApplyQamProperties(qam));
    rig.Launch(1);
    // The launch into dBm converts the document's own level, 1000 - 4875 = -3875, but the server
    // is still sent 1000, because its setting is in dBmV whatever the display shows.
    EXPECT_EQ(rig.doc.Qam().carrierLevel, -3875);
    // The connection is checked before any setting goes out, and the traces are requested last, so
    // the first packets already belong to the new settings. The whole list is compared, so an
    // added or moved call fails the test.
    const std::vector<std::string> expected = {
        "DemodConnect(4242,17,5)",     "DemodCheckConnection", "DemodPutCarrierLevel(1000)",
        "DemodPutFrequency(35000000)", "DemodPutMode(2)",      "DemodPutSymbolRate(5120)",
        "DemodReqMultTrace(500000)",
    };
    EXPECT_EQ(rig.factory->script->Calls(), expected);
    EXPECT_EQ(rig.factory->lastPermissionBit, 0x20);
    EXPECT_EQ(rig.doc.ReportData().qnbLabel, "Unit 7");
    EXPECT_EQ(rig.sink.title, "Lumivex Analyzer - Command-line");
    rig.sink.Deliver();
    EXPECT_EQ(rig.sink.Count(WM_DEMOD_QAM_APPLIED), 1);
    EXPECT_EQ(rig.sink.Count(WM_DEMOD_STRIP_APPLIED), 1);
    EXPECT_TRUE(rig.sink.quits.empty());
    EXPECT_FALSE(rig.doc.IsCollectionStopped());
}

TEST_F(Tolvane1Document, ReadPacing)
{
    DocRig rig;
    // Each wait with the number of reads made before it.
    std::mutex lock;
    // Used by the wait function on the collection thread and destroyed before the rig, so the
    // collection has to be stopped before the test ends, as it is below.
    std::vector<std::pair<int, int>> waits;
    // Replaces the rig's own wait function, so the rig's list of waits stays empty in this test.
    rig.doc.SetWait(
        [&](std::stop_token stop, std::chrono::milliseconds time)
        {
            std::lock_guard held(lock);
            waits.emplace_back(rig.factory->script->readCalls.load(), static_cast<int>(time.count()));
            return stop.stop_requested();
        });
    {
        std::lock_guard held(rig.factory->script->lock);
        rig.factory->script->reads.emplace_back(S_OK, MakeWire(2, 3000, 1000, 1));
        rig.factory->script->reads.emplace_back(S_FALSE, DemodWireData{});
        rig.factory->script->reads.emplace_back(S_FALSE, DemodWireData{});
        rig.factory->script->reads.emplace_back(S_OK, MakeWire(2, 3000, 1000, 2));
        rig.factory->script->reads.emplace_back(S_OK, MakeWire(2, 3000, 1000, 3));
        rig.factory->script->reads.emplace_back(S_OK, MakeWire(2, 3000, 1000, 4));
    }
    rig.Launch();
    rig.DrainReads();
    rig.doc.StopCollection();
    std::vector<std::pair<int, int>> scripted;
    {
        std::lock_guard held(lock);
        // Only the scripted part is compared. How many empty reads follow read 7 depends on how
        // soon the thread is stopped.
        for (const auto& w : waits)
            if (w.first >= 2 && w.first <= 7)
                scripted.push_back(w);
    }
    // Read 1 follows the empty reads made before the stream was asked for: no wait. Reads 2 and 3 find
    // nothing: 50 ms each. Read 4 follows an empty read: no wait; reads 5 and 6: 500 ms; read 7 is empty.
    const std::vector<std::pair<int, int>> expected = {{2, 50}, {3, 50}, {5, 500}, {6, 500}, {7, 50}};
    EXPECT_EQ(scripted, expected);
    EXPECT_EQ(rig.doc.Store().StoredCount(), 4);
}

TEST_F(Tolvane1Document, OverrangePacketIsNeitherStoredNorCounted)
{
    DocRig rig;
    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_STOP, 2500}));
    // Its MER of 2000 lies below the trigger level and it comes after the packet that fires, so if
    // it were handled like the others the countdown would drop to 299.
    DemodWireData over = MakeWire(2, 2000, 1000, 2);
    over.status = 2;
    ScriptPackets(*rig.factory, {MakeWire(2, 2500, 1000, 1), over});
    rig.Launch();
    rig.DrainReads();
    rig.doc.StopCollection();
    EXPECT_EQ(rig.doc.Store().Statistics().packetCount, 1u);
    EXPECT_EQ(rig.doc.State().countdown, 300);
    EXPECT_EQ(rig.doc.State().overrangeCount, 1);
    EXPECT_TRUE(rig.doc.State().overrangeFlag);
    rig.sink.Deliver();
    EXPECT_EQ(rig.sink.Count(WM_DEMOD_OVERRANGE), 1);
}

TEST_F(Tolvane1Document, ApplyProperties)
{
    DocRig rig;
    DemodQamValues qam = rig.doc.Qam();
    qam.standard = 1;
    EXPECT_FALSE(rig.doc.ApplyQamProperties(qam)); // the standard alone is no change
    // The refused call takes over nothing, not even the one value that differed.
    EXPECT_EQ(rig.doc.Qam().standard, 0);

    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_FILTER, 3000}));
    EXPECT_EQ(rig.doc.State().triggerState, MER_STATE_ARMED);
    // Set by hand in place of a packet above the level, to see whether the next change of settings
    // puts the trigger back to armed.
    rig.doc.State().triggerState = MER_STATE_TRIGGERED;
    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_FILTER, 2800}));
    EXPECT_EQ(rig.doc.State().triggerState, MER_STATE_TRIGGERED); // not re-armed under Filter
    // One flag for each of the four values in the order they're given. Only the trigger level went
    // from 3000 to 2800, so only the last flag is set.
    EXPECT_EQ(rig.doc.StripChanged(), (std::array<bool, 4>{false, false, false, true}));

    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_STOP, 2800}));
    rig.doc.State().triggerState = MER_STATE_TRIGGERED;
    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_STOP, 2700}));
    EXPECT_EQ(rig.doc.State().triggerState, MER_STATE_ARMED); // re-armed under Stop
    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({2, 10, MER_TRIGGER_OFF, 2700}));
    EXPECT_EQ(rig.doc.State().triggerState, MER_STATE_OFF);
}

TEST_F(Tolvane1Document, SettingsOutsideTheirRangesKeepTheDefaults)
{
    zp::ui::CRecordingUiService ui;
    struct Value
    {
        const char* key;
        const char* name;
        DWORD value;
    };
    // Writes the values below a key of its own, loads the document from it and removes the key
    // again, so the second block doesn't find what the first one wrote. An ASSERT that fails in
    // here leaves only the lambda, not the test.
    const auto load = [](const std::vector<Value>& values, CDemodAnalyzerDoc& doc)
    {
        HKEY root = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\TolvaneTest\\Settings", 0, nullptr,
                                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &root, nullptr),
                  ERROR_SUCCESS);
        for (const Value& v : values)
        {
            HKEY sub = nullptr;
            ASSERT_EQ(RegCreateKeyEx(root, v.key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                     nullptr, &sub, nullptr),
                      ERROR_SUCCESS);
            ASSERT_EQ(RegSetValueEx(sub, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.value), 4),
                      ERROR_SUCCESS);
            RegCloseKey(sub);
        }
        doc.LoadSettings(root);
        RegCloseKey(root);
        (void)RegDeleteTree(HKEY_CURRENT_USER, "Software\\TolvaneTest");
    };
    {
        CDemodAnalyzerDoc doc(std::make_shared<CFakeServerFactory>());
        // Each of these is a DWORD of the right type but outside what the setting allows. The
        // expected values below are the defaults, so a bad value is dropped and not moved to the
        // nearest allowed one.
        load({{"QAM Properties", "Mode", 7},
              {"QAM Properties", "Symbol Rate", 1000},
              {"Strip Chart Properties", "MER Trigger", 9},
              {"Strip Chart Properties", "Level Scale", 3},
              {"Strip Chart Properties", "MER Range", 4}},
             doc);
        EXPECT_EQ(doc.Qam().mode, 2);
        EXPECT_EQ(doc.Qam().symbolRate, 5120);
        EXPECT_EQ(doc.Strip().triggerMode, 0);
        EXPECT_EQ(doc.Strip().levelScale, 10);
        EXPECT_EQ(doc.Strip().merRange, 2);
    }
    {
        CDemodAnalyzerDoc doc(std::make_shared<CFakeServerFactory>());
        load({{"QAM Properties", "Mode", 4},
              {"QAM Properties", "Symbol Rate", 2560},
              {"QAM Properties", "Carrier Level", static_cast<DWORD>(-500)},
              {"Strip Chart Properties", "MER Trigger", 2},
              {"Strip Chart Properties", "MER Trigger Level", 2750}},
             doc);
        EXPECT_EQ(doc.Qam().mode, 4);
        EXPECT_EQ(doc.Qam().symbolRate, 2560);
        // The registry holds the DWORD 0xFFFFFE0C, which has to be read back as a signed number.
        EXPECT_EQ(doc.Qam().carrierLevel, -500);
        EXPECT_EQ(doc.Strip().triggerMode, 2);
        EXPECT_EQ(doc.Strip().triggerLevel, 2750);
    }
}

TEST_F(Tolvane1Document, StopDoesNotWaitForAThreadStuckInACall)
{
    auto factory = std::make_shared<CFakeServerFactory>();
    std::shared_ptr<FakeDemodScript> script = factory->script;
    zp::ui::CRecordingUiService ui;
    EnsureTestApplication();
    // Held by pointer because the test destroys the document itself and then counts the objects
    // left. The script is held separately so that it can still be asked afterwards.
    auto doc = std::make_unique<CDemodAnalyzerDoc>(factory);
    CRecordingSink sink;
    doc->SetFrameSink(&sink);
    // The first time is how long the thread may take to start, the second how long a stop waits
    // for it. The short 200 ms makes the stop give up on the blocked thread quickly.
    doc->SetThreadTimes(10000ms, 200ms);
    script->blockReads = true;
    doc->LaunchDemodAnalyzer(17, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 1, 0, "p");
    for (int n = 0; n < 2000 && !script->inBlockedRead; ++n)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(script->inBlockedRead);
    // Queued while the read is blocked, so that the read returns a good packet after the stop.
    // That packet must not reach the store.
    ScriptPackets(*factory, {MakeWire(2, 3000, 1000, 5)});
    const auto before = std::chrono::steady_clock::now();
    doc->StopCollection();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_TRUE(doc->IsCollectionStopped());
    // The thread can't be ended from outside, so it is let go and counted. It keeps its own data
    // object, which is why two are alive until the read returns.
    EXPECT_EQ(doc->AbandonedThreads(), 1);
    EXPECT_EQ(script->objectsAlive, 2); // the GUI thread's object and the stuck thread's own
    script->Release();
    for (int n = 0; n < 2000 && script->objectsAlive > 1; ++n)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(script->objectsAlive, 1); // the thread ended and let its object go
    EXPECT_EQ(doc->AbandonedThreads(), 0);
    EXPECT_EQ(doc->Store().StoredCount(), 0); // the read that returned after the stop stored nothing
    doc.reset();
    EXPECT_EQ(script->objectsAlive, 0);
}

TEST_F(Tolvane1Document, ThreadNotUpInTimeIsStoppedAndJoined)
{
    DocRig rig;
    rig.doc.SetThreadTimes(100ms, 5000ms);
    // The thread gets 100 ms to start but its object takes 400 ms, so the launch gives up. The
    // 5000 ms allowed for the stop are enough to wait for the late thread, so it is joined and not
    // abandoned.
    rig.factory->creationDelayMs = 400; // the thread's own object comes late
    rig.factory->failCreationsFrom = -1;
    rig.doc.LaunchDemodAnalyzer(17, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}", "srv", 1, 0, "p");
    EXPECT_TRUE(rig.doc.IsCollectionStopped());
    // Joined: the late thread never reads.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rig.factory->script->readCalls, 0);
    // What remains is the GUI thread's object; the late thread released its own before it was
    // joined.
    EXPECT_EQ(rig.factory->script->objectsAlive, 1);
}

TEST_F(Tolvane1Document, SnapshotRoundTrip)
{
    DocRig rig;
    rig.doc.SetFreqRange(5.0, 42.0);
    rig.doc.SetJBNModelNumber("JBN3-A");
    ASSERT_TRUE(rig.doc.ApplyStripChartProperties({3, 5, MER_TRIGGER_STOP, 2750}));
    ScriptPackets(*rig.factory, {MakeWire(2, 3100, 1200, 1), MakeWire(2, 2900, 1100, 2)});
    rig.Launch(2);
    rig.DrainReads();
    rig.doc.StopCollection();
    DemodSnapshotBlock block;
    *block.history = rig.doc.BuildHistory();
    block.chartData.assign(3000, 0);
    // The pattern runs through the byte values, so a shifted, cut or swapped block would not
    // compare equal at the end.
    for (std::size_t n = 0; n < block.chartData.size(); ++n)
        block.chartData[n] = static_cast<std::uint8_t>(n * 7);
    // The size travels in the history next to the bytes and has to match them: the retrieval below
    // asks for 3000 bytes.
    block.history->mOcDataSize = 3000;
    ASSERT_TRUE(rig.doc.GetDataServer().SaveSnapshot("label one", block));
    EXPECT_EQ(rig.factory->snapshots.calls,
              (std::vector<std::string>{"LogSnapshot(17,label one)", "LogOCData(3000)", "LogProperties"}));
    const Zephrin::Hobrin::DemodHistory& saved = rig.factory->snapshots.history;
    EXPECT_EQ(saved.mTitle, "Lumivex Analyzer - Command-line");
    EXPECT_EQ(saved.mUnits, 2);
    EXPECT_EQ(saved.mRunningStats.mPacketCount, 2);
    EXPECT_EQ(saved.mStripChartProps.mMerRangeTop, 45);
    // With two packets the stop puts the marker at -1, on the first one, so its MER of 3100 is
    // saved and not the 2900 of the newest.
    EXPECT_EQ(saved.mMarkerData.mMer, 3100); // the marker on the oldest of two: its values
    EXPECT_EQ(saved.mJbnModelNumber, "JBN3-A");

    // A second document on the same factory, which holds what was saved, so each value below comes
    // from the snapshot and not from the first document.
    CDemodAnalyzerDoc shown(rig.factory);
    CRecordingSink sink;
    shown.SetFrameSink(&sink);
    rig.factory->snapshots.user = "admin";
    // Drops the calls made while saving, so the next comparison sees only the retrieval.
    rig.factory->snapshots.calls.clear();
    shown.LaunchDemodAnalyzerSnapshot(88, 4242, "srv");
    EXPECT_EQ(
        rig.factory->snapshots.calls,
        (std::vector<std::string>{"RetrieveSnapshot(88)", "RetrieveProperties", "RetrieveOCData(3000)"}));
    EXPECT_EQ(shown.DocMode(), DEMOD_DOC_SNAPSHOT);
    EXPECT_EQ(shown.SnapshotLabel(), "label one");
    EXPECT_EQ(shown.SnapshotUser(), "admin");
    EXPECT_EQ(sink.title, saved.mTitle);
    EXPECT_EQ(shown.Units(), 2);
    EXPECT_EQ(shown.Strip().merRange, 3);
    EXPECT_EQ(shown.Strip().triggerLevel, 2750);
    EXPECT_DOUBLE_EQ(shown.LowestFrequency(), 5.0);
    EXPECT_EQ(shown.ModelNumber(), "JBN3-A");
    EXPECT_EQ(shown.Store().Statistics().packetCount, 2u);
    EXPECT_EQ(shown.SnapshotMarker().mer, 3100);
    EXPECT_EQ(shown.StartDate().m_dtValue.m_dt, 0.0);
    // The chart bytes reach the frame as a posted message, so nothing has been counted until the
    // sink delivers.
    sink.Deliver();
    EXPECT_EQ(sink.Count(WM_DEMOD_SNAPSHOT), 1);
    EXPECT_EQ(rig.factory->snapshots.bytes, block.chartData);
}

// --- the data client ---

struct ClientRig
{
    ClientRig()
    {
        EnsureTestApplication();
        server.SetFrameSink(&sink);
        sink.server = &server;
        server.SetPause([this](int ms) { pauses.push_back(ms); });
        server.SetServerInfo("srv", nullptr);
    }
    bool Connect() { return server.Connect(17, 4242, "{E1E1F603-5464-11D1-B74D-00A0C909E2DC}"); }
    void Collect()
    {
        ASSERT_TRUE(Connect());
        ASSERT_TRUE(server.RequestTraces());
    }
    // Queues one packet and reads once. False means that the client dropped the packet; the packet
    // is used up either way, so the next call starts with an empty queue.
    bool Read(DemodPacket& packet, const DemodWireData& wire)
    {
        ScriptPackets(*factory, {wire});
        return server.ReadTrace(&packet);
    }
    zp::ui::CRecordingUiService ui;
    std::shared_ptr<CFakeServerFactory> factory = std::make_shared<CFakeServerFactory>();
    CDemodDataServer server{factory};
    CRecordingSink sink;
    std::vector<int> pauses;
};

TEST_F(Tolvane1DataClient, ConnectionWaits)
{
    {
        ClientRig rig; // still connecting: the dialog at once
        rig.factory->script->checks = {CDemodDataServer::kStillConnecting};
        int waits = 0;
        // Takes the place of the waiting dialog and reports the connection as made, so Connect
        // succeeds after a single wait and without a pause.
        rig.server.SetConnectWait(
            [&](CDemodDataServer&, bool& connected)
            {
                ++waits;
                connected = true;
                return S_OK;
            });
        EXPECT_TRUE(rig.Connect());
        EXPECT_EQ(waits, 1);
        EXPECT_TRUE(rig.pauses.empty());
    }
    {
        ClientRig rig; // another failure: 14 retries a second apart, then unconnected without a message
        // 20 scripted failures outlast the first check and its 14 retries, so the attempt ends at
        // its own limit and not because the script ran out.
        rig.factory->script->checks.assign(20, static_cast<HRESULT>(0x80044022));
        EXPECT_FALSE(rig.Connect());
        EXPECT_EQ(rig.pauses, std::vector<int>(14, 1000));
        EXPECT_TRUE(rig.ui.messageBoxes.empty());
    }
    {
        ClientRig rig;
        rig.factory->script->connectResult = CDemodDataServer::kMaxConnections;
        EXPECT_FALSE(rig.Connect());
        ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
        EXPECT_EQ(rig.ui.messageBoxes[0].text,
                  "The maximum number of connections has been reached.  Please try again later. ");
        rig.sink.Deliver();
        EXPECT_EQ(rig.sink.quits.size(), 1u);
    }
}

TEST_F(Tolvane1DataClient, ConnectPollsAtMost35InTheRun)
{
    ClientRig rig;
    ASSERT_TRUE(rig.Connect());
    rig.factory->script->checks.assign(100, CDemodDataServer::kStillConnecting);
    // The count is shared by all CConnectPoll objects in the process, so polls made earlier in the
    // run would lower the 35 expected here.
    CConnectPoll::ResetPolls();
    CConnectPoll poll(rig.server);
    int ticks = 0;
    // Tick returns true as long as polling should go on. False means either connected or out of
    // polls, and IsConnected tells the two apart. With 100 pending answers scripted, only the
    // limit can end this loop.
    while (poll.Tick())
        ++ticks;
    EXPECT_EQ(CConnectPoll::Polls(), 35);
    EXPECT_FALSE(poll.IsConnected());
    EXPECT_EQ(poll.LastResult(), CDemodDataServer::kStillConnecting);
    CConnectPoll later(rig.server); // the count holds for the whole run
    EXPECT_FALSE(later.Tick());
    CConnectPoll::ResetPolls();
    rig.factory->script->checks = {CDemodDataServer::kStillConnecting, S_OK};
    CConnectPoll fresh(rig.server);
    EXPECT_TRUE(fresh.Tick());
    EXPECT_FALSE(fresh.Tick());
    EXPECT_TRUE(fresh.IsConnected());
}

TEST_F(Tolvane1DataClient, AcceptedModes)
{
    ClientRig rig;
    rig.Collect();
    DemodPacket p;
    EXPECT_TRUE(rig.Read(p, MakeWire(1, 3000)));  // Mixed: QPSK
    EXPECT_TRUE(rig.Read(p, MakeWire(2, 3000)));  // and 16QAM
    EXPECT_FALSE(rig.Read(p, MakeWire(3, 3000))); // a third mode is dropped
    // The dropped mode has not pushed out an earlier one: QPSK is still one of the two accepted.
    EXPECT_TRUE(rig.Read(p, MakeWire(1, 3000)));
    // A fixed mode replaces the pair gathered under Mixed, so QPSK, accepted a moment ago, is now
    // dropped.
    ASSERT_TRUE(rig.server.PutMode(2));
    EXPECT_FALSE(rig.Read(p, MakeWire(1, 3000)));
    EXPECT_TRUE(rig.Read(p, MakeWire(2, 3000)));
    EXPECT_FALSE(rig.server.PutMode(5)); // refused without a call
    EXPECT_FALSE(rig.Read(p, MakeWire(9, 3000)));
}

TEST_F(Tolvane1DataClient, StalePacketsAfterAChange)
{
    ClientRig rig;
    rig.Collect();
    DemodPacket p;
    EXPECT_TRUE(rig.Read(p, MakeWire(2, 3000, 1000, 10)));
    // The last number read, 10, becomes the limit: packets numbered up to and including 10 were
    // sent before the change and are dropped.
    rig.server.SkipStalePackets();
    EXPECT_FALSE(rig.Read(p, MakeWire(2, 3000, 1000, 9)));
    EXPECT_FALSE(rig.Read(p, MakeWire(2, 3000, 1000, 10)));
    EXPECT_TRUE(rig.Read(p, MakeWire(2, 3000, 1000, 0))); // numbered 0: passes and ends the skipping
    // 5 is below the old limit of 10 and passes only because the packet numbered 0 ended the
    // skipping.
    EXPECT_TRUE(rig.Read(p, MakeWire(2, 3000, 1000, 5)));
}

TEST_F(Tolvane1DataClient, PacketConversion)
{
    ClientRig rig;
    rig.Collect();
    DemodPacket p;
    DemodWireData wire = MakeWire(3, 3000, 1000, 1, 1);
    wire.constellation[0] = (100 << 16) | 50;
    ASSERT_TRUE(rig.Read(p, wire));
    EXPECT_EQ(p.mode, 4); // 3 and 4 swap
    EXPECT_EQ(p.symbolCount, 1);
    EXPECT_EQ(p.i[0], 100);
    EXPECT_EQ(p.q[0], 50);
    EXPECT_EQ(p.fftPointCount, 4);
    EXPECT_EQ(p.eqPointCount, 2);
    wire = MakeWire(4, 3000, 1000, 2, 1);
    // Written as a whole word because a negative Q joined on with | would spread its sign bits
    // over the upper half and spoil I.
    wire.constellation[0] = static_cast<std::int32_t>(0xFF9CFFCEu); // -100, -50
    ASSERT_TRUE(rig.Read(p, wire));
    EXPECT_EQ(p.mode, 3);
    EXPECT_EQ(p.i[0], -100);
    EXPECT_EQ(p.q[0], -50);
    // Lengths beyond the packet's room, or beyond what arrived, drop the packet.
    for (const auto& [symbols, fft, eq] :
         {std::tuple{600, 4, 2}, std::tuple{2, 513, 2}, std::tuple{2, 4, 65}})
    {
        wire = MakeWire(4, 3000, 1000, 3, 2);
        // In each round just one length is too large: 600 symbols or 513 FFT points against 512,
        // or 65 equalizer points against 64. The other two keep the values MakeWire gives, so each
        // limit is tested alone.
        wire.constellationLength = symbols;
        wire.fftLength = fft;
        wire.eqLength = eq;
        EXPECT_FALSE(rig.Read(p, wire)) << symbols << " " << fft << " " << eq;
    }
    wire = MakeWire(4, 3000, 1000, 3, 2);
    // The length still says 2 but only one symbol is there. Trusting the length would read past
    // the end of the array.
    wire.constellation.resize(1);
    EXPECT_FALSE(rig.Read(p, wire));
}

TEST_F(Tolvane1DataClient, ErrorTexts)
{
    EXPECT_EQ(CDemodDataServer::ErrorText(static_cast<HRESULT>(0x800706BA), "ctx"),
              "Error communicating with the server.  Check the the status of the Zephrin server.");
    EXPECT_EQ(CDemodDataServer::ErrorText(static_cast<HRESULT>(0x800706BF), ""),
              "Error communicating with the server.  Check the the status of the Zephrin server.");
    // The context isn't lost for this code: it follows the firmware sentence after a blank.
    EXPECT_EQ(CDemodDataServer::ErrorText(static_cast<HRESULT>(0x80044106),
                                          "Unable to create Demodulation Data Interface."),
              "The firmware for this QNB must be updated. Unable to create Demodulation Data Interface.");
    EXPECT_EQ(CDemodDataServer::ErrorText(static_cast<HRESULT>(0x80044005), "ctx"),
              "You do not have access to this command. Please contact your system administrator for more "
              "information.\n");
    const std::string generic = CDemodDataServer::ErrorText(static_cast<HRESULT>(0x80004005), "");
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(generic.rfind("A COM error occurred.\n", 0), 0u) << generic;
    EXPECT_NE(generic.find("HRESULT = 0x80004005, "), std::string::npos) << generic;
    EXPECT_NE(generic.find("E_FAIL"), std::string::npos) << generic;
    const std::string withContext = CDemodDataServer::ErrorText(static_cast<HRESULT>(0x80004005), "Where");
    EXPECT_NE(withContext.find("\nWhere\n\n HRESULT = 0x80004005"), std::string::npos) << withContext;
}

TEST_F(Tolvane1DataClient, PermissionCheck)
{
    struct Case
    {
        long granted, code;
        const char* text;
    };
    // Both values have to agree: access is given only with a non-zero grant and a code of 0. Code
    // 30 selects the security text even though the grant is 1, and code 5 falls back to the plain
    // refusal.
    for (const Case c :
         {Case{0, 0, tolvane_text::kPermissionDenied}, Case{1, 30, tolvane_text::kSecurityFailed},
          Case{1, 5, tolvane_text::kPermissionDenied}, Case{1, 0, nullptr}})
    {
        ClientRig rig;
        rig.factory->permission = {S_OK, c.granted, c.code};
        const HRESULT hr = rig.server.CheckSecurity();
        rig.sink.Deliver();
        if (!c.text)
        {
            EXPECT_EQ(hr, S_OK);
            EXPECT_TRUE(rig.ui.messageBoxes.empty());
            EXPECT_TRUE(rig.sink.quits.empty());
            continue;
        }
        EXPECT_TRUE(FAILED(hr)) << c.granted << " " << c.code;
        ASSERT_EQ(rig.ui.messageBoxes.size(), 1u) << c.code;
        EXPECT_EQ(rig.ui.messageBoxes[0].text, c.text);
        // A refusal quits with exit code 0, while the snapshot failures in the next test quit with
        // -1.
        EXPECT_EQ(rig.sink.quits, std::vector<int>{0});
    }
}

TEST_F(Tolvane1DataClient, SnapshotFailures)
{
    struct Case
    {
        long code;
        const char* text;
    };
    // Codes 1 and 30 have texts of their own; 16 has none and gets the general save message.
    for (const Case c : {Case{1, tolvane_text::kNoAccess}, Case{30, tolvane_text::kSecurityFailed},
                         Case{16, tolvane_text::kSaveFailed}})
    {
        ClientRig rig;
        rig.factory->snapshots.logResult = c.code;
        DemodSnapshotBlock block;
        EXPECT_FALSE(rig.server.SaveSnapshot("x", block));
        rig.sink.Deliver();
        ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
        EXPECT_EQ(rig.ui.messageBoxes[0].text, c.text);
        EXPECT_EQ(rig.sink.quits, std::vector<int>{-1});
        // Only the first of the three save steps was called, so no chart data or properties follow
        // a snapshot that was refused.
        EXPECT_EQ(rig.factory->snapshots.calls.size(), 1u); // stops at the first failure
    }
    ClientRig rig;
    // Here the call itself fails, with no result code to choose a text by, so the retrieve message
    // is shown.
    rig.factory->snapshots.retrieveHr = E_FAIL;
    std::string label, user;
    DemodSnapshotBlock block;
    EXPECT_FALSE(rig.server.RetrieveSnapshot(3, 4242, label, user, block));
    rig.sink.Deliver();
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_EQ(rig.ui.messageBoxes[0].text, "Failed to retrieve snapshot.");
    EXPECT_EQ(rig.sink.quits, std::vector<int>{-1});
}

TEST_F(Tolvane1DataClient, PingReportDataAndServerTime)
{
    ClientRig rig;
    EXPECT_EQ(rig.server.Ping(), S_FALSE); // nothing to ping before the connection
    ASSERT_TRUE(rig.Connect());
    EXPECT_EQ(rig.server.Ping(), S_OK);
    EXPECT_EQ(rig.factory->script->Calls().back(), "Ping");
    TolvaneReportData data;
    ASSERT_TRUE(rig.server.GetReportData(data));
    EXPECT_EQ(data.portLocation, "Node 12");
    EXPECT_EQ(data.slot, 3);
    double now = 0;
    ASSERT_TRUE(rig.server.GetServerTime(now));
    EXPECT_DOUBLE_EQ(now, 45000.5);
    rig.server.Disconnect();
    EXPECT_EQ(rig.factory->script->Calls().back(), "DemodDisconnect");
    EXPECT_FALSE(rig.server.IsConnected());
}

TEST_F(Tolvane1DataClient, ThreadErrorIsShownOnTheGuiThread)
{
    ClientRig rig;
    // Creations fail from number 0 on, so the worker's first attempt already meets the error.
    rig.factory->failCreationsFrom = 0;
    std::thread worker(
        [&]
        {
            std::unique_ptr<ITolvaneDemodData> made;
            EXPECT_TRUE(FAILED(rig.server.CreateDataInterface(made)));
        });
    // Joined before the message list is looked at, so the worker can't be touching it at the same
    // time.
    worker.join();
    EXPECT_TRUE(rig.ui.messageBoxes.empty()); // nothing shown on the worker
    // The error was only posted by the worker. Delivering it on this thread is what shows the box
    // and passes on the quit, with exit code 0.
    rig.sink.Deliver();
    ASSERT_EQ(rig.ui.messageBoxes.size(), 1u);
    EXPECT_EQ(rig.ui.messageBoxes[0].text,
              "Error communicating with the server.  Check the the status of the Zephrin server.");
    EXPECT_EQ(rig.sink.quits, std::vector<int>{0});
}
} // namespace
