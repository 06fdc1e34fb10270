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

#include "platform/base/CString.h"
#include "platform/ui/Button.h"
#include "platform/ui/CObject.h"
#include "platform/ui/WindowTypes.h"

#include <functional>
#include <vector>

class CWnd;
class CScrollBar; // no such class yet: handlers get a null pointer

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

    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
        int width, int height, HWND parent, HMENU menu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default handling of the message this object is handling now
    // (0 outside a message).
    LRESULT Default();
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

    // The base handlers of the ON_WM_* entries: the default handling, so that
    // a derived handler can pass on what it does not take.
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    void OnDrawItem(int id, DRAWITEMSTRUCT* item);
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);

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
// void OnHScroll(UINT code, UINT position, CScrollBar* bar); the bar is null
#define ON_WM_HSCROLL()                                                              \
    CMessageMapEntry { WM_HSCROLL, 0, 0, [](CWnd* w, WPARAM wp, LPARAM, LRESULT& r) { \
        static_cast<ThisClass*>(w)->OnHScroll(LOWORD(wp), HIWORD(wp), nullptr); r = 0; return true; } },
