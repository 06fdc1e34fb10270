/*
 * Answers each metric from the screen, the work area and the frame insets, so the sizes reported
 * agree with the frames windows get. All of these are worked out afresh at every call. The
 * remaining metrics are fixed pixel counts, and an index not listed gives 0.
 */
#include "platform/ui/SystemMetrics.h"

#include "platform/ui/WindowMetrics.h"
#include "platform/ui/WindowTypes.h"

int GetSystemMetrics(int index)
{
    const RECT screen = ScreenRect();
    const RECT work = WorkArea();
    const LONG border = FrameInsets(WS_BORDER, 0).left;
    const LONG dialog = FrameInsets(WS_DLGFRAME, 0).left;
    const LONG sizing = FrameInsets(WS_THICKFRAME, 0).left;
    const RECT captioned = FrameInsets(WS_CAPTION, 0);
    // The top inset holds the border and the caption, the left one the border alone: insets of 3
    // and 26 would leave a caption of 23.
    const LONG caption = captioned.top - captioned.left;
    switch (index) {
    case SM_CXSCREEN: return screen.right - screen.left;
    case SM_CYSCREEN: return screen.bottom - screen.top;
    case SM_CXFULLSCREEN: return work.right - work.left;
    case SM_CYFULLSCREEN: return work.bottom - work.top - caption;
    // A maximised window's sizing frame hangs over the work area on both sides: a width of 1920
    // with a frame of 4 gives 1928.
    case SM_CXMAXIMIZED: return work.right - work.left + 2 * sizing;
    case SM_CYMAXIMIZED: return work.bottom - work.top + 2 * sizing;
    // A sized window keeps at least its caption within its frame.
    case SM_CXMINTRACK: return 112;
    case SM_CYMINTRACK: return caption + 2 * sizing;
    case SM_CXMAXTRACK: return screen.right - screen.left + 2 * sizing;
    case SM_CYMAXTRACK: return screen.bottom - screen.top + 2 * sizing;
    case SM_CXBORDER:
    case SM_CYBORDER: return border;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return dialog;
    case SM_CXFRAME:
    case SM_CYFRAME: return sizing;
    case SM_CYCAPTION: return caption;
    case SM_CYSMCAPTION: return caption - 4;
    case SM_CYMENU: return caption + 1;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    default: return 0;
    }
}
