/*
 * Makes device contexts that draw into the surface of a window's top-level ancestor, and copies a
 * window's pixels out of it. Contexts for windows come from MakeWindowDC: under WindowLock it has
 * AreaOf work out the surface, the origin on it and the visible region, then it creates the
 * context with the lock released. The Get functions and AcquirePaintDC differ only in flags and in
 * the clipping added afterwards. PrintWindow asks for the area without visibility clipping and
 * uses the context as its copy source.
 */
#include "platform/ui/WindowDC.h"

#include "platform/base/Rects.h"

#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Regions.h"
#include "platform/gdi/WindowSurface.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Paint.h"
#include "platform/ui/PaintDevice.h"
#include "platform/ui/WindowObject.h"

namespace {

RECT Offset(RECT r, LONG dx, LONG dy) { return RECT { r.left + dx, r.top + dy, r.right + dx, r.bottom + dy }; }

// Turning redraw off for a window also silences everything below it, so the ancestors are checked
// too.
bool RedrawOffUpwards(const CWindowObject& window)
{
    for (const CWindowObject* w = &window; w != nullptr; w = w->parent ? FindLocalWindow(w->parent) : nullptr)
        if (w->redrawOff)
            return true;
    return false;
}

// Under WindowLock: the top-level window's surface, made or resized to the
// window's size; null for a window too large to have one.
std::shared_ptr<CWindowSurface> SurfaceFor(CWindowObject& top)
{
    const RECT r = WindowRectOnScreen(top);
    // An empty window still gets a surface of 1 by 1. When a resize fails the surface is dropped,
    // and the next call tries to create a new one.
    const LONG width = std::max<LONG>(r.right - r.left, 1), height = std::max<LONG>(r.bottom - r.top, 1);
    if (top.surface == nullptr)
        top.surface = CWindowSurface::Create(width, height);
    else if (!top.surface->Resize(width, height))
        top.surface.reset();
    return top.surface;
}

struct CWindowArea {
    std::shared_ptr<CWindowSurface> surface;
    POINT origin {};
    CRegion visible;
};

// Under WindowLock: where a window's context lies on its surface and what
// of it the window may draw into.
CWindowArea AreaOf(CWindowObject& window, DWORD flags, bool everything)
{
    CWindowArea area;
    CWindowObject* top = FindLocalWindow(TopLevelAncestor(window.hwnd));
    if (top == nullptr)
        return area;
    // Done before the visibility checks, so even a hidden window's context has a surface and an
    // origin.
    area.surface = SurfaceFor(*top);
    const RECT topRect = WindowRectOnScreen(*top);
    // Surface coordinates are screen coordinates less the top-level window's corner: with that
    // window at (100, 50), a child at (130, 90) lies at (30, 40).
    auto onSurface = [&](const RECT& screen) { return Offset(screen, -topRect.left, -topRect.top); };
    const RECT windowRect = onSurface(WindowRectOnScreen(window));
    const POINT client = ClientOriginOnScreen(window);
    const RECT clientRect = Offset(ClientRectOf(window), client.x - topRect.left, client.y - topRect.top);
    const bool whole = (flags & DCX_WINDOW) != 0;
    area.origin = whole ? POINT { windowRect.left, windowRect.top } : POINT { clientRect.left, clientRect.top };
    // For reading pixels: the full rectangle, whether or not the window is shown, and with no
    // parents, siblings or children cut out.
    if (everything) {
        area.visible = CRegion(whole ? windowRect : clientRect);
        return area;
    }
    // The region stays empty, so the caller gets a valid context that draws nowhere instead of a
    // failure.
    if (!IsShownOnScreen(window) || RedrawOffUpwards(window))
        return area;
    area.visible = CRegion(whole ? windowRect : clientRect);
    // Inside every parent's client area, outside the siblings above where
    // the window (or an ancestor) clips siblings.
    for (CWindowObject* w = &window; w->parent != nullptr;) {
        CWindowObject* parent = FindLocalWindow(w->parent);
        if (parent == nullptr)
            break;
        // DCX_CLIPSIBLINGS counts only for the window itself; its ancestors go by their own style.
        if ((w->style & WS_CLIPSIBLINGS) || (w == &window && (flags & DCX_CLIPSIBLINGS))) {
            for (HWND sibling : parent->children) {
                // The list runs from front to back, so the siblings ahead of this one are those
                // above it, and the walk stops on reaching it.
                if (sibling == w->hwnd)
                    break;
                if (const CWindowObject* s = FindLocalWindow(sibling); s && (s->style & WS_VISIBLE))
                    area.visible.Subtract(onSurface(WindowRectOnScreen(*s)));
            }
        }
        const POINT origin = ClientOriginOnScreen(*parent);
        area.visible.Intersect(Offset(ClientRectOf(*parent), origin.x - topRect.left, origin.y - topRect.top));
        w = parent;
    }
    // A child shows only inside the client area, so its part beyond it
    // (a box reaching under the frame) leaves the frame drawn.
    if ((window.style & WS_CLIPCHILDREN) || (flags & DCX_CLIPCHILDREN))
        for (HWND child : window.children)
            if (const CWindowObject* c = FindLocalWindow(child); c && (c->style & WS_VISIBLE)) {
                // With a client area from x 0 to 100 and a child from 80 to 120, only 80 to 100 is
                // taken out.
                const RECT childRect = onSurface(WindowRectOnScreen(*c));
                RECT shown {};
                if (IntersectRect(&shown, &childRect, &clientRect))
                    area.visible.Subtract(shown);
            }
    return area;
}

HDC MakeWindowDC(HWND hwnd, DWORD flags, bool everything = false)
{
    if (hwnd == nullptr)
        return CreateSurfaceDC(nullptr, POINT {}, CRegion {});
    // Filled under the lock and used after it. The shared pointer keeps the surface alive even if
    // the window is destroyed in between.
    CWindowArea area;
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        area = AreaOf(*window, flags, everything);
    }
    return CreateSurfaceDC(std::move(area.surface), area.origin, area.visible);
}

} // namespace

