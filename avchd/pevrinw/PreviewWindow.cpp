/*
 * Turns window messages into request flags, and turns the shared state back into video, status
 * text and a remembered placement. PreviewWndProc is the hub: WM_CREATE builds the controls,
 * WM_SIZE and WM_MOVE record the placement and invalidate the window, and the paint that follows
 * lays out the video and the trackbar. Toolbar clicks go to ToolStripWndProc; mouse buttons on the
 * trackbar pass through TrackbarSubclassProc, whose held flag decides when WM_HSCROLL asks for a
 * seek. Entering full screen destroys the controls and leaving it creates them anew, so their
 * handles are null in between.
 */
#include "avchd/pevrinw/PreviewWindow.h"

#include "platform/base/Rects.h"
#include "platform/gdi/AnsiGdi.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/Controls.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <cstdio>
#include <string>

IVMRWindowlessControl* g_pPreviewRenderer = nullptr;
int g_nPlayPauseRequest = 0;
int g_nSeekRequest = 0;
int g_nSeekTarget = 0;
int g_nSeekInProgress = 0;
int g_nStopRequest = 0;
StreamInfo g_streamInfo {};
int g_nLastFilePercent = kNothingShown;
int g_nLastJobPercent = kNothingShown;
int g_nLastTrackbarPos = kNothingShown;
int g_nLastElapsed = kNothingShown;
int g_nPrevWndX = CW_USEDEFAULT;
int g_nPrevWndY = CW_USEDEFAULT;
int g_nPrevWndS = 0;
int g_nPrevWndF = 0;
HWND g_hPreviewWnd = nullptr;
HWND g_hPreviewStatus = nullptr;
HWND g_hToolStrip = nullptr;
HWND g_hPreviewToolbar = nullptr;
HWND g_hPreviewTrackbar = nullptr;
int g_nStatusHeight = 0;
BOOL g_bFullScreen = FALSE;
BOOL g_bTrackbarHeld = FALSE;

