// The registry as the system's code calls it: HKEY handles, the predefined roots and the Reg* functions with
// the platform's error numbers. Keys and values live in hive files of the run-time site (see HivePaths.h);
// names are UTF-8, compared without regard to case and kept as written.
//
// Every function returns ERROR_SUCCESS or an error number; a missing key or value is ERROR_FILE_NOT_FOUND,
// never more. When a call fails because of a hive file (unreadable, corrupt, not writable),
// RegLastErrorText() on the same thread names the file, the line and the OS error.
// Handles may be used from any thread; each call is atomic against other threads and processes.
#pragma once

#include "Com/Types.h"

#include <cstdint>

struct ZpRegKey;
using HKEY = ZpRegKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;
struct FILETIME;            // last-write times are not kept: a FILETIME* argument is accepted and left alone
struct SECURITY_ATTRIBUTES; // accepted and ignored: access follows the hive file's own permissions

// Predefined roots. HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\Software\Classes.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

// Error numbers (the platform's values).
inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_PATH_NOT_FOUND = 3;
inline constexpr LONG ERROR_ACCESS_DENIED = 5;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_OUTOFMEMORY = 14;
inline constexpr LONG ERROR_WRITE_FAULT = 29;
inline constexpr LONG ERROR_READ_FAULT = 30;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;
inline constexpr LONG ERROR_BADKEY = 1010;
inline constexpr LONG ERROR_CANTOPEN = 1011;
inline constexpr LONG ERROR_CANTREAD = 1012;
inline constexpr LONG ERROR_CANTWRITE = 1013;
inline constexpr LONG ERROR_KEY_DELETED = 1018;
inline constexpr LONG ERROR_INTERNAL_ERROR = 1359;

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_QWORD = 11;
inline constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// Access rights. A handle refuses what it was not opened for with ERROR_ACCESS_DENIED.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM DELETE = 0x00010000;
inline constexpr REGSAM READ_CONTROL = 0x00020000;
inline constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
inline constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
inline constexpr REGSAM KEY_EXECUTE = KEY_READ;
inline constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// RegCreateKeyEx options and dispositions. Every key is kept in its hive file: REG_OPTION_VOLATILE is refused
// with ERROR_INVALID_PARAMETER rather than silently made persistent.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Longest key name (one path component) and value name, in bytes of UTF-8.
inline constexpr DWORD ZP_REG_MAX_KEY_NAME = 255;
inline constexpr DWORD ZP_REG_MAX_VALUE_NAME = 16383;

// Opens an existing subkey (null or "" opens a new handle to hKey itself). Paths use backslashes.
LONG RegOpenKeyEx(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);

// Opens a subkey, creating it and any missing keys on its path. lpdwDisposition (may be null) tells which.
LONG RegCreateKeyEx(HKEY hKey, const char* lpSubKey, DWORD Reserved, char* lpClass, DWORD dwOptions,
                    REGSAM samDesired, const SECURITY_ATTRIBUTES* lpSecurityAttributes, PHKEY phkResult,
                    DWORD* lpdwDisposition);

// Reads a value (null or "" is the key's default value). lpType, lpData and lpcbData may each be null.
// lpData null with lpcbData set asks for the size only. A buffer too small gives ERROR_MORE_DATA with the
// needed size in *lpcbData. The bytes come back exactly as stored: a REG_SZ written with its terminator
// reads back with it, one written without reads back without it.
LONG RegQueryValueEx(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                     DWORD* lpcbData);

// Stores cbData bytes of lpData under the name with the given type, replacing any value of that name.
LONG RegSetValueEx(HKEY hKey, const char* lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);

// The name of the dwIndex-th subkey in stored order. *lpcchName is the buffer size in chars on entry and
// the name's length without the terminator on return; a short buffer gives ERROR_MORE_DATA.
// Past the last subkey: ERROR_NO_MORE_ITEMS.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved, char* lpClass,
                  DWORD* lpcchClass, FILETIME* lpftLastWriteTime);

// The dwIndex-th value in stored order: name as in RegEnumKeyEx, type and data as in RegQueryValueEx.
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD* lpReserved,
                  DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

// Counts and longest lengths (names in chars without terminator, data in bytes). Class and security
// descriptor are not kept: their lengths are 0.
LONG RegQueryInfoKey(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD* lpReserved, DWORD* lpcSubKeys,
                     DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues,
                     DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor,
                     FILETIME* lpftLastWriteTime);

LONG RegDeleteValue(HKEY hKey, const char* lpValueName);

// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED otherwise); its values go with it.
LONG RegDeleteKey(HKEY hKey, const char* lpSubKey);

// Deletes the subkey with everything below it. With lpSubKey null, empties hKey (subkeys and values) and
// keeps it.
LONG RegDeleteTree(HKEY hKey, const char* lpSubKey);

// Copies the subkey lpSubKey of hKeySrc (null: hKeySrc itself) with everything below it into hKeyDest:
// each key's subkeys first, then its values. Values of the same name in the destination are replaced.
LONG RegCopyTree(HKEY hKeySrc, const char* lpSubKey, HKEY hKeyDest);

// Writes are durable when each call returns; flushing does nothing more.
LONG RegFlushKey(HKEY hKey);

// Closes a handle. The predefined roots need no closing (closing them does nothing).
LONG RegCloseKey(HKEY hKey);

// The detail of the last failure of a Reg* call on this thread ("" when the error number says it all):
// the hive file, the line of a parse error, the OS error text. Never contains value data.
const char* RegLastErrorText();
