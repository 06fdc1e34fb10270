#include "skinlib/CVekGuiDrawSkin.h"

#include "platform/base/Rects.h"
#include "platform/ui/WindowDC.h"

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
        ReleaseDC(nullptr, screen.Detach());
        return E_OUTOFMEMORY;
    }
    if (bitmap.GetSafeHandle() != nullptr)
        bitmap.DeleteObject();
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    if (!bitmap.CreateCompatibleBitmap(&screen, width, height)) {
        ReleaseDC(nullptr, screen.Detach());
        return E_OUTOFMEMORY;
    }
    CBitmap* previous = memory.SelectObject(&bitmap);
    m_pSkin->DrawPart(memory, 0, 0, width, height, part, 0, 0, SRCCOPY);
    memory.SelectObject(previous);
    ReleaseDC(nullptr, screen.Detach());
    return S_OK;
}
