/*
 * Binds C++ objects to windows and carries each window's messages to its object. A process-wide
 * map pairs handles with bound objects, while per-thread maps hold temporary wrappers for other
 * windows. AfxWndProc looks up the object, records the current message and calls WindowProc, which
 * tries the message map through OnWndMsg and falls back to DefWindowProc. CreateEx leaves its
 * object in t_creating until the creation hook or the window's first message binds it;
 * WM_NCDESTROY ends the binding.
 */
#include "platform/ui/CWnd.h"

#include "platform/ui/CException.h"
#include "platform/ui/CScrollBar.h"
#include "platform/ui/Input.h"
#include "platform/ui/MessageFilter.h"
#include "platform/ui/Windows.h"

#include <atomic>

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace {

// The map does not own its objects, so a bound object has to leave it before it dies; Detach and
// the destructor see to that.
struct CPermanentMap {
    std::mutex mutex;
    std::unordered_map<HWND, CWnd*> windows;
};

CPermanentMap& Permanent()
{
    // Built on first use, so a lookup made during static initialisation finds it ready.
    static CPermanentMap map;
    return map;
}

// Owns the wrapper objects, not the windows they name.
thread_local std::unordered_map<HWND, std::unique_ptr<CWnd>> t_temporary;
// Scroll bars handed to OnHScroll / OnVScroll that no object is bound to.
thread_local std::unordered_map<HWND, std::unique_ptr<CScrollBar>> t_temporaryBars;
// The object whose window CreateEx is making: its first message binds them.
thread_local CWnd* t_creating = nullptr;

void Bind(HWND hwnd, CWnd* wnd)
{
    std::lock_guard lock(Permanent().mutex);
    Permanent().windows[hwnd] = wnd;
}

void Unbind(HWND hwnd)
{
    std::lock_guard lock(Permanent().mutex);
    Permanent().windows.erase(hwnd);
}

// Searches the class's own entries before its base's, and the first match wins, so a derived
// handler hides an inherited one. Within one map, the earlier entry wins.
const CMessageMapEntry* FindEntry(const CMessageMap* map, UINT message, UINT code, UINT id)
{
    for (; map != nullptr; map = map->base) {
        for (const CMessageMapEntry& e : map->entries) {
            if (e.message != message)
                continue;
            // Only commands and notifications are told apart by code and id; for other messages
            // both are ignored. The reflected form is 0xBC00 + 0x4E = 0xBC4E, a number of its own,
            // so a control's reflected entries never match notifications it receives from its
            // children.
            const bool keyed = message == WM_COMMAND || message == WM_NOTIFY || message == WM_REFLECT_BASE + WM_NOTIFY;
            if (!keyed || (e.code == code && e.id == id))
                return &e;
        }
    }
    return nullptr;
}

// A window CreateEx makes of a class with another procedure (a control's)
// is bound before its first message, so the object's map sees WM_CREATE.
// Windows of the framework's own class bind at their first message.
void BindCreatedWindow(HWND hwnd)
{
    CWnd* wnd = t_creating;
    if (wnd == nullptr
        || reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) == &AfxWndProc)
        return;
    // Cleared before subclassing, so that a window made from PreSubclassWindow does not claim this
    // object as well.
    t_creating = nullptr;
    wnd->SubclassWindow(hwnd);
}
// The comma expression installs the hook during static initialisation; the constant only gives it
// a place to run.
[[maybe_unused]] const bool g_creationHookSet = (SetWindowCreationHook(&BindCreatedWindow), true);

// The layer's modal loops hand their messages to the windows' objects.
BOOL AfxMessageFilter(LPMSG msg, int) { return CWnd::WalkPreTranslateTree(nullptr, msg); }
[[maybe_unused]] const bool g_filterSet = (SetMessageFilter(&AfxMessageFilter), true);

// BeginWaitCursor's count for the process, and the cursor it replaced.
std::mutex g_waitLock;
int g_waitCount = 0;
HCURSOR g_cursorBeforeWait = nullptr;

} // namespace

IMPLEMENT_DYNAMIC(CWnd, CObject)

const CMessageMap* CWnd::GetThisMessageMap()
{
    // The null base ends FindEntry's walk up the chain.
    static const CMessageMap map {};
    return &map;
}

