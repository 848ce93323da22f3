// Hobrin started by IceGrid in a temporary site with the scripted security server: every kind saved and
// opened through its snapshot log, the permission outcomes, the user and the time of a snapshot, the opaque
// block's buffer rules, the current snapshot's selection, input checks, a slow user lookup while another
// viewer stores its block, and a server killed half-way through a saving.
#include "HobrinRecordsFixture.h"
#include "HobrinSiteTest.h"

#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "Server/ZPHobrin/HobrinIds.h"
#include "Server/ZPHobrin/Snapshot.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Common/ZPDateTime.h"
#include "ObjectStore/Database.h"
#include "ObjectStore/Transaction.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"
#include "Remote/ServerObjects.h"
#include "Time/OleDateTime.h"

#include "HOBRINLib.h"
#include "ZpTesting.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace zp::hobrin::test
{
namespace
{
using namespace std::chrono_literals;
using namespace zp::remote;
using zp::remote::test::RunCommand;
using zp::remote::test::WaitFor;
using zp::server::test::CSideServerSite;

// Tokens of the security script.
constexpr int kAll = 401;    // every right, user "alice"
constexpr int kOnly16 = 402; // bit 16 only, user "carol"
constexpr int kLoggedOff = 403;
constexpr int kSlowUser = 404; // every right, its user name comes after 2.5 s ("bob")
constexpr int kNoUser = 405;   // every right, the session gives no name
// The security script has no line for this token; the server answers it with CALL_NO_PERMISSION.
constexpr int kBad = 999;

// The suite shares one site, yet the tests name their snapshots by UIDs counted from 0, so each
// test relies on starting with an empty catalogue. The two static helpers go to the database
// directly, past the Hobrin server, to change or see what its interface does not offer.
class HobrinProcessTest : public CHobrinSiteTest
{
protected:
    static void SetUpTestSuite()
    {
        // A check line gives the token and the rights it covers, with * for every right; a user
        // line gives the session's name and, for 404, a delay of 2500 ms. Token 403 carries 0
        // where the others carry 1 and comes out as CALL_USER_NOT_LOGGED. Token 405 has a check
        // line but no user line, which is how its name stays empty.
        StartSite("check 401 * 1 0\nuser 401 alice\n"
                  "check 402 16 1 0\nuser 402 carol\n"
                  "check 403 * 0 30\n"
                  "check 404 * 1 0\nuser 404 bob 2500\n"
                  "check 405 * 1 0\n",
                  "HobrinProcessTests");
    }
    static void TearDownTestSuite() { StopSite(); }

    // Removes a snapshot from the catalogue through the object store, as the header query's deletion does.
    static void RemoveSnapshot(std::int32_t uid)
    {
        // A failed ASSERT inside the transaction's lambda leaves only the lambda, so Close() below
        // still runs.
        std::shared_ptr<zp::objectstore::Database> db;
        ASSERT_HR(S_OK, zp::objectstore::Database::Open(s_database, zp::objectstore::OpenMode::Update, db));
        zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("remove"), zp::objectstore::TransactionKind::Update,
                                        [&](zp::objectstore::Transaction& tx)
                                        {
                                            CSnapshotCollection* c = FindCollection(tx);
                                            ASSERT_TRUE(c);
                                            auto* d = tx.Get(c->m_pSnapshots);
                                            // The reference is taken before the entry goes,
                                            // because the dictionary cannot give it afterwards and
                                            // Delete still needs it.
                                            const auto ref = d->Pick(uid);
                                            ASSERT_TRUE(ref);
                                            // The entry and the object are removed in one
                                            // transaction, so no reader finds an entry that leads
                                            // to a deleted snapshot.
                                            d->RemoveAll(uid);
                                            tx.Delete(*ref);
                                        });
        db->Close();
    }

    // The stored header of a snapshot.
    static void ReadStored(std::int32_t uid, double& time, std::string& user, std::uint32_t& size)
    {
        // The outputs are written only when the snapshot is found; otherwise they keep the
        // caller's values and the failed assertion tells why.
        std::shared_ptr<zp::objectstore::Database> db;
        ASSERT_HR(S_OK, zp::objectstore::Database::Open(s_database, zp::objectstore::OpenMode::ReadOnly, db));
        zp::objectstore::RunTransaction(*db, ZP_TX_LABEL("read"), zp::objectstore::TransactionKind::ReadOnly,
                                        [&](zp::objectstore::Transaction& tx)
                                        {
                                            CSnapshotCollection* c = FindCollection(tx);
                                            ASSERT_TRUE(c);
                                            const auto ref = tx.Get(c->m_pSnapshots)->Pick(uid);
                                            ASSERT_TRUE(ref);
                                            const CSnapshot* s = tx.Get(*ref);
                                            ASSERT_TRUE(s);
                                            // The values are copied out while the transaction is
                                            // open; the object pointer is not used after it.
                                            time = s->m_dTime;
                                            user = s->m_ostrUser;
                                            size = s->m_ulOCDataSize;
                                        });
        db->Close();
    }
};

// A template because each kind of log has its own proxy type with the same call. A successful call
// makes the UID the object's current snapshot, which the later data calls work on. The return
// value is the server's result code, while the HRESULT is checked here.
template <class L>
int Retrieve(L& l, int token, int uid, std::string* label = nullptr, std::string* user = nullptr)
{
    // Neither text starts empty, so an empty label or user in a test shows that the server really
    // answered one.
    std::string a = "x", b = "y";
    int result = -1;
    EXPECT_HR(S_OK, l.log->RetrieveSnapshot(token, uid, a, b, result));
    if (label)
        *label = a;
    if (user)
        *user = b;
    return result;
}
// The buffer argument is the length the caller claims to have room for; size and bytes are the
// server's answer. The snapshot is not named, so one must have been logged or retrieved through
// the same object before.
template <class L> int ReadBlock(L& l, int token, int buffer, int& size, H::ByteSeq& bytes)
{
    int result = -1;
    EXPECT_HR(S_OK, l.log->RetrieveOCData(token, buffer, size, bytes, result));
    return result;
}

TEST_F(HobrinProcessTest, EveryKindIsSavedAndOpenedFieldForField)
{
    // Everything is saved first and read afterwards. The order of saving fixes the UIDs that the
    // second half asks for: FAT 0, FAP 1, Wendle 2, SA 3 and demodulator 4.
    const H::ByteSeq block = Block(20500);
    int size = 0;
    H::ByteSeq bytes;
    int result = -1;
    {
        // The block scope lets this object go before the reading half opens a new one under the
        // same name, so the data read there cannot come from this object.
        auto fat = OpenFAT();
        ASSERT_TRUE(fat.log);
        ASSERT_EQ(CALL_OK, LogSnapshot(fat, kAll, LongText()));
        ASSERT_EQ(CALL_OK, LogBlock(fat, kAll, block));
        ASSERT_HR(S_OK, fat.log->LogLevels(kAll, MakeFATLevels(), result));
        ASSERT_EQ(CALL_OK, result);
        ASSERT_HR(S_OK, fat.log->LogProperties(kAll, MakeFATProperties(), result));
        ASSERT_EQ(CALL_OK, result);
    }
    {
        auto fap = OpenFAP();
        // An empty label is a legal one and has to come back as empty.
        ASSERT_EQ(CALL_OK, LogSnapshot(fap, kAll, ""));
        ASSERT_EQ(CALL_OK, LogBlock(fap, kAll, Block(10, 1)));
        ASSERT_HR(S_OK, fap.log->LogLevels(kAll, MakeFAPLevels(), result));
        ASSERT_EQ(CALL_OK, result);
        ASSERT_HR(S_OK, fap.log->LogProperties(kAll, MakeFAPProperties(), result));
        ASSERT_EQ(CALL_OK, result);
    }
    auto wendle = OpenWendle();
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll));
    ASSERT_EQ(CALL_OK, LogBlock(wendle, kAll, Block(1, 2)));
    ASSERT_HR(S_OK, wendle.log->LogProperties(kAll, MakeMV(), result));
    ASSERT_EQ(CALL_OK, result);
    auto sa = OpenSA();
    ASSERT_EQ(CALL_OK, LogSnapshot(sa, kAll));
    ASSERT_HR(S_OK, sa.log->LogProperties(kAll, MakeSA(), result));
    ASSERT_EQ(CALL_OK, result);
    auto demod = OpenDemod();
    ASSERT_EQ(CALL_OK, LogSnapshot(demod, kAll));
    ASSERT_EQ(CALL_OK, LogBlock(demod, kAll, Block(3000, 3)));
    ASSERT_HR(S_OK, demod.log->LogProperties(kAll, MakeDemod(), result));
    ASSERT_EQ(CALL_OK, result);

    // Opened by new objects.
    auto fat = OpenFAT();
    std::string label, user;
    // Retrieve selects UID 0 for this object; the block, levels and properties calls that follow
    // take no UID and read from that selection.
    ASSERT_EQ(CALL_OK, Retrieve(fat, kAll, 0, &label, &user));
    EXPECT_EQ(LongText(), label);
    EXPECT_EQ("alice", user);
    // With room for 21000 the answer is still 20500, the stored length.
    ASSERT_EQ(CALL_OK, ReadBlock(fat, kAll, 21000, size, bytes));
    EXPECT_EQ(20500, size);
    EXPECT_TRUE(block == bytes);
    H::FATSavedTraces fatLevels;
    ASSERT_HR(S_OK, fat.log->RetrieveLevels(kAll, fatLevels, result));
    ASSERT_EQ(CALL_OK, result);
    EXPECT_TRUE(MakeFATLevels() == fatLevels);
    H::FATMV3DHistoricalData fatProperties;
    ASSERT_HR(S_OK, fat.log->RetrieveProperties(kAll, fatProperties, result));
    ASSERT_EQ(CALL_OK, result);
    EXPECT_TRUE(MakeFATProperties() == fatProperties);

    auto fap = OpenFAP();
    ASSERT_EQ(CALL_OK, Retrieve(fap, kAll, 1, &label, &user));
    EXPECT_EQ("", label);
    // A buffer exactly as long as the block, 10 for 10, is enough.
    ASSERT_EQ(CALL_OK, ReadBlock(fap, kAll, 10, size, bytes));
    EXPECT_TRUE(Block(10, 1) == bytes);
    H::FAPSavedTraces fapLevels;
    ASSERT_HR(S_OK, fap.log->RetrieveLevels(kAll, fapLevels, result));
    EXPECT_TRUE(MakeFAPLevels() == fapLevels);
    H::FAPMV3DHistoricalData fapProperties;
    ASSERT_HR(S_OK, fap.log->RetrieveProperties(kAll, fapProperties, result));
    EXPECT_TRUE(MakeFAPProperties() == fapProperties);

    auto wendle2 = OpenWendle();
    ASSERT_EQ(CALL_OK, Retrieve(wendle2, kAll, 2));
    H::MVProperties mv;
    ASSERT_HR(S_OK, wendle2.log->RetrieveProperties(kAll, mv, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_TRUE(MakeMV() == mv);

    // The analyzer's reference level of its settings is not kept: it reads 0.0, every other field comes back.
    auto sa2 = OpenSA();
    ASSERT_EQ(CALL_OK, Retrieve(sa2, kAll, 3));
    H::SAProperties saBack;
    ASSERT_HR(S_OK, sa2.log->RetrieveProperties(kAll, saBack, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_EQ(0.0, saBack.frequencyRange.parameters.dwRefLevel);
    // Setting the one field that is not kept to 0.0 in the expected value lets a single comparison
    // cover the rest of the structure.
    H::SAProperties expected = MakeSA();
    expected.frequencyRange.parameters.dwRefLevel = 0.0;
    EXPECT_TRUE(expected == saBack);

    auto demod2 = OpenDemod();
    ASSERT_EQ(CALL_OK, Retrieve(demod2, kAll, 4));
    H::DemodHistory history;
    ASSERT_HR(S_OK, demod2.log->RetrieveProperties(kAll, history, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_TRUE(MakeDemod() == history);
    ASSERT_EQ(CALL_OK, ReadBlock(demod2, kAll, 3000, size, bytes));
    EXPECT_TRUE(Block(3000, 3) == bytes);
}

TEST_F(HobrinProcessTest, UidsCountOnAndAreNeverReused)
{
    // The snapshots get UIDs 0 and 1; after 1 is removed the next one gets 2. The highest UID is
    // the one removed on purpose: a server that took the highest stored UID plus one would hand
    // out 1 again, and the Retrieve of 1 below would succeed.
    auto wendle = OpenWendle();
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll));
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll));
    RemoveSnapshot(1);
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll));
    EXPECT_EQ(CALL_OK, Retrieve(wendle, kAll, 0));
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, Retrieve(wendle, kAll, 1));
    EXPECT_EQ(CALL_OK, Retrieve(wendle, kAll, 2));
}

