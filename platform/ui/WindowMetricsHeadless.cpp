// The geometry of both back ends. Headless: a fixed 1920x1080 screen with
// no task bar; X11: the server's screen and the desktop's work area. Frames
// have the same fixed widths on both, and new windows go to the screen's
// corner at three quarters of its size, so that tests can predict every
// rectangle.
#include "platform/ui/WindowMetrics.h"

#include "platform/ui/DisplayBackend.h"

#include "platform/gdi/WindowSurface.h"

namespace {

constexpr LONG kCaptionHeight = 19;
constexpr LONG kThickFrame = 4;
constexpr LONG kDialogFrame = 3;
constexpr LONG kBorder = 1;
constexpr LONG kClientEdge = 2;
constexpr LONG kStaticEdge = 1;

} // namespace

// The display's mode as the GDI layer knows it (headless: 1920x1080; the
// X11 back end sets its screen's when it starts).
RECT ScreenRect()
{
    DisplayBackend();
    const CDisplayMode mode = GetDisplayMode();
    return RECT { 0, 0, mode.width, mode.height };
}

RECT WorkArea()
{
    if (CDisplayBackend* backend = DisplayBackend())
        return backend->WorkArea();
    return ScreenRect();
}

RECT FrameInsets(DWORD style, DWORD exStyle)
{
    LONG frame = 0;
    if (style & WS_THICKFRAME)
        frame = kThickFrame;
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
        frame = kDialogFrame;
    else if (style & WS_BORDER)
        frame = kBorder;
    if (exStyle & WS_EX_CLIENTEDGE)
        frame += kClientEdge;
    else if (exStyle & WS_EX_STATICEDGE)
        frame += kStaticEdge;
    const LONG caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    return RECT { frame, frame + caption, frame, frame };
}

POINT DefaultWindowPosition() { return POINT { 0, 0 }; }

SIZE DefaultWindowSize()
{
    const RECT screen = ScreenRect();
    return SIZE { screen.right * 3 / 4, screen.bottom * 3 / 4 };
}
