#pragma once
// A window's hold on the process's skin selector, through the skin store:
// it reads skin colours and paints skin parts into bitmaps of its own (list
// view images, tinted controls).

#include "skinlib/CVekGuiStoreSkin.h"

#include "platform/ui/CDC.h"

#include <memory>

class CVekGuiDrawSkin {
public:
    // Takes the store and, when it holds one, the selector with a reference
    // of its own. A store without a selector (no skin applied yet) leaves
    // the selector null.
    CVekGuiDrawSkin();
    // Releases the selector, then the store.
    virtual ~CVekGuiDrawSkin();
    CVekGuiDrawSkin(const CVekGuiDrawSkin&) = delete;
    CVekGuiDrawSkin& operator=(const CVekGuiDrawSkin&) = delete;

    // `bitmap` becomes a screen-compatible bitmap of the part's size with the
    // part painted on it; a bitmap it held before is deleted. E_FAIL for a
    // part with an empty rectangle (or no selector), `bitmap` untouched then;
    // E_OUTOFMEMORY when no context or bitmap can be had.
    HRESULT CreatePartBitmap(CBitmap& bitmap, LONG part);

    // The selector, null while no skin is applied.
    IVekGuiSelector* Skin() const { return m_pSkin; }

private:
    std::shared_ptr<CVekGuiStoreSkin> m_store;
    IVekGuiSelector* m_pSkin { nullptr };
};