TEST_F(HobrinProcessTest, TheBlockComesBackOnlyIntoABufferLongEnough)
{
    auto fat = OpenFAT();
    ASSERT_EQ(CALL_OK, LogSnapshot(fat, kAll));
    // Starting from a negative size shows that the 0 below was written by the call.
    int size = -5;
    H::ByteSeq bytes;
    // No block stored yet: size 0 for any buffer.
    for (int buffer : {0, 1, 20000})
    {
        EXPECT_EQ(CALL_OK, ReadBlock(fat, kAll, buffer, size, bytes)) << buffer;
        EXPECT_EQ(0, size);
        EXPECT_TRUE(bytes.empty());
    }
    // The shorter block goes first, so a block that was kept or appended to would show in the
    // lengths and bytes below.
    ASSERT_EQ(CALL_OK, LogBlock(fat, kAll, Block(100, 9)));
    ASSERT_EQ(CALL_OK, LogBlock(fat, kAll, Block(20500)));
    struct Row
    {
        int buffer, result, size;
    };
    // The limit is exact: 20500 bytes fit into 20500, and 20499 is one too few. On
    // CALL_BUFFER_TOO_SMALL the size answered is the caller's own buffer length, 20499 or 20000,
    // and not the 20500 needed, so a caller cannot learn the right length from it.
    for (const Row& row : {Row{20500, CALL_OK, 20500}, Row{20499, CALL_BUFFER_TOO_SMALL, 20499},
                           Row{20000, CALL_BUFFER_TOO_SMALL, 20000}, Row{21000, CALL_OK, 20500}})
    {
        // Cleared for each row, so bytes from an earlier row cannot pass for this row's answer.
        bytes.clear();
        EXPECT_EQ(row.result, ReadBlock(fat, kAll, row.buffer, size, bytes)) << row.buffer;
        EXPECT_EQ(row.size, size) << row.buffer;
        if (row.result == CALL_OK)
            EXPECT_TRUE(Block(20500) == bytes) << "the second block replaced the first";
        else
            EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(HobrinProcessTest, DataCallsReachOnlyTheObjectsCurrentSnapshot)
{
    auto wendle = OpenWendle();
    int result = -1;
    // A new object has no current snapshot. The call itself still succeeds with S_OK, and the
    // refusal comes in the result code.
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, LogBlock(wendle, kAll, Block(5)));
    ASSERT_HR(S_OK, wendle.log->LogProperties(kAll, MakeMV(), result));
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, result);

    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll)); // UID 0
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll)); // UID 1
    // LogSnapshot moved the selection on to the new snapshot, so these properties go to UID 1 and
    // UID 0 stays without.
    ASSERT_HR(S_OK, wendle.log->LogProperties(kAll, MakeMV(), result));
    ASSERT_EQ(CALL_OK, result);

    // Another object opens UID 1 and overwrites its properties; an unknown UID keeps that selection.
    auto other = OpenWendle();
    ASSERT_EQ(CALL_OK, Retrieve(other, kAll, 1));
    std::string label = "x", user = "y";
    // The refused Retrieve empties both texts but leaves UID 1 selected, as the LogProperties
    // below shows by changing that snapshot.
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, Retrieve(other, kAll, 77, &label, &user));
    EXPECT_EQ("", label);
    EXPECT_EQ("", user);
    H::MVProperties changed = MakeMV();
    changed.title = "changed";
    ASSERT_HR(S_OK, other.log->LogProperties(kAll, changed, result));
    ASSERT_EQ(CALL_OK, result);
    H::MVProperties back;
    // The first object sees the other one's change, so a retrieval reads the store and not a copy
    // kept from its own saving.
    ASSERT_HR(S_OK, wendle.log->RetrieveProperties(kAll, back, result));
    EXPECT_EQ("changed", back.title);

    // UID 0 has no properties of its own.
    ASSERT_EQ(CALL_OK, Retrieve(other, kAll, 0));
    // A snapshot without properties is no error: the call answers CALL_OK with empty fields. The
    // variable still holds "changed" from before, so the empty title is this call's answer.
    ASSERT_HR(S_OK, other.log->RetrieveProperties(kAll, back, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_EQ("", back.title);
}

TEST_F(HobrinProcessTest, ASnapshotDeletedMeanwhileOrOfAnotherKindAnswersNoSnapshot)
{
    auto wendle = OpenWendle();
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll)); // 0, live view
    int result = -1;
    ASSERT_HR(S_OK, wendle.log->LogProperties(kAll, MakeMV(), result));
    auto sa = OpenSA();
    ASSERT_EQ(CALL_OK, LogSnapshot(sa, kAll)); // 1, analyzer
    ASSERT_HR(S_OK, sa.log->LogProperties(kAll, MakeSA(), result));

    // The analyzer's log selects the live-view snapshot: its typed calls touch nothing.
    ASSERT_EQ(CALL_OK, Retrieve(sa, kAll, 0));
    H::SAProperties saProperties;
    ASSERT_HR(S_OK, sa.log->RetrieveProperties(kAll, saProperties, result));
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, result);
    // Writing is refused like reading. The live view's properties are read back below to show that
    // they were not overwritten.
    ASSERT_HR(S_OK, sa.log->LogProperties(kAll, MakeSA(), result));
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, result);
    H::MVProperties mv;
    ASSERT_HR(S_OK, wendle.log->RetrieveProperties(kAll, mv, result));
    EXPECT_EQ(CALL_OK, result);
    EXPECT_TRUE(MakeMV() == mv);

    // Deleted meanwhile.
    RemoveSnapshot(0);
    ASSERT_HR(S_OK, wendle.log->RetrieveProperties(kAll, mv, result));
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, result);
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, LogBlock(wendle, kAll, Block(5)));
    int size = 0;
    H::ByteSeq bytes;
    EXPECT_EQ(CALL_NO_SNAPSHOT_EXISTS, ReadBlock(wendle, kAll, 10, size, bytes));
}

