/*
 * Builds dialogs from templates, runs modal ones in their own message loop, and gives dialog
 * windows their keyboard handling and default answers. CreateFromTemplate makes the window and its
 * controls, then installs the dialog procedure and sends WM_INITDIALOG; DialogBoxParamW adds the
 * disabled owner and the loop. Messages reach DefDlgProcW, which asks the dialog procedure first
 * and falls back to its own handling. A CDialogState per window, kept in the table behind
 * States(), links these steps: EndDialog marks it ended, and the modal loop, watching that mark,
 * returns the stored result.
 */
#include "platform/ui/Dialogs.h"

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/WindowSurface.h"
#include "platform/ui/DefaultPaint.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/ControlState.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageFilter.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowPlacement.h"

#include <atomic>
#include <charconv>
#include <mutex>
#include <string>
#include <utility>
#include <algorithm>
#include <cwctype>

namespace {

struct CDialogState {
    // Atomic, as is the result, because EndDialog may run on another thread than the dialog's
    // loop.
    std::atomic<bool> ended { false };
    std::atomic<INT_PTR> result { 0 };
    // 0 means no default button.
    int defaultId { 0 };
    HWND focus { nullptr }; // the control to give the focus back to
    // Set only when this dialog did the disabling, and taken out with std::exchange, so the owner
    // is enabled once whether EndDialog or DialogBoxParamW gets there first.
    HWND disabledOwner { nullptr }; // a modal dialog's, enabled again when it ends
    HFONT font { nullptr };         // the template's FONT line, the dialog's own
    // Runs when the last shared_ptr goes, which can be after WM_NCDESTROY dropped the table's
    // entry: a creating or modal call still holds its own. The font is therefore not deleted under
    // a window that is being torn down inside those calls.
    ~CDialogState()
    {
        if (font != nullptr)
            DeleteObject(font);
    }
};

CControlStates<CDialogState>& States()
{
    static CControlStates<CDialogState> states;
    return states;
}

bool RegisterDialogClass()
{
    // A local static runs the registration once, even with several threads arriving together; a
    // failure is remembered too and not tried again.
    static const bool registered = [] {
        WNDCLASSW wc;
        wc.style = CS_DBLCLKS | CS_SAVEBITS | CS_GLOBALCLASS;
        wc.lpfnWndProc = &DefDlgProcW;
        // Room in the window for the DWLP_ slots, where the dialog procedure and its message
        // result are kept.
        wc.cbWndExtra = DLGWINDOWEXTRA;
        wc.lpszClassName = WC_DIALOG;
        return RegisterClassW(&wc) != 0 && RegisterControlClasses();
    }();
    return registered;
}

// The messages whose answer is the procedure's result itself, not
// DWLP_MSGRESULT.
bool AnswersDirectly(UINT message)
{
    return message == WM_INITDIALOG || message == 0x0039 /* WM_COMPAREITEM */ || message == 0x002E /* WM_VKEYTOITEM */
        || message == 0x002F /* WM_CHARTOITEM */ || message == 0x0037 /* WM_QUERYDRAGICON */
        || (message >= 0x0132 && message <= 0x0138); // WM_CTLCOLOR...
}

HWND TopLevelOf(HWND hwnd)
{
    // Stops at the first window without WS_CHILD, or at null when the chain ends; a null argument
    // comes back as null.
    while (hwnd && (StyleOf(hwnd) & WS_CHILD))
        hwnd = GetParent(hwnd);
    return hwnd;
}

bool IsPushButton(HWND control)
{
    return SendMessageW(control, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
}

// WM_COMMAND for control `id` as its click would send it; nothing for a
// disabled control.
void ClickCommand(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    // A missing control is not a disabled one: the command is still sent, with a null handle, so
    // Escape works in a dialog that has no Cancel button.
    if (control && !IsWindowEnabled(control))
        return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The default frame (BS_DEFPUSHBUTTON) on `button` alone among the
// dialog's push buttons; null takes it off them all.
void ShowDefaultFrame(HWND dialog, HWND button)
{
    // Works on what each child answers to WM_GETDLGCODE, so that BM_SETSTYLE goes just to buttons
    // whose frame has to change and the others are not redrawn.
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        const LRESULT code = SendMessageW(w, WM_GETDLGCODE, 0, 0);
        if ((code & DLGC_BUTTON) && (StyleOf(w) & BS_TYPEMASK) == BS_OWNERDRAW)
            continue; // draws its own frame, and keeps its type
        // The type changes; the button's other styles (BS_ICON, ...) stay.
        const WPARAM others = StyleOf(w) & 0xFFFF & ~BS_TYPEMASK;
        if (w == button && (code & DLGC_UNDEFPUSHBUTTON))
            SendMessageW(w, BM_SETSTYLE, others | BS_DEFPUSHBUTTON, TRUE);
        else if (w != button && (code & DLGC_DEFPUSHBUTTON))
            SendMessageW(w, BM_SETSTYLE, others | BS_PUSHBUTTON, TRUE);
    }
}

// The frame goes to the focused push button, else to the dialog's default.
void FrameFollowsFocus(HWND dialog, const CDialogState& state, HWND focus)
{
    // The focus may be null, outside the dialog or on something other than a push button; in those
    // cases the default id decides, and an id of 0 clears the frame.
    if (focus && IsChild(dialog, focus) && IsPushButton(focus))
        ShowDefaultFrame(dialog, focus);
    else
        ShowDefaultFrame(dialog, state.defaultId ? GetDlgItem(dialog, state.defaultId) : nullptr);
}

void SetDefaultButton(HWND dialog, CDialogState& state, int id)
{
    // Stored even while another push button has the focus: the frame stays there for now and moves
    // to this id once the focus leaves the push buttons.
    state.defaultId = id;
    FrameFollowsFocus(dialog, state, GetFocus());
}

// Where the dialog's window goes: the template's position from the
// owner's client area (DS_ABSALIGN: the screen), or centred with
// DS_CENTER; the size is the template's, as the client area.
RECT DialogRect(const CDialogResource& resource, HWND owner)
{
    const RECT units = DialogItemToPixels(resource.x, resource.y, resource.cx, resource.cy);
    POINT origin {};
    // A child dialog's position is already relative to its parent's client area, so no screen
    // origin is added for it.
    if (owner && !(resource.style & DS_ABSALIGN) && !(resource.style & WS_CHILD))
        ClientToScreen(owner, &origin);
    RECT rect { units.left + origin.x, units.top + origin.y, units.right + origin.x, units.bottom + origin.y };
    // Centring replaces the template's position and keeps its size: over the owner's whole window,
    // or in the work area without an owner. With an owner from 100 to 900 and a width of 300, left
    // becomes 100 + (800 - 300) / 2 = 350.
    if (resource.style & DS_CENTER) {
        RECT around = WorkArea();
        if (owner)
            GetWindowRect(owner, &around);
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        rect.left = around.left + (around.right - around.left - width) / 2;
        rect.top = around.top + (around.bottom - around.top - height) / 2;
        rect.right = rect.left + width;
        rect.bottom = rect.top + height;
    }
    return rect;
}

HWND CreateFromTemplate(HINSTANCE instance, const CDialogResource& resource, HWND owner, DLGPROC dialogProc,
    LPARAM initParam)
{
    if (!RegisterDialogClass())
        return nullptr;
    // Kept hidden while it is built, so that the controls and the changes made in WM_INITDIALOG
    // are in place before the window first shows.
    const DWORD style = resource.style & ~WS_VISIBLE;
    DWORD exStyle = resource.exStyle | WS_EX_CONTROLPARENT;
    if (resource.style & DS_MODALFRAME)
        exStyle |= WS_EX_DLGMODALFRAME;
    const RECT rect = DialogRect(resource, owner);
    HWND dialog = CreateWindowExW(exStyle, WC_DIALOG, resource.caption.c_str(), style, rect.left, rect.top,
        rect.right - rect.left, rect.bottom - rect.top, owner, nullptr, instance, nullptr);
    if (!dialog)
        return nullptr;
    // The template's size is the client area's: the frame goes around it.
    RECT window {};
    RECT client {};
    GetWindowRect(dialog, &window);
    GetClientRect(dialog, &client);
    // The window was made with the template's size as its outer size, so window minus client is
    // the frame, and outer size plus frame is twice the outer size minus the client. An outer
    // width of 300 with a client of 294 gives 306, whose client is then 300.
    const int width = 2 * (window.right - window.left) - client.right;
    const int height = 2 * (window.bottom - window.top) - client.bottom;
    // A centred dialog stays centred with its frame: it grows by half of
    // it on each side.
    const bool centred = (resource.style & DS_CENTER) != 0 && (resource.style & WS_CHILD) == 0;
    // In the example above a centred dialog moves left by (306 - 300) / 2 = 3. Otherwise
    // SWP_NOMOVE makes the position arguments irrelevant, which a child needs: its window
    // rectangle is in screen coordinates, not its parent's.
    SetWindowPos(dialog, nullptr, window.left - (centred ? (width - (window.right - window.left)) / 2 : 0),
        window.top - (centred ? (height - (window.bottom - window.top)) / 2 : 0), width, height,
        (centred ? 0 : SWP_NOMOVE) | SWP_NOZORDER | SWP_NOACTIVATE);

    // Held for the rest of the function, so the state stays valid even if the dialog procedure
    // destroys the window during WM_INITDIALOG.
    const auto state = States().Get(dialog);
    if (resource.pointSize != 0) {
        // The FONT line: its size in points at the display's dots per inch.
        LOGFONTW font;
        // Negative asks for a character height rather than a cell height, and adding 36, half of
        // 72, rounds to the nearest pixel. 8 points at 96 dpi: (768 + 36) / 72 = 11, so -11.
        font.lfHeight = -((resource.pointSize * GetDisplayMode().dpi + 36) / 72);
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        // At most LF_FACESIZE - 1 characters are copied, which leaves the last element of the
        // array for the terminator.
        std::copy_n(resource.faceName.c_str(), std::min<size_t>(resource.faceName.size(), LF_FACESIZE - 1), font.lfFaceName);
        state->font = CreateFontIndirectW(&font);
        SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
    }
    for (const CDialogItemResource& item : resource.items) {
        const RECT r = DialogItemToPixels(item.x, item.y, item.cx, item.cy);
        HWND control = CreateWindowExW(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
            r.left, r.top, r.right - r.left, r.bottom - r.top, dialog,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance, nullptr);
        // One control that can't be made fails the whole dialog. The error code is saved first
        // because DestroyWindow may replace it; the controls made so far go with their parent.
        if (!control) {
            const DWORD error = GetLastError();
            DestroyWindow(dialog);
            SetLastError(error);
            return nullptr;
        }
        if (state->font != nullptr)
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), FALSE);
        // Template order is z-order, first on top, and so the tab order.
        SetWindowPos(control, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The first such button in template order wins; later ones don't replace its id.
        if (item.className == u"Button" && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && state->defaultId == 0)
            state->defaultId = item.id;
    }
    // Installed after the controls exist, so the procedure doesn't see the messages sent during
    // creation, and can reach its controls by id when WM_INITDIALOG arrives.
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(dialogProc));
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // A nonzero answer lets the dialog focus its first tab stop; zero says the procedure has
    // placed the focus itself or wants none placed. `first` is null when there is no tab stop.
    const bool setFocus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), initParam) != 0;
    // The procedure may have destroyed the dialog while it handled the message.
    if (!IsWindow(dialog))
        return nullptr;
    // Remembered as well as set below: a modal dialog is still hidden here, and DialogBoxParamW
    // gives this control the focus after showing it.
    if (setFocus && first)
        state->focus = first;
    // Shown as the template says unless WM_INITDIALOG showed it itself
    // (maximised, say).
    if ((resource.style & WS_VISIBLE) && !state->ended && !(StyleOf(dialog) & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOWNORMAL);
    if (setFocus && first && IsWindowVisible(dialog))
        SetFocus(first);
    return dialog;
}

