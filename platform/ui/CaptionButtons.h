#pragma once
// The buttons of a caption: close (with WS_SYSMENU), and maximise and
// minimise (with WS_MAXIMIZEBOX or WS_MINIMIZEBOX; both are drawn when
// either is asked, the one not asked greyed). Where they are, how they are
// drawn and what a press on one does, for the frame painting, the hit
// test and DefWindowProc. The close button follows the system menu's
// SC_CLOSE item. Internal to the window layer.

#include "platform/ui/WindowTypes.h"

#include <vector>

struct CCaptionButton {
    LRESULT hit { 0 };  // HTCLOSE, HTMAXBUTTON or HTMINBUTTON
    RECT rect {};       // window coordinates
    bool enabled { true };
};

// The window's small icon at the caption's left end, where a press opens
// the system menu (HTSYSMENU): a captioned window with WS_SYSMENU and an
// icon (WM_GETICON), not a tool window or a modal-frame one. False and
// nothing set otherwise; `rect` is in window coordinates.
bool CaptionIconOf(HWND hwnd, RECT& rect, HICON& icon);

// The caption's buttons, right to left; none without a caption.
std::vector<CCaptionButton> CaptionButtonsOf(HWND hwnd);
// The button at `screen` (HTSYSMENU on the icon), or 0.
LRESULT CaptionButtonAt(HWND hwnd, POINT screen);
// Draws the buttons into the caption (a window context).
void PaintCaptionButtons(HWND hwnd, HDC dc);
// A left press on a button: it shows pressed while the pointer stays on it,
// and a release there sends the button's WM_SYSCOMMAND (SC_CLOSE,
// SC_MINIMIZE, SC_MAXIMIZE, or SC_RESTORE for a maximised window).
void TrackCaptionButton(HWND hwnd, LRESULT hit);
