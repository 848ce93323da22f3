// What the card and modem managers' suites share (test code only): the element managers' fixture with the
// recording fake drivers, the recording hierarchy update, an event log of the test process in the interface
// cache, a connected recording unit above real card elements, the card manager itself, and the firmware
// directory of the site's settings with a current directory of the test's own.
#pragma once

#include "ElementManagerFixture.h"
#include "FakeDrivers.h"
#include "PortTestSupport.h"
#include "RecordingEventLog.h"

#include "Server/ZPServer/ElementServer/ElementManagers/BackupLock.h"
#include "Server/ZPServer/ElementServer/ElementManagers/CardManager.h"
#include "Server/ZPServer/ElementServer/Firmware/FirmwareDirectory.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/JBNServer/JBN.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include "ObjectStore/Dictionary.h"
#include "Registry/RegistryKey.h"
#include "Remote/ServerObjects.h"

#include <gtest/gtest.h>
#include <Ice/Proxy.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zp::server::testing
{
class CardManagerFixture : public ElementManagerTest
{
protected:
    // Every right.
    static constexpr LONG kEditor = 301;
    // Right 0 only (reading).
    static constexpr LONG kReader = 302;

    void SetUp() override
    {
        ElementManagerTest::SetUp();
        if (HasFatalFailure())
            return;
        BeginDriverTest(m_scratch, "127.0.0.1");
        if (HasFatalFailure())
            return;
        ASSERT_HR(S_OK, zp::testing::RegisterFakeDrivers()) << zp::com::ActivationErrorText();
        zp::testing::FakeDrivers::Reset();
        m_update = std::make_shared<CRecordingHierarchyUpdate>(m_hierarchy);
        set_element_hierarchy_update(m_update);
        set_internal_event_recorder([](const std::string&, int, LONG, LONG) {});
        m_rights.GrantAll(kEditor);
        m_rights.Grant(kReader, 0);

        zp::remote::CObjectFacets log;
        log.facets["ILogEvent"] = m_log;
        m_logObject = zp::remote::ExportObject(std::move(log));
        ASSERT_NE(nullptr, m_logObject);
        m_cache = std::make_unique<CServerInterfaceCache>(
            std::vector<std::pair<short, std::shared_ptr<Ice::ObjectPrx>>>{
                {SLOT_CHECK_PERMISSION, m_permissionObject->ice_facet("ICheckPermission")},
                {SLOT_LOG_EVENT, m_logObject->ice_facet("ILogEvent")}});
        set_interface_cache(m_cache.get());

        m_unit = AddElement<CPortTestUnit>(0, [](CPortTestUnit& u) { u.m_status.m_connected = 1; });
    }
    void TearDown() override
    {
        set_interface_cache(nullptr);
        m_cache.reset();
        if (m_logObject)
            zp::remote::UnexportObject(m_logObject);
        set_internal_event_recorder(nullptr);
        set_element_hierarchy_update(nullptr);
        EndDriverTest();
        ElementManagerTest::TearDown();
    }

    // A card element of `model` in `slot` below the unit, connected through it; `set` runs on it.
    LONG AddCardElement(LONG slot, const std::string& model, const std::function<void(CJBN&)>& set = {})
    {
        return AddElement<CJBN>(
            m_unit,
            [&](CJBN& c)
            {
                c.m_hardware.set_model_number(model);
                if (set)
                    set(c);
            },
            slot);
    }
    // The elements of class T the collection holds.
    template <class T> std::vector<LONG> ElementsOf()
    {
        std::vector<LONG> found;
        EXPECT_HR(S_OK, ZP_UPDATE_TRANSACTION(*m_db, "elements_of",
                                              [&](Transaction& tx)
                                              {
                                                  found.clear();
                                                  tx.Get(tx.RootRef<ElementDictionary>("networkElements"))
                                                      ->ForEach(
                                                          [&](std::int32_t uid, const auto& ref)
                                                          {
                                                              if (dynamic_cast<T*>(tx.Get(ref)))
                                                                  found.push_back(uid);
                                                              return true;
                                                          });
                                              }));
        return found;
    }
    std::vector<LONG> Cards() { return ElementsOf<CJBN>(); }

    // The firmware directory of the site's settings (scratch/firmware, empty) and a current directory of
    // the test's own (scratch/elsewhere), where decoys can lie: a relative path would find them. The
    // current directory must be the same at EndFirmwareDirectory.
    void UseFirmwareDirectory()
    {
        m_firmware = m_scratch / "firmware";
        std::filesystem::create_directories(m_firmware);
        zp::reg::CRegistryKey server;
        ASSERT_EQ(ERROR_SUCCESS,
                  zp::reg::CRegistryKey::Create(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE, server));
        ASSERT_EQ(ERROR_SUCCESS, server.WriteString(kFirmwareDirValue, m_firmware.string()));
        m_startDir = std::filesystem::current_path();
        std::filesystem::create_directories(m_scratch / "elsewhere");
        m_ownDir = std::filesystem::canonical(m_scratch / "elsewhere");
        std::filesystem::current_path(m_ownDir);
    }
    void EndFirmwareDirectory()
    {
        if (!m_ownDir.empty())
        {
            EXPECT_EQ(m_ownDir, std::filesystem::current_path()) << "the current directory changed";
            std::filesystem::current_path(m_startDir);
        }
        zp::reg::CRegistryKey server;
        if (zp::reg::CRegistryKey::Open(HKEY_LOCAL_MACHINE, kServerKey, KEY_WRITE, server) == ERROR_SUCCESS)
            (void)server.DeleteValue(kFirmwareDirValue);
    }

    zp::testing::ScratchDir m_scratch;
    std::shared_ptr<CRecordingHierarchyUpdate> m_update;
    std::shared_ptr<CRecordingLog> m_log = std::make_shared<CRecordingLog>();
    std::shared_ptr<Ice::ObjectPrx> m_logObject;
    std::unique_ptr<CServerInterfaceCache> m_cache;
    CCardManager m_manager;
    LONG m_unit = 0;
    std::filesystem::path m_firmware;
    std::filesystem::path m_startDir;
    std::filesystem::path m_ownDir;
};
} // namespace zp::server::testing