bool IsInDialog(HWND dialog, HWND hwnd) { return hwnd == dialog || IsChild(dialog, hwnd); }

} // namespace

void NoteDialogButtonFocus(HWND button, HWND focus)
{
    HWND dialog = GetParent(button);
    // Find rather than Get, so that a button in an ordinary window doesn't create dialog state for
    // its parent.
    const auto state = dialog ? States().Find(dialog) : nullptr;
    if (!state)
        return;
    // Between two push buttons the one taking the focus moves the frame.
    if (focus != button && focus && IsChild(dialog, focus) && IsPushButton(focus))
        return;
    // Either the button itself took the focus and gets the frame, or the focus went to something
    // that is no push button and the frame returns to the default.
    FrameFollowsFocus(dialog, *state, focus);
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC))) {
        const INT_PTR handled = proc(dialog, message, wParam, lParam);
        // Zero counts as an answer for these messages, so they return here whatever the procedure
        // said. A zero for WM_CTLCOLORDLG, for instance, reaches the WM_ERASEBKGND case as a null
        // brush and selects COLOR_BTNFACE there.
        if (AnswersDirectly(message))
            return handled;
        // Nonzero means handled, and the real answer is in DWLP_MSGRESULT. The procedure may have
        // destroyed the dialog, so the slot is read only while the window exists. Zero goes on to
        // the default handling below.
        if (handled)
            return IsWindow(dialog) ? GetWindowLongPtrW(dialog, DWLP_MSGRESULT) : 0;
    }
    switch (message) {
    case WM_INITDIALOG:
        return FALSE;
    case WM_ERASEBKGND: {
        // The dialog's colour is its own answer to WM_CTLCOLORDLG.
        const HDC dc = reinterpret_cast<HDC>(wParam);
        auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dialog)));
        RECT client {};
        GetClientRect(dialog, &client);
        FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
        return TRUE;
    }
    case WM_COMMAND:
        // Reached when the procedure left the command unhandled: OK and Cancel then end the dialog
        // with their own id as the result.
        if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && HIWORD(wParam) == BN_CLICKED)
            EndDialog(dialog, LOWORD(wParam));
        return 0;
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        // Closing acts as a click on Cancel, so it does nothing while that button is disabled.
        // Without such a button the command is still posted, with a null handle.
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case DM_GETDEFID: {
        const auto state = States().Find(dialog);
        // The high word tells a stored id from no default at all; IsDialogMessageW checks it
        // before using the low word.
        return state && state->defaultId ? static_cast<LRESULT>(MAKELONG(static_cast<WORD>(state->defaultId), DC_HASDEFID)) : 0;
    }
    case DM_SETDEFID:
        SetDefaultButton(dialog, *States().Get(dialog), static_cast<int>(wParam));
        return TRUE;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            // Saved while the window is being deactivated, so that WM_SETFOCUS can return to the
            // same control on reactivation.
            if (focus && IsChild(dialog, focus))
                States().Get(dialog)->focus = focus;
        }
        break;
    case WM_SETFOCUS: {
        const auto state = States().Get(dialog);
        // The saved control may have been destroyed or moved elsewhere since, so it is used only
        // while it is still inside the dialog; otherwise the first tab stop takes the focus.
        HWND target = state->focus && IsChild(dialog, state->focus) ? state->focus : GetNextDlgTabItem(dialog, nullptr, FALSE);
        if (target)
            SetFocus(target);
        return 0;
    }
    case WM_NEXTDLGCTL: {
        // Two forms of the message: with a nonzero low word in lParam, wParam is the control to
        // focus; otherwise wParam is a direction, nonzero for the previous tab stop.
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
        if (target)
            SetFocus(target);
        return 0;
    }
    case WM_NCDESTROY:
        // Releases the table's reference; a handle reused by a later window then starts with fresh
        // state.
        States().Drop(dialog);
        break;
    default:
        break;
    }
    return DefWindowProcW(dialog, message, wParam, lParam);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam)
{
    const std::shared_ptr<const CDialogResource> resource = LoadDialogTemplate(instance, templateName);
    if (!resource)
        return nullptr;
    return CreateFromTemplate(instance, *resource, owner, dialogProc, initParam);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam)
{
    const std::shared_ptr<const CDialogResource> resource = LoadDialogTemplate(instance, templateName);
    // -1 marks a dialog that could not be made or that went away without EndDialog; a procedure
    // that passes -1 to EndDialog gives the same value.
    if (!resource)
        return -1;
    // Disabling must cover the whole window, so an owner given as a child control is replaced by
    // the top-level window around it.
    HWND ownerTop = TopLevelOf(owner);
    // The template's WS_VISIBLE waits for the owner to be disabled.
    CDialogResource hidden = *resource;
    hidden.style &= ~WS_VISIBLE;
    HWND dialog = CreateFromTemplate(instance, hidden, ownerTop, dialogProc, initParam);
    if (!dialog)
        return -1;
    const auto state = States().Get(dialog);
    // EnableWindow returns nonzero when the window was disabled before. An owner that was already
    // disabled, by an outer modal dialog say, is therefore not recorded, and this dialog leaves it
    // disabled when it ends.
    if (ownerTop && IsWindowEnabled(ownerTop) && !EnableWindow(ownerTop, FALSE))
        state->disabledOwner = ownerTop;
    // WM_INITDIALOG may already have called EndDialog; the dialog is then not shown and the loop
    // below ends at its first check.
    if (!state->ended) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        if (state->focus)
            SetFocus(state->focus);
    }
    RunDialogMessageLoop(dialog, [&] { return state->ended.load(); });
    // The owner takes the activation back when the dialog goes.
    if (HWND owner = std::exchange(state->disabledOwner, nullptr))
        EnableWindow(owner, TRUE);
    // Read through the shared state, which outlives the window; the loop may have stopped because
    // the window was destroyed.
    const INT_PTR result = state->ended ? state->result.load() : -1;
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    return result;
}

