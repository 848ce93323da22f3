// The element managers' stand-ins served by the test build of the central server: AddJBN files a card with
// eight ports in the collection and under the unit in the hierarchy stand-in, AddZDA and AddVirtualZDA a
// modem of type 5 and 6, the other operations are recorded, a scripted failure answers its HRESULT with
// nothing made, and a manager the site leaves out is not served.
#include "StandInSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ZpTesting.h"

#include "BRENMARSHLibCards.h"
#include "BRENMARSHLibModems.h"
#include "ElementStandIn.h"

#include <algorithm>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace C = Zephrin::ElementStandIn;

constexpr int kUnit = 500;

class ElementManagerTest : public StandInTest
{
protected:
    std::string BrenmarshLine() const override
    {
        return "Brenmarsh BrenmarshTestBuild sta " + StringFromGUID(CLSID_JBNManager) + " " +
               StringFromGUID(CLSID_JBNPortManager) + " " + StringFromGUID(CLSID_ZDAManager);
    }
    std::vector<std::string> ExtraSettings() const override
    {
        return {"Zephrin.ElementStandIns.LeaveOut=JBNPortManager"};
    }
    void SetUp() override
    {
        StandInTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string db = (m_site->Path() / "ZPdatabase.db").string();
        ASSERT_HR(S_OK, initialize_central_database(db, 1));
        const auto set = zp::remote::test::RunCommand(Quoted(kBin + "/zp-reg") + " set " +
                                                      Quoted(std::string("HKLM\\") + kServerKey) + " " +
                                                      kDatabaseValue + " sz " + Quoted(db));
        ASSERT_EQ(0, set.status) << set.output;
        m_cards = MakeAs<B::IJBNManagementPrx>(CLSID_JBNManager, "IJBNManagement");
        m_modems = MakeAs<B::IZDAManagementPrx>(CLSID_ZDAManager, "IZDAManagement");
        ASSERT_NE(nullptr, m_cards) << "JBNManager of BrenmarshTestBuild";
        ASSERT_NE(nullptr, m_modems) << "ZDAManager of BrenmarshTestBuild";
        m_control =
            Ice::uncheckedCast<C::IElementStandInControlPrx>(m_cards->ice_facet("IElementStandInControl"));
    }
    std::pair<int, int> Element(int uid)
    {
        int type = 0, position = 0;
        m_control->Element(uid, type, position);
        return {type, position};
    }

    std::shared_ptr<B::IJBNManagementPrx> m_cards;
    std::shared_ptr<B::IZDAManagementPrx> m_modems;
    std::shared_ptr<C::IElementStandInControlPrx> m_control;
};

TEST_F(ElementManagerTest, TheTestBuildServesTheManagersStandIns)
{
    int card = 0;
    ASSERT_HR(S_OK, m_cards->AddJBN(7, kUnit, 3, 1, card));
    EXPECT_EQ(1, card) << "the first element of a new database";
    EXPECT_EQ(C::UidSeq{card}, m_control->Children(kUnit));
    EXPECT_EQ(std::make_pair(2, 3), Element(card));
    const auto ports = m_control->Children(card);
    ASSERT_EQ(8u, ports.size());
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(std::make_pair(3, n), Element(ports[n - 1])) << n;

    // A scripted failure answers its HRESULT and makes nothing.
    m_control->Script("IJBNManagement.AddJBN", static_cast<int>(0x80044210u));
    int failed = -1;
    EXPECT_HR(static_cast<HRESULT>(0x80044210u), m_cards->AddJBN(7, kUnit, 4, 1, failed));
    EXPECT_EQ(0, failed);
    EXPECT_EQ(C::UidSeq{card}, m_control->Children(kUnit));

    int modem = 0, virtualModem = 0;
    ASSERT_HR(S_OK, m_modems->AddZDA(7, kUnit, 2, 0, modem));
    ASSERT_HR(S_OK, m_modems->AddVirtualZDA(7, kUnit, kUnit + 1, virtualModem));
    EXPECT_EQ(std::make_pair(5, 2), Element(modem));
    EXPECT_EQ(std::make_pair(6, 0), Element(virtualModem));
    EXPECT_EQ(C::UidSeq{virtualModem}, m_control->Children(kUnit + 1));
    EXPECT_HR(S_OK, m_modems->PruneBroadcastList(7));
    EXPECT_HR(S_OK, m_cards->LockForBackup(kUnit));
    m_control->Script("IJBNManagement.UnlockForBackup", E_FAIL);
    EXPECT_HR(E_FAIL, m_cards->UnlockForBackup(kUnit));

    const auto calls = m_control->Calls();
    const std::vector<std::string> expected{
        "IJBNManagement.AddJBN 7 500 3 1",     "IJBNManagement.AddJBN 7 500 4 1",
        "IZDAManagement.AddZDA 7 500 2 0",     "IZDAManagement.AddVirtualZDA 7 500 501",
        "IZDAManagement.PruneBroadcastList 7", "IJBNManagement.LockForBackup 500",
        "IJBNManagement.UnlockForBackup 500",
    };
    EXPECT_EQ(expected, calls);

    // The site leaves the port manager out: the server does not have the class.
    zp::remote::RemoteQI qi{"IJBNPortManagement", nullptr, E_NOINTERFACE};
    std::shared_ptr<zp::remote::CRemoteObject> object;
    EXPECT_HR(REGDB_E_CLASSNOTREG, zp::remote::CreateInstanceEx(CLSID_JBNPortManager, {}, 1, &qi, &object));
    EXPECT_EQ(nullptr, qi.itf);
}
} // namespace
} // namespace zp::server::test
