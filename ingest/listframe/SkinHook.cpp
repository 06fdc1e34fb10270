/*
 * Registers the window class for skinned controls and picks a window's skin kind from the
 * beginning of its class name. A window made in the class registered here therefore gets the
 * control kind from ApplySkinByClassName.
 */
#include "ingest/listframe/SkinHook.h"

#include "platform/kernel/Modules.h"
#include "platform/ui/Windows.h"

#include <array>

LPCWSTR RegisterSkinControlClass()
{
    static constexpr char16_t kName[] = u"VekGuiClass.Control";
    // The static initializer runs once, and its failure is remembered too: later calls return null
    // without trying again.
    static const bool registered = [] {
        WNDCLASSW wc {};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kName;
        return RegisterClassW(&wc) != 0;
    }();
    return registered ? kName : nullptr;
}

LONG SkinKindForClassName(const CString& className)
{
    struct CPrefix {
        LPCWSTR prefix;
        LONG kind;
    };
    static constexpr std::array<CPrefix, 3> kPrefixes { {
        { u"VekGuiClass.Control", CVekGuiDrawSkin::kSkinKindControl },
        { u"VekGuiClass.Window", CVekGuiDrawSkin::kSkinKindWindow },
        { u"VekGuiClass.Frame", CVekGuiDrawSkin::kSkinKindFrame },
    } };
    // None of the prefixes begins another, so their order does not affect the result.
    for (const CPrefix& p : kPrefixes) {
        const CString prefix(p.prefix);
        if (className.Left(prefix.GetLength()) == prefix)
            return p.kind;
    }
    return 0;
}

HRESULT ApplySkinByClassName(CVekGuiDrawSkin& skin, HWND window)
{
    // The skin is tested first, so a missing skin answers E_POINTER even when the window is null.
    if (skin.Skin() == nullptr)
        return E_POINTER;
    char16_t name[256] {};
    if (window == nullptr || GetClassNameW(window, name, 256) == 0)
        return E_INVALIDARG;
    const LONG kind = SkinKindForClassName(CString(name));
    if (kind == 0)
        return E_INVALIDARG;
    return skin.AttachSkin(window, kind);
}
