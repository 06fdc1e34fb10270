/*
 * Keeps the engine's shared state: one installed application pointer and one path map that turns
 * virtual path texts into numbers and back. The path map, the document list and each window
 * registry have a lock of their own, held only inside a call. Callers get copies (shared pointers,
 * a number, a text), which stay usable after the lock is released.
 */
#include "serverlink/app/common/ServerlinkServices.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/Focus.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

std::span<const CEmbeddedScript> ServerlinkResourceScripts();

namespace {

std::atomic<IServerlinkApp*> g_app { nullptr };

} // namespace

void GetFtpConnDocs(ConnDocList* list, std::vector<boost::shared_ptr<CQ7ConnDoc>>& out)
{
    out.clear();
    if (list == nullptr)
        return;
    std::lock_guard guard(list->lock);
    for (const auto& doc : list->docs) {
        if (doc && doc->GetKind() == kConnDocFtp)
            out.push_back(doc);
    }
}

namespace {

// The application's path map: one per process, never emptied, so an ID
// stays valid for the run.
struct CPathMap {
    std::mutex lock;
    DWORD next { 1 };
    std::map<std::u16string, DWORD> ids;
};

CPathMap& PathMap()
{
    static CPathMap* map = new CPathMap; // lives until the last thread is done
    return *map;
}

} // namespace

DWORD GetVirtualPathId(LPCWSTR virtualPath)
{
    CPathMap& map = PathMap();
    std::lock_guard guard(map.lock);
    // The placeholder 0 is replaced under the same lock, so no other thread can read it. The
    // counter starts at 1 and is raised first: three new paths get 2, 3 and 4. A null path shares
    // the entry of the empty text.
    const auto [it, added] = map.ids.try_emplace(virtualPath != nullptr ? virtualPath : u"", 0);
    if (added)
        it->second = ++map.next;
    return it->second;
}

CString GetVirtualPathById(DWORD id)
{
    CPathMap& map = PathMap();
    std::lock_guard guard(map.lock);
    // The map is ordered by path, so finding a number means walking the entries.
    for (const auto& [path, pathId] : map.ids) {
        if (pathId == id)
            return CString(path);
    }
    return {};
}

void CAppWindows::Register(HWND window)
{
    std::lock_guard guard(m_lock);
    // A window registered twice is kept once, so one Unregister removes it and Enable counts it
    // once.
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void CAppWindows::Unregister(HWND window)
{
    std::lock_guard guard(m_lock);
    std::erase(m_windows, window);
}

int CAppWindows::Enable(HWND except, BOOL enable)
{
    // Works on a copy: EnableWindow can send messages to the window, and a handler that registers
    // or unregisters a window would otherwise meet the held lock.
    std::vector<HWND> windows;
    {
        std::lock_guard guard(m_lock);
        windows = m_windows;
    }
    int changed = 0;
    for (HWND window : windows) {
        if (window == except)
            continue;
        EnableWindow(window, enable);
        ++changed;
    }
    return changed;
}

void SetServerlinkApp(IServerlinkApp* app)
{
    g_app = app;
}

IServerlinkApp* GetServerlinkApp()
{
    return g_app;
}

bool RegisterServerlinkResources()
{
    std::string error;
    if (RegisterProgramResources(ServerlinkResourceScripts(), error))
        return true;
    std::fprintf(stderr, "Serverlink: %s\n", error.c_str());
    return false;
}

bool CAppWindows::IsRegistered(HWND window)
{
    std::lock_guard guard(m_lock);
    return std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end();
}