TEST_F(HobrinProcessTest, WrongLengthsAreRefusedBeforeAnythingIsStored)
{
    // A wrong length fails the call itself with E_INVALIDARG, unlike a permission or a snapshot
    // problem, which comes as a result code beside S_OK. Each case starts from a valid structure
    // and spoils one length, so the refusal can only come from that one. A snapshot is logged
    // first, so that the length is the only thing wrong.
    auto fat = OpenFAT();
    ASSERT_EQ(CALL_OK, LogSnapshot(fat, kAll));
    int result = -1;
    H::FATMV3DHistoricalData p = MakeFATProperties();
    p.dwFreq.pop_back();
    EXPECT_HR(E_INVALIDARG, fat.log->LogProperties(kAll, p, result));
    H::FATSavedTraces l = MakeFATLevels();
    l.Data.pop_back();
    EXPECT_HR(E_INVALIDARG, fat.log->LogLevels(kAll, l, result));
    // Made afresh, because the copy above has already lost an element; now a single inner list,
    // the one at index 14, is one value too long.
    l = MakeFATLevels();
    l.Data[14].dwLevel.push_back(1.0);
    EXPECT_HR(E_INVALIDARG, fat.log->LogLevels(kAll, l, result));
    const H::ByteSeq bytes = Block(100);
    // The stated length has to equal the number of bytes sent: for 100 bytes both 101 and 99 are
    // refused.
    EXPECT_HR(E_INVALIDARG, fat.log->LogOCData(kAll, 101, bytes, result));
    EXPECT_HR(E_INVALIDARG, fat.log->LogOCData(kAll, 99, bytes, result));

    auto fap = OpenFAP();
    ASSERT_EQ(CALL_OK, LogSnapshot(fap, kAll));
    H::FAPMV3DHistoricalData fp = MakeFAPProperties();
    fp.labels.pop_back();
    EXPECT_HR(E_INVALIDARG, fap.log->LogProperties(kAll, fp, result));
    H::FAPSavedTraces fl = MakeFAPLevels();
    fl.Data.dwLevel[8].pop_back();
    EXPECT_HR(E_INVALIDARG, fap.log->LogLevels(kAll, fl, result));
    auto wendle = OpenWendle();
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll));
    H::MVProperties mv = MakeMV();
    // Too many entries are refused as well as too few.
    mv.limits.push_back(1);
    EXPECT_HR(E_INVALIDARG, wendle.log->LogProperties(kAll, mv, result));
    auto sa = OpenSA();
    ASSERT_EQ(CALL_OK, LogSnapshot(sa, kAll));
    H::SAProperties sp = MakeSA();
    sp.markers.point = {1};
    EXPECT_HR(E_INVALIDARG, sa.log->LogProperties(kAll, sp, result));

    // Nothing was stored.
    int size = -1;
    H::ByteSeq back;
    // CALL_OK with size 0 is the answer for a snapshot without a block, so neither refused block
    // left a trace.
    EXPECT_EQ(CALL_OK, ReadBlock(fat, kAll, 1000, size, back));
    EXPECT_EQ(0, size);
    H::FATSavedTraces levels;
    ASSERT_HR(S_OK, fat.log->RetrieveLevels(kAll, levels, result));
    // Levels that were never stored come back as arrays of zeros in their full shape, not as empty
    // lists; at() would throw on an empty one.
    EXPECT_EQ(0.0, levels.Data.at(0).dwLevel.at(0));
    H::FATMV3DHistoricalData stored;
    ASSERT_HR(S_OK, fat.log->RetrieveProperties(kAll, stored, result));
    EXPECT_EQ("", stored.port);
    EXPECT_EQ(0.0, stored.dwFreq.at(0));
    H::MVProperties mvBack;
    ASSERT_HR(S_OK, wendle.log->RetrieveProperties(kAll, mvBack, result));
    EXPECT_EQ(0, mvBack.limits.at(0));
}

