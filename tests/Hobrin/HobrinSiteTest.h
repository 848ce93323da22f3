// What the catalogue's process tests share: the site (Hobrin started on demand by IceGrid in a temporary
// side-server site with the scripted security server), a fresh database before each test, and a viewer's
// snapshot log of each kind with the calls that save a snapshot.
#pragma once

#include "SideServerObjects.h"
#include "SideServerSite.h"

#include "Server/ZPHobrin/HobrinIds.h"

#include "Remote/RemoteRuntime.h"

#include "HOBRINLib.h"
#include "ZpTesting.h"

#include <gtest/gtest.h>
#include <Ice/Config.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zp::hobrin::test
{
namespace H = Zephrin::Hobrin;

inline const std::string kHobrin = std::string(ZP_HOBRIN_BIN_DIR) + "/Hobrin";

// The site's server line: Hobrin with its six classes.
inline std::string Manifest()
{
    std::string line = "Hobrin Hobrin sta";
    for (const CLSID& c :
         {CLSID_WendleSnapshotLog, CLSID_ThreeDWendleFATSnapshotLog, CLSID_ThreeDWendleFAPSnapshotLog,
          CLSID_SpectrumAnalyzerSnapshotLog, CLSID_DemodAnalyzerSnapshotLog, CLSID_SnapshotHeaders})
        line += " " + StringFromGUID(c);
    return line + "\n";
}

class CHobrinSiteTest : public ::testing::Test
{
protected:
    // From SetUpTestSuite: the site with this security script, this process its client under clientName.
    static void StartSite(const std::string& securityScript, const char* clientName)
    {
        s_site = new zp::server::test::CSideServerSite(Manifest(), {"Zephrin.IdleExit=5"});
        ASSERT_TRUE(s_site->Started()) << "site in " << s_site->Path();
        s_database = (s_site->Path() / "databases" / "ZPHobrin.db").string();
        s_site->WriteSecurityScript(securityScript);
        ASSERT_HR(S_OK, zp::server::test::CSideServerSite::StartClient(clientName));
    }
    // From TearDownTestSuite.
    static void StopSite()
    {
        zp::remote::CRemoteRuntime::Uninitialize();
        delete s_site;
        s_site = nullptr;
    }
    void SetUp() override
    {
        // A new database for every test.
        const auto run =
            zp::remote::test::RunCommand("cd '" + s_site->Path().string() + "' && '" + kHobrin + "' -DBINIT");
        ASSERT_EQ(0, run.status) << run.output;
    }

    inline static zp::server::test::CSideServerSite* s_site = nullptr;
    inline static std::string s_database;
};

// One viewer's log object of the kind.
template <class Prx> struct Log
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<Prx> log;
};
template <class Prx> Log<Prx> Open(const CLSID& clsid, const char* facet)
{
    Log<Prx> l;
    l.log = zp::server::test::CreateServerObject<Prx>(clsid, facet, l.object);
    return l;
}
using FAT = Log<H::IThreeDWendleFATSnapshotLogPrx>;
using FAP = Log<H::IThreeDWendleFAPSnapshotLogPrx>;
using Wendle = Log<H::IWendleSnapshotLogPrx>;
using SA = Log<H::ISpectrumAnalyzerSnapshotLogPrx>;
using Demod = Log<H::IDemodAnalyzerSnapshotLogPrx>;

inline FAT OpenFAT()
{
    return Open<H::IThreeDWendleFATSnapshotLogPrx>(CLSID_ThreeDWendleFATSnapshotLog,
                                                   "IThreeDWendleFATSnapshotLog");
}
inline FAP OpenFAP()
{
    return Open<H::IThreeDWendleFAPSnapshotLogPrx>(CLSID_ThreeDWendleFAPSnapshotLog,
                                                   "IThreeDWendleFAPSnapshotLog");
}
inline Wendle OpenWendle()
{
    return Open<H::IWendleSnapshotLogPrx>(CLSID_WendleSnapshotLog, "IWendleSnapshotLog");
}
inline SA OpenSA()
{
    return Open<H::ISpectrumAnalyzerSnapshotLogPrx>(CLSID_SpectrumAnalyzerSnapshotLog,
                                                    "ISpectrumAnalyzerSnapshotLog");
}
inline Demod OpenDemod()
{
    return Open<H::IDemodAnalyzerSnapshotLogPrx>(CLSID_DemodAnalyzerSnapshotLog, "IDemodAnalyzerSnapshotLog");
}

inline H::ByteSeq Block(std::size_t n, int seed = 0)
{
    H::ByteSeq b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<Ice::Byte>((i * 31 + static_cast<std::size_t>(seed)) & 0xFF);
    return b;
}

template <class L> int LogSnapshot(L& l, int token, const std::string& label = "label", int source = 17)
{
    int result = -1;
    EXPECT_HR(S_OK, l.log->LogSnapshot(token, H::HeaderInfo{source, label, 36526.0}, result));
    return result;
}
template <class L> int LogBlock(L& l, int token, const H::ByteSeq& bytes)
{
    int result = -1;
    EXPECT_HR(S_OK, l.log->LogOCData(token, static_cast<int>(bytes.size()), bytes, result));
    return result;
}
} // namespace zp::hobrin::test
