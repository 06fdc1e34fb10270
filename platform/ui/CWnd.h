#pragma once
// MFC's window object: a C++ object bound to an HWND, whose messages run
// through a message map (a table per class, chained to the base class's)
// before the default handling.
//
//     BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//         ON_WM_TIMER()
//         ON_BN_CLICKED(IDC_START, &CMyDialog::OnStart)
//         ON_MESSAGE(WM_APP + 1, &CMyDialog::OnWorkerDone)
//     END_MESSAGE_MAP()
//
// with DECLARE_MESSAGE_MAP() in the class.

#include "platform/base/CRect.h"
#include "platform/base/CString.h"
#include "platform/ui/Button.h"
#include "platform/ui/CDC.h"
#include "platform/ui/CObject.h"
#include "platform/ui/Input.h"
#include "platform/ui/Notify.h"
#include "platform/ui/WindowTypes.h"

#include <functional>
#include <vector>

class CWnd;
struct HDROP__;
using HDROP = HDROP__*;
class CScrollBar;
struct COPYDATASTRUCT;

constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
// OnCtlColor's kinds, one per WM_CTLCOLOR* message.
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;
using LPCREATESTRUCT = CREATESTRUCTW*;

// The scroll bar a WM_HSCROLL / WM_VSCROLL names: its bound object (a
// CScrollBar, or another control's object as MFC hands it, for comparing),
// a temporary CScrollBar of this thread for an unbound window, null for a
// window's own bars.
CScrollBar* AfxScrollBarFromHandle(HWND hwnd);

struct CMessageMapEntry {
    UINT message { 0 };
    UINT code { 0 };   // WM_COMMAND: the notification code
    UINT id { 0 };     // WM_COMMAND: the control or command id
    // The handler; false leaves the message to the default handling.
    std::function<bool(CWnd*, WPARAM, LPARAM, LRESULT&)> handler;
};

struct CMessageMap {
    const CMessageMap* base { nullptr };
    std::vector<CMessageMapEntry> entries;
};

class CWnd : public CObject {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() = default;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;
    ~CWnd() override;

    static const CMessageMap* GetThisMessageMap();
    virtual const CMessageMap* GetMessageMap() const { return GetThisMessageMap(); }

    // The object bound to the window, or a temporary one for this thread
    // (kept until the thread calls DeleteTempMap).
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);
    static void DeleteTempMap();

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Routes the window's messages through this object.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    // Once the object is bound to its window (subclassing, or the window's
    // first message when CreateEx makes one of this framework's class),
    // before the object handles a message of it.
    virtual void PreSubclassWindow() {}

    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
        int width, int height, HWND parent, HMENU menu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The map's entry of the command's code and id; an accelerator's
    // command (code 1, no control) falls back to its ON_COMMAND entry.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // WM_NOTIFY: the control's own object gets it first (ON_NOTIFY_REFLECT),
    // then this window's ON_NOTIFY entries.
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification of this control that its parent got; TRUE takes it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message this object is handling now
    // (0 outside a message).
    LRESULT Default();
    // A message the loop took, before it is translated and dispatched; TRUE
    // takes it. Asked of the window the message is for and then of each
    // parent up to the top level, by every message loop of the layer.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // That walk, from msg->hwnd up to and including stop (or to the top level).
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);
    // After the last message (WM_NCDESTROY); windows that own themselves delete here.
    virtual void PostNcDestroy() {}

    // The usual wrappers.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void SetWindowText(LPCWSTR text);
    void GetWindowText(CString& text) const;
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    BOOL ShowWindow(int command);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowVisible() const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    BOOL IsWindowEnabled() const;
    int GetDlgCtrlID() const;
    CWnd* SetFocus();
    DWORD GetStyle() const;
    // The window layer's calls of the same names stay reachable unqualified
    // from handlers of derived classes.
    static BOOL IsWindowEnabled(HWND hwnd);
    static int GetDlgCtrlID(HWND hwnd);
    static HWND SetFocus(HWND hwnd);
    void SetFont(CFont* font, BOOL redraw = TRUE);
    HFONT GetFontHandle() const;

    // The base handlers of the ON_WM_* entries: the default handling, so that
    // a derived handler can pass on what it does not take.
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnRButtonDown(UINT flags, CPoint point);
    void OnRButtonUp(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnMouseLeave();
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnSetFocus(CWnd* oldWnd);
    void OnKillFocus(CWnd* newWnd);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnDropFiles(HDROP drop);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnSize(UINT type, int cx, int cy);
    void OnPaint();
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnShowWindow(BOOL show, UINT status);
    void OnNcPaint();
    int OnCreate(LPCREATESTRUCT create);
    void OnSysColorChange();
    HCURSOR OnQueryDragIcon();
    BOOL OnCopyData(CWnd* wnd, COPYDATASTRUCT* data);
    // The wait cursor over this program's windows (a count: each Begin wants
    // an End); Restore sets it again after something changed the cursor.
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

    HWND m_hWnd { nullptr };

protected:
    // Where DefWindowProc goes: the window's procedure before it was subclassed.
    WNDPROC m_pfnSuper { nullptr };

private:
    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    bool m_bTemporary { false };
    // The message being handled, for Default(); nested messages stack on it.
    MSG m_currentMsg {};
};