TEST_F(HobrinProcessTest, EachCallIsJudgedByItsOwnToken)
{
    auto wendle = OpenWendle();
    // One object is used with changing tokens: the second refusal of kBad shows that the answer
    // given to kLoggedOff in between was not carried over.
    EXPECT_EQ(CALL_NO_PERMISSION, LogSnapshot(wendle, kBad));
    EXPECT_EQ(CALL_USER_NOT_LOGGED, LogSnapshot(wendle, kLoggedOff));
    EXPECT_EQ(CALL_NO_PERMISSION, LogSnapshot(wendle, kBad));
    std::string label = "x", user = "y";
    EXPECT_EQ(CALL_USER_NOT_LOGGED, Retrieve(wendle, kLoggedOff, 0, &label, &user));
    EXPECT_EQ("", label);
    EXPECT_EQ("", user);

    // Bit 16 only: live view and 3D, not the analyzers.
    auto fat = OpenFAT();
    // The refused calls above used up no UID: this snapshot is 0 and the 3D one after it is 1, as
    // the two Retrieve calls below expect.
    EXPECT_EQ(CALL_OK, LogSnapshot(wendle, kOnly16));
    EXPECT_EQ(CALL_OK, LogBlock(wendle, kOnly16, Block(5)));
    EXPECT_EQ(CALL_OK, LogSnapshot(fat, kOnly16));
    EXPECT_EQ(CALL_OK, Retrieve(fat, kOnly16, 1));
    EXPECT_EQ(CALL_OK, Retrieve(wendle, kOnly16, 0));
    auto sa = OpenSA();
    auto demod = OpenDemod();
    EXPECT_EQ(CALL_NO_PERMISSION, LogSnapshot(sa, kOnly16));
    EXPECT_EQ(CALL_NO_PERMISSION, LogSnapshot(demod, kOnly16));
    // Snapshot 0 exists, yet the answer is CALL_NO_PERMISSION: the right is judged for the kind of
    // log the call goes through.
    EXPECT_EQ(CALL_NO_PERMISSION, Retrieve(sa, kOnly16, 0));
    // A token with every right creates and selects this snapshot. The calls below go through the
    // same object with the weaker token and are still refused, so a selection passes no right on
    // to the next caller.
    ASSERT_EQ(CALL_OK, LogSnapshot(demod, kAll));
    int size = 0;
    H::ByteSeq bytes;
    EXPECT_EQ(CALL_NO_PERMISSION, ReadBlock(demod, kOnly16, 100, size, bytes));
    EXPECT_EQ(CALL_NO_PERMISSION, LogBlock(demod, kOnly16, Block(3)));
}