bool RunDialogMessageLoop(HWND dialog, const std::function<bool()>& ended)
{
    while (!ended() && IsWindow(dialog)) {
        MSG msg;
        // No window filter: the thread's other windows keep getting their messages while the
        // dialog is modal.
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // Posted again so that the enclosing message loop also sees the quit, with the same
            // exit code; true tells the caller why the loop stopped.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return true;
        }
        // A message the filter takes is finished and goes no further.
        if (CallMsgFilterW(&msg, MSGF_DIALOGBOX))
            continue;
        // IsDialogMessageW dispatches the messages it accepts, so only those it refuses are
        // dispatched here; doing both would deliver a message twice.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return false;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    // Ending marks and hides the dialog but doesn't destroy it. For a modal one DialogBoxParamW
    // does that; a modeless one remains until its owner code destroys it.
    auto state = States().Find(dialog);
    // A window of the dialog class made without a template (a message box)
    // has its state from now on.
    char16_t className[16] {};
    if (!state && IsWindow(dialog) && GetClassNameW(dialog, className, 16) > 0
        && std::u16string_view(className) == WC_DIALOG && GetWindowLongPtrW(dialog, DWLP_DLGPROC) != 0)
        state = States().Get(dialog);
    if (!state) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The result is stored before the flag: a loop on another thread that sees `ended` set then
    // also sees this result.
    state->result = result;
    state->ended = true;
    // When another thread ends the dialog, enabling the owner and removing the window are left to
    // the modal loop's thread.
    if (GetWindowThreadProcessId(dialog, nullptr) == GetCurrentThreadId()) {
        // The owner first, so that it can take the activation back.
        if (HWND owner = std::exchange(state->disabledOwner, nullptr))
            EnableWindow(owner, TRUE);
        ShowWindow(dialog, SW_HIDE);
    }
    // Wakes the modal loop when another thread ends it.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

namespace {

// Focus moved by the keyboard: an edit's text is selected whole.
void FocusByKey(HWND control)
{
    SetFocus(control);
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(control, EM_SETSEL, 0, -1);
}

// The arrow keys: the focus moves to the next (or previous) control of its
// group, round; a radio button there is checked as a click would.
void MoveInGroup(HWND dialog, bool previous)
{
    HWND focus = GetFocus();
    if (!focus || !IsChild(dialog, focus))
        return;
    std::vector<HWND> order;
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        order.push_back(w);
    // Only direct children are in the list. When the focus is on a window nested inside a control,
    // nothing matches and the arrows do nothing.
    const auto at = std::find(order.begin(), order.end(), focus);
    if (at == order.end())
        return;
    // The group starts at the nearest control with WS_GROUP, at or before the focus, and ends
    // before the next one that has it. With A (WS_GROUP), B, C, D (WS_GROUP) and the focus on C,
    // the group is A, B, C.
    auto first = at;
    while (first != order.begin() && !(StyleOf(*first) & WS_GROUP))
        --first;
    auto last = at + 1;
    while (last != order.end() && !(StyleOf(*last) & WS_GROUP))
        ++last;
    std::vector<HWND> group;
    for (auto it = first; it != last; ++it) {
        // The focused control is kept even if hidden or disabled; the search below relies on
        // finding it in the group.
        if (*it == focus || (IsWindowEnabled(*it) && (StyleOf(*it) & WS_VISIBLE)))
            group.push_back(*it);
    }
    if (previous)
        std::reverse(group.begin(), group.end());
    const auto mine = std::find(group.begin(), group.end(), focus);
    // The end wraps to the front. In the group A, B, C, Right on C gives A; Left reverses the list
    // to C, B, A and gives B.
    HWND next = mine + 1 == group.end() ? group.front() : *(mine + 1);
    if (next == focus)
        return;
    FocusByKey(next);
    if ((SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
        && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
        SendMessageW(next, BM_CLICK, 0, 0);
}

// The letter after the single "&" of a control's text, 0 without one
// ("&&" is an ampersand).
char16_t MnemonicOf(HWND control)
{
    const int length = GetWindowTextLengthW(control);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    // Cut to the length really copied, which drops the terminator's place.
    text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), length + 1)));
    // Stopping one short leaves a trailing "&" without a letter to read. In "A && B&x" the pair is
    // skipped as a whole and X is returned.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] != u'&')
            return static_cast<char16_t>(std::towupper(text[i + 1]));
        ++i;
    }
    return 0;
}

