// The installation of a single firmware version and of a firmware package on a control unit, with this
// process as the central server: which files of the fixture firmware directory are sent, what the unit is
// asked to install, the results of every refusal, and that a refused request touches no file. A pyftpdlib
// server on the unit's address plays the unit's FTP service; its home holds DOS1/Firmware/QNB, the folder
// a headless simulator lists and installs from, or the scriptable test unit answers the service program
// where the case needs a unit that lists other names. Each test has its own addresses (127.0.86.x). After
// every case the process's current directory and locale are what they were.
#include "ControlUnitSite.h"
#include "FirmwareFixtures.h"

#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/QNBServer/ConnectionTable.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNBFirmware.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Com/ThreadWait.h"
#include "Drivers/Frame/FtpUpload.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Device/QNBSERVICESVR.h"
#include "Registry/RegistryKey.h"

#include "FtpServerProcess.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zp::server::test
{
namespace
{
namespace fs = std::filesystem;

constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80044013u);
constexpr HRESULT kNotNewer = static_cast<HRESULT>(0x8004200eu);
constexpr HRESULT kInstallDisabled = static_cast<HRESULT>(0x80044024u);
constexpr std::uint32_t kFindFirst = 4, kFindNext = 5, kInstall = 6;
constexpr std::uint32_t kNoMoreFiles = 0x8004100eu;
constexpr const char* kFtpUser = "unitftp";
constexpr const char* kFtpPassword = "fw-Secret1";

class FirmwareInstallTest : public ControlUnitSiteTest
{
protected:
    // The tests named "...WithoutTheHierarchyModel..." run without the hierarchy model's stand-in.
    std::string SideManifest() const override
    {
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return name.find("WithoutTheHierarchyModel") != std::string::npos ? ManifestWithoutHierarchy()
                                                                          : StandInManifest();
    }
    void SetUp() override
    {
        m_cwd = fs::current_path();
        m_locale = std::setlocale(LC_ALL, nullptr);
        ControlUnitSiteTest::SetUp();
        if (HasFatalFailure())
            return;
        // The element manager builds the interface cache (the event log's and the hierarchy model's
        // interfaces).
        StartManager();
        zp::reg::CRegistryKey server;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE, server));
        ASSERT_EQ(ERROR_SUCCESS, server.WriteString(kFirmwareDirValue, m_firmware.string()));
        fs::create_directories(m_firmware);
        fs::create_directories(m_unitFolder);
    }
    void TearDown() override
    {
        m_sim.reset();
        ControlUnitSiteTest::TearDown();
        m_ftp.reset();
        EXPECT_EQ(m_cwd, fs::current_path());
        EXPECT_EQ(m_locale, std::setlocale(LC_ALL, nullptr));
    }

    // The unit's FTP service on the address, with the account in the site's secrets and its port in the
    // device settings. Fails the test where pyftpdlib is missing.
    void StartFtp(const std::string& address)
    {
        ASSERT_TRUE(zp::testing::CFtpServerProcess::Available())
            << "python3-pyftpdlib is not installed (deploy/debian-packages.txt): the unit's FTP service "
               "cannot be played";
        m_ftp = std::make_unique<zp::testing::CFtpServerProcess>(address, m_ftpHome, kFtpUser, kFtpPassword);
        ASSERT_NE(0, m_ftp->Port()) << "the FTP server did not start on " << address;
        zp::reg::CRegistryKey device;
        ASSERT_EQ(ERROR_SUCCESS, zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey,
                                                               KEY_WRITE, device));
        ASSERT_EQ(ERROR_SUCCESS, device.WriteDword(zp::driver::kFtpPortValue, m_ftp->Port()));
        ASSERT_TRUE(m_site->SetSecret(zp::driver::kFtpUserSecret, kFtpUser));
        ASSERT_TRUE(m_site->SetSecret(zp::driver::kFtpPasswordSecret, kFtpPassword));
    }
    // The FTP service and a simulator on the address; the simulator lists and installs from `folder` (by
    // default the folder the FTP service stores into).
    void StartSimulatorUnit(const std::string& address, const fs::path& folder = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartFtp(address));
        const fs::path listed = folder.empty() ? m_unitFolder : folder;
        fs::create_directories(listed);
        m_sim = std::make_unique<CSimulatorProcess>(address, PortMapperPort(), m_dir.path(), true, listed);
        ASSERT_TRUE(m_sim->Ready());
    }
    // The FTP service and the scriptable test unit serving the service program on the address.
    void StartScriptedUnit(const std::string& address)
    {
        ASSERT_NO_FATAL_FAILURE(StartFtp(address));
        ASSERT_NO_FATAL_FAILURE(StartTestUnit(address, {"QNBSERVICESVR"}));
    }

    // A connected unit at the address with that slot count, board and firmware revision.
    int Unit(const std::string& address, USHORT slots, const std::string& board,
             const std::string& firmware = "2.1")
    {
        const int uid = AddUnit(address,
                                [&](CQNB& unit)
                                {
                                    unit.m_slotCount = slots;
                                    unit.m_hardware.set_sbc_model_number(board);
                                    unit.m_hardware.set_firmware_revision(firmware);
                                });
        store_connection_state(uid, 1);
        return uid;
    }
    // The installations run as the control-unit manager runs them: in a read transaction, since they store
    // nothing. None of their unit calls may run inside an update transaction.
    HRESULT SetVersion(int uid, double revision, LONG transferFile = 1)
    {
        return OnUnit(uid, [&](Transaction& tx, CQNB& unit)
                      { return unit.set_firmware_version(tx, revision, transferFile); });
    }
    HRESULT InstallPackage(int uid, const std::string& package)
    {
        return OnUnit(uid, [&](Transaction& tx, CQNB& unit)
                      { return unit.install_firmware_package(tx, package); });
    }
    HRESULT OnUnit(int uid, const std::function<HRESULT(Transaction&, CQNB&)>& op)
    {
        const long callsInTransactions = zp::com::BlockingCallsInUpdateTransactions();
        HRESULT hr = E_UNEXPECTED;
        DatabasePtr db;
        EXPECT_HR(S_OK, open_database(m_database, false, db));
        if (!db)
            return hr;
        EXPECT_HR(S_OK, ZP_READ_TRANSACTION(*db, "test_firmware_install",
                                            [&](Transaction& tx)
                                            {
                                                auto* unit = dynamic_cast<CQNB*>(find_element(tx, uid));
                                                ASSERT_NE(nullptr, unit) << uid;
                                                hr = op(tx, *unit);
                                            }));
        close_database(db);
        EXPECT_EQ(callsInTransactions, zp::com::BlockingCallsInUpdateTransactions())
            << "a unit call of the installation ran inside an update transaction";
        return hr;
    }
    // A file of the firmware directory with content of its own.
    void Firmware(const std::string& name) { WriteFile(m_firmware / name, FileContent(name)); }
    // The names the scripted unit was asked to install.
    std::vector<std::string> InstallRequests()
    {
        std::vector<std::string> names;
        for (const auto& request : m_unit.Requests())
            if (request.strProgram == "QNBSERVICESVR" && request.ulProc == kInstall)
            {
                QNBSoftwareFileNameStc record{};
                EXPECT_TRUE(CTestUnit::DecodeArgs(request, &record));
                names.emplace_back(record.szFileName, strnlen(record.szFileName, sizeof record.szFileName));
            }
        return names;
    }
    // The scripted unit lists exactly these names.
    void ListOnUnit(std::vector<std::string> names)
    {
        auto listing = std::make_shared<std::vector<std::string>>(std::move(names));
        auto next = std::make_shared<std::size_t>(0);
        const auto fill = [listing, next](bool first)
        {
            return [listing, next, first](void* result)
            {
                auto& r = *static_cast<QNBRetSoftwareFileInfoStc*>(result);
                if (first)
                    *next = 0;
                if (*next >= listing->size())
                {
                    r.ulReturn = kNoMoreFiles;
                    return;
                }
                std::strncpy(r.szFileName, (*listing)[(*next)++].c_str(), sizeof r.szFileName - 1);
                r.ulSize = 1;
            };
        };
        m_unit.AnswerWith("QNBSERVICESVR", kFindFirst, fill(true));
        m_unit.AnswerWith("QNBSERVICESVR", kFindNext, fill(false));
    }

    fs::path m_firmware = m_dir / "firmware";
    fs::path m_ftpHome = m_dir / "ftp";
    fs::path m_unitFolder = m_ftpHome / "DOS1/Firmware/QNB";
    std::unique_ptr<zp::testing::CFtpServerProcess> m_ftp;
    std::unique_ptr<CSimulatorProcess> m_sim;
    fs::path m_cwd;
    std::string m_locale;
};