// Destroys the window along with a bound object. Unbinding comes first, so the messages
// DestroyWindow sends find no object in the map and cannot reach one that is half destroyed.
CWnd::~CWnd()
{
    if (m_hWnd != nullptr && !m_bTemporary) {
        const HWND hwnd = m_hWnd;
        Unbind(hwnd);
        m_hWnd = nullptr;
        // A subclassed control gets its former procedure back and handles its own destruction.
        if (m_pfnSuper != nullptr)
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        ::DestroyWindow(hwnd);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    std::lock_guard lock(Permanent().mutex);
    const auto it = Permanent().windows.find(hwnd);
    return it == Permanent().windows.end() ? nullptr : it->second;
}

// Never null for a non-null handle. A temporary object only wraps the handle: it is not in the
// permanent map, so no messages pass through it.
CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    if (CWnd* permanent = FromHandlePermanent(hwnd))
        return permanent;
    // The lookup inserts an empty slot if there is none; later calls on this thread return the
    // same object until DeleteTempMap.
    auto& temp = t_temporary[hwnd];
    if (temp == nullptr) {
        temp = std::make_unique<CWnd>();
        temp->m_hWnd = hwnd;
        // Keeps the destructor from destroying a window this object merely refers to.
        temp->m_bTemporary = true;
    }
    return temp.get();
}

void CWnd::DeleteTempMap()
{
    for (auto& [hwnd, wnd] : t_temporary)
        wnd->m_hWnd = nullptr; // a temporary object never owned the window
    t_temporary.clear();
    // These bars are not marked temporary, so clearing the handle is what stops their destructor
    // from destroying the window.
    for (auto& [hwnd, bar] : t_temporaryBars)
        bar->m_hWnd = nullptr;
    t_temporaryBars.clear();
}

// Keeps the pairing one to one: it refuses a null handle, an object that already has a window, and
// a window that already has an object. The window procedure is left alone.
BOOL CWnd::Attach(HWND hwnd)
{
    if (hwnd == nullptr || m_hWnd != nullptr || FromHandlePermanent(hwnd) != nullptr)
        return FALSE;
    m_hWnd = hwnd;
    Bind(hwnd, this);
    return TRUE;
}

// Gives the handle back without destroying the window; the destructor then leaves it alone too.
// Returns null if nothing was attached.
HWND CWnd::Detach()
{
    const HWND hwnd = m_hWnd;
    if (hwnd != nullptr)
        Unbind(hwnd);
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd))
        return FALSE;
    // Runs after binding but before the procedure changes, so messages it sends to the window
    // still go to the old procedure.
    PreSubclassWindow();
    m_pfnSuper = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // Keeping AfxWndProc here would make DefWindowProc call back into it without end.
    if (m_pfnSuper == &AfxWndProc)
        m_pfnSuper = nullptr; // already ours: default handling is the system's
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    if (parent == nullptr)
        return FALSE;
    // The lookup takes the parent's handle, so the dialog's window must already exist.
    const HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return item != nullptr && SubclassWindow(item);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, LPVOID param)
{
    // Creation messages arrive before CreateWindowExW returns, so the object has to be findable
    // before its handle is known.
    t_creating = this;
    const HWND hwnd = CreateWindowExW(exStyle, className != nullptr ? className : AfxWndClassName(), windowName, style,
        x, y, width, height, parent, menu, nullptr, param);
    // Null means the hook or AfxWndProc has taken the object.
    const bool boundByCreation = t_creating == nullptr;
    // Cleared on failure too, or the next window made on this thread would be bound to this
    // object.
    t_creating = nullptr;
    if (hwnd == nullptr)
        return FALSE;
    // Bound by the creation hook or at the first message; should neither
    // have run, the window binds now, after its creation messages.
    if (!boundByCreation && m_hWnd == nullptr)
        SubclassWindow(hwnd);
    return TRUE;
}

BOOL CWnd::DestroyWindow() { return m_hWnd != nullptr ? ::DestroyWindow(m_hWnd) : FALSE; }

// An override sees every message of the window before the map does. The default handling runs only
// when OnWndMsg returns FALSE.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

// TRUE means handled, with the answer stored in result if that is not null. A handler that returns
// false counts as no handler, so the default handling follows.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    LRESULT value = 0;
    if (message == WM_COMMAND) {
        // A handled command answers 0.
        if (!OnCommand(wParam, lParam))
            return FALSE;
    } else if (message == WM_NOTIFY) {
        if (!OnNotify(wParam, lParam, &value))
            return FALSE;
    } else {
        const CMessageMapEntry* entry = FindEntry(GetMessageMap(), message, 0, 0);
        if (entry == nullptr || !entry->handler(this, wParam, lParam, value))
            return FALSE;
    }
    if (result != nullptr)
        *result = value;
    return TRUE;
}

