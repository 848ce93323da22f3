// The hierarchy model's process tests: Pimbrook under IceGrid in a temporary site with the scripted
// security server, this test process writing the tree as the central server does, and recorder clients
// subscribed to all three points. Test code only.
#pragma once

#include "RecorderProcess.h"
#include "SideServerSite.h"

#include "Remote/Activation.h"

#include "PIMBROOKLib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zp::server::test
{
namespace P = Zephrin::Pimbrook;

// Tokens of the security script: every bit, only the session bit, none.
inline constexpr int kAll = 7;
inline constexpr int kSessionOnly = 8;
inline constexpr int kNone = 9;

inline constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80042101u);
inline constexpr HRESULT kNoDatabase = static_cast<HRESULT>(0x80042102u);
inline constexpr HRESULT kExists = static_cast<HRESULT>(0x80042104u);
inline constexpr HRESULT kRefused = static_cast<HRESULT>(0x80042105u);
inline constexpr HRESULT kNoChecker = static_cast<HRESULT>(0x80042106u);
inline constexpr HRESULT kHasChildren = static_cast<HRESULT>(0x80042110u);
inline constexpr HRESULT kEndOfWalk = static_cast<HRESULT>(0x80042111u);

// An object as the central server holds it: every incoming interface.
struct CentralObject
{
    std::shared_ptr<zp::remote::CRemoteObject> object;
    std::shared_ptr<P::IHierarchyPrx> tree;
    std::shared_ptr<P::IHierarchyUpdatePrx> update;
    std::shared_ptr<P::IQNBRestoreUpdatePrx> restore;
    std::shared_ptr<P::IQNBFirmwareStatusUpdatePrx> firmware;
    std::shared_ptr<P::IZephrinPingCMPrx> ping;

    // Add with the states online 1, connected 0, enabled 1, limits 0, broadcast 0.
    HRESULT Add(int uid, int parent, int type, int alarm, const std::string& name, int token = kAll) const;
    // UpdateState with the alarm state and online 1, connected 0, enabled 1, limits 0, broadcast 0.
    HRESULT Alarm(int uid, int alarm, int token = kAll) const;
    int Aggregate(int uid) const;
};

// The site and the process's run time, once per test program; the database and the server's objects
// anew for each test.
class PimbrookSiteTest : public ::testing::Test
{
protected:
    static void StartSite(zp::server::test::CSideServerSite::Security security);
    static void StopSite();

    void SetUp() override;
    void TearDown() override;

    // Pimbrook with the arguments, run as a maintenance command: the exit status and the output.
    static zp::remote::test::CommandResult RunPimbrook(const std::string& arguments);
    static std::string DatabasePath();
    static void SetDatabaseValue(const std::string& path);

    CentralObject Central();
    // QNBFirmwareStatusUpdate(uid, status) from another process presenting the certificate that the site's
    // settings file names ("site.cfg": the site's servers'; "client.cfg": a client's): its answer as eight
    // hex digits, or what went wrong.
    static std::string FirmwareUpdateAs(const std::string& config, int uid, int status);
    // A recorder client with the object O and the sinks T (tree), F (firmware) and R (restore) advised.
    std::unique_ptr<zp::sideserver::test::CRecorderProcess> Client();

    static CSideServerSite* s_site;
    std::vector<CentralObject> m_objects;
};

// The sink lines of a recorder without the leading "call " and the trailing HRESULT.
std::vector<std::string> Events(zp::sideserver::test::CRecorderProcess& client, int waitMs = 150);
} // namespace zp::server::test
