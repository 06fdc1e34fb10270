/*
 * Wraps small window jobs: text updates, skin-aware dialog colours, progress and message pumping.
 * The colours are looked up on each call, so a change of skin shows at the next one.
 */
#include "discwright/common/WindowHelpers.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/Windows.h"

#include <vector>

void SetWindowTextIfChanged(HWND window, const CString& text)
{
    if (window == nullptr)
        return;
    const int length = GetWindowTextLengthW(window);
    // One more element than the length, for the terminating null.
    std::vector<char16_t> current(static_cast<size_t>(length) + 1, 0);
    const int got = GetWindowTextW(window, current.data(), length + 1);
    if (CString(current.data(), got) == text)
        return;
    SetWindowTextW(window, text);
}

COLORREF DialogBackColour()
{
    CVekGuiColors colors;
    return VekGuiSkinColors(colors) ? colors.dialog : GetSysColor(COLOR_BTNFACE);
}

COLORREF DialogTextColour()
{
    CVekGuiColors colors;
    return VekGuiSkinColors(colors) ? colors.dialogText : GetSysColor(COLOR_BTNTEXT);
}

void SetProgressPosition(HWND progressBar, int position)
{
    SendMessageW(progressBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void PumpWaitingMessages()
{
    MSG msg {};
    // Peeking first keeps GetMessageW from blocking on an empty queue. Handlers run inside this
    // call, so callers must expect their state to change.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (GetMessageW(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}