// The high word of wParam is the notification code and the low word the id. For an accelerator
// with id 100 the words are 1 and 100: the search for code 1 finds nothing, and the second one,
// for code 0, finds the menu entry. A control that sends code 1 has its handle in lParam and gets
// no second search.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const CMessageMapEntry* entry = FindEntry(GetMessageMap(), WM_COMMAND, HIWORD(wParam), LOWORD(wParam));
    // An accelerator's command (code 1, no control) is a menu's to its
    // ON_COMMAND entry.
    if (entry == nullptr && HIWORD(wParam) == 1 && lParam == 0)
        entry = FindEntry(GetMessageMap(), WM_COMMAND, 0, LOWORD(wParam));
    LRESULT ignored = 0;
    return entry != nullptr && entry->handler(this, wParam, lParam, ignored) ? TRUE : FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header == nullptr)
        return FALSE;
    // Only an object bound to the control can take its own notification; a plain control goes
    // straight to this window's map. Once the control takes it, the parent's ON_NOTIFY entry does
    // not run.
    if (CWnd* control = FromHandlePermanent(header->hwndFrom);
        control != nullptr && control != this && control->OnChildNotify(WM_NOTIFY, wParam, lParam, result))
        return TRUE;
    const CMessageMapEntry* entry = FindEntry(GetMessageMap(), WM_NOTIFY, header->code, static_cast<UINT>(header->idFrom));
    LRESULT value = 0;
    if (entry == nullptr || !entry->handler(this, wParam, lParam, value))
        return FALSE;
    *result = value;
    return TRUE;
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message != WM_NOTIFY)
        return FALSE;
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // Reflected entries are stored with id 0, as the map already belongs to the control.
    const CMessageMapEntry* entry = FindEntry(GetMessageMap(), WM_REFLECT_BASE + WM_NOTIFY, header->code, 0);
    LRESULT value = 0;
    if (entry == nullptr || !entry->handler(this, wParam, lParam, value))
        return FALSE;
    *result = value;
    return TRUE;
}

// A subclassed window continues with its former procedure, which is what makes a control still
// behave like one. Other windows get the system's default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pfnSuper != nullptr)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

// Replays the message exactly as it arrived, so arguments a handler changed before calling its
// base have no effect here.
LRESULT CWnd::Default()
{
    if (m_currentMsg.hwnd == nullptr)
        return 0;
    return DefWindowProc(m_currentMsg.message, m_currentMsg.wParam, m_currentMsg.lParam);
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Asks bound objects from the inside out and stops at the first that takes the message.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg)
{
    if (msg == nullptr)
        return FALSE;
    for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = ::GetParent(hwnd)) {
        if (CWnd* wnd = FromHandlePermanent(hwnd); wnd != nullptr && wnd->PreTranslateMessage(msg))
            return TRUE;
        // The walk ends at the first window that is not a child. GetParent on a popup gives its
        // owner, which must not be asked about the popup's messages.
        if (hwnd == stop || (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) == 0)
            break;
    }
    return FALSE;
}

void CWnd::BeginWaitCursor()
{
    const std::lock_guard lock(g_waitLock);
    const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    // Only the outermost call saves the cursor. With two nested calls the first saves the arrow,
    // say, and the second gets the wait cursor back and drops it; the count goes 1, 2, then 1, 0,
    // and the arrow returns at 0.
    if (g_waitCount++ == 0)
        g_cursorBeforeWait = previous;
}

void CWnd::EndWaitCursor()
{
    const std::lock_guard lock(g_waitLock);
    // An End without a Begin is ignored, so the count cannot go negative.
    if (g_waitCount == 0)
        return;
    if (--g_waitCount == 0)
        SetCursor(std::exchange(g_cursorBeforeWait, nullptr));
}

void CWnd::RestoreWaitCursor()
{
    const std::lock_guard lock(g_waitLock);
    if (g_waitCount > 0)
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

// The count and the saved cursor are global, so a CWnd without a window is enough to make the
// calls.
CWaitCursor::CWaitCursor() { CWnd().BeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { CWnd().EndWaitCursor(); }
void CWaitCursor::Restore() { CWnd().RestoreWaitCursor(); }

// These base handlers ignore their arguments, since Default works from the recorded message. Where
// the handler returns void, the default's answer is dropped and the map entry supplies its own.
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnDrawItem(int, DRAWITEMSTRUCT*) { Default(); }
void CWnd::OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
BOOL CWnd::OnMouseWheel(UINT, short, CPoint) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseLeave() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnDropFiles(HDROP) { Default(); }
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnPaint() { Default(); }
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnNcPaint() { Default(); }
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnSysColorChange() { Default(); }
HCURSOR CWnd::OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(Default()); }
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) { return static_cast<BOOL>(Default()); }

