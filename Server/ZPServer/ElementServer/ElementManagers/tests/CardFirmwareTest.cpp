// Card firmware through the card manager, against the recording fake drivers: the file names of a
// revision and the revisions of file names, the lists of a card's model in name order (the stored model
// for a caller who may not read live; at most the caller's room), the installation's refusals and its
// search of the card's list, and the current revision under a locale that writes a decimal comma. Every
// test runs from a current directory of its own, which must be the same afterwards.
#include "CardManagerFixture.h"

#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerResults.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "Registry/RegistryKey.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zp::server::testing
{
namespace
{
namespace B = Zephrin::Brenmarsh;
namespace fs = std::filesystem;
using zp::testing::FakeDrivers;

constexpr HRESULT kNoFile = static_cast<HRESULT>(0x80044013u);
constexpr HRESULT kFirmwareTooMany = static_cast<HRESULT>(0x80044014u);
constexpr HRESULT kInService = static_cast<HRESULT>(0x80044024u);
constexpr HRESULT kFirmwareNotConnected = static_cast<HRESULT>(0x80044023u);
constexpr HRESULT kInstallRefused = static_cast<HRESULT>(0x8004100Bu);

// A locale whose numbers have a decimal comma, made once for the process (the system has only C and
// POSIX); the test fails when it cannot be made.
class CCommaLocale
{
public:
    static bool Make(const fs::path& where, std::string& error)
    {
        const fs::path locales = zp::testing::DecimalCommaLocales(where, error);
        if (locales.empty())
            return false;
        ::setenv("LOCPATH", locales.c_str(), 1);
        return true;
    }
};

class CardFirmwareTest : public CardManagerFixture
{
protected:
    void SetUp() override
    {
        CardManagerFixture::SetUp();
        if (HasFatalFailure())
            return;
        UseFirmwareDirectory();
    }
    void TearDown() override
    {
        EndFirmwareDirectory();
        CardManagerFixture::TearDown();
    }

    void Files(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
        {
            std::ofstream(m_firmware / name) << name;
            std::ofstream(m_ownDir / name) << "decoy";
        }
    }
    // A card out of service (disabled) of `model` with `revision` as its main firmware text.
    LONG OutOfService(const std::string& model, const std::string& revision = "1.00")
    {
        return AddCardElement(4, model,
                              [&](CJBN& c)
                              {
                                  c.m_status.m_enabled = 0;
                                  c.m_hardware.set_firmware_revision(0, revision);
                              });
    }
    std::vector<std::string> ServiceCalls()
    {
        std::vector<std::string> calls;
        for (const auto& call : FakeDrivers::Calls())
            if (call.method.rfind("IJBN1Service.", 0) == 0)
                calls.push_back(call.method.substr(13) + (call.args.empty() ? "" : " " + call.args));
        return calls;
    }
};

// The names of a revision and the revisions of names, the locale's decimal comma notwithstanding.
TEST_F(CardFirmwareTest, FileNamesOfRevisionsAndRevisionsOfFileNamesKeepTheirDecimalPoint)
{
    std::string error;
    ASSERT_TRUE(CCommaLocale::Make(m_scratch / "locales", error)) << error;
    ASSERT_NE(nullptr, std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "the comma locale";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ("0,5", probe) << "the locale writes a comma";

    const struct
    {
        const char* prefix;
        double revision;
        const char* name;
    } names[] = {
        {"JBN2_", 2.5, "JBN2_2_50.ext"},
        {"JBN3_", 3.1, "JBN3_3_10.ext"},
        {"JBN1_", 12.0, "JBN1_12_00.ext"},
        {"JBN1_", 0.999, "JBN1_1_00.ext"},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.name, device_firmware_file_name(n.prefix, n.revision)) << n.revision;
    const struct
    {
        const char* name;
        double revision;
    } revisions[] = {
        {"JBN3_3_10.ext", 3.1},
        {"JBN3_3_20.ext", 3.2},
        {"JBN2_4.ext", 4.0},
        {"JBN1_x_10.ext", 0.0},
    };
    for (const auto& r : revisions)
        EXPECT_DOUBLE_EQ(r.revision, device_firmware_revision(r.name)) << r.name;
    std::setlocale(LC_NUMERIC, "C.UTF-8");
}

// The current revision reads "2.10" as 2.1 under a locale with a decimal comma.
TEST_F(CardFirmwareTest, CurrentRevisionReadsItsDecimalPointUnderACommaLocale)
{
    std::string error;
    ASSERT_TRUE(CCommaLocale::Make(m_scratch / "locales", error)) << error;
    const LONG card = OutOfService("JBN2", "2.10");
    ASSERT_NE(nullptr, std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "the comma locale";
    double current = -1;
    const HRESULT hr = m_manager.GetCurrentVersionNumber(kReader, card, current);
    std::setlocale(LC_NUMERIC, "C.UTF-8");
    EXPECT_HR(S_OK, hr);
    EXPECT_DOUBLE_EQ(2.1, current);
}

// The lists: the files of the card's model only, in name order, exactly as the pattern is written;
// a reader (right 0) gets them from the stored model without a driver call.
TEST_F(CardFirmwareTest, VersionListsOfTheCardsModelInNameOrder)
{
    Files({"JBN3_3_20.ext", "JBN3_3_10.ext", "jbn3_3_30.ext", "JBN3_3_40.EXT", "JBN2_2_50.ext",
           "JBN3_3_50.bak"});
    fs::create_directories(m_firmware / "JBN3_9_00.ext");
    const LONG card = OutOfService("JBN3");
    const LONG bare = OutOfService("JBN1");
    const LONG other = OutOfService("XYZ9");

    LONG size = -1;
    EXPECT_HR(S_OK, m_manager.GetVersionNumbersSize(kReader, card, size));
    EXPECT_EQ(2, size);
    struct Case
    {
        const char* name;
        LONG uid;
        LONG room;
        HRESULT expected;
        std::vector<double> versions;
    };
    const Case cases[] = {
        {"room for both", card, 2, S_OK, {3.1, 3.2}},       {"more room", card, 10, S_OK, {3.1, 3.2}},
        {"room for one", card, 1, kFirmwareTooMany, {3.1}}, {"no room", card, 0, kFirmwareTooMany, {}},
        {"model without files here", bare, 5, kNoFile, {}}, {"model without a prefix", other, 5, kNoFile, {}},
    };
    for (const Case& c : cases)
    {
        LONG count = c.room;
        std::vector<double> versions{9.9};
        EXPECT_HR(c.expected, m_manager.GetVersionNumbers(kReader, c.uid, count, versions)) << c.name;
        EXPECT_EQ(c.versions, versions) << c.name;
        EXPECT_EQ(static_cast<LONG>(c.versions.size()), count) << c.name;
    }
    EXPECT_TRUE(FakeDrivers::Calls().empty()) << "a reader may not read the card live";
    size = -1;
    EXPECT_HR(kNoFile, m_manager.GetVersionNumbersSize(kReader, bare, size));
    EXPECT_EQ(0, size);
}

// An editor's list asks the card for its model; when that read fails the stored model still lists.
TEST_F(CardFirmwareTest, VersionListOfAnEditorReadsTheModelLiveAndFallsBackToTheStoredOne)
{
    Files({"JBN3_3_10.ext", "JBN2_2_50.ext"});
    struct Case
    {
        const char* name;
        bool silent;
        std::vector<double> versions;
    };
    const Case cases[] = {
        {"card reports JBN2", false, {2.5}},
        {"card does not answer", true, {3.1}},
    };
    for (const Case& c : cases)
    {
        // A card of its own: a live read stores what it read.
        const LONG card = OutOfService("JBN3");
        FakeDrivers::Reset();
        FakeDrivers::OutText("IJBN1Cfg.GetModelNo", "JBN2");
        if (c.silent)
            FakeDrivers::Fail("IJBN1Cfg.Connect", static_cast<HRESULT>(0x8004200Cu));
        LONG count = 5;
        std::vector<double> versions;
        EXPECT_HR(S_OK, m_manager.GetVersionNumbers(kEditor, card, count, versions)) << c.name;
        EXPECT_EQ(c.versions, versions) << c.name;
        EXPECT_EQ(1u, FakeDrivers::Count("IJBN1Cfg.Connect")) << c.name;
    }
}

// The installation: refused in service before any driver call; a file missing here or not listed by the
// card answers 0x80044013; a listed file is installed, sent first by its full path when asked; the
// driver's refusal of the installation is the answer.
TEST_F(CardFirmwareTest, InstallationChoosesTheFileByNameAndReportsWhatHappened)
{
    const std::string path = (m_firmware / "JBN2_2_50.ext").string();
    struct Case
    {
        const char* name;
        bool inService;
        bool filePresent;
        std::vector<std::string> listed;
        LONG transfer;
        HRESULT installResult;
        HRESULT expected;
        std::vector<std::string> serviceCalls;
    };
    const std::string connect = "Connect 127.0.0.1,10.1.2.3,4";
    const Case cases[] = {
        {"card in service", true, true, {"JBN2_2_50.ext"}, 1, S_OK, kInService, {}},
        {"file missing", false, false, {"JBN2_2_50.ext"}, 1, S_OK, kNoFile, {}},
        {"present, card lists others",
         false,
         true,
         {"JBN2_2_40.ext", "JBN2_2_60.ext"},
         0,
         S_OK,
         kNoFile,
         {connect, "FindFirmwareFileFirst", "FindFirmwareFileNext", "FindFirmwareFileNext", "Disconnect"}},
        {"present, card lists none",
         false,
         true,
         {},
         0,
         S_OK,
         kNoFile,
         {connect, "FindFirmwareFileFirst", "Disconnect"}},
        {"sent and installed",
         false,
         true,
         {"JBN2_2_40.ext", "JBN2_2_50.ext"},
         1,
         S_OK,
         S_OK,
         {connect, "TransferFirmwareFile " + path, "FindFirmwareFileFirst", "FindFirmwareFileNext",
          "InstallFirmware JBN2_2_50.ext", "Disconnect"}},
        {"installation refused",
         false,
         true,
         {"JBN2_2_50.ext"},
         0,
         kInstallRefused,
         kInstallRefused,
         {connect, "FindFirmwareFileFirst", "InstallFirmware JBN2_2_50.ext", "Disconnect"}},
    };
    for (const Case& c : cases)
    {
        fs::remove(m_firmware / "JBN2_2_50.ext");
        if (c.filePresent)
            Files({"JBN2_2_50.ext"});
        const LONG card = AddCardElement(4, "JBN2", [&](CJBN& e) { e.m_status.m_enabled = c.inService; });
        FakeDrivers::Reset();
        FakeDrivers::OutText("IJBN1Cfg.GetModelNo", "JBN2");
        FakeDrivers::OutFirmwareFiles(c.listed);
        if (FAILED(c.installResult))
            FakeDrivers::Fail("IJBN1Service.InstallFirmware", c.installResult);
        EXPECT_HR(c.expected, m_manager.SetFirmwareVersion(kEditor, card, 2.5, c.transfer)) << c.name;
        EXPECT_EQ(c.serviceCalls, ServiceCalls()) << c.name;
        if (c.inService)
        {
            EXPECT_TRUE(FakeDrivers::Calls().empty()) << c.name << ": nothing contacted";
        }
    }
}

// Without the server's own address the unit cannot be reached: nothing is installed, and the answer says so.
TEST_F(CardFirmwareTest, InstallationWithoutTheServersAddressReachesNothingAndFails)
{
    Files({"JBN2_2_50.ext"});
    const LONG card = OutOfService("JBN2");
    SetServerAddress("no address");
    EXPECT_HR(ZPS_E_NO_SERVER_IP_ADDRESS, m_manager.SetFirmwareVersion(kEditor, card, 2.5, 1));
    EXPECT_TRUE(ServiceCalls().empty());
}

// The unit of the card is not connected: a connection is asked for and nothing reaches the service.
TEST_F(CardFirmwareTest, InstallationBelowAUnitThatIsNotConnectedAsksForTheConnection)
{
    Files({"JBN2_2_50.ext"});
    const LONG offline = AddElement<CPortTestUnit>(0);
    const LONG card = AddElement<CJBN>(
        offline,
        [](CJBN& c)
        {
            c.m_hardware.set_model_number("JBN2");
            c.m_status.m_enabled = 0;
        },
        4);
    EXPECT_HR(kFirmwareNotConnected, m_manager.SetFirmwareVersion(kEditor, card, 2.5, 1));
    EXPECT_TRUE(ServiceCalls().empty());
}
// The installation reads the card's model from the card; what that read found is stored only when the
// installation succeeded (a failed one leaves the card as it was stored).
TEST_F(CardFirmwareTest, InstallationKeepsTheCardReadOnlyWhenItSucceeds)
{
    Files({"JBN2_2_50.ext"});
    struct Case
    {
        const char* name;
        HRESULT installResult;
        std::string model; // stored afterwards
        std::string revision;
    };
    for (const Case& c : {Case{"installed", S_OK, "JBN2", "2.40"},
                          Case{"installation refused", kInstallRefused, "JBN3", "1.00"}})
    {
        SCOPED_TRACE(c.name);
        const LONG card = OutOfService("JBN3");
        FakeDrivers::Reset();
        FakeDrivers::OutText("IJBN1Cfg.GetModelNo", "JBN2");
        FakeDrivers::OutText("IJBN1Cfg.GetFirmwareRev", "2.40");
        FakeDrivers::OutFirmwareFiles({"JBN2_2_50.ext"});
        if (FAILED(c.installResult))
            FakeDrivers::Fail("IJBN1Service.InstallFirmware", c.installResult);
        EXPECT_HR(c.installResult, m_manager.SetFirmwareVersion(kEditor, card, 2.5, 0));
        // The file of the model the card gave was the one installed.
        EXPECT_EQ(1u, FakeDrivers::Count("IJBN1Service.InstallFirmware"));
        std::string model;
        std::string revision;
        EXPECT_HR(S_OK, With(card,
                             [&](Transaction&, CNetworkElement& e)
                             {
                                 auto& stored = dynamic_cast<CJBN&>(e);
                                 model = stored.m_hardware.get_model_number();
                                 revision = stored.m_hardware.get_firmware_revision(0);
                             }));
        EXPECT_EQ(c.model, model);
        EXPECT_EQ(c.revision, revision);
    }
}
} // namespace
} // namespace zp::server::testing
