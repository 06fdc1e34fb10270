/*
 * Draws with the selector found in the shared store: a skin part into a bitmap, or a plain
 * background and border over a window. The kind a window wears is a property on the window itself,
 * so one object can paint what another attached. The selector is looked up only at construction;
 * an object made before a skin is applied keeps a null one and paints nothing.
 */
#include "skinlib/CVekGuiDrawSkin.h"

#include "platform/base/Rects.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowProperties.h"
#include "platform/ui/Windows.h"

CVekGuiDrawSkin::CVekGuiDrawSkin()
    : m_store(GetStoreSkin(nullptr))
{
    if (m_store && m_store->Interface() != nullptr) {
        m_pSkin = m_store->Interface();
        m_pSkin->AddRef();
    }
}

CVekGuiDrawSkin::~CVekGuiDrawSkin()
{
    if (m_pSkin != nullptr)
        m_pSkin->Release();
    m_store.reset();
}

HRESULT CVekGuiDrawSkin::CreatePartBitmap(CBitmap& bitmap, LONG part)
{
    // The rectangle starts empty, so a null selector ends in E_FAIL below and DrawPart is reached
    // only with a selector.
    RECT rect {};
    if (m_pSkin != nullptr)
        m_pSkin->GetPartRect(part, &rect);
    if (IsRectEmpty(&rect))
        return E_FAIL;
    const HDC screenDc = GetDC(nullptr);
    if (screenDc == nullptr)
        return E_OUTOFMEMORY;
    CDC screen;
    screen.Attach(screenDc);
    CDC memory;
    if (!memory.CreateCompatibleDC(&screen)) {
        // Detached first: a CDC deletes the context it still holds, while one from GetDC has to be
        // released.
        ReleaseDC(nullptr, screen.Detach());
        return E_OUTOFMEMORY;
    }
    if (bitmap.GetSafeHandle() != nullptr)
        bitmap.DeleteObject();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Made compatible with the screen because a new memory context holds a monochrome bitmap and
    // would yield another.
    if (!bitmap.CreateCompatibleBitmap(&screen, width, height)) {
        ReleaseDC(nullptr, screen.Detach());
        return E_OUTOFMEMORY;
    }
    CBitmap* previous = memory.SelectObject(&bitmap);
    m_pSkin->DrawPart(memory, 0, 0, width, height, part, 0, 0, SRCCOPY);
    // `bitmap` has to leave the context before the caller can select it elsewhere or delete it.
    memory.SelectObject(previous);
    ReleaseDC(nullptr, screen.Detach());
    return S_OK;
}

namespace {

constexpr char16_t kSkinKindProperty[] = u"VekGuiSkinKind";

} // namespace

HRESULT CVekGuiDrawSkin::AttachSkin(HWND window, LONG kind)
{
    if (m_pSkin == nullptr)
        return E_POINTER;
    if (window == nullptr || !IsWindow(window)
        || (kind != kSkinKindWindow && kind != kSkinKindFrame && kind != kSkinKindControl))
        return E_INVALIDARG;
    // The number itself is stored as the property's handle; the three kinds are non-zero, so null
    // can mean no skin.
    if (!SetPropW(window, kSkinKindProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(kind))))
        return E_FAIL;
    InvalidateRect(window, nullptr, TRUE);
    return S_OK;
}

HRESULT CVekGuiDrawSkin::DetachSkin(HWND window)
{
    if (m_pSkin == nullptr)
        return E_POINTER;
    if (window == nullptr || RemovePropW(window, kSkinKindProperty) == nullptr)
        return S_FALSE;
    InvalidateRect(window, nullptr, TRUE);
    return S_OK;
}

LONG CVekGuiDrawSkin::AttachedKind(HWND window)
{
    return window != nullptr ? static_cast<LONG>(reinterpret_cast<INT_PTR>(GetPropW(window, kSkinKindProperty))) : 0;
}

BOOL CVekGuiDrawSkin::PaintAttached(HWND window, HDC dc)
{
    const LONG kind = AttachedKind(window);
    if (m_pSkin == nullptr || kind == 0 || dc == nullptr)
        return FALSE;
    COLORREF back = 0, edge = 0;
    // Both colours are read before anything is painted, so a failure leaves `dc` as it was.
    if (FAILED(m_pSkin->GetColor(kind == kSkinKindWindow ? 106 : 109, &back)) || FAILED(m_pSkin->GetColor(108, &edge)))
        return FALSE;
    RECT client {};
    GetClientRect(window, &client);
    const HBRUSH backBrush = CreateSolidBrush(back);
    const HBRUSH edgeBrush = CreateSolidBrush(edge);
    FillRect(dc, &client, backBrush);
    FrameRect(dc, &client, edgeBrush);
    DeleteObject(backBrush);
    DeleteObject(edgeBrush);
    return TRUE;
}
