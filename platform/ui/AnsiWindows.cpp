/*
 * Puts narrow entry points over the wide window calls. Those that take a class name, title or
 * message name convert it into a local that outlives the W call, and return their failure value
 * when it does not convert. Calls that move messages or window data pass their parameters on
 * untouched. SendMessageA is the one that looks at the message, because for three text messages it
 * must convert in one direction or the other.
 */
#include "platform/ui/AnsiWindows.h"

#include "platform/base/AnsiArgument.h"
#include "platform/base/TextConv.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/ui/Messages.h"
#include "platform/ui/RegisteredMessages.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowTree.h"

#include <string>

namespace {

// The window's text in UTF-8; false when the window gives none.
bool WindowTextUtf8(HWND hwnd, std::string& text)
{
    const int length = GetWindowTextLengthW(hwnd);
    // The length leaves out the terminator, hence one unit more: "abc" gives 3 and a buffer of 4.
    // A negative length counts as empty.
    std::u16string wide(static_cast<size_t>(length < 0 ? 0 : length) + 1, u'\0');
    const int got = GetWindowTextW(hwnd, wide.data(), static_cast<int>(wide.size()));
    // Cuts off the terminator and whatever was not filled, since the text may have become shorter
    // between the two calls.
    wide.resize(static_cast<size_t>(got < 0 ? 0 : got));
    return Utf16ToUtf8(wide, text);
}

// WM_GETTEXT into `capacity` bytes: as much as fits with its terminator,
// never a character cut in half.
LRESULT CopyTextOut(const std::string& text, WPARAM capacity, LPSTR out)
{
    return CopyUtf8Out(text, out, static_cast<size_t>(capacity));
}

} // namespace

ATOM RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    // The size is checked before the other fields are read, so a record of another layout is
    // refused early.
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const CAnsiArgument menu(windowClass->lpszMenuName);
    const CAnsiArgument name(windowClass->lpszClassName);
    if (!menu.IsValid() || !name.IsValid())
        return 0;
    WNDCLASSEXW wide {};
    wide.style = windowClass->style;
    wide.lpfnWndProc = windowClass->lpfnWndProc;
    wide.cbClsExtra = windowClass->cbClsExtra;
    wide.cbWndExtra = windowClass->cbWndExtra;
    wide.hInstance = windowClass->hInstance;
    wide.hIcon = windowClass->hIcon;
    wide.hCursor = windowClass->hCursor;
    wide.hbrBackground = windowClass->hbrBackground;
    // Both pointers belong to the locals above, so the wide record must not be used after this
    // function returns.
    wide.lpszMenuName = menu.Get();
    wide.lpszClassName = name.Get();
    wide.hIconSm = windowClass->hIconSm;
    return RegisterClassExW(&wide);
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    const CAnsiArgument name(className);
    const CAnsiArgument title(windowName);
    if (!name.IsValid() || !title.IsValid())
        return nullptr;
    return CreateWindowExW(exStyle, name.Get(), title.Get(), style, x, y, width, height, parent, menu, instance, param);
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    const CAnsiArgument name(className);
    const CAnsiArgument title(windowName);
    if (!name.IsValid() || !title.IsValid())
        return nullptr;
    return FindWindowW(name.Get(), title.Get());
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostMessageW(hwnd, message, wParam, lParam);
}

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SETTEXT: {
        // The converted text lives only in this block. That is long enough because SendMessageW
        // returns after the window has handled the message; a posted message would outlive it.
        const CAnsiArgument text(reinterpret_cast<LPCSTR>(lParam));
        if (!text.IsValid())
            return FALSE;
        return SendMessageW(hwnd, WM_SETTEXT, wParam, reinterpret_cast<LPARAM>(text.Get()));
    }
    case WM_GETTEXT:
    // Both messages work from the converted text, so that the length and the copy agree. A title
    // "é" is one UTF-16 unit but two UTF-8 bytes: the length is 2 and the caller needs a buffer of
    // 3.
    case WM_GETTEXTLENGTH: {
        std::string text;
        if (!WindowTextUtf8(hwnd, text)) {
            // An empty title gives 0 as well, so only the last error tells the two apart.
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        if (message == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(text.size());
        return CopyTextOut(text, wParam, reinterpret_cast<LPSTR>(lParam));
    }
    default:
        return SendMessageW(hwnd, message, wParam, lParam);
    }
}

BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    return PeekMessageW(msg, hwnd, filterMin, filterMax, removeFlags);
}

BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    return GetMessageW(msg, hwnd, filterMin, filterMax);
}

LRESULT DispatchMessageA(const MSG* msg) { return DispatchMessageW(msg); }

UINT RegisterWindowMessageA(LPCSTR name)
{
    const CAnsiArgument wide(name);
    if (!wide.IsValid())
        return 0;
    // Tested apart from IsValid, so a null name gets its own error and never reaches the wide
    // call.
    if (wide.Get() == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return RegisterWindowMessageW(wide.Get());
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) { return GetWindowLongPtrW(hwnd, index); }

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtrW(hwnd, index, value); }

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcW(proc, hwnd, message, wParam, lParam);
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni)
{
    return SystemParametersInfoW(action, uiParam, pvParam, winIni);
}
