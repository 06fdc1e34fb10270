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

    // The kinds of skin a window can take: a control's, a window's and a
    // frame's background and border.
    static constexpr LONG kSkinKindWindow = 5;
    static constexpr LONG kSkinKindFrame = 6;
    static constexpr LONG kSkinKindControl = 15;
    // Gives `window` the skin of `kind` (replacing one it had), which its
    // painting then asks for through PaintAttached. E_POINTER without a
    // skin; E_INVALIDARG for no window or another kind.
    HRESULT AttachSkin(HWND window, LONG kind);
    // Takes the skin off again: S_FALSE when it had none; E_POINTER
    // without a skin.
    HRESULT DetachSkin(HWND window);
    // The kind attached to `window`, 0 for none.
    static LONG AttachedKind(HWND window);
    // Paints the attached kind over `window`'s client area in `dc`: the
    // field colour (109) for a control and a frame, the face colour (106)
    // for a window, inside a line of the edge colour (108). FALSE, nothing
    // painted, when the window has no kind or there is no skin.
    BOOL PaintAttached(HWND window, HDC dc);

    // The selector, null while no skin is applied.
    IVekGuiSelector* Skin() const { return m_pSkin; }

private:
    std::shared_ptr<CVekGuiStoreSkin> m_store;
    IVekGuiSelector* m_pSkin { nullptr };
};