namespace {

constexpr const char* kClassName = "PEVRIN";
constexpr const char* kWindowTitle = "PEVRIN";
// Status part 2.
constexpr const char* kNoticeLine = " PEVRIN AVCHD preview";

WNDPROC g_pfnTrackbarProc = nullptr; // the trackbar's own procedure while subclassed
int g_nCursorCount = 0;              // the cursor's display count in full screen
int g_nNormalWidth = 0;              // the framed window's size to come back to
int g_nNormalHeight = 0;

// A class that is already ours (a second window of the run) is as good as
// a new one.
bool Registered(const WNDCLASSEXA& windowClass)
{
    return RegisterClassExA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void SetStatusParts(int width)
{
    // SB_SETPARTS takes the right edge of each part, not its width. A width of 1000 gives the
    // edges 170, 700 and 1000, so the middle part, which holds the stream text, is 530 wide.
    const int edges[3] = { width * 17 / 100, width * 70 / 100, width };
    SendMessageA(g_hPreviewStatus, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
}

// Runs on each WM_SIZE and WM_MOVE. In full screen it updates just the flag, so the position and
// size of the framed window survive for LeaveFullScreen.
void RememberPlacement(HWND hwnd)
{
    g_nPrevWndF = g_bFullScreen ? 1 : 0;
    if (!g_bFullScreen) {
        WINDOWPLACEMENT placement {};
        placement.length = sizeof placement;
        if (GetWindowPlacement(hwnd, &placement)) {
            // The normal position is the one the window returns to from maximised, so the saved
            // place stays useful while the window is maximised.
            g_nPrevWndX = placement.rcNormalPosition.left;
            g_nPrevWndY = placement.rcNormalPosition.top;
            g_nPrevWndS = placement.showCmd == SW_SHOWMAXIMIZED ? 1 : 0;
        }
        // A maximised size must not replace the framed one, or leaving the maximised state by way
        // of full screen would restore the wrong size.
        if (g_nPrevWndS == 0) {
            RECT r {};
            GetWindowRect(hwnd, &r);
            g_nNormalWidth = r.right - r.left;
            g_nNormalHeight = r.bottom - r.top;
        }
    }
    // The layout depends on this repaint: WM_SIZE itself moves just the status bar, while Paint
    // refits the video and the trackbar.
    InvalidateRect(hwnd, nullptr, FALSE);
}

void Paint(HWND hwnd)
{
    PAINTSTRUCT paint {};
    const HDC dc = BeginPaint(hwnd, &paint);
    RECT client {};
    GetClientRect(hwnd, &client);
    if (g_pPreviewRenderer != nullptr) {
        RECT video = client;
        // The framed window keeps the tool row and the status bar free of video. With a client
        // height of 590 and a status bar of 20, the video runs from 30 to 570. In full screen it
        // gets the whole client area.
        if (!g_bFullScreen) {
            video.top += kToolRowHeight;
            video.bottom -= g_nStatusHeight;
        }
        g_pPreviewRenderer->SetVideoPosition(nullptr, &video);
        g_pPreviewRenderer->RepaintVideo(hwnd, dc);
    }
    if (g_hPreviewStatus != nullptr) {
        // Drawn again over whatever the video left there. (Hiding and
        // showing it would do the same, but the hiding uncovers the window
        // under it, which would then paint again without end.)
        InvalidateRect(g_hPreviewStatus, nullptr, FALSE);
        char text[256];
        // Formatted anew on each paint, so stream data that arrived since the last one appears
        // without a separate notice.
        FormatStreamStatus(g_streamInfo, text, sizeof text);
        SendMessageA(g_hPreviewStatus, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(text));
        SendMessageA(g_hPreviewStatus, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>(kNoticeLine));
        if (g_hPreviewToolbar != nullptr)
            SendMessageA(g_hPreviewToolbar, WM_SIZE, 0, 0);
        if (g_hPreviewTrackbar != nullptr)
            SetWindowPos(g_hPreviewTrackbar, nullptr, client.left + kToolStripWidth, client.top,
                client.right - client.left - kToolStripWidth, kToolRowHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    EndPaint(hwnd, &paint);
}

void ShowCursorUntilShown()
{
    // ShowCursor returns the new display count, and the cursor is visible from 0 up. Hidden at -1,
    // one call is enough; a deeper count takes more rounds.
    while ((g_nCursorCount = ShowCursor(TRUE)) < 0) {
    }
}

// Undoes EnterFullScreen. The flag is cleared first so that the size and move messages raised
// below are recorded as a framed placement again.
void LeaveFullScreen(HWND hwnd)
{
    g_bFullScreen = FALSE;
    // WS_VISIBLE is carried over because writing the style replaces all of its bits.
    const LONG_PTR visible = GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE;
    SetWindowLongPtrA(hwnd, GWL_STYLE, WS_OVERLAPPEDWINDOW | visible);
    CreatePreviewControls(hwnd);
    if (g_nPrevWndS != 0) {
        // A changed frame style takes effect only after SWP_FRAMECHANGED. Here the call moves and
        // sizes nothing, since maximising follows.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
    } else {
        // Goes back to the position and size RememberPlacement stored before full screen began.
        SetWindowPos(hwnd, nullptr, g_nPrevWndX, g_nPrevWndY, g_nNormalWidth, g_nNormalHeight,
            SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
    }
    InvalidateRect(nullptr, nullptr, TRUE);
    if (g_nCursorCount < 0)
        ShowCursorUntilShown();
}

void EnterFullScreen(HWND hwnd)
{
    g_nCursorCount = ShowCursor(FALSE);
    DestroyPreviewControls();
    // Set before the style and size change below. Otherwise the resulting WM_SIZE and WM_MOVE
    // would store the full screen rectangle as the framed one.
    g_bFullScreen = TRUE;
    const LONG_PTR visible = GetWindowLongPtrA(hwnd, GWL_STYLE) & WS_VISIBLE;
    SetWindowLongPtrA(hwnd, GWL_STYLE, WS_POPUP | visible);
    RECT desktop {};
    GetWindowRect(GetDesktopWindow(), &desktop);
    SetWindowPos(hwnd, nullptr, desktop.left, desktop.top, desktop.right - desktop.left, desktop.bottom - desktop.top,
        SWP_NOZORDER | SWP_SHOWWINDOW | SWP_FRAMECHANGED);
}

// "%d" or "%d.%02d" frames per second; nothing without a denominator.
std::string RateText(int32_t numerator, int32_t denominator)
{
    char text[32] = "";
    if (denominator == 1) {
        std::snprintf(text, sizeof text, "%d", numerator);
    } else if (denominator != 0) {
        // Hundredths of a frame, cut and not rounded: 30000/1001 gives 2997 and "29.97",
        // 24000/1001 gives 2397 and "23.97". The product is taken in 64 bits because numerator *
        // 100 could overflow an int.
        const long long x = static_cast<long long>(numerator) * 100 / denominator;
        std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(x / 100), static_cast<int>(x % 100));
    }
    return text;
}

std::string SampleRateText(int32_t rate)
{
    char text[32];
    // Kilohertz with one decimal when there is a remainder: 44100 becomes "44.1", 48000 becomes
    // "48". Further digits are cut, so 22050 becomes "22.0".
    if (rate % 1000 != 0)
        std::snprintf(text, sizeof text, "%d.%d", rate / 1000, (rate % 1000) / 100);
    else
        std::snprintf(text, sizeof text, "%d", rate / 1000);
    return text;
}

} // namespace

void FormatStreamStatus(const StreamInfo& info, char* text, size_t size)
{
    std::string out;
    char part[128];
    // The duration counts 90000 units to the second. 8145000 gives s = 90 and a rest of 45000,
    // shown as "00:01:30 (90.50sec)".
    if (info.duration != 0) {
        const long long d = info.duration;
        const long long s = d / 90000;
        std::snprintf(part, sizeof part, " Length = %02d:%02d:%02d (%d.%02dsec) ", static_cast<int>(s / 3600),
            static_cast<int>((s / 60) % 60), static_cast<int>(s % 60), static_cast<int>(s),
            static_cast<int>((d % 90000) * 100 / 90000));
        out += part;
    }
    if (info.width != 0) {
        const char scan = info.progressive ? 'p' : 'i';
        if (info.rateDenominator != 0)
            std::snprintf(part, sizeof part, " Video = %dx%d%c %sfps ", info.width, info.height, scan,
                RateText(info.rateNumerator, info.rateDenominator).c_str());
        else
            std::snprintf(part, sizeof part, " Video = %dx%d%c ", info.width, info.height, scan);
        out += part;
    }
    if (info.channels != 0) {
        std::snprintf(part, sizeof part, " Audio = %dch %skHz", info.channels, SampleRateText(info.sampleRate).c_str());
        out += part;
    }
    // A longer text is cut to size - 1 characters and still terminated. With size 0 nothing is
    // written, not even the terminator.
    if (size > 0)
        std::snprintf(text, size, "%s", out.c_str());
}

SIZE PreviewClientSize(LONG height, LONG aspectX, LONG aspectY, int statusHeight)
{
    // Also keeps the division below from dividing by zero.
    if (aspectY == 0) {
        height = 1080;
        aspectX = 16;
        aspectY = 9;
    }
    const LONG f = height >= 720 ? 2 : 1;
    // The width comes from the display aspect, not from the stored width. 1080 lines at 16:9 give
    // 120 * 16 / 2 = 960 by 540, plus the bars; 360 lines at 16:9 stay at 640 by 360.
    return SIZE { (height / aspectY) * aspectX / f, height / f + kToolRowHeight + statusHeight };
}

void ResetLastShownValues()
{
    g_nLastFilePercent = kNothingShown;
    g_nLastJobPercent = kNothingShown;
    g_nLastTrackbarPos = kNothingShown;
    g_nLastElapsed = kNothingShown;
}

int CreatePreviewWindow()
{
    WNDCLASSEXA windowClass;
    // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK, and the switch to full screen
    // would be lost.
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = &PreviewWndProc;
    windowClass.hIcon = LoadIconA(nullptr, "MYICON");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kClassName;
    if (!Registered(windowClass))
        return 0;
    // WM_CREATE arrives inside this call and builds the controls while g_hPreviewWnd is still
    // null, which is why CreatePreviewControls takes the window as a parameter.
    const HWND window = CreateWindowExA(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW, g_nPrevWndX, g_nPrevWndY,
        0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr)
        return 0;
    g_hPreviewWnd = window;
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return 1;
}

void CreatePreviewControls(HWND window)
{
    g_hPreviewStatus = CreateStatusWindowA(WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP | CCS_BOTTOM, "", window,
        IDC_PREVIEW_STATUS);
    if (g_hPreviewStatus != nullptr) {
        RECT r {};
        GetWindowRect(g_hPreviewStatus, &r);
        // Kept after the bar is destroyed; Paint and SizePreviewWindowForVideo calculate with it.
        g_nStatusHeight = r.bottom - r.top;
    }
    char stripClass[64];
    std::snprintf(stripClass, sizeof stripClass, "%s_tool", kClassName);
    g_hToolStrip = CreateWindowExA(0, stripClass, "", WS_CHILD | WS_VISIBLE, 0, 0, kToolStripWidth, kToolRowHeight,
        window, nullptr, nullptr, nullptr);
    // A separator, then play with picture 0 and pause with picture 1.
    const TBBUTTON buttons[3] = {
        { 0, 0, TBSTATE_ENABLED, TBSTYLE_SEP, {}, 0, 0 },
        { 0, IDM_PREVIEW_PLAY, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0 },
        { 1, IDM_PREVIEW_PAUSE, TBSTATE_ENABLED, TBSTYLE_BUTTON, {}, 0, 0 },
    };
    // The toolbar is a child of the strip, so its WM_COMMAND goes to ToolStripWndProc and not to
    // the main window.
    if (g_hToolStrip != nullptr)
        g_hPreviewToolbar = CreateToolbarEx(g_hToolStrip, WS_CHILD | WS_VISIBLE | CCS_NODIVIDER | CCS_NOPARENTALIGN,
            IDC_PREVIEW_TOOLBAR, 2, GetModuleHandleW(nullptr), IDB_PREVIEW_BUTTONS, buttons, 3, 0, 0, 16, 15,
            sizeof(TBBUTTON));
    RECT client {};
    GetClientRect(window, &client);
    // During WM_CREATE the client area can still be empty; 0 - 54 would be a negative width, hence
    // the lower limit of 0. Paint sets the real width later.
    g_hPreviewTrackbar = CreateWindowExA(0, "msctls_trackbar32", "Trackbar Control",
        WS_CHILD | WS_VISIBLE | TBS_AUTOTICKS | TBS_ENABLESELRANGE, kToolStripWidth, 0,
        std::max<LONG>(client.right - kToolStripWidth, 0), kToolRowHeight, window,
        reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IDC_PREVIEW_TRACKBAR)), nullptr, nullptr);
    if (g_hPreviewTrackbar != nullptr) {
        SendMessageA(g_hPreviewTrackbar, TBM_SETRANGE, TRUE, MAKELONG(0, kTrackbarRange));
        SendMessageA(g_hPreviewTrackbar, TBM_SETTICFREQ, kTrackbarTicks, 0);
        // The procedure replaced here must be kept, because TrackbarSubclassProc hands every
        // message on to it.
        g_pfnTrackbarProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(g_hPreviewTrackbar, GWLP_WNDPROC,
            reinterpret_cast<LONG_PTR>(&TrackbarSubclassProc)));
    }
}

void DestroyPreviewControls()
{
    // The trackbar still receives messages while it is destroyed. They must not reach
    // TrackbarSubclassProc, which would call through the pointer cleared below.
    if (g_hPreviewTrackbar != nullptr && g_pfnTrackbarProc != nullptr)
        SetWindowLongPtrA(g_hPreviewTrackbar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnTrackbarProc));
    g_pfnTrackbarProc = nullptr;
    // The button release may never arrive once the trackbar is gone, and a flag left set would
    // block later seeks.
    g_bTrackbarHeld = FALSE;
    // The toolbar comes before the strip, its parent. The other way round, the strip would take
    // the toolbar with it and leave a dead handle to destroy.
    for (HWND* control : { &g_hPreviewStatus, &g_hPreviewTrackbar, &g_hPreviewToolbar, &g_hToolStrip }) {
        if (*control != nullptr)
            DestroyWindow(*control);
        *control = nullptr;
    }
}