TEST_F(HobrinProcessTest, TheStoredTimeIsTheServersAndTheUserTheSessions)
{
    auto wendle = OpenWendle();
    // The two readings enclose only the first saving, so the stored time must lie between them. A
    // time taken over from the client's header would be years too early.
    const double before = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kAll)); // the header says 2000-01-01
    const double after = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    ASSERT_EQ(CALL_OK, LogSnapshot(wendle, kNoUser));
    double time = 0;
    std::string user;
    // Starts at 1, so the 0 expected for a snapshot without a block has to come from the store.
    std::uint32_t size = 1;
    ReadStored(0, time, user, size);
    // OLE times count in days, so one second is 1/86400, about 0.0000116. It is allowed on both
    // sides for rounding of the stored time.
    const double second = 1.0 / 86400.0;
    EXPECT_GE(time, before - second);
    EXPECT_LE(time, after + second);
    EXPECT_EQ("alice", user);
    EXPECT_EQ(0u, size);
    ReadStored(1, time, user, size);
    // The variable held "alice" from the first reading, so the empty text is really what was
    // stored for a session without a name.
    EXPECT_EQ("", user);
}

// The user lookup waits on the security server; meanwhile the single-threaded server stores another
// viewer's block. Each lands on its own snapshot, and the first one's snapshot is complete.
TEST_F(HobrinProcessTest, ASlowUserLookupLetsAnotherViewerStoreItsBlockOnItsOwnSnapshot)
{
    // The names tell the role and not the order: this viewer saves before the other one and so
    // owns UID 0, while the slow saving below gets UID 1.
    auto second = OpenFAT();
    ASSERT_EQ(CALL_OK, LogSnapshot(second, kAll)); // UID 0
    auto first = OpenFAT();
    s_site->ClearSecurityCalls();
    // The saving blocks until the name arrives, so it runs on a thread of its own while this one
    // acts as the other viewer.
    auto slow = std::async(std::launch::async, [&] { return LogSnapshot(first, kSlowUser, "slow"); });
    // Waits until the security server has been asked for the name. Without this the block could be
    // stored before the slow saving began, and the two would not overlap.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            for (const auto& call : s_site->SecurityCalls())
                if (call == "GetSessionInfo 404")
                    return true;
            return false;
        },
        10s));
    EXPECT_EQ(CALL_OK, LogBlock(second, kAll, Block(777, 4)));
    // A wait of 0 ms only asks for the state. The block above must be stored within the 2.5
    // seconds of the lookup, with the slow saving still open, or the test has shown no overlap.
    EXPECT_EQ(std::future_status::timeout, slow.wait_for(0ms)) << "the lookup was not slow";
    EXPECT_EQ(CALL_OK, slow.get());
    // The first viewer's selection is its own new snapshot, although another object stored a block
    // while that snapshot was being made.
    ASSERT_EQ(CALL_OK, LogBlock(first, kAll, Block(50, 5)));

    int size = 0;
    H::ByteSeq bytes;
    auto reader = OpenFAT();
    std::string label, user;
    // A third object reads both snapshots, so the blocks are judged by what is stored under each
    // UID.
    ASSERT_EQ(CALL_OK, Retrieve(reader, kAll, 0));
    ASSERT_EQ(CALL_OK, ReadBlock(reader, kAll, 1000, size, bytes));
    EXPECT_TRUE(Block(777, 4) == bytes);
    ASSERT_EQ(CALL_OK, Retrieve(reader, kAll, 1, &label, &user));
    EXPECT_EQ("slow", label);
    EXPECT_EQ("bob", user);
    ASSERT_EQ(CALL_OK, ReadBlock(reader, kAll, 1000, size, bytes));
    EXPECT_TRUE(Block(50, 5) == bytes);
}

