#include "platform/ui/ResourceHandle.h"

#include "platform/base/CString.h"
#include "platform/kernel/Modules.h"

#include <atomic>

namespace {

std::atomic<HINSTANCE> g_resourceHandle { nullptr };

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
    const int n = LoadStringW(AfxGetResourceHandle(), id, buffer, 4097);
    m_str.assign(buffer, static_cast<size_t>(n));
    return n > 0 ? TRUE : FALSE;
}
