// A firmware package installed on a unit through the control-unit manager, beside the same files sent and
// installed bare, in one run:
//   BM_SetFirmwarePackage      IPackageFirmwareUpdate::SetFirmwarePackage through Brenmarsh (rights check,
//                              transaction, the package's checks, the copies of the application image and
//                              of the release notes, a service object made and connected, nine transfers,
//                              the installation, the firmware status to the hierarchy model's stand-in)
//   BM_BareServiceTransfers    the same nine files sent by one QNBService of this process connected once
//                              for the row, then the same installation
//   BM_PairedTurns             the two in turns, one of each an iteration: the medians of both sides and
//                              of the per-turn ratios (both sides meet the same load)
// The package holds 2 MB files; the unit is a headless Brackwater on 127.0.87.10 whose firmware folder is
// DOS1/Firmware/QNB of a pyftpdlib server on the same address. Brenmarsh, ZPSecurity and the side servers'
// stand-ins run in a temporary site (TLS).
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshClasses.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DatabaseInit.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/QNBServer/QNB.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Outside/SecurityServer/SecurityCodes.h"

#include "Com/Bstr.h"
#include "Com/ClassRegistry.h"
#include "Com/ComPtr.h"
#include "Drivers/Frame/FtpUpload.h"
#include "Drivers/QNB/QNBService.h"
#include "Interfaces/Device/DeviceRpcClient.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Interfaces/Slice/SideServerClasses.h"
#include "Registry/RegistryKey.h"
#include "Remote/Activation.h"
#include "Remote/RemoteRuntime.h"

#include "BRENMARSHLibUnits.h"
#include "BrenmarshSite.h"
#include "ChildProcess.h"
#include "FiledElements.h"
#include "FirmwareFixtures.h"
#include "FtpServerProcess.h"
#include "StandInSite.h"
#include "ZPSecurity.h"

#include <benchmark/benchmark.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace zp::remote;
using namespace zp::server;
namespace B = Zephrin::Brenmarsh;
namespace S = Zephrin::Security;
namespace fs = std::filesystem;

constexpr const char* kServerAddress = "127.0.87.1";
constexpr const char* kUnitAddress = "127.0.87.10";
constexpr const char* kPackage = "2.7";
constexpr std::size_t kFileSize = 2 * 1024 * 1024;
constexpr const char* kFtpUser = "unitftp";
constexpr const char* kFtpPassword = "bench-Pw1";

int g_token = 0;
int g_uid = 0;
std::shared_ptr<B::IPackageFirmwareUpdatePrx> g_packages;
zp::com::ComPtr<IQNBService> g_service;
std::vector<std::string> g_bareFiles; // full paths, in the manager's order
std::string g_kernel;                 // the name the unit installs

