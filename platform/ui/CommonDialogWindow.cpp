/*
 * Creates popup dialogs from a table of controls, centres them and carries out what makes them
 * modal. CreateCommonDialogWindow registers the class, makes the window, sets its size and
 * procedure and then adds the controls; a failure at any of these steps ends in null. Modality is
 * a pair of steps around the caller's message loop: DisableOwner remembers an owner it disabled
 * itself, and End or EnableOwner gives that owner back once. The remaining functions are stateless
 * window and path queries.
 */
#include "platform/ui/CommonDialogWindow.h"

#include "platform/kernel/Files.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/WindowMetrics.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace {

bool RegisterCommonDialogClass(LPCWSTR className)
{
    // The dialog class itself is the layer's, registered once for all.
    if (std::u16string_view(className) == WC_DIALOG)
        return EnsureDialogClass();
    // The lock is held from the lookup to the insert, so two threads cannot both miss a name and
    // register it twice.
    static std::mutex lock;
    static std::set<std::u16string> registered;
    const std::lock_guard guard(lock);
    if (registered.count(className) != 0)
        return true;
    WNDCLASSW wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = &DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.lpszClassName = className;
    if (!RegisterControlClasses() || RegisterClassW(&wc) == 0)
        return false;
    // Remembered after success only, so a failed registration is tried again on the next call.
    registered.insert(className);
    return true;
}

} // namespace

HWND CreateCommonDialogWindow(LPCWSTR className, LPCWSTR title, short cx, short cy, HWND owner, DLGPROC procedure,
    void* self, std::span<const CDialogControlLayout> controls,
    const std::function<void(HWND control, const CDialogControlLayout&)>& adjust)
{
    if (!RegisterCommonDialogClass(className))
        return nullptr;
    // Not clipping its children: a closed drop-down box leaves the room its
    // list drops into to what lies under it, the dialog's background.
    const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK;
    const RECT size = DialogItemToPixels(0, 0, cx, cy);
    const HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, className, title, style, 0, 0,
        size.right, size.bottom, owner, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return nullptr;
    // The size is the client area's, as a template's: the frame and the
    // caption come on top of it.
    RECT outer {};
    RECT client {};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // The client rectangle starts at 0, so outer size less client size is what the frame takes. A
    // window made 300 wide with a client of 294 has 6 of frame and grows to 306, which leaves the
    // 300 asked for.
    SetWindowPos(window, nullptr, 0, 0, size.right + (outer.right - outer.left) - client.right,
        size.bottom + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Stored before the procedure is set, so the first message the procedure gets already finds
    // `self`.
    SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
    for (const CDialogControlLayout& c : controls) {
        const RECT r = DialogItemToPixels(c.x, c.y, c.cx, c.cy);
        const HWND control = CreateWindowExW(0, c.className, c.text, c.style | WS_CHILD | WS_VISIBLE, r.left, r.top,
            r.right - r.left, r.bottom - r.top, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr,
            nullptr);
        if (control == nullptr) {
            // Destroying the dialog also destroys the controls made so far, as they are its
            // children.
            DestroyWindow(window);
            return nullptr;
        }
        if (adjust)
            adjust(control, c);
        // Creation order is tab order, as in a template.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    SendMessageW(window, DM_SETDEFID, IDOK, 0);
    return window;
}

void CentreCommonDialog(HWND window, HWND owner)
{
    RECT around = WorkArea();
    if (owner != nullptr)
        GetWindowRect(owner, &around);
    RECT r {};
    GetWindowRect(window, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    // An owner from 100 to 500 and a window 200 wide give 100 + (400 - 200) / 2 = 200. A window
    // larger than its owner sticks out equally on both sides.
    SetWindowPos(window, nullptr, around.left + (around.right - around.left - width) / 2,
        around.top + (around.bottom - around.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CCommonDialogModality::DisableOwner(HWND owner)
{
    // EnableWindow returns nonzero when the window was disabled before the call. An owner that
    // someone else disabled is therefore not remembered, and EnableOwner will not enable it by
    // mistake.
    if (owner != nullptr && IsWindowEnabled(owner) && !::EnableWindow(owner, FALSE))
        m_disabledOwner = owner;
}

void CCommonDialogModality::End(HWND window)
{
    if (m_ended)
        return;
    // Set before the calls below, which send messages: a nested End returns at once.
    m_ended = true;
    EnableOwner();
    ::ShowWindow(window, SW_HIDE);
    PostMessageW(window, WM_NULL, 0, 0);
}

void CCommonDialogModality::EnableOwner()
{
    // The handle is cleared before the call, so the EnableOwner after the loop does nothing when
    // End has already run.
    if (HWND owner = std::exchange(m_disabledOwner, nullptr))
        ::EnableWindow(owner, TRUE);
}

HWND TopLevelWindowOf(HWND hwnd)
{
    // The style is tested because GetParent of a popup gives its owner; the climb must stop at the
    // popup.
    while (hwnd && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD))
        hwnd = GetParent(hwnd);
    return hwnd;
}

CString WindowTextOf(HWND hwnd)
{
    const int length = GetWindowTextLengthW(hwnd);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int got = GetWindowTextW(hwnd, text.data(), length + 1);
    // Cut to what was copied: this drops the terminator, and the text may have become shorter
    // since its length was asked.
    text.resize(static_cast<size_t>(std::max(got, 0)));
    return CString(std::move(text));
}

bool IsExistingFolder(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the directory test, so it is ruled
    // out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
