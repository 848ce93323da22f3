// What the card's and the port's servants share: the properties' SetAll and VerifyAndSetAll with the label
// checked before anything is stored and GetVersionNumber, and the management's backup lock, on the
// servant's manager object. Only for the managers' own sources (it carries the interfaces' Slice header).
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceLabel.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/TrustedCaller.h"

#include "Com/Types.h"

#include "BRENMARSHLibCards.h"

#include <Ice/Current.h>

#include <string>
#include <utility>

namespace zp::server
{
// `Interface` the Slice interface, `Manager` the manager object of the element kind, `Hardware` its
// hardware record; the servant's other methods are the derived class's.
template <class Interface, class Manager, class Hardware> class CLabelledPropertiesServant : public Interface
{
public:
    template <class... Args>
    explicit CLabelledPropertiesServant(Args&&... args) : m_manager(std::forward<Args>(args)...)
    {
    }

    int SetAll(int token, int uid, Zephrin::Brenmarsh::GENERALPROP general, Hardware hardware,
               Zephrin::Brenmarsh::NOTESPROP notes, Zephrin::Brenmarsh::JBNSTATUSPROP status,
               Zephrin::Brenmarsh::GENERALPROP& generalOut, const Ice::Current&) override
    {
        return set_with_checked_label(
            general, generalOut,
            [&] { return m_manager.SetAll(token, uid, general, hardware, notes, status); });
    }
    int VerifyAndSetAll(int token, int uid, int versionNumber, Zephrin::Brenmarsh::GENERALPROP general,
                        Hardware hardware, Zephrin::Brenmarsh::NOTESPROP notes,
                        Zephrin::Brenmarsh::JBNSTATUSPROP status, Zephrin::Brenmarsh::GENERALPROP& generalOut,
                        std::string& lastUser, const Ice::Current&) override
    {
        return set_with_checked_label(general, generalOut,
                                      [&] {
                                          return m_manager.VerifyAndSetAll(token, uid, versionNumber, general,
                                                                           hardware, notes, status, lastUser);
                                      });
    }
    int GetVersionNumber(int token, int uid, int& versionNumber, const Ice::Current&) override
    {
        LONG version = 0;
        const HRESULT hr = m_manager.GetVersionNumber(token, uid, version);
        versionNumber = version;
        return hr;
    }

protected:
    Manager m_manager;
};

// The management's backup lock over `Interface`: it takes no token, only the server's own threads (the
// control unit's backup) may set or lift it.
template <class Interface, class Manager> class CBackupLockServant : public Interface
{
public:
    template <class... Args>
    explicit CBackupLockServant(Args&&... args) : m_manager(std::forward<Args>(args)...)
    {
    }

    int UnlockForBackup(int uid, const Ice::Current& current) override
    {
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreads); FAILED(hr))
            return hr;
        return m_manager.UnlockForBackup(uid);
    }
    int LockForBackup(int uid, const Ice::Current& current) override
    {
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreads); FAILED(hr))
            return hr;
        return m_manager.LockForBackup(uid);
    }

protected:
    Manager m_manager;
};
} // namespace zp::server