void BM_SetFirmwarePackage(benchmark::State& state)
{
    long failed = 0;
    for (auto _ : state)
        failed += g_packages->SetFirmwarePackage(g_token, g_uid, kPackage) != S_OK;
    if (failed)
        state.SkipWithError("SetFirmwarePackage failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bareFiles.size() * kFileSize));
}
BENCHMARK(BM_SetFirmwarePackage)->UseRealTime()->Unit(benchmark::kMillisecond);

// The nine transfers and the installation through the connected bare service object; false on a failure.
bool bare_install()
{
    HRESULT sent = S_OK;
    for (const std::string& path : g_bareFiles)
    {
        const zp::com::CBstr name(path.c_str());
        sent |= g_service->TransferSoftwareFile(name.Get());
    }
    const zp::com::CBstr kernel(g_kernel.c_str());
    QNBSoftwareFileInfoStc record{};
    record.filename = kernel.Get();
    return SUCCEEDED(sent) && g_service->InstallSoftware(record) == S_OK;
}

HRESULT bare_connect()
{
    const zp::com::CBstr serverText(kServerAddress), unitText(kUnitAddress);
    return g_service->Connect(serverText.Get(), unitText.Get());
}

void BM_BareServiceTransfers(benchmark::State& state)
{
    // The unit takes one service connection at a time: this row's, made before it and ended after it.
    if (FAILED(bare_connect()))
    {
        state.SkipWithError("the service object could not connect");
        return;
    }
    long failed = 0;
    for (auto _ : state)
        failed += !bare_install();
    (void)g_service->Disconnect();
    if (failed)
        state.SkipWithError("a transfer or the installation failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bareFiles.size() * kFileSize));
}
BENCHMARK(BM_BareServiceTransfers)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two rows' work in turns, one of each an iteration, so that both meet the same load: the counters
// are the medians of each side and the median of the per-turn ratios. The bare side's connection is made
// and ended outside its timing (the unit takes one at a time, and the manager's call needs it), so that
// it is timed as the bare row times it.
void BM_PairedTurns(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> server, bare, ratio;
    long failed = 0;
    for (auto _ : state)
    {
        const auto t0 = Clock::now();
        failed += g_packages->SetFirmwarePackage(g_token, g_uid, kPackage) != S_OK;
        const auto t1 = Clock::now();
        state.PauseTiming();
        const bool connected = SUCCEEDED(bare_connect());
        state.ResumeTiming();
        const auto t2 = Clock::now();
        failed += !connected || !bare_install();
        const auto t3 = Clock::now();
        state.PauseTiming();
        (void)g_service->Disconnect();
        state.ResumeTiming();
        server.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        bare.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        ratio.push_back(server.back() / bare.back());
    }
    if (failed)
        state.SkipWithError("a turn failed");
    const auto median = [](std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    state.counters["server_ms"] = median(server);
    state.counters["bare_ms"] = median(bare);
    state.counters["ratio"] = median(ratio);
}
BENCHMARK(BM_PairedTurns)->UseRealTime()->Unit(benchmark::kMillisecond);

// The unit filed in the central database before the server starts (its keeper connects it), described as
// the simulator describes itself: 16 slots, an MVME2700 board, firmware 2.10.
int file_unit(const std::string& database)
{
    if (FAILED(initialize_central_database(database, 1)))
        return 0;
    return zp::server::testing::file_control_unit(database, kUnitAddress,
                                                  [](CQNB& unit)
                                                  {
                                                      // As its take-up leaves it: reached through its
                                                      // parent, the parent connected.
                                                      unit.m_statusWord = static_cast<HRESULT>(0x44115);
                                                      unit.m_parentConnected = 1;
                                                      unit.m_slotCount = 16;
                                                      unit.m_hardware.set_sbc_model_number("MVME2700");
                                                      unit.m_hardware.set_firmware_revision("2.10");
                                                  });
}

template <class Prx>
std::shared_ptr<Prx> make(REFCLSID clsid, const char* iid, std::shared_ptr<CRemoteObject>& keep)
{
    RemoteQI qi{iid, nullptr, E_NOINTERFACE};
    if (FAILED(CreateInstanceEx(clsid, {}, 1, &qi, &keep)) || FAILED(qi.hr) || !qi.itf)
        return nullptr;
    return Ice::uncheckedCast<Prx>(qi.itf);
}

int fail(const char* what)
{
    std::fprintf(stderr, "bench: %s\n", what);
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (!zp::testing::CFtpServerProcess::Available())
        return fail("python3-pyftpdlib is not installed (deploy/debian-packages.txt)");
    zp::server::test::CBrenmarshSite site(true, zp::server::test::StandInManifest(), {},
                                          "Brenmarsh Brenmarsh sta " + StringFromGUID(CLSID_QNBManager));
    if (!site.Ready())
        return fail("the site could not be made");
    zp::testing::ScratchDir dir;
    const fs::path firmware = dir / "firmware", ftpHome = dir / "ftp",
                   unitFolder = ftpHome / "DOS1/Firmware/QNB";
    fs::create_directories(unitFolder);
    const fs::path package = zp::server::test::MakePackage(
        firmware, kPackage, zp::server::test::PackageTexts(kPackage, kPackage), {}, kFileSize);
    zp::server::test::WriteFile(package / "SBC2700_2.7.st",
                                zp::server::test::FileContent("SBC2700_2.7.st", kFileSize));
    zp::server::test::WriteFile(package / "QNB5_2.7.out",
                                zp::server::test::FileContent("QNB5_2.7.out", kFileSize));
    // The bare row sends the application image under the name the manager's copy has.
    const fs::path bare = dir / "bare";
    fs::create_directories(bare);
    fs::copy_file(package / "QNB5_2.7.out", bare / "QNBApp_New.out");
    fs::copy_file(package / "ZephrinFirmwarePackage_2.7.xml", bare / "UpgradePackageDescription.xml");
    g_bareFiles = {(package / "SBC2700_2.7.st").string(),
                   (bare / "QNBApp_New.out").string(),
                   (package / "QNB5_app.out").string(),
                   (package / "SBC2700_kernel.st").string(),
                   (package / "ZDA_1.4.bin").string(),
                   (package / "JBN1_3.1.bin").string(),
                   (package / "JBN2_3.2.bin").string(),
                   (package / "JBN3_3.3.bin").string(),
                   (bare / "UpgradePackageDescription.xml").string()};
    g_kernel = "SBC2700_kernel.st";

    zp::reg::CRegistryKey server, device;
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE | KEY_READ, server) !=
            ERROR_SUCCESS ||
        server.WriteString("ServerIPAddress", kServerAddress) != ERROR_SUCCESS ||
        server.WriteString(kFirmwareDirValue, firmware.string()) != ERROR_SUCCESS)
        return fail("the server's settings could not be written");
    const std::string database = server.ReadString(kDatabaseValue).value_or("");
    fs::create_directories(fs::path(database).parent_path());
    g_uid = file_unit(database);
    if (!g_uid || FAILED(zp::com::RegisterServerLibrary(ZP_QNB_MODULE)))
        return fail("the unit could not be filed or the driver registered");

    zp::testing::CFtpServerProcess ftp(kUnitAddress, ftpHome, kFtpUser, kFtpPassword);
    if (ftp.Port() == 0)
        return fail("the FTP server did not start");
    if (zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, zp::device::kPortMapperKey, KEY_WRITE | KEY_READ,
                                      device) != ERROR_SUCCESS ||
        device.WriteDword(zp::driver::kFtpPortValue, ftp.Port()) != ERROR_SUCCESS ||
        !site.SetSecret(zp::driver::kFtpUserSecret, kFtpUser) ||
        !site.SetSecret(zp::driver::kFtpPasswordSecret, kFtpPassword))
        return fail("the units' FTP settings could not be written");
    const auto port = device.ReadDword(zp::device::kPortMapperValue).value_or(0);
    zp::device::SetDevicePortMapperPort(static_cast<std::uint16_t>(port));
    zp::testing::CChildProcess simulator(ZP_BRACKWATER,
                                         {"--headless", "--boot", "--address", kUnitAddress, "--host",
                                          kServerAddress, "--portmapper-port", std::to_string(port),
                                          "--firmware", unitFolder.string()},
                                         dir.path(), false);
    if (simulator.ReadLine(20000).rfind("ok on line", 0) != 0)
        return fail("the simulator did not come on line");

    int iceArgc = 1;
    char* iceArgv[] = {argv[0], nullptr};
    if (FAILED(CRemoteRuntime::Initialize(iceArgc, iceArgv, ApartmentModel::MultiThreaded, nullptr,
                                          ProcessRole::Client)))
        return 1;
    int code = -1;
    std::shared_ptr<CRemoteObject> loginObject, manager;
    {
        std::string version;
        auto login = make<S::ILoginExPrx>(CLSID_SecurityLogin, "ILoginEx", loginObject);
        if (!login ||
            FAILED(login->AuthenticateLoginEx("admin", "adminpass", "v2.7", version, g_token, code)) ||
            code != CALL_OK)
            return fail("login failed");
    }
    g_packages = make<B::IPackageFirmwareUpdatePrx>(CLSID_QNBManager, "IPackageFirmwareUpdate", manager);
    if (!g_packages)
        return fail("QNBManager could not be made");
    g_packages = g_packages->ice_invocationTimeout(120000);
    // The keeper connects the unit after the server's start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HRESULT hr = E_UNEXPECTED;
    while ((hr = g_packages->SetFirmwarePackage(g_token, g_uid, kPackage)) != S_OK)
    {
        if (std::chrono::steady_clock::now() > until)
        {
            std::fprintf(stderr, "bench: SetFirmwarePackage 0x%08x\n", static_cast<unsigned>(hr));
            return fail("the unit did not connect or the package did not install");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    if (FAILED(CQNBService::CreateInstance(nullptr, IID_PPV_ARGS(&g_service))))
        return fail("no service object");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    g_service = nullptr;
    g_packages.reset();
    manager.reset();
    loginObject.reset();
    (void)simulator.Command("quit");
    (void)simulator.Wait(5000);
    CRemoteRuntime::Uninitialize();
    zp::device::SetDevicePortMapperPort(0);
    return 0;
}