// Shows the wait cursor while it lives.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
    void Restore();
};

// The window procedure of windows bound to CWnd objects. A CException*
// that escapes a handler is reported (ReportError), deleted, and the
// message answers 0, so one failed command does not take the program down.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The class name CWnd::CreateEx uses when given none.
LPCWSTR AfxWndClassName();

// Message map macros.
#define DECLARE_MESSAGE_MAP()                                                        \
public:                                                                              \
    static const CMessageMap* GetThisMessageMap();                                   \
    const CMessageMap* GetMessageMap() const override { return GetThisMessageMap(); }

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                       \
    const CMessageMap* theClass::GetThisMessageMap()                                 \
    {                                                                                \
        using ThisClass = theClass;                                                  \
        static const CMessageMap map { baseClass::GetThisMessageMap(), {

#define END_MESSAGE_MAP()                                                            \
        } };                                                                         \
        return &map;                                                                 \
    }

// LRESULT Handler(WPARAM, LPARAM)
#define ON_MESSAGE(message, handler)                                                 \
    CMessageMapEntry { (message), 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        r = (static_cast<ThisClass*>(w)->*(handler))(wp, lp); return true; } },
// void Handler() for a command or control notification
#define ON_CONTROL(code, id, handler)                                                \
    CMessageMapEntry { WM_COMMAND, (code), (id), [](CWnd* w, WPARAM, LPARAM, LRESULT& r) { \
        (static_cast<ThisClass*>(w)->*(handler))(); r = 0; return true; } },
#define ON_COMMAND(id, handler) ON_CONTROL(0, id, handler)
#define ON_BN_CLICKED(id, handler) ON_CONTROL(0 /* BN_CLICKED */, id, handler)
// Where a parent hands a control's notification back to the control's own map.
constexpr UINT WM_REFLECT_BASE = 0xBC00;
// void Handler(NMHDR* header, LRESULT* result), for the control with that id
#define ON_NOTIFY(code, id, handler)                                                 \
    CMessageMapEntry { WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id),    \
        [](CWnd* w, WPARAM, LPARAM lp, LRESULT& r) {                                 \
            r = 0; (static_cast<ThisClass*>(w)->*(handler))(reinterpret_cast<NMHDR*>(lp), &r); return true; } },
// The same in the control's own map, for its notifications to its parent.
#define ON_NOTIFY_REFLECT(code, handler)                                             \
    CMessageMapEntry { WM_REFLECT_BASE + WM_NOTIFY, static_cast<UINT>(code), 0,      \
        [](CWnd* w, WPARAM, LPARAM lp, LRESULT& r) {                                 \
            r = 0; (static_cast<ThisClass*>(w)->*(handler))(reinterpret_cast<NMHDR*>(lp), &r); return true; } },
// void OnTimer(UINT_PTR)
#define ON_WM_TIMER()                                                                \
    CMessageMapEntry { WM_TIMER, 0, 0, [](CWnd* w, WPARAM wp, LPARAM, LRESULT& r) {  \
        static_cast<ThisClass*>(w)->OnTimer(static_cast<UINT_PTR>(wp)); r = 0; return true; } },
// void OnDestroy()
#define ON_WM_DESTROY()                                                              \
    CMessageMapEntry { WM_DESTROY, 0, 0, [](CWnd* w, WPARAM, LPARAM, LRESULT& r) {   \
        static_cast<ThisClass*>(w)->OnDestroy(); r = 0; return true; } },
// void OnClose()
#define ON_WM_CLOSE()                                                                \
    CMessageMapEntry { WM_CLOSE, 0, 0, [](CWnd* w, WPARAM, LPARAM, LRESULT& r) {     \
        static_cast<ThisClass*>(w)->OnClose(); r = 0; return true; } },
