// The modem tests' fixture: the modem element against the recording fake drivers, in the element managers'
// fixture: a recording unit (connected) with a modem below it, added through the modem manager or filed
// directly; the alarm server's recording stand-in in the interface cache; the drivers come from
// CoCreateInstance (the fakes); the hierarchy model is the fixture's stand-in with a recording update; the
// firmware directory a scratch folder of the test's.
#pragma once

#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "FakeModemDrivers.h"
#include "PortTestSupport.h"
#include "RecordingAlarmServer.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ZDAManager.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerResults.h"
#include "Server/ZPServer/ElementServer/ZDAServer/ZDA.h"

#include "Com/ClassRegistry.h"
#include "Com/ThreadWait.h"
#include "Interfaces/Drivers/QNBLib.h"
#include "Registry/RegistryKey.h"
#include "Remote/ServerObjects.h"

#include "BRENMARSHLibRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zp::server::testing
{
namespace B = Zephrin::Brenmarsh;
namespace fs = std::filesystem;
using zp::testing::FakeDrivers;
using zp::testing::FakeModemDrivers;

inline constexpr HRESULT kNoAnswer = static_cast<HRESULT>(0x8004200Cu);
inline constexpr HRESULT kRefused = static_cast<HRESULT>(0x8004100Bu);
inline constexpr HRESULT kMappedNoAnswer = static_cast<HRESULT>(0x80044016u);
inline constexpr USHORT kModemPort = 2;
inline constexpr const char* kModemUnitAddress = "10.1.2.3"; // CPortTestUnit's
inline constexpr LONG kModemAdder = 806;                     // a token the tests grant every right

class ModemTest : public ElementManagerTest
{
protected:
    void SetUp() override
    {
        ElementManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.106.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        FakeDrivers::Reset();
        CPortTestUnit::s_calls.clear();
        CPortTestUnit::s_masterZda = 0;
        m_update = std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy);
        set_element_hierarchy_update(m_update);
        set_internal_event_recorder([this](const std::string& text, int, LONG, LONG)
                                    { m_logs.push_back(text); });

        m_alarms = std::make_shared<CRecordingAlarms>();
        zp::remote::CObjectFacets alarms;
        alarms.facets["IAlarmManager"] = m_alarms;
        m_alarmObject = zp::remote::ExportObject(std::move(alarms));
        ASSERT_NE(nullptr, m_alarmObject);
        // The permission fake beside the alarm stand-in: the manager methods' rights checks are real.
        m_cache = std::make_unique<CServerInterfaceCache>(
            std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
                {SLOT_CHECK_PERMISSION, m_permissionObject->ice_facet("ICheckPermission")},
                {SLOT_ALARM_MANAGER, m_alarmObject->ice_facet("IAlarmManager")}});
        set_interface_cache(m_cache.get());

        m_unit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });

        // The firmware directory, and a current directory of the test's own that holds decoys: a relative
        // path would find the wrong file.
        m_firmware = m_scratch / "firmware";
        fs::create_directories(m_firmware);
        zp::reg::CRegistryKey server;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE, server));
        ASSERT_EQ(ERROR_SUCCESS, server.WriteString(kFirmwareDirValue, m_firmware.string()));
        m_startDir = fs::current_path();
        fs::create_directories(m_scratch / "elsewhere");
        m_ownDir = fs::canonical(m_scratch / "elsewhere");
        fs::current_path(m_ownDir);
    }
    void TearDown() override
    {
        if (!m_startDir.empty())
        {
            EXPECT_EQ(m_ownDir, fs::current_path()) << "the current directory changed";
            fs::current_path(m_startDir);
        }
        zp::reg::CRegistryKey server;
        if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE, server) == ERROR_SUCCESS)
            (void)server.DeleteValue(kFirmwareDirValue);
        set_interface_cache(nullptr);
        m_cache.reset();
        if (m_alarmObject)
            zp::remote::UnexportObject(m_alarmObject);
        set_internal_event_recorder(nullptr);
        set_element_hierarchy_update(nullptr);
        EndDriverTest();
        ElementManagerTest::TearDown();
    }

    // A modem filed directly below the unit, connected through it, with `set` run on it.
    LONG FileModem(USHORT deviceId = kModemPort, const std::function<void(CZDA&)>& set = {})
    {
        LONG uid = 0;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(
                            *m_db, "file_modem",
                            [&](Transaction& tx)
                            {
                                CZDA* modem = tx.New<CZDA>(tx, DatabasePath());
                                modem->m_deviceId = deviceId;
                                modem->m_statusWord = ZPS_S_VIA_PARENT;
                                modem->m_parentConnected = 1;
                                if (set)
                                    set(*modem);
                                uid = modem->get_uid();
                                tx.Get(tx.RootRef<ElementDictionary>("networkElements"))->Insert(uid, modem);
                            }));
        m_hierarchy->Add(uid, m_unit);
        return uid;
    }
    // A modem that the modem manager adds below the unit (AddZDA, the rights granted): its UID (0 when the
    // add failed) and the result.
    std::pair<LONG, HRESULT> AddModem(LONG addedByOperator = 1)
    {
        m_rights.GrantAll(kModemAdder);
        LONG uid = 0;
        const HRESULT hr = CZDAManager().AddZDA(kModemAdder, m_unit, kModemPort, addedByOperator, uid);
        return {uid, hr};
    }
    // The uids the hierarchy model was asked to take, in order.
    std::vector<LONG> HierarchyAdds() const
    {
        std::vector<LONG> uids;
        for (const std::string& call : m_update->calls)
            if (call.rfind("Add ", 0) == 0)
                uids.push_back(std::stol(call.substr(4)));
        return uids;
    }
    HRESULT WithModem(LONG uid, const std::function<void(Transaction&, CZDA&)>& body)
    {
        return With(uid,
                    [&](Transaction& tx, CNetworkElement& e)
                    {
                        auto* modem = dynamic_cast<CZDA*>(&e);
                        ASSERT_NE(nullptr, modem);
                        body(tx, *modem);
                    });
    }
    // Runs `body`; a failed result aborts the transaction, as the modem manager does.
    HRESULT WithModemAborting(LONG uid, const std::function<HRESULT(Transaction&, CZDA&)>& body)
    {
        HRESULT result = E_UNEXPECTED;
        (void)WithModem(uid,
                        [&](Transaction& tx, CZDA& modem)
                        {
                            result = body(tx, modem);
                            if (FAILED(result))
                                tx.Abort();
                        });
        return result;
    }
    // A stand-in port below the unit on the modem's broadcast list (its flag set).
    LONG ListPort(LONG modem, USHORT slot, USHORT port)
    {
        const LONG card = AddCard(m_unit, slot);
        const LONG uid = AddPort(card, port);
        EXPECT_HR(S_OK, With(uid, [](Transaction&, CNetworkElement& p) { p.m_status.m_broadcast = 1; }));
        EXPECT_HR(S_OK, WithModem(modem,
                                  [&](Transaction& tx, CZDA& m)
                                  {
                                      B::BROADCASTPROP record{};
                                      record.startFreq = 5;
                                      record.stopFreq = 45;
                                      record.dwellTime = 100;
                                      auto* entry = tx.New<CBroadcastProperties>(record, uid, slot, port);
                                      tx.Get(m.m_broadcastList)->InsertLast(entry);
                                  }));
        return uid;
    }
    LONG Broadcast(LONG uid)
    {
        LONG flag = -1;
        EXPECT_HR(S_OK, With(uid, [&](Transaction&, CNetworkElement& e) { flag = e.m_status.m_broadcast; }));
        return flag;
    }
    std::size_t ListSize(LONG modem)
    {
        std::size_t size = 0;
        EXPECT_HR(S_OK,
                  WithModem(modem, [&](Transaction& tx, CZDA& m) { size = m.broadcast_entries(tx).size(); }));
        return size;
    }
    bool Filed(LONG uid)
    {
        bool filed = false;
        EXPECT_HR(S_OK,
                  ZP_READ_TRANSACTION(*m_db, "filed",
                                      [&](Transaction& tx) { filed = find_element(tx, uid) != nullptr; }));
        return filed;
    }
    static bool UnitLostLink()
    {
        const auto& calls = CPortTestUnit::s_calls;
        return std::find(calls.begin(), calls.end(), "connection_lost") != calls.end();
    }
    // Every driver call since the last reset ran outside any update transaction, and the count of blocking
    // calls made inside one is still `before`.
    static void ExpectCallsOutsideUpdateTransactions(long before)
    {
        for (const auto& call : FakeDrivers::Calls())
            EXPECT_FALSE(call.inUpdateTransaction) << call.method << " ran inside an update transaction";
        EXPECT_EQ(before, zp::com::BlockingCallsInUpdateTransactions())
            << "a modem call ran inside an update transaction";
    }
    // The calls of one driver interface ("IZDAConfig."), in order, without Connect and Disconnect.
    static std::vector<std::string> CallsOf(const std::string& prefix)
    {
        std::vector<std::string> calls;
        for (const auto& call : FakeDrivers::Calls())
            if (call.method.rfind(prefix, 0) == 0 && call.method != prefix + "Connect" &&
                call.method != prefix + "Disconnect")
                calls.push_back(call.method.substr(prefix.size()) +
                                (call.args.empty() ? std::string() : " " + call.args));
        return calls;
    }
    void FirmwareFiles(const std::vector<std::string>& names)
    {
        for (const std::string& name : names)
        {
            std::ofstream(m_firmware / name) << name;
            std::ofstream(m_ownDir / name) << "decoy";
        }
    }
    void Decoy(const std::string& name) { std::ofstream(m_ownDir / name) << "decoy"; }

    LONG m_unit = 0;
    std::shared_ptr<CRecordingHierarchyUpdate> m_update;
    std::shared_ptr<CRecordingAlarms> m_alarms;
    std::shared_ptr<Ice::ObjectPrx> m_alarmObject;
    std::unique_ptr<CServerInterfaceCache> m_cache;
    std::vector<std::string> m_logs;
    zp::testing::ScratchDir m_scratch;
    fs::path m_firmware;
    fs::path m_startDir;
    fs::path m_ownDir;
};
} // namespace zp::server::testing