using Names = std::vector<std::string>;

// Rows: a single version's images by model and board, with and without the combined image in the firmware
// directory. What arrives on the unit is exactly the images; the unit installs the first; the copy of the
// application image is gone from the firmware directory afterwards.
TEST_F(FirmwareInstallTest, SingleVersionSendsTheImagesOfTheUnitsModelAndBoard)
{
    struct Row
    {
        const char* name;
        USHORT slots;
        const char* board;
        Names firmware; // files in the firmware directory
        Names arrived;  // files on the unit afterwards
    };
    const Row rows[] = {
        {"5 slots, MVME5500, combined image",
         5,
         "MVME5500",
         {"QNB4_5500_2_10.ext", "SBC5500_2.10.st", "QNB4_2.10.out", "QNB4_2_10.ext"},
         {"QNB4_5500_2_10.ext"}},
        {"5 slots, MVME5500, no combined image",
         5,
         "MVME5500",
         {"SBC5500_2.10.st", "QNB4_2.10.out", "QNB4_2_10.ext", "SBC2700_2.10.st"},
         {"QNBApp_New.out", "SBC5500_2.10.st"}},
        {"16 slots, other board, combined image",
         16,
         "MVME2700",
         {"QNB5_2_10.ext", "QNB5_5500_2_10.ext"},
         {"QNB5_2_10.ext"}},
        {"16 slots, other board, no combined image",
         16,
         "MVME2700",
         {"SBC2700_2.10.st", "QNB5_2.10.out", "QNB5_5500_2_10.ext", "SBC5500_2.10.st"},
         {"QNBApp_New.out", "SBC2700_2.10.st"}},
    };
    ASSERT_NO_FATAL_FAILURE(StartSimulatorUnit("127.0.86.2"));
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_firmware);
        fs::remove_all(m_unitFolder);
        fs::create_directories(m_unitFolder);
        for (const std::string& name : row.firmware)
            Firmware(name);
        const int uid = Unit("127.0.86.2", row.slots, row.board);
        EXPECT_HR(S_OK, SetVersion(uid, 2.1));
        EXPECT_EQ(row.arrived, FileNames(m_unitFolder));
        for (const std::string& name : row.arrived)
            if (name != kNewApplicationName)
            {
                EXPECT_EQ(FileContent(name), ReadFile(m_unitFolder / name)) << name;
            }
        if (row.arrived.size() == 2)
        {
            const std::string application = std::string(row.slots == 5 ? "QNB4_" : "QNB5_") + "2.10.out";
            EXPECT_EQ(FileContent(application), ReadFile(m_unitFolder / kNewApplicationName));
        }
        EXPECT_FALSE(fs::exists(m_firmware / kNewApplicationName));
    }
}