HDC GetDC(HWND hwnd) { return MakeWindowDC(hwnd, 0); }

HDC GetDCEx(HWND hwnd, HRGN region, DWORD flags)
{
    const HDC dc = MakeWindowDC(hwnd, flags);
    // Without either flag the region is ignored; with both, excluding wins.
    if (dc != nullptr && region != nullptr && (flags & (DCX_EXCLUDERGN | DCX_INTERSECTRGN))) {
        // The caller's region is copied, so it stays unchanged and remains the caller's to delete.
        // CombineRgn needs an existing region as its target, hence the empty one.
        const HRGN area = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(area, region, nullptr, RGN_COPY);
        ExtSelectClipRgn(dc, area, (flags & DCX_EXCLUDERGN) ? RGN_DIFF : RGN_AND);
        DeleteObject(area);
    }
    return dc;
}

HDC GetWindowDC(HWND hwnd) { return MakeWindowDC(hwnd, DCX_WINDOW); }

int ReleaseDC(HWND, HDC dc) { return DeleteSurfaceDC(dc) ? 1 : 0; }

// A client area context narrowed to the update rectangle through LimitSurfaceDC, not through a
// selected clip region as in GetDCEx. ReleasePaintDC ends it.
HDC AcquirePaintDC(HWND hwnd, const RECT& update)
{
    const HDC dc = MakeWindowDC(hwnd, 0);
    if (dc != nullptr)
        LimitSurfaceDC(dc, CRegion(update));
    return dc;
}

void ReleasePaintDC(HWND, HDC dc) { DeleteSurfaceDC(dc); }

BOOL PrintWindow(HWND hwnd, HDC dc, UINT flags)
{
    bool own = false;
    RECT size {};
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (window == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        own = window->threadId == GetCurrentThreadId();
        const RECT r = WindowRectOnScreen(*window);
        size = (flags & PW_CLIENTONLY) ? ClientRectOf(*window) : RECT { 0, 0, r.right - r.left, r.bottom - r.top };
    }
    // Runs after the lock is released, because updating calls window procedures. For a window of
    // another thread this is skipped and the surface is copied as it stands.
    if (own)
        RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // The window is looked up again here, so one destroyed during the repaint ends in FALSE.
    const HDC source = MakeWindowDC(hwnd, (flags & PW_CLIENTONLY) ? 0 : DCX_WINDOW, true);
    if (source == nullptr)
        return FALSE;
    const BOOL copied = BitBlt(dc, 0, 0, size.right, size.bottom, source, 0, 0, SRCCOPY);
    DeleteSurfaceDC(source);
    return copied;
}