// void OnDrawItem(int id, DRAWITEMSTRUCT* item); the message answers TRUE
#define ON_WM_DRAWITEM()                                                             \
    CMessageMapEntry { WM_DRAWITEM, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnDrawItem(static_cast<int>(wp), reinterpret_cast<DRAWITEMSTRUCT*>(lp)); \
        r = TRUE; return true; } },
// void OnHScroll(UINT code, UINT position, CScrollBar* bar); the bar is the
// control that scrolled (AfxScrollBarFromHandle), null for the window's own
#define ON_WM_HSCROLL()                                                              \
    CMessageMapEntry { WM_HSCROLL, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnHScroll(LOWORD(wp), HIWORD(wp),                \
            AfxScrollBarFromHandle(reinterpret_cast<HWND>(lp))); r = 0; return true; } },
// void OnVScroll(UINT code, UINT position, CScrollBar* bar), as OnHScroll
#define ON_WM_VSCROLL()                                                              \
    CMessageMapEntry { WM_VSCROLL, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnVScroll(LOWORD(wp), HIWORD(wp),                \
            AfxScrollBarFromHandle(reinterpret_cast<HWND>(lp))); r = 0; return true; } },
// Mouse messages: void Handler(UINT flags, CPoint point), the point in client coordinates.
#define AFX_ON_MOUSE(message, handler)                                               \
    CMessageMapEntry { (message), 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->handler(static_cast<UINT>(wp),                   \
            CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)))); r = 0; return true; } },
#define ON_WM_MOUSEMOVE() AFX_ON_MOUSE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_LBUTTONDOWN() AFX_ON_MOUSE(WM_LBUTTONDOWN, OnLButtonDown)
#define ON_WM_LBUTTONUP() AFX_ON_MOUSE(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_ON_MOUSE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_ON_MOUSE(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_ON_MOUSE(WM_RBUTTONUP, OnRButtonUp)
// BOOL OnMouseWheel(UINT flags, short delta, CPoint point), the point on the screen
#define ON_WM_MOUSEWHEEL()                                                           \
    CMessageMapEntry { WM_MOUSEWHEEL, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        r = static_cast<ThisClass*>(w)->OnMouseWheel(LOWORD(wp), static_cast<short>(HIWORD(wp)), \
            CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)))); return true; } },
// void OnMouseLeave()
#define ON_WM_MOUSELEAVE()                                                           \
    CMessageMapEntry { WM_MOUSELEAVE, 0, 0, [](CWnd* w, WPARAM, LPARAM, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnMouseLeave(); r = 0; return true; } },
// BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message)
#define ON_WM_SETCURSOR()                                                            \
    CMessageMapEntry { WM_SETCURSOR, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        r = static_cast<ThisClass*>(w)->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), \
            LOWORD(lp), HIWORD(lp)); return true; } },
// void OnSetFocus(CWnd* oldWnd), void OnKillFocus(CWnd* newWnd); either may be null
#define ON_WM_SETFOCUS()                                                             \
    CMessageMapEntry { WM_SETFOCUS, 0, 0, [](CWnd* w, WPARAM wp, LPARAM, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp))); r = 0; return true; } },
#define ON_WM_KILLFOCUS()                                                            \
    CMessageMapEntry { WM_KILLFOCUS, 0, 0, [](CWnd* w, WPARAM wp, LPARAM, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wp))); r = 0; return true; } },
// Keys: void Handler(UINT key, UINT repeat, UINT flags), flags the high word of lParam.
#define AFX_ON_KEY(message, handler)                                                 \
    CMessageMapEntry { (message), 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->handler(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp)); r = 0; return true; } },
#define ON_WM_KEYDOWN() AFX_ON_KEY(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() AFX_ON_KEY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_ON_KEY(WM_CHAR, OnChar)
// void OnDropFiles(HDROP drop)
#define ON_WM_DROPFILES()                                                            \
    CMessageMapEntry { WM_DROPFILES, 0, 0, [](CWnd* w, WPARAM wp, LPARAM, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnDropFiles(reinterpret_cast<HDROP>(wp)); r = 0; return true; } },
// void OnGetMinMaxInfo(MINMAXINFO* info)
#define ON_WM_GETMINMAXINFO()                                                        \
    CMessageMapEntry { WM_GETMINMAXINFO, 0, 0, [](CWnd* w, WPARAM, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnGetMinMaxInfo(reinterpret_cast<MINMAXINFO*>(lp)); r = 0; return true; } },