void EnableToolbarButtons(BOOL play, BOOL pause)
{
    SendMessageA(g_hPreviewToolbar, TB_ENABLEBUTTON, IDM_PREVIEW_PLAY, MAKELONG(play ? TRUE : FALSE, 0));
    SendMessageA(g_hPreviewToolbar, TB_ENABLEBUTTON, IDM_PREVIEW_PAUSE, MAKELONG(pause ? TRUE : FALSE, 0));
}

void SizePreviewWindowForVideo()
{
    const HWND hwnd = g_hPreviewWnd;
    if (hwnd == nullptr)
        return;
    LONG width = 1920, height = 1080, aspectX = 16, aspectY = 9;
    if (g_pPreviewRenderer == nullptr
        || FAILED(g_pPreviewRenderer->GetNativeVideoSize(&width, &height, &aspectX, &aspectY))) {
        // Set again because a failed call may have changed some of the values.
        width = 1920;
        height = 1080;
        aspectX = 16;
        aspectY = 9;
    }
    const SIZE client = PreviewClientSize(height, aspectX, aspectY, g_nStatusHeight);
    RECT window {}, inner {};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &inner);
    // The difference between the window and its client area is the frame. A window 976 wide with a
    // client width of 960 adds 16 to the new width.
    const LONG newWidth = client.cx + (window.right - window.left) - (inner.right - inner.left);
    const LONG newHeight = client.cy + (window.bottom - window.top) - (inner.bottom - inner.top);
    // The window as it will be: a window not yet sized has no rectangle
    // that could lie on the work area.
    const RECT sized { window.left, window.top, window.left + newWidth, window.top + newHeight };
    RECT work {}, common {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    POINT at { window.left, window.top };
    if (!IntersectRect(&common, &sized, &work)) {
        RECT desktop {};
        GetWindowRect(GetDesktopWindow(), &desktop);
        at = POINT { desktop.left, desktop.top };
    }
    MoveWindow(hwnd, at.x, at.y, newWidth, newHeight, TRUE);
}

