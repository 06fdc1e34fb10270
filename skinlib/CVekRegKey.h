#pragma once
// A registry key opened under the current user, the machine or both, that
// reads a value from the user's key first and the machine's second.
// Flags: 1 read the user's key, 2 read the machine's, 4 write the user's,
// 8 write the machine's (opened or created).

#include "platform/base/CString.h"
#include "platform/kernel/Registry.h"

constexpr DWORD VEK_REG_USER_READ = 0x1;
constexpr DWORD VEK_REG_MACHINE_READ = 0x2;
constexpr DWORD VEK_REG_USER_WRITE = 0x4;
constexpr DWORD VEK_REG_MACHINE_WRITE = 0x8;

class CVekRegKey {
public:
    // Opens nothing; a null path is an empty one.
    CVekRegKey(LPCWSTR keyPath, DWORD flags);
    ~CVekRegKey();
    CVekRegKey(const CVekRegKey&) = delete;
    CVekRegKey& operator=(const CVekRegKey&) = delete;

    // Closes what is open, then opens what the flags name; S_OK when at
    // least one key opened, else 0x800703F3 with both closed.
    HRESULT Open();
    // E_FAIL when a close failed.
    HRESULT Close();

    // The text value `valueName` (REG_SZ or REG_EXPAND_SZ; null for the
    // key's default value). `length` is in characters, the terminator
    // included: in, the buffer's size; out, what the text needs. Without a
    // buffer only the length is given. The text is always terminated
    // within the buffer; a buffer too short gives 0x800700EA. When neither
    // key has the value: an empty buffer, length 0, E_FAIL. A key object
    // that is not open reads through a second one opened for the read.
    HRESULT ReadString(LPCWSTR valueName, LPWSTR buffer, DWORD* length);
    // A 4-byte value, whatever its type, in the same order.
    HRESULT ReadDword(LPCWSTR valueName, DWORD* value);

    // "UserName" and "OemCode", the values the skin library reads.
    HRESULT QueryString(LPWSTR buffer, DWORD* length) { return ReadString(u"UserName", buffer, length); }
    HRESULT QueryDword(DWORD* value) { return ReadDword(u"OemCode", value); }

private:
    template <class Read>
    HRESULT ReadInOrder(Read read);

    HKEY m_machineKey { nullptr };
    HKEY m_userKey { nullptr };
    CString m_keyPath;
    DWORD m_flags { 0 };
};

// RegQueryValueExW as an HRESULT. On failure the size becomes 0: not found,
// 1012, 1013 and anything else E_FAIL; more data 0x800700EA; 1011
// 0x800703F3; out of memory E_OUTOFMEMORY.
HRESULT QueryRegValue(HKEY key, LPCWSTR valueName, DWORD* type, BYTE* data, DWORD* size);

// The key's "UserName" as a whole text; empty with the failing HRESULT.
void ReadRegString(CVekRegKey& key, HRESULT& result, CString& text);

// The name the disc tool's label link knows the class by.
using CUserMachineKey = CVekRegKey;