// void OnSize(UINT type, int cx, int cy)
#define ON_WM_SIZE()                                                                 \
    CMessageMapEntry { WM_SIZE, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnSize(static_cast<UINT>(wp), static_cast<short>(LOWORD(lp)), \
            static_cast<short>(HIWORD(lp))); r = 0; return true; } },
// void OnPaint()
#define ON_WM_PAINT()                                                                \
    CMessageMapEntry { WM_PAINT, 0, 0, [](CWnd* w, WPARAM, LPARAM, LRESULT& r) {     \
        static_cast<ThisClass*>(w)->OnPaint(); r = 0; return true; } },
// void OnNcPaint()
#define ON_WM_NCPAINT()                                                              \
    CMessageMapEntry { WM_NCPAINT, 0, 0, [](CWnd* w, WPARAM, LPARAM, LRESULT& r) {   \
        static_cast<ThisClass*>(w)->OnNcPaint(); r = 0; return true; } },
// HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT ctlColor): one entry per
// WM_CTLCOLOR* message, the kind its CTLCOLOR_* value.
#define AFX_ON_CTLCOLOR(message, kind)                                               \
    CMessageMapEntry { (message), 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        CDC dc; dc.Attach(reinterpret_cast<HDC>(wp));                                \
        r = reinterpret_cast<LRESULT>(static_cast<ThisClass*>(w)->OnCtlColor(&dc,    \
            CWnd::FromHandle(reinterpret_cast<HWND>(lp)), (kind)));                  \
        dc.Detach(); return true; } },
#define ON_WM_CTLCOLOR()                                                             \
    AFX_ON_CTLCOLOR(WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX)                              \
    AFX_ON_CTLCOLOR(WM_CTLCOLOREDIT, CTLCOLOR_EDIT)                                  \
    AFX_ON_CTLCOLOR(WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX)                            \
    AFX_ON_CTLCOLOR(WM_CTLCOLORBTN, CTLCOLOR_BTN)                                    \
    AFX_ON_CTLCOLOR(WM_CTLCOLORDLG, CTLCOLOR_DLG)                                    \
    AFX_ON_CTLCOLOR(WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR)                        \
    AFX_ON_CTLCOLOR(WM_CTLCOLORSTATIC, CTLCOLOR_STATIC)
// BOOL OnEraseBkgnd(CDC* dc)
#define ON_WM_ERASEBKGND()                                                           \
    CMessageMapEntry { WM_ERASEBKGND, 0, 0, [](CWnd* w, WPARAM wp, LPARAM, LRESULT& r) { \
        CDC dc; dc.Attach(reinterpret_cast<HDC>(wp));                                \
        r = static_cast<ThisClass*>(w)->OnEraseBkgnd(&dc); dc.Detach(); return true; } },
// void OnShowWindow(BOOL show, UINT status)
#define ON_WM_SHOWWINDOW()                                                           \
    CMessageMapEntry { WM_SHOWWINDOW, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp)); r = 0; return true; } },
// int OnCreate(LPCREATESTRUCT create): -1 refuses the window
#define ON_WM_CREATE()                                                               \
    CMessageMapEntry { WM_CREATE, 0, 0, [](CWnd* w, WPARAM, LPARAM lp, LRESULT& r) { \
        r = static_cast<ThisClass*>(w)->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lp)); return true; } },
// void OnSysColorChange()
#define ON_WM_SYSCOLORCHANGE()                                                       \
    CMessageMapEntry { WM_SYSCOLORCHANGE, 0, 0, [](CWnd* w, WPARAM, LPARAM, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnSysColorChange(); r = 0; return true; } },
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                        \
    CMessageMapEntry { WM_QUERYDRAGICON, 0, 0, [](CWnd* w, WPARAM, LPARAM, LRESULT& r) { \
        r = reinterpret_cast<LRESULT>(static_cast<ThisClass*>(w)->OnQueryDragIcon()); return true; } },
// BOOL OnCopyData(CWnd* sender, COPYDATASTRUCT* data)
#define ON_WM_COPYDATA()                                                             \
    CMessageMapEntry { WM_COPYDATA, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        r = static_cast<ThisClass*>(w)->OnCopyData(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), \
            reinterpret_cast<COPYDATASTRUCT*>(lp)); return true; } },

// void OnContextMenu(CWnd* window, CPoint point): the window the request
// began in, the point on the screen, (-1, -1) from the keyboard
#define ON_WM_CONTEXTMENU()                                                          \
    CMessageMapEntry { WM_CONTEXTMENU, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnContextMenu(CWnd::FromHandle(reinterpret_cast<HWND>(wp)), \
            CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)))); r = 0; return true; } },
