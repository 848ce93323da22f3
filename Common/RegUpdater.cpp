/*
 * Finds an older version's settings key and copies its whole tree to the target key. Init opens
 * the application key, then picks the source by listing its subkeys; Update compares the two names
 * and copies only when they differ. Equal names therefore mean that there is nothing to do.
 * CopyKey walks the tree by recursion and leaves single values to CopyValue, both working with
 * paths below the one application key that the object holds open until it is destroyed.
 */
#include "Common/RegUpdater.h"

#include <cstddef>
#include <vector>

namespace
{
// Older version keys, newest first.
constexpr const char* kVersionKey24 = "v2.4";
constexpr const char* kVersionKey23 = "v2.3";
// Subkey names are read into buffers of this many characters.
constexpr DWORD kMaxSubkeyName = 260;

std::string JoinKeyPath(const std::string& parent, const char* child)
{
    return parent + "\\" + child;
}
} // namespace

CRegUpdater::CRegUpdater(const std::string& registryKey, const std::string& profileName)
{
    if (!registryKey.empty() && !profileName.empty())
        Init(registryKey, profileName);
}

CRegUpdater::~CRegUpdater()
{
    if (m_hAppKey)
        RegCloseKey(m_hAppKey);
}

// Once open, further calls return at once and ignore their arguments. The result of
// FindSourceVersionKey is not needed here, because it sets the source name in either case.
BOOL CRegUpdater::Init(const std::string& registryKey, const std::string& profileName)
{
    if (m_bOpen)
        return m_bOpen;
    if (OpenAppKey(registryKey, profileName))
    {
        FindSourceVersionKey();
        m_bOpen = TRUE;
    }
    return m_bOpen;
}

// Only Init sets the open flag, so after a direct call to this method alone Update, CopyKey and
// CopyValue still answer FALSE.
BOOL CRegUpdater::OpenAppKey(const std::string& registryKey, const std::string& profileName)
{
    // The first backslash divides the name: "Aldmoor\All Versions" gives the application "Aldmoor"
    // and the target "All Versions".
    const std::size_t slash = profileName.find('\\');
    if (slash == std::string::npos || slash + 1 == profileName.size())
        return FALSE;
    const std::string application = profileName.substr(0, slash);
    m_strTargetKey = profileName.substr(slash + 1);

    // A fresh per-user hive has no "Software" yet, so it is created like the keys below it.
    HKEY software = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software", 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, &software, nullptr) != ERROR_SUCCESS)
        return FALSE;
    HKEY company = nullptr;
    const LONG companyResult =
        RegCreateKeyEx(software, registryKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, nullptr, &company, nullptr);
    // An opened subkey does not depend on its parent's handle, so each parent is closed as soon as
    // the next level has been tried, on success and on failure.
    RegCloseKey(software);
    if (companyResult != ERROR_SUCCESS)
        return FALSE;
    HKEY appKey = nullptr;
    const LONG appResult = RegCreateKeyEx(company, application.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                          KEY_READ | KEY_WRITE, nullptr, &appKey, nullptr);
    RegCloseKey(company);
    if (appResult != ERROR_SUCCESS)
        return FALSE;
    // The former handle is given up only now that the new key is open, so a failed call leaves it
    // usable.
    if (m_hAppKey)
        RegCloseKey(m_hAppKey);
    m_hAppKey = appKey;
    return TRUE;
}

