/*
 * Decides which module a resource is loaded from. AfxSetResourceHandle picks the current module,
 * CDynLinkLibrary objects add others behind it for as long as they live, and the AfxFind functions
 * run a probe over both through FindIn. CString::LoadString builds on the string search.
 */
#include "platform/ui/ResourceHandle.h"

#include "platform/base/CString.h"
#include "platform/kernel/Modules.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// Null means no module was set; AfxGetResourceHandle then answers with the program's own.
std::atomic<HINSTANCE> g_resourceHandle { nullptr };

struct CResourceChain {
    std::mutex lock;
    std::vector<HINSTANCE> modules;
};

CResourceChain& Chain()
{
    // Never destroyed: exit handlers unload language libraries late.
    static CResourceChain* chain = new CResourceChain;
    return *chain;
}

// Falls back to the current module when no probe succeeds, so the result alone does not tell
// whether the resource exists.
HINSTANCE FindIn(const std::function<bool(HINSTANCE)>& has)
{
    const HINSTANCE current = AfxGetResourceHandle();
    if (has(current))
        return current;
    std::vector<HINSTANCE> modules;
    {
        CResourceChain& chain = Chain();
        std::lock_guard guard(chain.lock);
        // Copied so that the probes, which load resources, run without the lock.
        modules = chain.modules;
    }
    for (const HINSTANCE module : modules)
        if (module != current && has(module))
            return module;
    return current;
}

} // namespace

HINSTANCE AfxGetInstanceHandle() { return GetModuleHandleW(nullptr); }

HINSTANCE AfxGetResourceHandle()
{
    const HINSTANCE current = g_resourceHandle.load();
    return current != nullptr ? current : AfxGetInstanceHandle();
}

void AfxSetResourceHandle(HINSTANCE module) { g_resourceHandle = module; }

// Declared with CString; it lives here because the resources do.
BOOL CString::LoadString(UINT id)
{
    // Texts of a string table are at most 4096 units long.
    char16_t buffer[4097];
    const int n = LoadStringW(AfxFindStringResourceHandle(id), id, buffer, 4097);
    // With n = 0 the string is emptied, so a failed load does not keep the old text.
    m_str.assign(buffer, static_cast<size_t>(n));
    return n > 0 ? TRUE : FALSE;
}

CDynLinkLibrary::CDynLinkLibrary(HINSTANCE resources)
    : m_hResource(resources)
{
    CResourceChain& chain = Chain();
    std::lock_guard guard(chain.lock);
    chain.modules.push_back(resources);
}

CDynLinkLibrary::~CDynLinkLibrary()
{
    CResourceChain& chain = Chain();
    std::lock_guard guard(chain.lock);
    // Removes one entry only: a module that joined through two objects stays until both are gone.
    const auto found = std::find(chain.modules.begin(), chain.modules.end(), m_hResource);
    if (found != chain.modules.end())
        chain.modules.erase(found);
}

HINSTANCE AfxFindStringResourceHandle(UINT id)
{
    return FindIn([id](HINSTANCE module) {
        // Room for one unit and the terminator is enough to show that there is text. An empty
        // string counts as lacking, and the search goes on.
        char16_t probe[2];
        return LoadStringW(module, id, probe, 2) > 0;
    });
}

HINSTANCE AfxFindDialogResourceHandle(UINT id)
{
    return FindIn([id](HINSTANCE module) { return FindDialogTemplate(module, id) != nullptr; });
}

HINSTANCE AfxFindMenuResourceHandle(UINT id)
{
    return FindIn([id](HINSTANCE module) { return FindMenuResource(module, id) != nullptr; });
}

HINSTANCE AfxFindBitmapResourceHandle(UINT id)
{
    return FindIn([id](HINSTANCE module) { return FindImageResource(module, ResourceImageKind::Bitmap, id) != nullptr; });
}