CScrollBar* AfxScrollBarFromHandle(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    if (CWnd* bound = CWnd::FromHandlePermanent(hwnd)) {
        if (auto* bar = dynamic_cast<CScrollBar*>(bound))
            return bar;
        // A slider's object, say: MFC hands it over as this type too, and
        // callers compare it with their own member's address.
        return reinterpret_cast<CScrollBar*>(bound);
    }
    // No permanent object exists for this bar, so the thread's wrapper is made or reused; it lasts
    // until DeleteTempMap.
    auto& temp = t_temporaryBars[hwnd];
    if (temp == nullptr) {
        temp = std::make_unique<CScrollBar>();
        temp->m_hWnd = hwnd;
    }
    return temp.get();
}

// Finds the object, lets it handle the message, and unbinds it after the last one. Everything that
// touches the object again after the handler has to allow for the window having been destroyed
// meanwhile.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    // First message of a window CreateEx is making with this procedure. Taking t_creating at once
    // lets the handlers create further windows of their own.
    if (wnd == nullptr && t_creating != nullptr) {
        wnd = t_creating;
        t_creating = nullptr;
        wnd->Attach(hwnd);
        wnd->PreSubclassWindow();
    }
    // A window of this procedure without an object, such as one whose object is being destroyed,
    // gets the system's default.
    if (wnd == nullptr)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    LRESULT result = 0;
    {
        // A message sent from inside a handler stacks on the one being handled.
        // A handler may destroy the window, and the object with it (one that
        // deletes itself after its last message): then nothing is put back.
        struct CCurrentMessage {
            CWnd* wnd;
            HWND hwnd;
            MSG saved;
            ~CCurrentMessage()
            {
                // Compares the pointer without reading the object, which may already be deleted; a
                // destroyed window is no longer in the map.
                if (CWnd::FromHandlePermanent(hwnd) == wnd)
                    wnd->m_currentMsg = saved;
            }
        } current { wnd, hwnd, wnd->m_currentMsg };
        wnd->m_currentMsg = MSG { hwnd, message, wParam, lParam };
        if (message == WM_SETCURSOR) {
            // While the program waits its windows keep the wait cursor.
            const std::lock_guard lock(g_waitLock);
            if (g_waitCount > 0) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                // The object's own WM_SETCURSOR handler is skipped while waiting, and TRUE tells
                // the system the cursor is set.
                return TRUE;
            }
        }
        // The exception stops here instead of unwinding into the system's message dispatch. The
        // saved message is put back afterwards in either case.
        try {
            result = wnd->WindowProc(message, wParam, lParam);
        } catch (CException* e) {
            e->ReportError();
            e->Delete();
            result = 0;
        }
    }
    if (message == WM_NCDESTROY) {
        // Detached first, because PostNcDestroy may delete the object, and its destructor would
        // otherwise destroy the window a second time. The object must not be used after that call.
        wnd->Detach();
        wnd->PostNcDestroy();
    }
    return result;
}

LPCWSTR AfxWndClassName()
{
    // The static initialiser registers the class once, at the first request for its name.
    static const bool registered = [] {
        WNDCLASSW wc {};
        wc.lpfnWndProc = &AfxWndProc;
        wc.lpszClassName = u"AfxWnd";
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    return u"AfxWnd";
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return PostMessageW(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(LPCWSTR text) { SetWindowTextW(m_hWnd, text); }

void CWnd::GetWindowText(CString& text) const
{
    const int length = GetWindowTextLengthW(m_hWnd);
    // One more than the length, for the terminator: "OK" has length 2 and needs 3 characters.
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
    const int got = GetWindowTextW(m_hWnd, buffer.data(), length + 1);
    // Uses the count actually copied, as the text may have changed since its length was asked.
    text = CString(buffer.data(), got);
}

// The result may be a temporary object, so it should not be kept beyond the current message; null
// if there is no such child.
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}
void CWnd::GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
// Returns the window that had the focus before, or null if none did.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
BOOL CWnd::IsWindowEnabled(HWND hwnd) { return ::IsWindowEnabled(hwnd); }
int CWnd::GetDlgCtrlID(HWND hwnd) { return ::GetDlgCtrlID(hwnd); }
HWND CWnd::SetFocus(HWND hwnd) { return ::SetFocus(hwnd); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
void CWnd::SetFont(CFont* font, BOOL redraw)
{
    // A null font sends a null handle, which makes a control use the system font.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font != nullptr ? font->GetSafeHandle() : nullptr), redraw);
}
// Null when the control has not been given a font.
HFONT CWnd::GetFontHandle() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }
