#include "platform/ui/MessageBoxWindow.h"

#include "platform/ui/MessageBox.h"
#include "platform/ui/MessageFilter.h"
#include "platform/ui/Windows.h"

#include <vector>

namespace {

constexpr UINT WM_BOX_ANSWER = WM_APP + 0x3FF0;
constexpr LPCWSTR kBoxClass = u"SuiteMessageBox";

struct CBoxState {
    bool done { false };
    int result { 0 };
};

LRESULT BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* state = reinterpret_cast<CBoxState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (state != nullptr && (message == WM_COMMAND || message == WM_BOX_ANSWER)) {
        state->result = message == WM_COMMAND ? LOWORD(wParam) : static_cast<int>(wParam);
        state->done = true;
        return 0;
    }
    if (message == WM_CLOSE)
        return 0; // a box ends only by its buttons
    return DefWindowProcW(hwnd, message, wParam, lParam);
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

} // namespace

int RunMessageBoxWindow(HWND owner, const CString& text, const CString& caption, UINT flags, int answer)
{
    static const bool registered = [] {
        RegisterControlClasses();
        WNDCLASSW wc {};
        wc.lpfnWndProc = BoxProc;
        wc.lpszClassName = kBoxClass;
        return RegisterClassW(&wc) != 0;
    }();
    (void)registered;

    CBoxState state;
    // Activation goes back where it was when the box closes, as on Windows.
    const HWND previousForeground = GetForegroundWindow();
    const HWND box = CreateWindowExW(WS_EX_DLGMODALFRAME, kBoxClass, caption, WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0,
        320, 140, owner, nullptr, nullptr, nullptr);
    if (box == nullptr)
        return answer; // no window to show it in: the answer stands
    SetWindowLongPtrW(box, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE, 10, 10, 300, 60, box, nullptr, nullptr, nullptr);
    HWND pressed = nullptr;
    int x = 10;
    for (const auto& [id, label] : ButtonsOf(flags)) {
        const HWND button = CreateWindowExW(0, u"Button", label, WS_CHILD | WS_VISIBLE, x, 90, 80, 24, box,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        if (id == answer)
            pressed = button;
        x += 90;
    }

    const bool ownerWasEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerWasEnabled)
        EnableWindow(owner, FALSE);
    // The headless user answers once the box's loop runs.
    if (pressed != nullptr)
        PostMessageW(pressed, BM_CLICK, 0, 0);
    else
        PostMessageW(box, WM_BOX_ANSWER, static_cast<WPARAM>(answer), 0);

    MSG msg {};
    bool quit = false;
    while (!state.done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            quit = true;
            break;
        }
        if (got == -1)
            break;
        if (CallMsgFilterW(&msg, MSGF_MESSAGEBOX))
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
