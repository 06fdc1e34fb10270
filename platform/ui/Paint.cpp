/*
 * Keeps one update rectangle per window, with flags for a pending background erase and frame, and
 * turns them into paint messages. Invalidating grows the rectangle and wakes the queue of the
 * window's thread; the WM_PAINT handler then collects it through BeginPaint, which clears that
 * state before sending the frame and background messages. UpdateWindow, and RedrawWindow with
 * RDW_UPDATENOW, send WM_PAINT at once instead of leaving it to the queue. The state is handled
 * under WindowLock, which these functions release before sending, because a window procedure may
 * call back into them.
 */
#include "platform/ui/Paint.h"

#include "platform/ui/Caret.h"
#include "platform/ui/MessageQueue.h"
#include "platform/ui/Messages.h"
#include "platform/ui/PaintDevice.h"
#include "platform/ui/WindowObject.h"

#include "platform/gdi/Regions.h"

#include <algorithm>
#include <utility>

namespace {

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b)
{
    return RECT { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
}

// The bounding box, which can cover area in neither rectangle: (0,0)-(10,10) and (20,20)-(30,30)
// give (0,0)-(30,30).
RECT Union(const RECT& a, const RECT& b)
{
    return RECT { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
        std::max(a.bottom, b.bottom) };
}

// Redraw switched off on a window also holds for its descendants, hence the walk up the parents.
bool Drawn(const CWindowObject& window)
{
    if (!IsShownOnScreen(window))
        return false;
    for (const CWindowObject* w = &window; w != nullptr; w = w->parent ? FindLocalWindow(w->parent) : nullptr)
        if (w->redrawOff)
            return false;
    return true;
}

bool Overlaps(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Under WindowLock. A parent that does not clip its children paints over
// them, so the children it covers are invalidated with it.
void Invalidate(CWindowObject& window, const RECT* rect, bool erase)
{
    if (!Drawn(window))
        return;
    const RECT client = ClientRectOf(window);
    const RECT area = rect ? Intersect(*rect, client) : client;
    if (IsEmpty(area))
        return;
    // The old rectangle counts only while `invalid` is set. The erase flag adds up: a later call
    // without erase does not cancel an earlier one.
    window.updateRect = window.invalid ? Union(window.updateRect, area) : area;
    window.invalid = true;
    window.erase = window.erase || erase;
    // The thread may be asleep waiting for input; waking it lets it find the new WM_PAINT.
    if (const std::shared_ptr<CMessageQueue> queue = FindThreadQueue(window.threadId))
        queue->Wake();
    if (window.style & WS_CLIPCHILDREN)
        return;
    // A child's `rect` is compared in this window's client coordinates. A child that is touched at
    // all is invalidated whole, and passes that on to its own children by the same rule.
    for (HWND child : window.children)
        if (CWindowObject* c = FindLocalWindow(child); c && Overlaps(c->rect, area))
            Invalidate(*c, nullptr, true);
}

// Under WindowLock: takes `part` out of the rectangle where it spans it.
void Validate(CWindowObject& window, const RECT* part)
{
    if (!window.invalid)
        return;
    RECT& r = window.updateRect;
    // Only a strip along a full edge can be cut off, as the rest must stay one rectangle. From
    // (0,0)-(100,100), validating (0,0)-(100,40) leaves (0,40)-(100,100), while (10,10)-(20,20)
    // changes nothing. A part covering everything leaves an empty rectangle and falls through to
    // the full reset.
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

// Runs `apply` with WindowLock held, so it must not send messages. A null window means each
// top-level window, and the call then succeeds even if there are none.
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

// Parents come before their children. Handles are collected rather than pointers, since a window
// may go once the lock is released.
void CollectTree(HWND hwnd, std::vector<HWND>& out)
{
    out.push_back(hwnd);
    if (const CWindowObject* window = FindLocalWindow(hwnd)) {
        for (HWND child : window->children)
            CollectTree(child, out);
    }
}

} // namespace

// Call with WindowLock held. Visits the children itself because Invalidate stops at a window with
// WS_CLIPCHILDREN. The frame is marked only where the window is invalid, so a hidden one gains no
// pending frame.
void InvalidateShownTree(CWindowObject& window)
{
    Invalidate(window, nullptr, true);
    window.frame = window.frame || window.invalid;
    for (HWND child : window.children) {
        if (CWindowObject* c = FindLocalWindow(child))
            InvalidateShownTree(*c);
    }
}

// `rect` is in the parent's client coordinates. Call with WindowLock held; without a local parent
// nothing happens.
void InvalidateUncovered(CWindowObject& child, const RECT& rect)
{
    if (CWindowObject* parent = child.parent ? FindLocalWindow(child.parent) : nullptr)
        Invalidate(*parent, &rect, true);
}

void ValidateTree(CWindowObject& window)
{
    Validate(window, nullptr);
    for (HWND child : window.children) {
        if (CWindowObject* c = FindLocalWindow(child))
            ValidateTree(*c);
    }
}

void SendPendingFrame(HWND hwnd)
{
    {
        std::lock_guard lock(WindowLock());
        CWindowObject* window = FindLocalWindow(hwnd);
        // Taking the flag under the lock makes sure that one request sends one WM_NCPAINT.
        if (window == nullptr || !std::exchange(window->frame, false))
            return;
    }
    SendMessageW(hwnd, WM_NCPAINT, 1, 0);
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
        // The message is sent after the lock is released; a window with nothing to update gets
        // none.
        needsPaint = window->invalid && IsShownOnScreen(*window);
    }
    if (needsPaint) {
        SendPendingFrame(hwnd);
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL erase)
{
    bool invalid = false;
    bool sendErase = false;
    RECT update {};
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
        update = window->updateRect;
        // Cleared before sending, so that a following BeginPaint does not erase again. The window
        // itself stays invalid.
        if (sendErase)
            window->erase = false;
    }
    if (sendErase) {
        const HDC dc = AcquirePaintDC(hwnd, update);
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
    bool frame = false;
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
        frame = std::exchange(window->frame, false);
        // Validated before any message goes out, so an invalidation made while painting counts as
        // a new update instead of being lost.
        Validate(*window, nullptr);
    }
    // Frame, background, then the procedure's own painting.
    if (frame)
        SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    paint->hdc = AcquirePaintDC(hwnd, paint->rcPaint);
    // A handler that answers 0 has not erased the background, so fErase tells the painter to do
    // it.
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) ? FALSE : TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (paint) {
        // The caret is drawn through the paint context, so this must come before its release.
        DrawCaret(hwnd, paint->hdc);
        ReleasePaintDC(hwnd, paint->hdc);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags)
{
    RECT regionBox {};
    // A region is reduced to its bounding box and takes the place of `rect`.
    if (region != nullptr && GetRgnBox(region, &regionBox) != 0)
        rect = &regionBox;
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
        // InvalidateRect has released the lock, so the window is looked up again. One that did not
        // become invalid, such as a hidden one, gets no frame.
        if ((flags & RDW_FRAME) && (flags & RDW_INVALIDATE)) {
            std::lock_guard lock(WindowLock());
            if (CWindowObject* window = FindLocalWindow(target); window && window->invalid)
                window->frame = true;
        }
    }
    // Runs after all targets are marked, so a parent's painting does not precede the marking of
    // its children.
    if (flags & RDW_UPDATENOW) {
        for (HWND target : targets)
            UpdateWindow(target);
    }
    return TRUE;
}
