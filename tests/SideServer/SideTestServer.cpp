// The minimal side server of the tests: the class SideTest on the side-server frame (single-threaded, the
// snapshot catalogue's switches), with permission checks, a one-row transaction and one outgoing interface.
// Its hooks write their names to <site>/logs/SideTest-hooks.txt. Test code only.
#include "Server/SideServer/tests/SideServerTestRecords.h"

#include "SideTestIds.h"

#include "Server/SideServer/DatabasePath.h"
#include "Server/SideServer/PermissionCheck.h"
#include "Server/SideServer/Ping.h"
#include "Server/SideServer/SideServerFrame.h"
#include "Server/SideServer/SideTransaction.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Remote/ConnectionPointFacet.h"
#include "Remote/Modal.h"

#include "SideServerTest.h"

#include <Ice/Ice.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace
{
using namespace zp::server;
using namespace zp::server::test;
namespace ST = Zephrin::SideTest;

CDatabasePath g_path(kSideTestDatabaseValue, DatabasePathRule::ReadOnce);

void Hook(const char* name)
{
    const char* site = std::getenv("ZP_SITE");
    // Appends, so the lines of several runs add up in one file. Without ZP_SITE the path starts at
    // the working folder; a stream does not create folders, so without a logs folder the line is
    // silently lost.
    std::ofstream(std::string(site ? site : ".") + "/logs/SideTest-hooks.txt", std::ios::app) << name << "\n";
}

const PermissionRule& RuleOf(int rule)
{
    switch (rule)
    {
    case kRuleGrantedOnly:
        return kGrantedOnlyPermissionRule;
    case kRuleSnapshot:
        return kSnapshotPermissionRule;
    // kRuleFrame and any unknown number end here.
    default:
        return kFramePermissionRule;
    }
}

class CSideTest final : public ST::ISideTest
{
public:
    CSideTest(std::shared_ptr<CPermissionCheck> check,
              std::shared_ptr<zp::remote::CConnectionPointFacet> points)
        : m_check(std::move(check)), m_points(std::move(points))
    {
    }

    int CheckRight(int token, int bit, int rule, int& result, const Ice::Current&) override
    {
        // The verdict goes into result and the method returns S_OK for a refusal too, so the
        // caller has to look at both.
        result = ReturnCodeOf(m_check->Check(token, bit, RuleOf(rule)));
        return S_OK;
    }

    int AddRow(int token, std::string text, int& result, const Ice::Current&) override
    {
        // The check first: no transaction is open while the security server is asked.
        result = ReturnCodeOf(m_check->CheckSession(token, kFramePermissionRule));
        if (result != CALL_OK)
            return S_OK;
        // The transaction's outcome is the answer: CALL_OK from the lambda, or a code such as
        // CALL_NO_DATABASE_EXISTS when the file is missing.
        result = RunSideTransaction(g_path.Get(), ZP_TX_LABEL("tx_add_row"), TransactionKind::Update,
                                    [&](Transaction& tx)
                                    {
                                        // The root has the name under which the database switch in
                                        // main sets it; both places have to change together.
                                        RequireRoot<CSideTestRecord>(tx, "Records");
                                        auto* row = tx.New<CSideTestRecord>();
                                        row->m_lId = token;
                                        row->m_text = text;
                                        return static_cast<std::int32_t>(CALL_OK);
                                    });
        return S_OK;
    }

    int ReadSite(std::string& site, std::string& databasePath, const Ice::Current&) override
    {
        const char* env = std::getenv("ZP_SITE");
        site = env ? env : "";
        databasePath = g_path.Get();
        return S_OK;
    }

    int Diagnostics(int& synchronousCalls, const Ice::Current&) override
    {
        synchronousCalls = static_cast<int>(zp::remote::SynchronousCallsOnApartment());
        return S_OK;
    }

    int Fire(int value, const Ice::Current&) override
    {
        // The sink type selects the connection point, so it has to be the type that Maker adds
        // with AddPoint.
        return m_points->Fire<ST::ISideTestEventsPrx>([&](const auto& sink) { return sink->Changed(value); });
    }

private:
    std::shared_ptr<CPermissionCheck> m_check;
    std::shared_ptr<zp::remote::CConnectionPointFacet> m_points;
};

class CPing final : public ST::IZephrinPingST
{
public:
    int Ping(const Ice::Current&) override { return SidePing(); }
};

// Makes the factory of one class. Both classes use the same implementation and differ in the
// security class given here: with CLSID_NobodyServes the permission check has no server to ask.
zp::remote::ObjectMaker Maker(const CLSID& securityClass)
{
    // Captured by value because the maker is kept in the class list and called after this function
    // has returned.
    return [securityClass](zp::remote::CObjectFacets& made)
    {
        // The check and the connection points are made anew in each call, so objects share
        // neither. CSideTest gets the same points object that is added to the facets; otherwise
        // Fire would not reach the sinks advised there.
        auto check = std::make_shared<CPermissionCheck>(securityClass);
        auto points = std::make_shared<zp::remote::CConnectionPointFacet>();
        points->AddPoint<ST::ISideTestEventsPrx>();
        points->AddTo(made);
        made.facets["ISideTest"] = std::make_shared<CSideTest>(check, points);
        made.facets["IZephrinPingST"] = std::make_shared<CPing>();
        made.destroyed = [check]() mutable { check.reset(); };
        return S_OK;
    };
}
} // namespace

int main(int argc, char* argv[])
{
    SideServerDescription description;
    description.variant = SideServerVariant::Hobrin;
    description.apartment = zp::remote::ApartmentModel::SingleThreaded;
    description.appId = {kSideTestAppId, "SideTest", {}};
    description.typeLib = {kSideTestLibId, "1.0", "SideTest 1.0 Type Library"};
    zp::com::ClassRegistration plain{.clsid = CLSID_SideTest,
                                     .description = "SideTest Class",
                                     .progId = "SideTest.SideTest.1",
                                     .versionIndependentProgId = "SideTest.SideTest",
                                     .typeLib = kSideTestLibId,
                                     .programmable = true};
    // There is no type library and no programmable flag here, so the registration test can check
    // that the Programmable key is left out for such a class.
    zp::com::ClassRegistration alone{.clsid = CLSID_SideTestNoSecurity,
                                     .description = "SideTestNoSecurity Class",
                                     .progId = "SideTest.NoSecurity.1",
                                     .versionIndependentProgId = "SideTest.NoSecurity"};
    description.classes = {{plain, Maker(CLSID_SecurityPermissionCheck)}, {alone, Maker(CLSID_NobodyServes)}};

    // The description is moved away and must not be used below. The switch and the hooks have to
    // be set before Run, which gets the command line.
    CSideServerFrame frame(std::move(description));
    frame.OnSwitch(
        kDbInit,
        [](const ScannedSwitch&)
        {
            return CreateSideDatabase(
                ReadServerValue(kSideTestDatabaseValue), 1, ZP_TX_LABEL("tx_create_database"),
                [](Transaction& tx)
                { tx.SetRoot("Records", zp::objectstore::Ref<CSideTestRecord>(tx.New<CSideTestRecord>())); },
                true);
        });
    // This hook returns a status, while the two after it return nothing.
    frame.BeforePublish(
        []
        {
            Hook("before-publish");
            return S_OK;
        });
    frame.AfterPublish([] { Hook("after-publish"); });
    frame.AfterRun([] { Hook("after-run"); });
    return frame.Run(argc, argv);
}
