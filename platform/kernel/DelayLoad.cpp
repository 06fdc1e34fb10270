/*
 * Resolves entries of libraries that are loaded on first use. Both public Resolve overloads fill a
 * DelayLoadProc and hand it to the private one, which loads the module when m_module is empty and
 * then looks up the entry, announcing its steps to the notify hook and failures to the failure
 * hook. The hooks are shared by the whole process, while the module and the mutex belong to each
 * CDelayLoadLibrary.
 */
#include "platform/kernel/DelayLoad.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Modules.h"

#include <atomic>

namespace {

std::atomic<PfnDliHook> g_notifyHook { nullptr };
std::atomic<PfnDliHook> g_failureHook { nullptr };

FARPROC Notify(unsigned notification, DelayLoadInfo& info)
{
    const PfnDliHook hook = g_notifyHook.load();
    return hook != nullptr ? hook(notification, &info) : nullptr;
}

FARPROC Fail(unsigned notification, DelayLoadInfo& info)
{
    const PfnDliHook hook = g_failureHook.load();
    return hook != nullptr ? hook(notification, &info) : nullptr;
}

// Names an entry for the error text: ordinal 12 gives "#12".
std::string EntryText(const DelayLoadProc& proc)
{
    return proc.fImportByName ? std::string(proc.szProcName) : "#" + std::to_string(proc.dwOrdinal);
}

} // namespace

void SetDelayLoadHooks(PfnDliHook notify, PfnDliHook failure)
{
    g_notifyHook = notify;
    g_failureHook = failure;
}

FARPROC CDelayLoadLibrary::Resolve(const char* entryName)
{
    DelayLoadProc proc;
    proc.fImportByName = TRUE;
    proc.szProcName = entryName;
    return Resolve(proc);
}

FARPROC CDelayLoadLibrary::Resolve(WORD ordinal)
{
    DelayLoadProc proc;
    proc.fImportByName = FALSE;
    proc.dwOrdinal = ordinal;
    return Resolve(proc);
}

void CDelayLoadLibrary::Reset()
{
    // Only the stored handle is dropped; the library is not unloaded here.
    std::lock_guard lock(m_mutex);
    m_module = nullptr;
}

FARPROC CDelayLoadLibrary::Resolve(const DelayLoadProc& proc)
{
    // The mutex is not recursive and is held while the hooks run, so a hook must not resolve
    // through, or reset, the same CDelayLoadLibrary.
    std::lock_guard lock(m_mutex);
    DelayLoadInfo info;
    info.szDll = m_fileName;
    info.dlp = proc;
    info.hmodCur = m_module;
    Notify(dliStartProcessing, info);

    if (m_module == nullptr) {
        HMODULE module = reinterpret_cast<HMODULE>(Notify(dliNotePreLoadLibrary, info));
        if (module == nullptr)
            module = LoadLibraryA(m_fileName);
        if (module == nullptr) {
            info.dwLastError = GetLastError();
            module = reinterpret_cast<HMODULE>(Fail(dliFailLoadLib, info));
            if (module == nullptr)
                throw CDelayLoadError(std::string("cannot load ") + m_fileName, info.dwLastError);
        }
        // Reached only with a module in hand, so a failed load is tried again at the next call; a
        // module supplied by either hook is kept the same way.
        m_module = module;
        info.hmodCur = module;
    }

    FARPROC entry = Notify(dliNotePreGetProcAddress, info);
    if (entry == nullptr) {
        entry = GetProcAddress(m_module,
            proc.fImportByName ? proc.szProcName : MAKEINTRESOURCEA(static_cast<WORD>(proc.dwOrdinal)));
    }
    if (entry == nullptr) {
        info.dwLastError = GetLastError();
        entry = Fail(dliFailGetProc, info);
        if (entry == nullptr)
            throw CDelayLoadError(std::string(m_fileName) + " has no entry " + EntryText(proc), info.dwLastError);
    }
    info.pfnCur = entry;
    Notify(dliNoteEndProcessing, info);
    return entry;
}
