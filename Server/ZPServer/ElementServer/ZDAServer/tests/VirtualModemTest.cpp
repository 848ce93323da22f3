// Virtual modems: one unit's use of another unit's modem, added below the receiving unit with the master's
// flags, detached when it goes, deleted through its own unit when the master's modem goes, and following
// its master's enabled state; in the modem fixture (ModemTestFixture.h).
#include "ModemTestFixture.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"

#include "Remote/Modal.h"

#include "BRENMARSHLibModems.h"

#include <Ice/Proxy.h>

namespace zp::server::testing
{
namespace
{
// The tests drive the modem manager's AddVirtualZDA with a master unit, its modem and a receiving
// unit, then check the filed elements, the hierarchy calls recorded in m_update and the driver
// calls recorded by FakeDrivers. SetUp builds the master modem and the receiver; from there a test
// adds a virtual modem and may delete or disable either side. The recorders and
// CPortTestUnit::s_masterZda are shared state, so the records are cleared before the step whose
// calls are counted. The last test repeats the add and the master lookup through Ice proxies.
constexpr HRESULT kAddFailed = static_cast<HRESULT>(0x80044410u);
constexpr LONG kModemEditor = 809;

// The fixture's m_unit plays the master unit, m_master is its real modem, and m_receiver is the
// unit that gets the virtual modem.
class VirtualModemTest : public ModemTest
{
protected:
    void SetUp() override
    {
        ModemTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only; without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The broadcast flag gives the add something to take over: the first test expects the same
        // 1 on the virtual modem.
        m_master = FileModem(kModemPort, [](CZDA& m) { m.m_status.m_broadcast = 1; });
        // A static outlives the test, and some tests change it, so it is set again for each one.
        CPortTestUnit::s_masterZda = m_master;
        m_receiver = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
        FakeDrivers::Reset();
        m_update->calls.clear();
    }
    // A virtual modem below `unit` that the modem manager adds (AddVirtualZDA, the rights granted): its UID
    // (0 when the add failed) and the result.
    std::pair<LONG, HRESULT> AddVirtual(LONG unit, LONG masterUnit)
    {
        m_rights.GrantAll(kModemEditor);
        LONG uid = 0;
        // The manager takes the master unit before the receiving unit, the reverse of this
        // helper's order. Both are LONG, so a swap would compile.
        const HRESULT hr = CZDAManager().AddVirtualZDA(kModemEditor, masterUnit, unit, uid);
        return {uid, hr};
    }
    std::vector<LONG> Slots()
    {
        std::vector<LONG> held;
        EXPECT_HR(S_OK, WithModem(m_master,
                                  [&](Transaction&, CZDA& m)
                                  {
                                      // A 0 marks a free slot, so slots of {0, 17, 0} come back as
                                      // {17}.
                                      for (const LONG uid : m.m_virtualZdas)
                                          if (uid != 0)
                                              held.push_back(uid);
                                  }));
        return held;
    }

