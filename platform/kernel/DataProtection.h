#pragma once
// Per-user data protection with Windows' calls: a secret is sealed with
// AES-256-GCM under a random key of the user's own, so only the same user
// (on this machine, with this key) can open it again. See
// docs/platform-kernel.md for the blob and the key file.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using CRYPT_INTEGER_BLOB = DATA_BLOB;

// Never shown: there is no prompt on this platform.
struct CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HANDLE hwndApp;
    LPCWSTR szPrompt;
};

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;

// A blob of this form that does not open: damaged, another user's, or its
// key is gone.
constexpr DWORD NTE_BAD_DATA = 0x80090005;

// Seals `in` into a new blob in `out` (LocalAlloc memory: LocalFree it).
// The key is made at the first use. The description and the prompt are
// ignored; additional entropy and CRYPTPROTECT_LOCAL_MACHINE are not
// supported (ERROR_NOT_SUPPORTED). FALSE with the last error on failure.
BOOL CryptProtectData(const DATA_BLOB* in, LPCWSTR description, const DATA_BLOB* entropy, void* reserved,
    CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);
// Opens a blob CryptProtectData made into `out` (LocalAlloc memory; clear
// and LocalFree it). `description`, when given, receives null. FALSE with
// ERROR_INVALID_DATA for bytes that are no such blob, NTE_BAD_DATA for one
// that does not open.
BOOL CryptUnprotectData(const DATA_BLOB* in, LPWSTR* description, const DATA_BLOB* entropy, void* reserved,
    CRYPTPROTECT_PROMPTSTRUCT* prompt, DWORD flags, DATA_BLOB* out);

// TRUE when the bytes start with the blob's magic and version (they may
// still not open).
BOOL IsProtectedDataBlob(const BYTE* data, DWORD bytes);
