// What the card and modem managers share of IFirmwareUpdate: the facet over a manager's four methods of that
// name, and the revisions of a firmware listing within the caller's room.
#pragma once

#include "Server/ZPServer/ElementServer/Firmware/FirmwareFiles.h"

#include "Com/HResult.h"
#include "Com/Types.h"

#include "BRENMARSHLibUnits.h"

#include <Ice/Current.h>

#include <string>
#include <vector>

namespace zp::server
{
// More firmware files match than the caller's array holds.
inline constexpr HRESULT ZPS_E_TOO_MANY_FIRMWARE_FILES = static_cast<HRESULT>(0x80044014u);

// The revisions of the files `names` (in their order), at most `size` (in) of them; `size` becomes their
// count. 0x80044014 when more files are there (a file added since the caller counted), else S_OK.
inline HRESULT firmware_versions_within(const std::vector<std::string>& names, LONG& size,
                                        std::vector<double>& versions)
{
    const std::size_t room = size > 0 ? static_cast<std::size_t>(size) : 0;
    versions.clear();
    for (std::size_t i = 0; i < names.size() && i < room; ++i)
        versions.push_back(device_firmware_revision(names[i]));
    size = static_cast<LONG>(versions.size());
    return names.size() > room ? ZPS_E_TOO_MANY_FIRMWARE_FILES : S_OK;
}

// The IFirmwareUpdate facet of one object over a manager of its own (CCardManager, CZDAManager).
template <class Manager> class CFirmwareUpdateServant final : public Zephrin::Brenmarsh::IFirmwareUpdate
{
public:
    int GetVersionNumbersSize(int token, int uid, int& size, const Ice::Current&) override
    {
        LONG count = 0;
        const HRESULT hr = m_manager.GetVersionNumbersSize(token, uid, count);
        size = count;
        return hr;
    }
    int GetVersionNumbers(int token, int uid, int size, int& sizeOut,
                          Zephrin::Brenmarsh::VersionSeq& versions, const Ice::Current&) override
    {
        LONG count = size;
        const HRESULT hr = m_manager.GetVersionNumbers(token, uid, count, versions);
        sizeOut = count;
        return hr;
    }
    int SetFirmwareVersion(int token, int uid, double revision, int transferFile,
                           const Ice::Current&) override
    {
        return m_manager.SetFirmwareVersion(token, uid, revision, transferFile);
    }
    int GetCurrentVersionNumber(int token, int uid, double& currentVersion, const Ice::Current&) override
    {
        return m_manager.GetCurrentVersionNumber(token, uid, currentVersion);
    }

private:
    Manager m_manager;
};
} // namespace zp::server
