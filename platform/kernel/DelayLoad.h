#pragma once
// Delay-loaded libraries: each library's stubs resolve their entry on the
// first call through a CDelayLoadLibrary, asking the program's notify hook
// first and its failure hook when the library or the entry is missing. A
// failure hook may throw (the programs throw their own exception from it);
// when there is none, or it gives nothing back, CDelayLoadError is thrown
// from the call that touched the library.

#include "platform/base/WinTypes.h"

#include <mutex>
#include <stdexcept>
#include <string>

enum : unsigned {
    dliStartProcessing = 0,
    dliNotePreLoadLibrary = 1,
    dliNotePreGetProcAddress = 2,
    dliFailLoadLib = 3,
    dliFailGetProc = 4,
    dliNoteEndProcessing = 5,
};

struct DelayLoadProc {
    BOOL fImportByName { TRUE };
    LPCSTR szProcName { nullptr }; // when by name
    DWORD dwOrdinal { 0 };         // when by ordinal
};

struct DelayLoadInfo {
    DWORD cb { sizeof(DelayLoadInfo) };
    LPCSTR szDll { nullptr };
    DelayLoadProc dlp;
    HMODULE hmodCur { nullptr };
    FARPROC pfnCur { nullptr };
    DWORD dwLastError { 0 };
};

using PfnDliHook = FARPROC (*)(unsigned notification, DelayLoadInfo* info);

// The program's hooks; either may be null.
void SetDelayLoadHooks(PfnDliHook notify, PfnDliHook failure);

class CDelayLoadError : public std::runtime_error {
public:
    CDelayLoadError(const std::string& what, DWORD code)
        : std::runtime_error(what)
        , m_code(code)
    {
    }
    DWORD Code() const { return m_code; }

private:
    DWORD m_code { 0 };
};

class CDelayLoadLibrary {
public:
    explicit CDelayLoadLibrary(const char* fileName)
        : m_fileName(fileName)
    {
    }

    // The entry, loading the library first when needed; throws on failure.
    FARPROC Resolve(const char* entryName);
    FARPROC Resolve(WORD ordinal);

    template <class Fn>
    Fn Entry(const char* entryName)
    {
        return EntryAs<Fn>(Resolve(entryName));
    }
    template <class Fn>
    Fn Entry(WORD ordinal)
    {
        return EntryAs<Fn>(Resolve(ordinal));
    }

    // For tests: forget the loaded module, so the next call resolves again.
    void Reset();

private:
    FARPROC Resolve(const DelayLoadProc& proc);

    const char* m_fileName { nullptr };
    HMODULE m_module { nullptr };
    std::mutex m_mutex;
};
