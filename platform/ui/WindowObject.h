#pragma once
// The window objects of this process and the one lock that guards them, the
// class table and the message queues. Internal to the window layer.
//
// Nothing calls a window procedure, a timer procedure or an enumeration
// callback with WindowLock held.

#include "platform/base/CString.h"
#include "platform/gdi/WindowSurface.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowTypes.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct CWindowProperty {
    CString name;     // empty for an atom
    ATOM atom { 0 };
    HANDLE value { nullptr };
};

struct CWindowObject {
    HWND hwnd { nullptr };
    DWORD threadId { 0 };
    std::shared_ptr<CWindowClass> windowClass;
    WNDPROC proc { nullptr };
    DWORD style { 0 };
    DWORD exStyle { 0 };
    LONG_PTR id { 0 };            // GWLP_ID: a child's id, a top-level window's menu
    HINSTANCE instance { nullptr };
    LONG_PTR userData { 0 };
    std::vector<BYTE> extra;      // the class's cbWndExtra bytes
    CString text;

    // In the parent's client coordinates; screen coordinates at top level.
    RECT rect {};
    // Where SW_RESTORE puts a minimized or maximized window back.
    RECT normalRect {};

    HWND parent { nullptr };      // null at top level
    HWND owner { nullptr };
    bool messageOnly { false };
    std::vector<HWND> children;   // z-order, topmost first
    std::vector<CWindowProperty> properties;

    bool destroying { false };
    // The update region, kept as its bounding rectangle in client coordinates.
    bool invalid { false };
    bool erase { false };
    bool frame { false };         // WM_NCPAINT is due with the next BeginPaint
    RECT updateRect {};
    bool redrawOff { false };     // WM_SETREDRAW FALSE: nothing is drawn
    HFONT font { nullptr };       // WM_SETFONT
    HICON icons[2] {};            // WM_SETICON: ICON_SMALL, ICON_BIG
    // Top-level and popup windows: the pixels the window and its children
    // draw into, made when first drawn into and sized with the window.
    std::shared_ptr<CWindowSurface> surface;
};

std::mutex& WindowLock();

// Under WindowLock.
//
// The window behind `hwnd` if this process owns it, else null. Windows of
// other processes of the session are reached through the message bus, which
// answers where this returns null.
CWindowObject* FindLocalWindow(HWND hwnd);
std::shared_ptr<CWindowObject> FindLocalWindowShared(HWND hwnd);
void InsertLocalWindow(std::shared_ptr<CWindowObject> window);
void EraseLocalWindow(HWND hwnd);
// Every window of this process in creation order; `visit` must not change
// the table.
void ForEachLocalWindow(const std::function<void(CWindowObject&)>& visit);

// The z-ordered list `window` sits in: its parent's children, the top-level
// windows or the message-only windows.
std::vector<HWND>& SiblingList(const CWindowObject& window);
std::vector<HWND>& TopLevelWindows();
std::vector<HWND>& MessageOnlyWindows();
// The children of `hwnd`, where null and the desktop mean the top level;
// null for a window that is not one of ours.
std::vector<HWND>* ChildList(HWND hwnd);

// True when `child` lies below `parent` in the tree.
bool IsDescendant(HWND parent, HWND child);
// The window itself for a top-level window, else its top-level ancestor.
HWND TopLevelAncestor(HWND hwnd);
// Visible itself and all its ancestors.
bool IsShownOnScreen(const CWindowObject& window);

// Moves `window` in its sibling list: below `insertAfter`, or to HWND_TOP or
// HWND_BOTTOM. Top-level windows keep the WS_EX_TOPMOST ones in front.
void PlaceInZOrder(CWindowObject& window, HWND insertAfter);

// Geometry (WindowPlacement.cpp), under WindowLock.
RECT WindowRectOnScreen(const CWindowObject& window);
POINT ClientOriginOnScreen(const CWindowObject& window);
RECT ClientRectOf(const CWindowObject& window);

// Painting (Paint.cpp), under WindowLock: a window that appears needs all of
// its shown windows painted; one that disappears needs none.
void InvalidateShownTree(CWindowObject& window);
void ValidateTree(CWindowObject& window);
// A child that goes or moves away leaves its parent to paint the place it
// covered (`rect`, in the parent's client coordinates).
void InvalidateUncovered(CWindowObject& child, const RECT& rect);
// Not under the lock: WM_NCPAINT, when the window's frame is due, ahead of
// its WM_PAINT.
void SendPendingFrame(HWND hwnd);

// Activation (Focus.cpp), not under the lock, for the calling thread's
// windows: makes `hwnd` (a top-level window, or null) the active window with
// its messages and gives the previous one.
HWND ActivateWindow(HWND hwnd);
// Before `hwnd` is hidden or destroyed: focus and activation leave it.
void ForgetFocusAndActivation(HWND hwnd);

// Not under the lock: the window's procedure, looked up afresh, called on
// the calling thread. 0 for a window that is gone.
LRESULT CallWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
