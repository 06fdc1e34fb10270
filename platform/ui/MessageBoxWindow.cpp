#include "platform/ui/MessageBoxWindow.h"

#include "platform/kernel/Threads.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageFilter.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <vector>

namespace {

constexpr UINT WM_BOX_ANSWER = WM_APP + 0x3FF0;

struct CBoxState {
    bool done { false };
    int result { 0 };
    // What Esc and the close box answer; 0 when the box has neither.
    int cancelId { 0 };
    // The default button's id (Enter while no button has the focus).
    int defaultId { 0 };
};

// On a display the dialog manager takes the user's keys to the box: Enter
// (the focused button, else the default one), Esc (IDCANCEL), Tab, the
// arrows and the buttons' letters. The box is a window of the dialog class;
// this is its dialog procedure, and what it leaves the dialog manager does.
INT_PTR BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM)
{
    auto* state = reinterpret_cast<CBoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (state == nullptr)
        return message == WM_CLOSE || message == WM_COMMAND; // nothing to answer yet
    int answer = 0;
    switch (message) {
    case WM_BOX_ANSWER:
        answer = static_cast<int>(wParam);
        break;
    case WM_COMMAND:
        // Esc and the close box count only where the box has a way out
        // (Cancel, or OK alone).
        answer = LOWORD(wParam) == IDCANCEL ? state->cancelId : LOWORD(wParam);
        break;
    case WM_CLOSE:
        answer = state->cancelId;
        break;
    case DM_GETDEFID:
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, MAKELONG(static_cast<WORD>(state->defaultId), DC_HASDEFID));
        return TRUE;
    case WM_SETFOCUS:
        // The box itself given the focus (by the display) hands it on.
        if (const HWND button = GetDlgItem(hwnd, state->defaultId))
            SetFocus(button);
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        return TRUE;
    default:
        return FALSE;
    }
    // A box ended from outside (EndDialog) takes no later answer.
    if (answer != 0 && !IsDialogEnded(hwnd)) {
        state->result = answer;
        state->done = true;
    }
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
    return TRUE;
}

std::vector<std::pair<int, LPCWSTR>> ButtonsOf(UINT flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL: return { { IDOK, u"OK" }, { IDCANCEL, u"Cancel" } };
    case MB_ABORTRETRYIGNORE: return { { IDABORT, u"&Abort" }, { IDRETRY, u"&Retry" }, { IDIGNORE, u"&Ignore" } };
    case MB_YESNOCANCEL: return { { IDYES, u"&Yes" }, { IDNO, u"&No" }, { IDCANCEL, u"Cancel" } };
    case MB_YESNO: return { { IDYES, u"&Yes" }, { IDNO, u"&No" } };
    case MB_RETRYCANCEL: return { { IDRETRY, u"&Retry" }, { IDCANCEL, u"Cancel" } };
    default: return { { IDOK, u"OK" } };
    }
}

// The system's picture for the box's icon flag; null without one.
LPCWSTR IconOf(UINT flags)
{
    switch (flags & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
    default: return nullptr;
    }
}

// The shown, enabled top-level window of this thread that `owner` owns,
// or null: an older box standing over the owner.
HWND EnabledOwnedPopup(HWND owner)
{
    for (HWND top = GetTopWindow(nullptr); top != nullptr; top = GetWindow(top, GW_HWNDNEXT))
        if (GetWindow(top, GW_OWNER) == owner && IsWindowVisible(top) && IsWindowEnabled(top)
            && GetWindowThreadProcessId(top, nullptr) == GetCurrentThreadId())
            return top;
    return nullptr;
}

// The window the box is modal to: the top-level window of the one it is
// shown for, else the thread's active window; with an older box standing
// over that window, the older box, so that the new one comes above both.
// Null while another program is in front and the box is shown for no window:
// such a box stands alone above the program's windows.
HWND ModalOwnerOf(HWND asked)
{
    HWND owner = asked != nullptr && IsWindow(asked) ? asked : nullptr;
    while (owner != nullptr && (GetWindowLongW(owner, GWL_STYLE) & WS_CHILD) != 0)
        owner = GetParent(owner);
    if (owner == nullptr)
        owner = GetActiveWindow();
    for (int depth = 0; owner != nullptr && !IsWindowEnabled(owner) && depth < 16; ++depth) {
        const HWND over = EnabledOwnedPopup(owner);
        if (over == nullptr)
            break;
        owner = over;
    }
    return owner;
}

// The layout, in pixels at 96 dpi.
constexpr int kMargin = 12;
constexpr int kGap = 6;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kMaxTextWidth = 400;

} // namespace