// With transferFile 0 and the images already on the unit nothing is sent; the copy of the application
// image is still made and removed, and the unit installs.
TEST_F(FirmwareInstallTest, SingleVersionWithoutTransferInstallsWhatTheUnitHas)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulatorUnit("127.0.86.3"));
    Firmware("SBC5500_2.10.st");
    Firmware("QNB4_2.10.out");
    WriteFile(m_firmware / kNewApplicationName, "left over from before");
    WriteFile(m_unitFolder / "SBC5500_2.10.st", "the unit's own kernel");
    WriteFile(m_unitFolder / kNewApplicationName, "the unit's own application");
    const auto before = Snapshot(m_unitFolder);
    const int uid = Unit("127.0.86.3", 5, "MVME5500");

    EXPECT_HR(S_OK, SetVersion(uid, 2.1, 0));
    EXPECT_EQ(before, Snapshot(m_unitFolder));
    EXPECT_FALSE(fs::exists(m_firmware / kNewApplicationName));
}

// Images sent but listed by the unit under another name (here: in other case): 0x80044013, and the unit
// is not asked to install anything.
TEST_F(FirmwareInstallTest, SingleVersionNotListedUnderTheExactNameIsNotInstalled)
{
    ASSERT_NO_FATAL_FAILURE(StartScriptedUnit("127.0.86.4"));
    Firmware("SBC5500_2.10.st");
    Firmware("QNB4_2.10.out");
    ListOnUnit({"sbc5500_2.10.st", "QNBApp_New.out", "SBC5500_2.10.st.bak"});
    const int uid = Unit("127.0.86.4", 5, "MVME5500");

    EXPECT_HR(kNotFound, SetVersion(uid, 2.1));
    EXPECT_EQ((Names{"QNBApp_New.out", "SBC5500_2.10.st"}), FileNames(m_unitFolder));
    EXPECT_EQ(0u, m_unit.CountOf("QNBSERVICESVR", kInstall));

    // Listed as sent: installed under the kernel's name.
    ListOnUnit({"QNBApp_New.out", "SBC5500_2.10.st"});
    EXPECT_HR(S_OK, SetVersion(uid, 2.1));
    EXPECT_EQ(Names{"SBC5500_2.10.st"}, InstallRequests());
}