bool Takes(HWND control) { return IsWindowEnabled(control) && (StyleOf(control) & WS_VISIBLE); }

// A mnemonic: the next control after the focus (round) whose text has the
// letter acts as its key would: a push button clicks, a check or radio box
// takes the focus and clicks, a label gives the focus to the next control
// after it, anything else takes the focus. False when no control has it.
bool HandleMnemonic(HWND dialog, char16_t typed)
{
    const char16_t letter = static_cast<char16_t>(std::towupper(typed));
    // Rejects space and control characters such as those of Enter and Tab, and also the 0 that
    // MnemonicOf returns for a text without a mnemonic, which would otherwise match.
    if (letter <= u' ')
        return false;
    std::vector<HWND> order;
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
        order.push_back(w);
    const auto focus = std::find(order.begin(), order.end(), GetFocus());
    // The search begins after the focus, so that repeated presses step through controls sharing a
    // letter. With five controls and the focus at index 3 the order is 4, 0, 1, 2, 3; the focused
    // one comes last.
    const std::size_t start = focus == order.end() ? 0 : static_cast<std::size_t>(focus - order.begin()) + 1;
    for (std::size_t n = 0; n < order.size(); ++n) {
        const std::size_t i = (start + n) % order.size();
        HWND control = order[i];
        if (!Takes(control) || MnemonicOf(control) != letter)
            continue;
        const LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
        if (code & DLGC_STATIC) {
            // A label looks only forward, without wrapping, and skips other labels. If nothing
            // follows that can take the focus, the letter still counts as handled.
            for (std::size_t j = i + 1; j < order.size(); ++j) {
                if (Takes(order[j]) && !(SendMessageW(order[j], WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) {
                    FocusByKey(order[j]);
                    break;
                }
            }
        } else if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
            // The command goes out without moving the focus to the button.
            ClickCommand(dialog, GetDlgCtrlID(control));
        } else if (code & DLGC_BUTTON) {
            SetFocus(control);
            SendMessageW(control, BM_CLICK, 0, 0);
        } else {
            FocusByKey(control);
        }
        return true;
    }
    return false;
}

} // namespace

