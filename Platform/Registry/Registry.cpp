// First cut of the registry calls: every key reads as missing and writes are refused, so that callers build
// and link while the hive files come.
#include "Registry.h"

LONG RegOpenKeyEx(HKEY, const char*, DWORD, REGSAM, PHKEY phkResult)
{
    if (phkResult)
        *phkResult = nullptr;
    return ERROR_FILE_NOT_FOUND;
}

LONG RegCreateKeyEx(HKEY, const char*, DWORD, char*, DWORD, REGSAM, const SECURITY_ATTRIBUTES*, PHKEY phkResult,
                    DWORD*)
{
    if (phkResult)
        *phkResult = nullptr;
    return ERROR_ACCESS_DENIED;
}

LONG RegQueryValueEx(HKEY, const char*, DWORD*, DWORD*, BYTE*, DWORD*) { return ERROR_FILE_NOT_FOUND; }
LONG RegSetValueEx(HKEY, const char*, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }
LONG RegEnumKeyEx(HKEY, DWORD, char*, DWORD*, DWORD*, char*, DWORD*, FILETIME*) { return ERROR_NO_MORE_ITEMS; }
LONG RegEnumValue(HKEY, DWORD, char*, DWORD*, DWORD*, DWORD*, BYTE*, DWORD*) { return ERROR_NO_MORE_ITEMS; }
LONG RegQueryInfoKey(HKEY, char*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, FILETIME*)
{
    return ERROR_FILE_NOT_FOUND;
}
LONG RegDeleteValue(HKEY, const char*) { return ERROR_FILE_NOT_FOUND; }
LONG RegDeleteKey(HKEY, const char*) { return ERROR_FILE_NOT_FOUND; }
LONG RegDeleteTree(HKEY, const char*) { return ERROR_FILE_NOT_FOUND; }
LONG RegCopyTree(HKEY, const char*, HKEY) { return ERROR_FILE_NOT_FOUND; }
LONG RegFlushKey(HKEY) { return ERROR_SUCCESS; }
LONG RegCloseKey(HKEY) { return ERROR_SUCCESS; }
const char* RegLastErrorText() { return ""; }
