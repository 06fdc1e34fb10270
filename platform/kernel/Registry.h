#pragma once
// The registry calls over SQLite stores, with Windows' names, values and
// error codes (returned, not set as the last error).
//
// HKEY_CURRENT_USER lives in the user's store ($XDG_CONFIG_HOME/suite/
// registry.db, else ~/.config/suite/registry.db), HKEY_LOCAL_MACHINE in the
// machine's (/var/lib/suite/registry.db); SUITE_USER_REGISTRY and
// SUITE_MACHINE_REGISTRY name other files and are read on every call.
// HKEY_CLASSES_ROOT is HKEY_LOCAL_MACHINE\SOFTWARE\Classes.
//
// Key paths are '\'-separated (one trailing '\' allowed); key and value
// names match without regard to case and keep the spelling they were
// created with. Several processes may use one store at once; every call
// reads the file, so what another process wrote is seen at once.
//
// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion always opens
// and answers "CommonFilesDir" and "ProgramFilesDir" (REG_SZ) from the
// install layout unless the store holds values of its own under them.
//
// The A forms take UTF-8 names; their string data (REG_SZ, REG_EXPAND_SZ,
// REG_MULTI_SZ) is UTF-8, counted in UTF-8 bytes, and UTF-16 in the store.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <cstdint>

struct CRegistryKeyTag; // never defined: an HKEY is only a number
using HKEY = CRegistryKeyTag*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t { 0x80000000 });
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t { 0x80000001 });
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t { 0x80000002 });

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// A missing key is ERROR_FILE_NOT_FOUND; a null or empty subKey opens the
// key itself again. A handle refuses reads without KEY_QUERY_VALUE and
// writes without KEY_SET_VALUE (ERROR_ACCESS_DENIED).
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, HKEY* result);

// Creates every missing key of the path in one transaction (needs
// KEY_CREATE_SUB_KEY on `key`); the class name and security are ignored.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options, REGSAM access,
    const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options, REGSAM access,
    const SECURITY_ATTRIBUTES* security, HKEY* result, DWORD* disposition);

// A null or empty name is the key's default value. Data is returned exactly
// as written. With data null, *dataBytes receives the size; a buffer too
// small gives ERROR_MORE_DATA, the size needed, and is left untouched.
LONG RegQueryValueExW(HKEY key, LPCWSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes);
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* dataBytes);

LONG RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataBytes);

LONG RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Deletes the subkey with its values; a subkey that has subkeys of its own
// is ERROR_ACCESS_DENIED, a missing one ERROR_FILE_NOT_FOUND. `subKey` is
// not null or empty. Handles still open on the deleted key read nothing
// and write ERROR_KEY_DELETED.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);

// Closing a predefined key does nothing and succeeds.
LONG RegCloseKey(HKEY key);