    LONG m_master = 0;
    LONG m_receiver = 0;
};

TEST_F(VirtualModemTest, AddTakesTheMastersFlagsAndTellsTheModemItsMaster)
{
    const auto [uid, hr] = AddVirtual(m_receiver, m_unit);
    ASSERT_HR(S_OK, hr);
    EXPECT_TRUE(Filed(uid));
    EXPECT_EQ(1u, m_update->CountOf("Add " + std::to_string(uid) + " " + std::to_string(m_receiver) +
                                    " 6 Virtual ZDA"));
    // Comparing the whole list also proves that the address was sent exactly once.
    EXPECT_EQ((std::vector<std::string>{std::string(kModemUnitAddress)}),
              FakeDrivers::ArgsOf("IZDAConfig.PutMasterAddress"));
    EXPECT_HR(S_OK, WithModem(uid,
                              [&](Transaction& tx, CZDA& v)
                              {
                                  EXPECT_EQ(ELEMENT_VIRTUAL_ZDA, v.get_type());
                                  EXPECT_EQ(1, v.m_status.m_broadcast) << "the master's flag";
                                  EXPECT_EQ(1, v.m_addedByOperator);
                                  CNetworkElement* master = v.get_master_unit(tx);
                                  // ASSERT leaves only the lambda, which is enough to keep the
                                  // next line from using a null master.
                                  ASSERT_NE(nullptr, master);
                                  EXPECT_EQ(m_unit, master->get_uid());
                              }));
}

TEST_F(VirtualModemTest, AddWithoutAMasterModemStoresNothing)
{
    struct Case
    {
        const char* what;
        LONG masterModem; // what the master unit answers for its modem
        bool masterIsUnit;
        HRESULT refusal; // of PutMasterAddress
        HRESULT expected;
    };
    // A masterModem of -1 stands for m_master, whose UID is known only at run time, while 0 is
    // passed on as it is. The second row hands over the modem's own UID where a unit's is
    // expected. Only the third row gets as far as the driver, so only its result is a mapped
    // driver code.
    const std::vector<Case> cases = {
        {"master unit without modem", 0, true, S_OK, kAddFailed},
        {"master uid names no unit", -1, false, S_OK, kAddFailed},
        {"modem refuses its master", -1, true, kRefused, static_cast<HRESULT>(0x80044317u)} /* mapped */,
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CPortTestUnit::s_masterZda = c.masterModem < 0 ? m_master : c.masterModem;
        FakeDrivers::Reset();
        if (FAILED(c.refusal))
            FakeDrivers::Fail("IZDAConfig.PutMasterAddress", c.refusal);
        m_update->calls.clear();
        const auto [uid, hr] = AddVirtual(m_receiver, c.masterIsUnit ? m_unit : m_master);
        EXPECT_HR(c.expected, hr);
        EXPECT_EQ(0, uid);
        const std::vector<LONG> tried = HierarchyAdds();
        // The first two rows must fail before anything is added, giving 0 attempts. The third has
        // added its entry by the time the driver refuses, giving 1, and the loop below checks that
        // this one was taken back.
        EXPECT_EQ(c.expected == kAddFailed ? 0u : 1u, tried.size()) << "refused before the hierarchy";
        for (const LONG attempt : tried)
        {
            EXPECT_FALSE(Filed(attempt));
            EXPECT_LE(1u, m_update->CountOf("Delete " + std::to_string(attempt)))
                << "no hierarchy entry stays";
        }
        EXPECT_TRUE(m_hierarchy->Children(m_receiver).empty());
    }
}

TEST_F(VirtualModemTest, DestroyingAVirtualModemDetachesItFromItsMaster)
{
    const auto [uid, hr] = AddVirtual(m_receiver, m_unit);
    ASSERT_HR(S_OK, hr);
    // The master must hold the UID before the delete, otherwise the empty Slots() at the end would
    // show nothing.
    EXPECT_HR(S_OK, WithModem(m_master, [&](Transaction&, CZDA& m) { EXPECT_TRUE(m.add_virtual_zda(uid)); }));
    // Cleared after the setup, so the ClearMaster counted below comes from the delete alone.
    FakeDrivers::Reset();
    EXPECT_HR(S_OK, With(uid, [](Transaction& tx, CNetworkElement& e) { tx.Delete(&e); }));
    EXPECT_EQ(1u, FakeDrivers::Count("IZDAConfig.ClearMaster"));
    EXPECT_FALSE(Filed(uid));
    EXPECT_TRUE(Slots().empty()) << "the master's slot is free again";
}

TEST_F(VirtualModemTest, DestroyingAMasterDeletesItsVirtualModemsThroughTheirUnits)
{
    std::vector<LONG> virtuals;
    // Two virtual modems, each below a unit of its own, show that the master's delete goes through
    // all of its slots and not just the first.
    for (int n = 0; n < 2; ++n)
    {
        const LONG unit = AddElement<CStandInUnit>(0, [](CStandInUnit& u) { u.m_status.m_connected = 1; });
        const auto [uid, hr] = AddVirtual(unit, m_unit);
        ASSERT_HR(S_OK, hr);
        EXPECT_HR(S_OK,
                  WithModem(m_master, [&](Transaction&, CZDA& m) { EXPECT_TRUE(m.add_virtual_zda(uid)); }));
        virtuals.push_back(uid);
    }
    FakeDrivers::Reset();
    // Only the master is deleted here; the virtual modems have to go as a consequence, with one
    // ClearMaster each, 2 in total.
    EXPECT_HR(S_OK, With(m_master, [](Transaction& tx, CNetworkElement& e) { tx.Delete(&e); }));
    EXPECT_FALSE(Filed(m_master));
    for (const LONG uid : virtuals)
        EXPECT_FALSE(Filed(uid)) << uid;
    EXPECT_EQ(virtuals.size(), FakeDrivers::Count("IZDAConfig.ClearMaster")) << "each detached";
}

TEST_F(VirtualModemTest, DisablingAMasterDisablesItsVirtualModemAndRemovesItsRoutes)
{
    const auto [uid, hr] = AddVirtual(m_receiver, m_unit);
    ASSERT_HR(S_OK, hr);
    EXPECT_HR(S_OK, WithModem(m_master, [&](Transaction&, CZDA& m) { EXPECT_TRUE(m.add_virtual_zda(uid)); }));
    // Enabled by hand first, so that the 0 read after the master is disabled is a real change and
    // not a starting value.
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction&, CZDA& v) { v.m_status.m_enabled = 1; }));
    FakeDrivers::Reset();
    EXPECT_HR(S_OK, WithModem(m_master, [](Transaction& tx, CZDA& m) { m.set_enabled_state(tx, 0); }));
    EXPECT_HR(S_OK, WithModem(uid, [](Transaction&, CZDA& v) { EXPECT_EQ(0, v.m_status.m_enabled); }));
    EXPECT_GE(FakeDrivers::Count("IZDARoute.RemoveAllRoutes"), 1u) << "the virtual modem's routes";
}
// AddVirtualZDA (master unit first) and GetMasterUIDs as a client calls them on the modem manager.
TEST_F(VirtualModemTest, AddAndMastersOverTheWire)
{
    m_rights.GrantAll(kModemEditor);
    zp::remote::CObjectFacets made;
    add_modem_manager_facets(made);
    const auto object = zp::remote::ExportObject(std::move(made));
    ASSERT_NE(nullptr, object);
    // An unchecked cast does not ask the object for its type, so a facet that does not fit would
    // show only at the first call.
    const auto management = Ice::uncheckedCast<B::IZDAManagementPrx>(object->ice_facet("IZDAManagement"));
    const auto properties = Ice::uncheckedCast<B::IZDAPropertiesPrx>(object->ice_facet("IZDAProperties"));

    int added = 0;
    ASSERT_HR(S_OK, zp::remote::Modal(
                        [&] { return management->AddVirtualZDA(kModemEditor, m_unit, m_receiver, added); }));
    ASSERT_NE(0, added);
    EXPECT_TRUE(Filed(added));
    struct Case
    {
        const char* what;
        LONG uid;
        int masterUnit;
        int masterModem;
    };
    // The real modem has no master and must answer 0 for both UIDs.
    for (const Case& c : {Case{"virtual modem", added, m_unit, m_master}, Case{"real modem", m_master, 0, 0}})
    {
        SCOPED_TRACE(c.what);
        // Starting at -1 tells an answered 0 from a value that was never written.
        int unit = -1;
        int modem = -1;
        EXPECT_HR(S_OK, zp::remote::Modal(
                            [&] { return properties->GetMasterUIDs(kModemEditor, c.uid, unit, modem); }));
        EXPECT_EQ(c.masterUnit, unit);
        EXPECT_EQ(c.masterModem, modem);
    }

    // From here the master unit answers that it has no modem, the same case as the first row of
    // the refusal table, now seen by a client.
    CPortTestUnit::s_masterZda = 0;
    // A fresh receiver, since m_receiver already holds the virtual modem added above; the missing
    // master modem is then the one thing that differs from the successful add.
    const LONG otherReceiver =
        AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
    // The refused call has to write 0 over this -1, so the client is not left with its own
    // starting value.
    int refused = -1;
    EXPECT_HR(kAddFailed,
              zp::remote::Modal(
                  [&] { return management->AddVirtualZDA(kModemEditor, m_unit, otherReceiver, refused); }));
    EXPECT_EQ(0, refused) << "nothing stored";
    zp::remote::UnexportObject(object);
}
} // namespace
} // namespace zp::server::testing