// Rows: refusals before the unit is asked anything. Nothing arrives on the unit and the firmware
// directory stays as it was.
TEST_F(FirmwareInstallTest, RefusalsTouchNeitherTheUnitNorTheFirmwareDirectory)
{
    ASSERT_NO_FATAL_FAILURE(StartScriptedUnit("127.0.86.5"));
    for (const char* name : {"SBC5500_2.10.st", "SBC2700_2.10.st", "QNB4_2.10.out", "QNB5_2.10.out",
                             "QNB2_2.10.out", "OMAP3517_2.10.st"})
        Firmware(name);
    MakePackage(m_firmware, "2.7", PackageTexts("2.7", "2.7"));
    MakePackage(m_firmware, "2.5", PackageTexts("2.5", "2.5"));
    auto noJbn3 = PackageTexts("2.8", "2.8");
    MakePackage(m_firmware, "2.8", noJbn3, {noJbn3["Jbn3Filename"]});
    auto outside = PackageTexts("2.9", "2.9");
    outside["Jbn1Filename"] = "../../outside.bin";
    MakePackage(m_firmware, "2.9", outside);
    WriteFile(m_dir / "outside.bin", "not part of any package");
    // A whole package outside the firmware directory, which "a/../../outside" would reach from the package
    // directory "ZephrinFirmwarePackage_a".
    fs::create_directories(m_firmware / "ZephrinFirmwarePackage_a");
    fs::create_directories(m_dir / "outside/ZephrinFirmwarePackage_a");
    WriteFile(m_dir / "outside.xml", ReleaseNotes(PackageTexts("2.7", "2.7")));
    for (const auto& [element, name] : PackageTexts("2.7", "2.7"))
        if (element.find("Filename") != std::string::npos)
            WriteFile(m_dir / "outside" / name, "outside");
    // Every package with the kernel and application images of every model, so that only the checks refuse.
    for (const fs::path& dir :
         {m_firmware / "ZephrinFirmwarePackage_2.7", m_firmware / "ZephrinFirmwarePackage_2.5",
          m_firmware / "ZephrinFirmwarePackage_2.8", m_firmware / "ZephrinFirmwarePackage_2.9",
          m_dir / "outside"})
    {
        const std::string version = dir.filename() == "outside" ? "2.7" : dir.filename().string().substr(23);
        for (const char* image : {"SBC5500_", "SBC2700_", "OMAP3517_"})
            WriteFile(dir / (image + version + ".st"), "kernel");
        for (const char* image : {"QNB2_", "QNB4_", "QNB5_"})
            WriteFile(dir / (image + version + ".out"), "application");
    }
    const auto untouched = [&]
    { return std::make_tuple(Snapshot(m_firmware), Snapshot(m_ftpHome), Snapshot(m_dir / "outside")); };
    const auto before = untouched();

    const int disabled = Unit("127.0.86.5", 5, "MVME5500");
    WithUnit(disabled, [](Transaction&, CQNB& unit) { unit.m_status.m_enabled = 0; });
    const int fourSlots = Unit("127.0.86.5", 4, "MVME5500");
    const int threeSlots = Unit("127.0.86.5", 3, "OMAP3517");
    const int atPackage = Unit("127.0.86.5", 5, "MVME5500", "2.5");
    const int qnb4 = Unit("127.0.86.5", 5, "MVME5500", "2.1");

    struct Row
    {
        const char* name;
        HRESULT expected;
        std::function<HRESULT()> run;
    };
    const Row rows[] = {
        {"disabled unit, single version", kInstallDisabled, [&] { return SetVersion(disabled, 2.1); }},
        {"4 slots, single version", kNotFound, [&] { return SetVersion(fourSlots, 2.1); }},
        {"3 slots, single version", kNotFound, [&] { return SetVersion(threeSlots, 2.1); }},
        {"4 slots, package", kNotFound, [&] { return InstallPackage(fourSlots, "2.7"); }},
        {"package 2.5 for a unit at 2.5", kNotNewer, [&] { return InstallPackage(atPackage, "2.5"); }},
        {"package without the JBN3 file", kNotFound, [&] { return InstallPackage(qnb4, "2.8"); }},
        {"release notes naming a file outside the package", kNotFound,
         [&] { return InstallPackage(qnb4, "2.9"); }},
        {"package text ../x", kNotFound, [&] { return InstallPackage(qnb4, "../x"); }},
        {"package text ../2.7", kNotFound, [&] { return InstallPackage(qnb4, "2.7/../2.7"); }},
        {"package text a/b", kNotFound, [&] { return InstallPackage(qnb4, "a/b"); }},
        {"package text a/../../outside", kNotFound, [&] { return InstallPackage(qnb4, "a/../../outside"); }},
        {"package text a\\b", kNotFound, [&] { return InstallPackage(qnb4, "a\\b"); }},
        {"absolute path", kNotFound,
         [&] { return InstallPackage(qnb4, (m_firmware / "ZephrinFirmwarePackage_2.7").string()); }},
        {"no such package", kNotFound, [&] { return InstallPackage(qnb4, "3.0"); }},
        {"empty package text", kNotFound, [&] { return InstallPackage(qnb4, ""); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_HR(row.expected, row.run());
        EXPECT_EQ(before, untouched());
        EXPECT_TRUE(m_unit.Requests().empty());
    }
}

// A QNB2 unit and a package: no combined image is looked for (a file named like one is ignored); the
// kernel image "OMAP3517_" and the copied application image go first, then the package's files for the
// model and board, the modem's and the cards', and the release notes' copy; the unit installs the
// package's QnbKernel3517Filename; the hierarchy model learns firmware status 1. The copies left by an
// interrupted installation (the application copy as a second name of the image, release notes of another
// package) are replaced, and the image keeps its bytes.
TEST_F(FirmwareInstallTest, PackageForAQnb2UnitSendsItsFilesAndInstallsItsKernel)
{
    ASSERT_NO_FATAL_FAILURE(StartScriptedUnit("127.0.86.6"));
    const fs::path dir = MakePackage(m_firmware, "2.7", PackageTexts("2.7", "2.7"));
    WriteFile(dir / "OMAP3517_2.7.st", FileContent("OMAP3517_2.7.st"));
    WriteFile(dir / "QNB2_2.7.out", FileContent("QNB2_2.7.out"));
    WriteFile(dir / "QNB2_2_7.ext", FileContent("QNB2_2_7.ext"));
    fs::create_hard_link(dir / "QNB2_2.7.out", dir / kNewApplicationName);
    WriteFile(dir / kPackageDescriptionName, ReleaseNotes(PackageTexts("2.6", "2.6")));
    const int uid = Unit("127.0.86.6", 3, "OMAP3517", "2.1");

    EXPECT_HR(S_OK, InstallPackage(uid, "2.7"));
    EXPECT_EQ((Names{"JBN1_3.1.bin", "JBN2_3.2.bin", "JBN3_3.3.bin", "OMAP3517_2.7.st", "OMAP3517_kernel.st",
                     "QNB2_app.out", "QNBApp_New.out", "UpgradePackageDescription.xml", "ZDA_1.4.bin"}),
              FileNames(m_unitFolder));
    EXPECT_EQ(FileContent("QNB2_2.7.out"), ReadFile(m_unitFolder / kNewApplicationName));
    EXPECT_EQ(ReadFile(dir / "ZephrinFirmwarePackage_2.7.xml"),
              ReadFile(m_unitFolder / kPackageDescriptionName));
    EXPECT_EQ(Names{"OMAP3517_kernel.st"}, InstallRequests());
    EXPECT_FALSE(fs::exists(dir / kNewApplicationName));
    EXPECT_EQ(FileContent("QNB2_2.7.out"), ReadFile(dir / "QNB2_2.7.out"));
    EXPECT_EQ(ReadFile(dir / "ZephrinFirmwarePackage_2.7.xml"), ReadFile(dir / kPackageDescriptionName));
    EXPECT_EQ(Names{"qnb=" + std::to_string(uid) + " status=1"}, HierarchyCalls("QNBFirmwareStatusUpdate"));
}

// A package on the simulator: a 5-slot unit with an MVME5500 board gets the package's combined image and
// its files, installs the kernel the release notes name for its board, and reports status 1; the unit's
// refusal 0x8004200e of a second installation is answered as it stands.
TEST_F(FirmwareInstallTest, PackageOnTheSimulatorArrivesAndInstalls)
{
    ASSERT_NO_FATAL_FAILURE(StartSimulatorUnit("127.0.86.7"));
    const fs::path dir = MakePackage(m_firmware, "2.10", PackageTexts("2.10", "2.10"));
    WriteFile(dir / "QNB4_5500_2_10.ext", FileContent("QNB4_5500_2_10.ext"));
    const int uid = Unit("127.0.86.7", 5, "MVME5500", "2.0");

    EXPECT_HR(S_OK, InstallPackage(uid, "2.10"));
    EXPECT_EQ((Names{"JBN1_3.1.bin", "JBN2_3.2.bin", "JBN3_3.3.bin", "QNB4_5500_2_10.ext", "QNB4_app.out",
                     "SBC5500_kernel.st", "UpgradePackageDescription.xml", "ZDA_1.4.bin"}),
              FileNames(m_unitFolder));
    for (const std::string& name : FileNames(m_unitFolder))
        if (name != kPackageDescriptionName)
        {
            EXPECT_EQ(ReadFile(dir / name), ReadFile(m_unitFolder / name)) << name;
        }
    EXPECT_EQ(Names{"qnb=" + std::to_string(uid) + " status=1"}, HierarchyCalls("QNBFirmwareStatusUpdate"));

    // The package is not newer than 2.10 read as a number: 2.1.
    const int current = Unit("127.0.86.7", 5, "MVME5500", "2.1");
    EXPECT_HR(kNotNewer, InstallPackage(current, "2.10"));
}

// The hierarchy model is down after a successful installation: the unit installed, the internal event is
// written and the interface cache's failure is the result.
TEST_F(FirmwareInstallTest, PackageWithoutTheHierarchyModelReportsTheCacheFailure)
{
    ASSERT_NO_FATAL_FAILURE(StartScriptedUnit("127.0.86.8"));
    const fs::path dir = MakePackage(m_firmware, "2.7", PackageTexts("2.7", "2.7"));
    WriteFile(dir / "SBC2700_2.7.st", FileContent("SBC2700_2.7.st"));
    WriteFile(dir / "QNB5_2.7.out", FileContent("QNB5_2.7.out"));
    const int uid = Unit("127.0.86.8", 16, "MVME2700", "2.1");

    const HRESULT hr = InstallPackage(uid, "2.7");
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_NE(kNotFound, hr);
    EXPECT_EQ(Names{"SBC2700_kernel.st"}, InstallRequests());
    bool logged = false;
    for (const std::string& text : InternalEventTexts())
        logged = logged || text.find("Unable to create interface to Comm Model") != std::string::npos;
    EXPECT_TRUE(logged);
}
} // namespace
} // namespace zp::server::test
