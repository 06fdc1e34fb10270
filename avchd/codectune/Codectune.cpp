/*
 * Runs a codec's configuration dialog once and turns the outcome into an exit value. CodectuneMain
 * guards the run with a named mutex, has the preset stored, and makes a window whose one use is to
 * own the dialog. ConfigureCodec then finds the codec and sends it the configure message; its 1 or
 * 0 is handed back after the window and the mutex are gone.
 */
#include "avchd/codectune/Codectune.h"

#include "makerlibs/kxcodec/KxCodec.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/gdi/Drawing.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/Window.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"
#include "platform/vfw/VideoCompression.h"

#include <string_view>

namespace {

constexpr UINT kStringCodecUnusable = 102;
// The codec dialog's size the owner is centred for.
constexpr int kDialogWidth = 444;
constexpr int kDialogHeight = 299;

// Gives nullptr when the class or the window cannot be made. The class stays registered
// afterwards, so a second call in the same process fails until someone unregisters it.
HWND MakeOwnerWindow(HINSTANCE instance, int showState)
{
    WNDCLASSEXA windowClass {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kCodectuneClassName;
    if (RegisterClassExA(&windowClass) == 0)
        return nullptr;
    const HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, kCodectuneClassName, "Codectune", WS_POPUP | WS_VISIBLE, 0,
        0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return nullptr;
    ShowWindow(window, showState);
    UpdateWindow(window);
    // The window has no size, so its corner goes where a centred dialog's corner would be: on a
    // 1920 x 1080 screen (1920 - 444) / 2 = 738 and (1080 - 299) / 2 = 390.
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - kDialogWidth) / 2,
        (GetSystemMetrics(SM_CYSCREEN) - kDialogHeight) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    return window;
}

} // namespace

int ConfigureCodec(HWND owner)
{
    BITMAPINFOHEADER input {};
    input.biSize = sizeof(BITMAPINFOHEADER);
    input.biWidth = 1920;
    input.biHeight = 1080;
    input.biPlanes = 0;
    input.biBitCount = 32;
    input.biCompression = 0;
    const HIC codec
        = ICLocate(mmioFOURCC('V', 'I', 'D', 'C'), mmioFOURCC('R', 'N', 'Q', 'A'), &input, nullptr, ICMODE_COMPRESS);
    if (codec == nullptr)
        return 0;
    ICINFO info {};
    bool configured = false;
    // The handler code alone does not settle which driver answered, so the description must match
    // in full before the configure message is sent.
    if (ICGetInfo(codec, &info, sizeof(info)) != 0
        && std::u16string_view(info.szDescription, std::char_traits<char16_t>::length(info.szDescription))
            == u"Orvane KX")
        configured = ICSendMessage(codec, ICM_CONFIGURE, reinterpret_cast<DWORD_PTR>(owner), 0) == ICERR_OK;
    ICClose(codec);
    return configured ? 1 : 0;
}

int CodectuneMain(HINSTANCE instance, int showState)
{
    const HANDLE mutex = CreateMutexA(nullptr, TRUE, kCodectuneMutexName);
    if (mutex == nullptr)
        return 0;
    // CreateMutexA also returns a handle when the mutex exists already; the last error tells the
    // two apart and must be read before another call changes it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return 0;
    }
    ReadKxPreset(); // writes the default step when it is missing
    const HWND window = MakeOwnerWindow(instance, showState);
    if (window == nullptr) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return 0;
    }
    const int result = ConfigureCodec(window);
    if (result == 0) {
        char text[256] {};
        LoadStringA(instance, kStringCodecUnusable, text, sizeof(text));
        MessageBoxA(window, text, nullptr, MB_OK);
    }
    DestroyWindow(window);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    return result;
}
