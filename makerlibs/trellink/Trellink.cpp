/*
 * Keeps a set of live sessions whose addresses serve as handles, and answers version queries from
 * the registry. Open adds a session, GetInfo accepts only a handle found in the set, and Close
 * takes it out and frees it. One mutex guards the set and the copies of the last arguments; the
 * registry is read outside it.
 */
#include "makerlibs/trellink/Trellink.h"

#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Registry.h"

#include <cstring>
#include <mutex>
#include <set>

namespace {

struct CSession {
    int unused { 0 };
};

std::mutex g_lock;
std::set<CSession*> g_sessions;
std::array<BYTE, 16> g_lastOpen {};
std::array<BYTE, 32> g_lastInfo {};

bool ReadRecordValue(HKEY key, const char16_t* name, DWORD& value)
{
    DWORD type = 0;
    DWORD size = sizeof value;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS
        && type == REG_DWORD && size == sizeof value;
}

TRELLINK_HANDLE Open(const TrellinkOpenParams* params)
{
    if (params == nullptr)
        return nullptr;
    std::lock_guard lock(g_lock);
    // Copied before the checks, so a call refused for its size or version is recorded too.
    std::memcpy(g_lastOpen.data(), params, g_lastOpen.size());
    if (params->size != sizeof(TrellinkOpenParams) || params->interfaceVersion != 5)
        return nullptr;
    auto* session = new CSession;
    g_sessions.insert(session);
    return session;
}

LONG GetInfo(TRELLINK_HANDLE handle, TrellinkInfo* info)
{
    if (info == nullptr)
        return 87;
    {
        std::lock_guard lock(g_lock);
        std::memcpy(g_lastInfo.data(), info, g_lastInfo.size());
        // Looks the pointer up without reading through it, so an unknown handle is answered with 6
        // and not dereferenced.
        if (g_sessions.count(static_cast<CSession*>(handle)) == 0)
            return 6;
    }
    if (info->size != sizeof(TrellinkInfo))
        return 87;
    DWORD version = 0;
    DWORD flags = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        // One unreadable value voids both, so a version is never reported with flags that failed
        // to load.
        if (!ReadRecordValue(key, u"Version", version) || !ReadRecordValue(key, u"EditionFlags", flags))
            version = flags = 0;
        RegCloseKey(key);
    }
    *info = TrellinkInfo {};
    // High word major, low word minor: 0x00050002 gives 5 and 2.
    info->versionMajor = version >> 16;
    info->versionMinor = version & 0xFFFF;
    info->editionFlags = flags;
    info->installedVersion = version;
    return 0;
}

void Close(TRELLINK_HANDLE handle)
{
    std::lock_guard lock(g_lock);
    auto* session = static_cast<CSession*>(handle);
    // Erase finds nothing for a null or already closed handle, so delete runs once per session.
    if (g_sessions.erase(session) != 0)
        delete session;
}

} // namespace

HMODULE RegisterTrellinkModule()
{
    return RegisterModule({ kTrellinkModuleName, GetProgramFolder(),
        {
            { "_TRELLINK_Open@4", 0, EntryAddress(&Open) },
            { "_TRELLINK_GetInfo@8", 0, EntryAddress(&GetInfo) },
            { "_TRELLINK_Close@4", 0, EntryAddress(&Close) },
        } });
}

std::array<BYTE, 16> TrellinkLastOpenBytes()
{
    std::lock_guard lock(g_lock);
    return g_lastOpen;
}

std::array<BYTE, 32> TrellinkLastInfoBytes()
{
    std::lock_guard lock(g_lock);
    return g_lastInfo;
}

int TrellinkOpenSessions()
{
    std::lock_guard lock(g_lock);
    return static_cast<int>(g_sessions.size());
}