TEST_F(HobrinProcessTest, ASnapshotSurvivesTheServerKilledBeforeItsBlock)
{
    {
        auto fat = OpenFAT();
        // The header is committed by this call alone; the block would be a separate call, and the
        // kill falls between the two.
        ASSERT_EQ(CALL_OK, LogSnapshot(fat, kAll, "half"));
        const auto pids = s_site->ServerPids(kHobrin);
        const pid_t pid = pids.empty() ? 0 : pids.front();
        // With no server found the pid is 0, and kill(0, ...) would signal the test's own process
        // group, so this check must come first.
        ASSERT_GT(pid, 0);
        // SIGKILL cannot be caught: the server gets no chance to save or close anything, and only
        // what was already committed remains.
        ASSERT_EQ(0, ::kill(pid, SIGKILL));
        // Waits until the old process is gone, so that the object opened below cannot be served by
        // it.
        ASSERT_TRUE(WaitFor([&] { return !zp::remote::test::ProcessExists(pid); }, 10s));
    }
    auto fat = OpenFAT();
    ASSERT_TRUE(fat.log);
    std::string label;
    ASSERT_EQ(CALL_OK, Retrieve(fat, kAll, 0, &label));
    EXPECT_EQ("half", label);
    int size = -1;
    H::ByteSeq bytes;
    // The half-saved snapshot reads like any other without a block: CALL_OK with size 0.
    EXPECT_EQ(CALL_OK, ReadBlock(fat, kAll, 100, size, bytes));
    EXPECT_EQ(0, size);
}
// A security server that serves the permission check but no session object: the user stays empty.
TEST(HobrinNoSessionTest, WithoutASessionObjectTheUserIsEmpty)
{
    // The manifest line offers only the permission check's class. Security::None below is given
    // with it, so this line is the site's security server.
    const std::string securityLine =
        "Security zp_sideserver_security mta " + StringFromGUID(CLSID_SecurityPermissionCheck) + "\n";
    CSideServerSite site(securityLine + Manifest(), {"Zephrin.IdleExit=5"}, CSideServerSite::Security::None);
    ASSERT_TRUE(site.Started()) << "site in " << site.Path();
    // The script does name alice for this token, so the empty user below comes from the session
    // object that cannot be reached and not from the script.
    site.WriteSecurityScript("check 401 * 1 0\nuser 401 alice\n");
    // This test has no fixture to prepare the site, so it runs the server program once with
    // -DBINIT in the site's folder, before the first activation needs the database.
    const auto run = RunCommand("cd '" + site.Path().string() + "' && '" + kHobrin + "' -DBINIT");
    ASSERT_EQ(0, run.status) << run.output;
    // Writable, static and ended by a null pointer, as a program's own arguments are, because
    // Initialize takes argc and argv as main gets them.
    static char arg0[] = "HobrinProcessTests";
    static char* argv[] = {arg0, nullptr};
    int argc = 1;
    ASSERT_HR(S_OK, CRemoteRuntime::Initialize(argc, argv, ApartmentModel::MultiThreaded, nullptr,
                                               ProcessRole::Client));
    {
        // The inner scope releases the proxy before Uninitialize ends the client runtime it
        // belongs to.
        auto wendle = OpenWendle();
        ASSERT_TRUE(wendle.log);
        // A failed user lookup does not fail the saving: the snapshot is stored with its label and
        // an empty user.
        EXPECT_EQ(CALL_OK, LogSnapshot(wendle, kAll));
        std::string label = "x", user = "y";
        EXPECT_EQ(CALL_OK, Retrieve(wendle, kAll, 0, &label, &user));
        EXPECT_EQ("label", label);
        EXPECT_EQ("", user);
    }
    CRemoteRuntime::Uninitialize();
}
} // namespace
} // namespace zp::hobrin::test
