// Carries a program's per-user settings over from the key of an older program version to the
// version-independent key ("All Versions") the first time a newer version runs.
//
// Layout under HKEY_CURRENT_USER: Software\<registry key>\<application>\{v2.3, v2.4, All Versions}.
// Life: made once at start-up (the constructor opens the application key and chooses the source), Update()
// once, then destroyed. After a copy the next start finds "All Versions" and copies nothing; a copy that
// failed half-way is not tried again either. The source key is never changed or deleted.
#pragma once

#include "Com/Types.h"
#include "Registry/Registry.h"

#include <string>

class CRegUpdater
{
public:
    // profileName is the application name, a backslash and the target key ("Aldmoor\All Versions"). With
    // both texts non-empty the constructor calls Init.
    CRegUpdater(const std::string& registryKey, const std::string& profileName);
    virtual ~CRegUpdater();
    CRegUpdater(const CRegUpdater&) = delete;
    CRegUpdater& operator=(const CRegUpdater&) = delete;

    // Each program's updater tells which older version keys it knows.
    virtual BOOL IsKnownVersionKey(const std::string& keyName) const = 0;

    // FALSE when not open; TRUE when there is nothing to copy; else the result of copying the source
    // version key to the target.
    virtual BOOL Update();

    // Opens the application key and chooses the source; does nothing when already open. The open flag.
    BOOL Init(const std::string& registryKey, const std::string& profileName);

    // Creates or opens Software\<registryKey>\<application> under HKEY_CURRENT_USER and keeps it open; FALSE
    // when the profile name has no backslash or ends with it, or when a key cannot be opened.
    BOOL OpenAppKey(const std::string& registryKey, const std::string& profileName);

    // Chooses the source among the application key's subkeys: none when the target exists, else "v2.4"
    // before "v2.3". TRUE when an older key was found.
    BOOL FindSourceVersionKey();

    // Copies a subkey (paths relative to the application key) with all its subkeys and values; subkeys
    // before the values of their parent. A failed part makes the result FALSE and the copy goes on.
    BOOL CopyKey(const std::string& source, const std::string& destination);

    // Copies one value with its type and bytes into an existing destination key.
    BOOL CopyValue(const std::string& source, const std::string& destination, const std::string& valueName);

    BOOL IsOpen() const { return m_bOpen; }
    const std::string& GetSourceKeyName() const { return m_strSourceKey; }
    const std::string& GetTargetKeyName() const { return m_strTargetKey; }

private:
    BOOL m_bOpen = FALSE;
    HKEY m_hAppKey = nullptr;
    std::string m_strTargetKey;
    std::string m_strSourceKey;
};
