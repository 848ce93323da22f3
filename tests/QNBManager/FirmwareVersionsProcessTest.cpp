// The control-unit manager's firmware listing across processes, in the test build of the central server:
// the versions of a unit's model and board, the newest package's record and QNB2 version, the rights and
// the failures of each method, on a firmware directory this test fills. Units sit at 127.0.85.x, where
// nothing answers.
#include "QNBManagerSite.h"

#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "BRENMARSHLibUnits.h"
#include "ReleaseNotesFixture.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>

namespace zp::server::test
{
namespace
{
namespace B = Zephrin::Brenmarsh;

constexpr HRESULT kVersionsNoPermission = static_cast<HRESULT>(0x80044005u);
constexpr HRESULT kVersionsLoggedOff = static_cast<HRESULT>(0x80044009u);
constexpr HRESULT kVersionsNoFirmwareFile = static_cast<HRESULT>(0x80044013u);
constexpr HRESULT kVersionsNoSuchElement = static_cast<HRESULT>(0x80044020u);
constexpr HRESULT kVersionsViaParent = static_cast<HRESULT>(0x44115);
constexpr int kVersionsUnknownToken = 123457;

class FirmwareVersionsTest : public QNBManagerSiteTest
{
protected:
    void SetUp() override
    {
        QNBManagerSiteTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(SetFirmwareDir(Firmware().string()));
    }
    std::filesystem::path Firmware() const { return m_dir / "firmware"; }
    bool SetFirmwareDir(const std::string& directory)
    {
        const auto set = zp::remote::test::RunCommand(Quoted(kBin + "/zp-reg") + " set " +
                                                      Quoted(std::string("HKLM\\") + kServerKey) + " " +
                                                      kFirmwareDirValue + " sz " + Quoted(directory));
        EXPECT_EQ(0, set.status) << set.output;
        return set.status == 0;
    }
    void Files(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
            zp::testing::write_text_file(Firmware() / name, name);
    }
    void Package(const std::string& version)
    {
        const std::string name = std::string(kPackageDirPrefix) + version;
        zp::testing::write_release_notes(Firmware() / name / (name + ".xml"),
                                         zp::testing::package_release_notes(version));
    }
    // A unit of that model and board that last reported software revision "2.10"; `reachable` files it
    // as its take-up leaves it (through its parent, the parent connected), else not connected.
    int Unit(const std::string& address, USHORT slots, const std::string& board, bool reachable = false)
    {
        return FileUnit(address,
                        [&](CQNB& unit)
                        {
                            unit.m_slotCount = slots;
                            unit.m_hardware.set_sbc_model_number(board);
                            unit.m_hardware.set_software_revision("2.10");
                            if (reachable)
                            {
                                unit.m_statusWord = kVersionsViaParent;
                                unit.m_parentConnected = 1;
                            }
                        });
    }
    std::shared_ptr<B::IFirmwareUpdatePrx> Updates()
    {
        return MakeAs<B::IFirmwareUpdatePrx>(CLSID_QNBManager, "IFirmwareUpdate");
    }
    std::shared_ptr<B::IPackageFirmwareUpdatePrx> Packages()
    {
        return MakeAs<B::IPackageFirmwareUpdatePrx>(CLSID_QNBManager, "IPackageFirmwareUpdate");
    }
    std::shared_ptr<B::IPackageFirmwareUpdate2Prx> Packages2()
    {
        return MakeAs<B::IPackageFirmwareUpdate2Prx>(CLSID_QNBManager, "IPackageFirmwareUpdate2");
    }
};

// Each unit lists its own model's and board's versions, in the order found, whatever size the caller
// passes; a UID that is no unit, a unit of no model: 0x80044013 and nothing.
TEST_F(FirmwareVersionsTest, ListsTheVersionsOfEachUnit)
{
    Files({"QNB5_5500_2_3.ext", "QNB5_2_4.ext", "QNB4_2_1.ext", "SBC2700_2.5.st", "QNB4_2.5.out",
           "SBC5500_3.1.st", "QNB5_3.1.out"});
    struct Case
    {
        const char* name;
        int uid;
        HRESULT result;
        B::VersionSeq versions;
    };
    const Case cases[] = {
        {"16 slots, MVME5500", Unit("127.0.85.10", 16, "MVME5500"), S_OK, {2.3, 3.1}},
        {"16 slots, other board", Unit("127.0.85.11", 16, "MVME2700"), S_OK, {2.4}},
        {"5 slots, other board", Unit("127.0.85.12", 5, "MVME2700"), S_OK, {2.1, 2.5}},
        {"4 slots", Unit("127.0.85.13", 4, "MVME5500"), kVersionsNoFirmwareFile, {}},
        {"no such element", 987654, kVersionsNoFirmwareFile, {}},
    };
    auto updates = Updates();
    ASSERT_TRUE(updates);
    for (const Case& c : cases)
    {
        int size = -1;
        EXPECT_HR(c.result, updates->GetVersionNumbersSize(m_token, c.uid, size)) << c.name;
        EXPECT_EQ(static_cast<int>(c.versions.size()), size) << c.name;
        B::VersionSeq versions;
        int count = -1;
        EXPECT_HR(c.result, updates->GetVersionNumbers(m_token, c.uid, 0, count, versions)) << c.name;
        EXPECT_EQ(c.versions, versions) << c.name;
        EXPECT_EQ(static_cast<int>(c.versions.size()), count) << c.name;
    }
}

// The newest package: none at first (each method its own code), then 2.7 of 2.5, 2.10 and 2.7, all nine
// fields from its notes; an empty firmware directory setting finds nothing.
TEST_F(FirmwareVersionsTest, NewestPackageThroughTheManager)
{
    auto packages = Packages();
    auto packages2 = Packages2();
    ASSERT_TRUE(packages && packages2);
    B::FIRMWAREPACKAGEPROP props;
    std::string version = "untouched";
    EXPECT_HR(kVersionsNoFirmwareFile, packages->GetLatestFirmwarePackageProps(m_token, props));
    EXPECT_HR(E_UNEXPECTED, packages2->GetQNB2FirmwareVersion(m_token, version));

    Package("2.5");
    Package("2.10");
    Package("2.7");
    ASSERT_HR(S_OK, packages->GetLatestFirmwarePackageProps(m_token, props));
    const auto notes = zp::testing::package_release_notes("2.7");
    using P = CFirmwarePackage;
    EXPECT_EQ(notes[P::PackageVersion].second, props.packageVer);
    EXPECT_EQ(notes[P::BuildDate].second, props.buildDate);
    EXPECT_EQ(notes[P::ReleaseNotes].second, props.relNotes);
    EXPECT_EQ(notes[P::Qnb4Version].second, props.qnb4Version);
    EXPECT_EQ(notes[P::Qnb5Version].second, props.qnb5Version);
    EXPECT_EQ(notes[P::ZdaVersion].second, props.zdaVersion);
    EXPECT_EQ(notes[P::Jbn1Version].second, props.jbn1Version);
    EXPECT_EQ(notes[P::Jbn2Version].second, props.jbn2Version);
    EXPECT_EQ(notes[P::Jbn3Version].second, props.jbn3Version);
    ASSERT_HR(S_OK, packages2->GetQNB2FirmwareVersion(m_token, version));
    EXPECT_EQ(notes[P::Qnb2Version].second, version);

    ASSERT_TRUE(SetFirmwareDir(""));
    EXPECT_HR(kVersionsNoFirmwareFile, packages->GetLatestFirmwarePackageProps(m_token, props));
    EXPECT_HR(E_UNEXPECTED, packages2->GetQNB2FirmwareVersion(m_token, version));
}

// The rights: the listing needs none beyond a session, the packages 0x1000; a refused call clears its out
// values. The current version: the unit's revision text as a number ("2.10" is 2.1); a unit that is not
// connected answers its connection status and 0.0.
TEST_F(FirmwareVersionsTest, RightsAndTheCurrentVersion)
{
    Files({"QNB5_2_4.ext"});
    Package("2.7");
    const int unit = Unit("127.0.85.20", 16, "MVME2700");
    const int viewer = UserWith("vic", 1);
    ASSERT_NE(0, viewer);
    auto updates = Updates();
    auto packages = Packages();
    auto packages2 = Packages2();
    ASSERT_TRUE(updates && packages && packages2);

    int size = -1;
    EXPECT_HR(S_OK, updates->GetVersionNumbersSize(viewer, unit, size));
    EXPECT_EQ(1, size);
    EXPECT_HR(kVersionsNoPermission, updates->GetVersionNumbersSize(kVersionsUnknownToken, unit, size));
    EXPECT_EQ(0, size);
    B::VersionSeq versions;
    // The same unknown token again is answered at once as logged off, without asking the security server.
    EXPECT_HR(kVersionsLoggedOff, updates->GetVersionNumbers(kVersionsUnknownToken, unit, 5, size, versions));
    EXPECT_TRUE(versions.empty());

    B::FIRMWAREPACKAGEPROP props;
    std::string version = "untouched";
    EXPECT_HR(kVersionsNoPermission, packages->GetLatestFirmwarePackageProps(viewer, props));
    EXPECT_EQ("", props.packageVer);
    EXPECT_HR(kVersionsNoPermission, packages2->GetQNB2FirmwareVersion(viewer, version));
    EXPECT_EQ("", version);

    double current = -1.0;
    EXPECT_NE(S_OK, updates->GetCurrentVersionNumber(m_token, unit, current));
    EXPECT_EQ(0.0, current);
    const int reachable = Unit("127.0.85.21", 16, "MVME2700", true);
    EXPECT_HR(S_OK, updates->GetCurrentVersionNumber(viewer, reachable, current));
    EXPECT_EQ(2.1, current);
    EXPECT_HR(kVersionsNoSuchElement, updates->GetCurrentVersionNumber(m_token, 987654, current));
}
} // namespace
} // namespace zp::server::test