LRESULT PreviewWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: {
        InitCommonControls();
        char stripClass[64];
        std::snprintf(stripClass, sizeof stripClass, "%s_tool", kClassName);
        WNDCLASSEXA strip;
        strip.style = CS_HREDRAW | CS_VREDRAW;
        strip.lpfnWndProc = &ToolStripWndProc;
        strip.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        strip.lpszClassName = stripClass;
        // If the class cannot be registered the window still opens, just without controls.
        if (Registered(strip))
            CreatePreviewControls(hwnd);
        return 0;
    }
    case WM_DESTROY:
        // The controls go with the window.
        g_hPreviewWnd = nullptr;
        g_hPreviewStatus = g_hToolStrip = g_hPreviewToolbar = g_hPreviewTrackbar = nullptr;
        g_pfnTrackbarProc = nullptr;
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        if (g_hPreviewStatus != nullptr) {
            SetStatusParts(LOWORD(lParam));
            SendMessageA(g_hPreviewStatus, WM_SIZE, wParam, lParam);
        }
        RememberPlacement(hwnd);
        return 0;
    case WM_MOVE:
        RememberPlacement(hwnd);
        return 0;
    case WM_PAINT:
        Paint(hwnd);
        return 0;
    // Closing does not destroy the window here; it leaves a request for the callback. Returning 0
    // without DefWindowProcA matters, since the default would destroy the window at once.
    case WM_CLOSE:
        if (g_hPreviewTrackbar != nullptr && g_pfnTrackbarProc != nullptr)
            SetWindowLongPtrA(g_hPreviewTrackbar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_pfnTrackbarProc));
        g_pfnTrackbarProc = nullptr;
        g_nStopRequest = 1;
        return 0;
    // Handled so that DefWindowProcA does not fill the window with the white class brush before
    // each paint, which would flicker over the video.
    case WM_ERASEBKGND:
        return 0;
    case WM_DISPLAYCHANGE:
        if (g_pPreviewRenderer != nullptr)
            g_pPreviewRenderer->DisplayModeChanged();
        return 0;
    case WM_HSCROLL:
        if (g_hPreviewTrackbar != nullptr)
            g_nSeekTarget = static_cast<int>(SendMessageA(g_hPreviewTrackbar, TBM_GETPOS, 0, 0));
        // While the thumb is dragged the target follows but no seek is requested. After the
        // release the flag is clear, so the trackbar's closing message raises the request.
        // Keyboard moves never set the flag and seek at once.
        if (!g_bTrackbarHeld)
            g_nSeekRequest = 1;
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // In full screen a click toggles the cursor: hidden, it is brought back; shown, the count
        // is driven below 0.
        if (g_bFullScreen) {
            if (g_nCursorCount < 0)
                ShowCursorUntilShown();
            else
                while ((g_nCursorCount = ShowCursor(FALSE)) >= 0) {
                }
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        // The trackbar built on the way back starts at 0, so the callback must show its values
        // again even if they have not changed.
        ResetLastShownValues();
        if (g_bFullScreen)
            LeaveFullScreen(hwnd);
        else
            EnterFullScreen(hwnd);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT ToolStripWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // Both buttons set the same flag.
        if (LOWORD(wParam) == IDM_PREVIEW_PLAY || LOWORD(wParam) == IDM_PREVIEW_PAUSE) {
            g_nPlayPauseRequest = 1;
            return 0;
        }
        break;
    case WM_PAINT:
        if (g_hPreviewToolbar != nullptr) {
            PAINTSTRUCT paint {};
            const HDC dc = BeginPaint(hwnd, &paint);
            RECT below {}, bar {};
            GetClientRect(hwnd, &below);
            GetWindowRect(g_hPreviewToolbar, &bar);
            // The toolbar covers the top of the strip; only the band below it is filled.
            below.top = bar.bottom - bar.top;
            FillRect(dc, &below, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENUBAR + 1)));
            EndPaint(hwnd, &paint);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT TrackbarSubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The flag changes before the message is passed on, so a WM_HSCROLL that the trackbar sends
    // while handling the release already finds it clear.
    if (message == WM_LBUTTONDOWN)
        g_bTrackbarHeld = TRUE;
    else if (message == WM_LBUTTONUP)
        g_bTrackbarHeld = FALSE;
    return CallWindowProcA(g_pfnTrackbarProc, hwnd, message, wParam, lParam);
}

void RestorePreviewCursor()
{
    if (g_nCursorCount < 0)
        ShowCursorUntilShown();
}
