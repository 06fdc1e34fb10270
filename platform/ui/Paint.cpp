#include "platform/ui/Paint.h"

#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/PaintDevice.h"
#include "platform/ui/WindowObject.h"

#include <algorithm>

namespace {

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

RECT Union(const RECT& a, const RECT& b)
{
    return RECT { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
        std::max(a.bottom, b.bottom) };
}

// Under WindowLock.
void Invalidate(CWindowObject& window, const RECT* rect, bool erase)
{
    if (!IsShownOnScreen(window))
        return;
    const RECT client = ClientRectOf(window);
    const RECT area = rect ? Intersect(*rect, client) : client;
    if (IsEmpty(area))
        return;
    window.updateRect = window.invalid ? Union(window.updateRect, area) : area;
    window.invalid = true;
    window.erase = window.erase || erase;
    if (const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(window.threadId))
        queue->Wake();
}

// Under WindowLock: takes `part` out of the rectangle where it spans it.
void Validate(CWindowObject& window, const RECT* part)
{
    if (!window.invalid)
        return;
    RECT& r = window.updateRect;
    if (part) {
        const bool coversWidth = part->left <= r.left && part->right >= r.right;
        const bool coversHeight = part->top <= r.top && part->bottom >= r.bottom;
        if (coversWidth && part->top <= r.top && part->bottom > r.top)
            r.top = part->bottom;
        else if (coversWidth && part->bottom >= r.bottom && part->top < r.bottom)
            r.bottom = part->top;
        else if (coversHeight && part->left <= r.left && part->right > r.left)
            r.left = part->right;
        else if (coversHeight && part->right >= r.right && part->left < r.right)
            r.right = part->left;
        if (!IsEmpty(r))
            return;
    }
    window.invalid = false;
    window.erase = false;
    r = RECT {};
}

template <class F>
BOOL ForWindowOrTopLevel(HWND hwnd, F apply)
{
    std::lock_guard lock(WindowLock());
    if (!hwnd) {
        for (HWND top : TopLevelWindows()) {
            if (CWindowObject* window = FindLocalWindow(top))
                apply(*window);
        }
        return TRUE;
    }
    CWindowObject* window = FindLocalWindow(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    apply(*window);
    return TRUE;
}

void CollectTree(HWND hwnd, std::vector<HWND>& out)
{
    out.push_back(hwnd);
    if (const CWindowObject* window = FindLocalWindow(hwnd)) {
        for (HWND child : window->children)
            CollectTree(child, out);
    }
}

} // namespace

void InvalidateShownTree(CWindowObject& window)
{
    Invalidate(window, nullptr, true);
    for (HWND child : window.children) {
        if (CWindowObject* c = FindLocalWindow(child))
            InvalidateShownTree(*c);
    }
}

void ValidateTree(CWindowObject& window)
{
    Validate(window, nullptr);
    for (HWND child : window.children) {
        if (CWindowObject* c = FindLocalWindow(child))
            ValidateTree(*c);
    }
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase)
{
    return ForWindowOrTopLevel(hwnd, [&](CWindowObject& window) { Invalidate(window, rect, erase != FALSE); });
}

BOOL ValidateRect(HWND hwnd, const RECT* rect)
{
    return ForWindowOrTopLevel(hwnd, [&](CWindowObject& window) { Validate(window, rect); });
}

BOOL UpdateWindow(HWND hwnd)
{
    bool needsPaint = false;
    {
        std::lock_guard lock(WindowLock());
        const CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        needsPaint = window->invalid && IsShownOnScreen(*window);
    }
    if (needsPaint)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase)
{
    bool invalid = false;
    bool sendErase = false;
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        invalid = window->invalid;
        if (rect)
            *rect = invalid ? window->updateRect : RECT {};
        sendErase = erase && invalid && window->erase;
        if (sendErase)
            window->erase = false;
    }
    if (sendErase) {
        const HDC dc = AcquirePaintDC(hwnd);
        SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleasePaintDC(hwnd, dc);
    }
    return invalid ? TRUE : FALSE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *paint = PAINTSTRUCT {};
    bool erase = false;
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (window->invalid)
            paint->rcPaint = window->updateRect;
        erase = window->erase;
        Validate(*window, nullptr);
    }
    paint->hdc = AcquirePaintDC(hwnd);
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (paint)
        ReleasePaintDC(hwnd, paint->hdc);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags)
{
    std::vector<HWND> targets;
    {
        std::lock_guard lock(WindowLock());
        if (!FindLocalWindow(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (flags & RDW_ALLCHILDREN)
            CollectTree(hwnd, targets);
        else
            targets.push_back(hwnd);
    }
    for (HWND target : targets) {
        // The rectangle is in `hwnd`'s client coordinates; children take
        // their whole client area.
        const RECT* area = target == hwnd ? rect : nullptr;
        if (flags & RDW_INVALIDATE)
            InvalidateRect(target, area, (flags & RDW_ERASE) ? TRUE : FALSE);
        else if (flags & RDW_VALIDATE)
            ValidateRect(target, area);
    }
    if (flags & RDW_UPDATENOW) {
        for (HWND target : targets)
            UpdateWindow(target);
    }
    return TRUE;
}