BOOL CRegUpdater::FindSourceVersionKey()
{
    BOOL found24 = FALSE;
    BOOL found23 = FALSE;
    for (DWORD index = 0;; ++index)
    {
        char name[kMaxSubkeyName + 1] = {};
        // The length goes in as the buffer size and comes back as the name's length without the
        // zero, so it must be set anew for each subkey.
        DWORD length = sizeof name;
        if (RegEnumKeyEx(m_hAppKey, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        const std::string subkey(name, length);
        // Compared exactly, though the registry itself ignores case.
        if (subkey == m_strTargetKey)
        {
            // The target wins wherever it stands in the listing, even after an older key was
            // noted. That is why finding an older key does not end the loop.
            m_strSourceKey = m_strTargetKey;
            return FALSE;
        }
        if (subkey == kVersionKey24)
        {
            m_strSourceKey = subkey;
            found24 = TRUE;
        }
        else if (subkey == kVersionKey23 && !found24)
        {
            m_strSourceKey = subkey;
            found23 = TRUE;
        }
    }
    if (found24 || found23)
        return TRUE;
    m_strSourceKey = m_strTargetKey;
    return FALSE;
}

BOOL CRegUpdater::Update()
{
    if (!m_bOpen)
        return FALSE;
    if (m_strSourceKey == m_strTargetKey)
        return TRUE;
    return CopyKey(m_strSourceKey, m_strTargetKey);
}

BOOL CRegUpdater::CopyKey(const std::string& source, const std::string& destination)
{
    if (!m_bOpen)
        return FALSE;
    HKEY sourceKey = nullptr;
    if (RegOpenKeyEx(m_hAppKey, source.c_str(), 0, KEY_READ, &sourceKey) != ERROR_SUCCESS)
        return FALSE;

    // The key is created before anything is copied, because CopyValue opens its destination but
    // does not create it. It also carries over a source key that has no values or subkeys.
    HKEY destinationKey = nullptr;
    BOOL result = RegCreateKeyEx(m_hAppKey, destination.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, &destinationKey, nullptr) == ERROR_SUCCESS;
    if (destinationKey)
        RegCloseKey(destinationKey);

    for (DWORD index = 0;; ++index)
    {
        char name[kMaxSubkeyName + 1] = {};
        DWORD length = sizeof name;
        const LONG status = RegEnumKeyEx(sourceKey, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        // Any status other than the normal end spoils the result and stops this loop, but the
        // values below are still copied.
        if (status != ERROR_SUCCESS)
        {
            result = FALSE;
            break;
        }
        // Each level passes full relative paths: subkey "Lists" of "v2.4" is copied from
        // "v2.4\Lists" to "All Versions\Lists".
        if (!CopyKey(JoinKeyPath(source, name), JoinKeyPath(destination, name)))
            result = FALSE;
    }

    // Value names may be longer than key names: a short buffer would end the enumeration early and leave
    // values behind.
    std::vector<char> valueName(ZP_REG_MAX_VALUE_NAME + 1);
    for (DWORD index = 0;; ++index)
    {
        DWORD length = static_cast<DWORD>(valueName.size());
        const LONG status =
            RegEnumValue(sourceKey, index, valueName.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            break;
        if (status != ERROR_SUCCESS)
        {
            result = FALSE;
            break;
        }
        if (!CopyValue(source, destination, std::string(valueName.data(), length)))
            result = FALSE;
    }

    RegCloseKey(sourceKey);
    return result;
}

BOOL CRegUpdater::CopyValue(const std::string& source, const std::string& destination,
                            const std::string& valueName)
{
    if (!m_bOpen)
        return FALSE;
    HKEY sourceKey = nullptr;
    if (RegOpenKeyEx(m_hAppKey, source.c_str(), 0, KEY_READ, &sourceKey) != ERROR_SUCCESS)
        return FALSE;
    HKEY destinationKey = nullptr;
    if (RegOpenKeyEx(m_hAppKey, destination.c_str(), 0, KEY_READ | KEY_WRITE, &destinationKey) !=
        ERROR_SUCCESS)
    {
        RegCloseKey(sourceKey);
        return FALSE;
    }

    BOOL result = FALSE;
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query, without a buffer, only asks for the size; the second fetches the bytes.
    // They are written back with the same type and not interpreted, so strings and binary data are
    // treated alike.
    if (RegQueryValueEx(sourceKey, valueName.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS)
    {
        // An empty value still gets one byte of buffer, so that data() is a real pointer; the size
        // written stays 0.
        std::vector<BYTE> data(size ? size : 1);
        if (RegQueryValueEx(sourceKey, valueName.c_str(), nullptr, &type, data.data(), &size) ==
            ERROR_SUCCESS)
            result =
                RegSetValueEx(destinationKey, valueName.c_str(), 0, type, data.data(), size) == ERROR_SUCCESS;
    }
    RegCloseKey(destinationKey);
    RegCloseKey(sourceKey);
    return result;
}