BOOL IsDialogMessageW(HWND dialog, LPMSG msg)
{
    // FALSE leaves the message for the caller to dispatch; TRUE means it was used up or dispatched
    // here.
    if (!msg || !IsWindow(dialog) || !IsInDialog(dialog, msg->hwnd))
        return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The message itself goes along, so a control can decide for this particular key.
        const LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        // The dialog's own answer doesn't count: with the focus on the dialog itself the
        // navigation keys keep working.
        const bool wantsAll = msg->hwnd != dialog && (code & DLGC_WANTALLKEYS);
        if (!wantsAll) {
            switch (msg->wParam) {
            case VK_RETURN: {
                HWND focus = GetFocus();
                if (focus && IsChild(dialog, focus) && IsPushButton(focus)) {
                    ClickCommand(dialog, GetDlgCtrlID(focus));
                } else {
                    const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                    // Enter on a focused push button clicks that one; elsewhere it clicks the
                    // default, or IDOK when there is none. If the chosen button is disabled
                    // nothing is sent, yet the key is still used up.
                    ClickCommand(dialog, HIWORD(static_cast<DWORD_PTR>(def)) == DC_HASDEFID ? LOWORD(static_cast<DWORD_PTR>(def)) : IDOK);
                }
                return TRUE;
            }
            case VK_ESCAPE:
                ClickCommand(dialog, IDCANCEL);
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (!(code & DLGC_WANTARROWS)) {
                    MoveInGroup(dialog, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
                    return TRUE;
                }
                break;
            case VK_TAB:
                if (!(code & DLGC_WANTTAB)) {
                    const bool back = GetKeyState(VK_SHIFT) < 0;
                    if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), back))
                        FocusByKey(next);
                    return TRUE;
                }
                break;
            default:
                break;
            }
        }
    }
    // Alt and a letter, or the letter alone where the focus takes no characters.
    if (msg->message == WM_SYSCHAR || msg->message == WM_CHAR) {
        const LRESULT code = SendMessageW(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        const bool plain = msg->message == WM_CHAR;
        // With Alt the mnemonic is tried whatever the focus takes. A plain character is tried only
        // when a control, not the dialog itself, has it and wants no characters, so typing in an
        // edit isn't stolen.
        if (!plain || (msg->hwnd != dialog && !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)))) {
            // An unmatched plain character is swallowed, since the control doesn't want it. An
            // unmatched Alt character goes on to be dispatched, for the default handling of the
            // window.
            if (HandleMnemonic(dialog, static_cast<char16_t>(msg->wParam)) || plain)
                return TRUE;
        }
    }
    // Keys handled above return before this point, so no character message is made from them.
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    // A control inside a control (a drop-down combo box's field) stands
    // for the dialog's control that holds it.
    while (control && GetParent(control) && GetParent(control) != dialog && IsChild(dialog, control))
        control = GetParent(control);
    std::vector<HWND> stops;
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if ((StyleOf(w) & WS_TABSTOP) && IsWindowEnabled(w) && (StyleOf(w) & WS_VISIBLE))
            stops.push_back(w);
    }
    // With no tab stop the answer is the control passed in, after the climb above, which is null
    // for a null argument.
    if (stops.empty())
        return control;
    if (previous)
        std::reverse(stops.begin(), stops.end());
    const auto at = std::find(stops.begin(), stops.end(), control);
    // The last stop wraps to the first, and a null control, not being in the list, gives the first
    // too; CreateFromTemplate finds its first control this way. Backwards from A in A, B, C: the
    // reversed list C, B, A ends at A, so C is next.
    if (at == stops.end() || at + 1 == stops.end())
        return stops.front();
    return *(at + 1);
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control) {
        // Leaves an empty string rather than the buffer's old contents when there is no such
        // control.
        if (text && maxCount > 0)
            text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, text, maxCount));
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned)
{
    // The same bits print differently: 4294967295 gives "-1" when signed and "4294967295"
    // otherwise.
    const std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    const std::u16string text(digits.begin(), digits.end());
    return SetDlgItemTextW(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned)
{
    // Stays FALSE on each early return below. A returned 0 can be a failure or a real zero, and
    // this flag is what tells them apart.
    if (translated)
        *translated = FALSE;
    char16_t buffer[64] {};
    if (!GetDlgItem(dialog, id))
        return 0;
    GetDlgItemTextW(dialog, id, buffer, 64);
    std::string text;
    for (const char16_t* p = buffer; *p; ++p) {
        // Checked before narrowing, which could otherwise turn another character into a digit.
        if (*p > 0x7F)
            return 0;
        text += static_cast<char>(*p);
    }
    const std::size_t first = text.find_first_not_of(" \t");
    const std::size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos)
        return 0;
    const std::string number = text.substr(first, last - first + 1);
    const char* begin = number.c_str();
    const char* end = begin + number.size();
    UINT value = 0;
    if (isSigned) {
        int signedValue = 0;
        // The whole trimmed text must be a number in range: "12px" stops before the end, and a
        // value too large for an int reports an error. from_chars accepts no leading plus sign.
        const auto [ptr, error] = std::from_chars(begin, end, signedValue);
        if (error != std::errc() || ptr != end)
            return 0;
        // A negative number travels in the unsigned result: -5 becomes 4294967291, and the caller
        // casts it back to int.
        value = static_cast<UINT>(signedValue);
    } else {
        const auto [ptr, error] = std::from_chars(begin, end, value);
        if (error != std::errc() || ptr != end)
            return 0;
    }
    if (translated)
        *translated = TRUE;
    return value;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND control = GetDlgItem(dialog, id);
    if (!control)
        return FALSE;
    SendMessageW(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendMessageW(control, BM_GETCHECK, 0, 0)) : 0;
}

BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId)
{
    for (HWND w = GetWindow(dialog, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) {
        const int id = GetDlgCtrlID(w);
        // Goes by id, not by position among the children. Controls outside the range keep their
        // state, and a checkId outside it clears the whole range.
        if (id >= firstId && id <= lastId)
            SendMessageW(w, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    return control ? SendMessageW(control, message, wParam, lParam) : 0;
}

BOOL MapDialogRect(HWND dialog, RECT* rect)
{
    // Having state is the test for a dialog here, so another window's handle fails with the
    // rectangle untouched.
    if (!rect || !States().Find(dialog)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = DialogUnitsToPixels(*rect);
    // Converted in place: { 4, 8, 8, 16 } becomes { 6, 13, 12, 26 }.
    return TRUE;
}

LONG GetDialogBaseUnits() { return static_cast<LONG>(MAKELONG(DialogBaseUnitX, DialogBaseUnitY)); }

// For code that creates windows of the dialog class itself, without a template; EndDialog gives
// such windows their state when first called.
bool EnsureDialogClass() { return RegisterDialogClass(); }

bool IsDialogEnded(HWND dialog, INT_PTR* result)
{
    const auto state = dialog ? States().Find(dialog) : nullptr;
    // Also false once WM_NCDESTROY has dropped the state, so the answer has to be read while the
    // window still exists. `result` is written only when the dialog has ended.
    if (!state || !state->ended)
        return false;
    if (result)
        *result = state->result;
    return true;
}