int RunMessageBoxWindow(HWND owner, const CString& text, const CString& caption, UINT flags, int answer,
    void (*decorate)(HWND box), bool answerNow)
{
    // A window of the dialog class, as on Windows: EndDialog ends it.
    if (!EnsureDialogClass())
        return answer; // no window to show it in: the answer stands

    CBoxState state;
    // Activation goes back where it was when the box closes, as on Windows.
    const HWND previousForeground = GetForegroundWindow();
    // A child named as owner, or none, would leave the program's window
    // taking clicks and keys under the box.
    owner = ModalOwnerOf(owner);
    const HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME, WC_DIALOG, caption, WS_POPUP | WS_CAPTION, 0, 0, 320, 140,
        owner, nullptr, nullptr, nullptr);
    if (box == nullptr)
        return answer; // no window to show it in: the answer stands
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    SetWindowLongPtrW(box, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&BoxProc));

    // The icon at the top left, the text beside it, the buttons in a row
    // centred below; the box takes the size they need.
    const auto buttons = ButtonsOf(flags);
    const int buttonsWidth = static_cast<int>(buttons.size()) * kButtonWidth + (static_cast<int>(buttons.size()) - 1) * kGap;
    const LPCWSTR iconName = IconOf(flags);
    const int textLeft = kMargin + (iconName != nullptr ? kIconSide + kMargin : 0);
    RECT textBox { 0, 0, kMaxTextWidth, 0 };
    {
        const HDC screen = GetDC(nullptr);
        const HGDIOBJ old = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
        DrawTextW(screen, text, text.GetLength(), &textBox, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        SelectObject(screen, old);
        ReleaseDC(nullptr, screen);
    }
    const int textHeight = std::max<int>(textBox.bottom, 13);
    const int contentHeight = std::max(textHeight, iconName != nullptr ? kIconSide : 0);
    const int clientWidth = std::max<int>(textLeft + textBox.right + kMargin, buttonsWidth + 2 * kMargin);
    const int buttonTop = kMargin + contentHeight + kMargin;
    const int clientHeight = buttonTop + kButtonHeight + kMargin;
    RECT frame {}, client {};
    GetWindowRect(box, &frame);
    GetClientRect(box, &client);
    SetWindowPos(box, nullptr, 0, 0, clientWidth + (frame.right - frame.left) - client.right,
        clientHeight + (frame.bottom - frame.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    if (iconName != nullptr) {
        const HWND icon = CreateWindowExW(0, u"Static", nullptr, WS_CHILD | WS_VISIBLE | SS_ICON, kMargin, kMargin,
            kIconSide, kIconSide, box, nullptr, nullptr, nullptr);
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, iconName)), 0);
    }
    // The text is centred on the icon when it is shorter.
    const int textTop = kMargin + (contentHeight - textHeight) / 2;
    CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE | SS_NOPREFIX, textLeft, textTop, textBox.right + 1,
        textHeight, box, nullptr, nullptr, nullptr);
    HWND pressed = nullptr;
    HWND defaultButton = nullptr;
    const size_t defaultIndex = std::min<size_t>((flags & MB_DEFMASK) >> 8, buttons.size() - 1);
    int x = (clientWidth - buttonsWidth) / 2;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const auto& [id, label] = buttons[i];
        const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        const HWND button = CreateWindowExW(0, u"Button", label, style, x, buttonTop, kButtonWidth, kButtonHeight, box,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        if (id == IDCANCEL || buttons.size() == 1)
            state.cancelId = id;
        if (id == answer)
            pressed = button;
        if (i == defaultIndex) {
            defaultButton = button;
            state.defaultId = id;
        }
        x += kButtonWidth + kGap;
    }
    if (decorate != nullptr)
        decorate(box);
    // Centred on the owner, or on the work area without one.
    {
        RECT around {};
        if (owner == nullptr || !GetWindowRect(owner, &around) || around.right <= around.left)
            SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
        RECT size {};
        GetWindowRect(box, &size);
        const int width = size.right - size.left;
        const int height = size.bottom - size.top;
        SetWindowPos(box, nullptr, std::max<int>(around.left, (around.left + around.right - width) / 2),
            std::max<int>(around.top, (around.top + around.bottom - height) / 2), 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The owner is disabled before the box shows: the display then shows
    // the box as modal to it.
    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(box, SW_SHOW);
    if (defaultButton != nullptr)
        SetFocus(defaultButton);
    // The headless user answers once the box's loop runs.
    if (answerNow) {
        if (pressed != nullptr)
            PostMessageW(pressed, BM_CLICK, 0, 0);
        else
            PostMessageW(box, WM_BOX_ANSWER, static_cast<WPARAM>(answer), 0);
    }

    MSG msg {};
    bool quit = false;
    INT_PTR ended = 0;
    while (!state.done) {
        // Ended from outside (EndDialog): its result is the answer.
        if (IsDialogEnded(box, &ended)) {
            state.result = static_cast<int>(ended);
            state.done = true;
            break;
        }
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got == -1)
            break;
        if (CallMsgFilterW(&msg, MSGF_MESSAGEBOX))
            continue;
        if (!answerNow && IsDialogMessageW(box, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (ownerWasEnabled)
        EnableWindow(owner, TRUE);
    SetWindowLongPtrW(box, GWLP_USERDATA, 0);
    DestroyWindow(box);
    if (previousForeground != nullptr && IsWindow(previousForeground))
        SetForegroundWindow(previousForeground);
    if (quit)
        PostQuitMessage(static_cast<int>(msg.wParam)); // for the caller's loop
    return state.done ? state.result : answer;
}
