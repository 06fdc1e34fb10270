/*
 * Registers the window classes of the standard and common controls, once per process, and keeps
 * the outcome for later callers. A table pairs each class name with its window procedure and class
 * style. Most procedures are wrapped in a template that adds a repaint on WM_ENABLE and then hands
 * the message on, so the controls' own procedures need no code for that repaint.
 */
#include "platform/ui/Controls.h"

#include "platform/ui/ControlState.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowClass.h"

#include <mutex>

namespace {

// A control shows whether it is enabled (grey text, a greyed frame): the
// change of state paints it again, as the standard controls do.
template <WNDPROC Proc>
LRESULT RepaintedOnEnable(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The message still reaches the control's procedure afterwards. Invalidating only marks the
    // area, so the painting comes with a later WM_PAINT.
    if (message == WM_ENABLE)
        InvalidateRect(hwnd, nullptr, TRUE);
    return Proc(hwnd, message, wParam, lParam);
}

} // namespace

BOOL RegisterControlClasses()
{
    static BOOL registered = FALSE;
    static std::once_flag once;
    // Threads that arrive during the first call wait here until the table is done, so none of them
    // reads a half-made result.
    std::call_once(once, [] {
        struct CControlClass {
            LPCWSTR name;
            WNDPROC proc;
            UINT style;
        };
        constexpr UINT redraw = CS_HREDRAW | CS_VREDRAW;
        // The procedure is a template argument, so each wrapped class gets a plain function
        // pointer of its own. The tooltip and the status bar are entered without the wrapper.
        const CControlClass classes[] = {
            { u"Button", &RepaintedOnEnable<&ButtonWindowProc>, redraw | CS_DBLCLKS | CS_PARENTDC },
            { u"Static", &RepaintedOnEnable<&StaticWindowProc>, CS_DBLCLKS | CS_PARENTDC },
            { u"Edit", &RepaintedOnEnable<&EditWindowProc>, CS_DBLCLKS | CS_PARENTDC },
            { u"ListBox", &RepaintedOnEnable<&ListBoxWindowProc>, CS_DBLCLKS | CS_PARENTDC },
            { u"ComboBox", &RepaintedOnEnable<&ComboBoxWindowProc>, redraw | CS_DBLCLKS | CS_PARENTDC },
            { u"ScrollBar", &RepaintedOnEnable<&ScrollBarWindowProc>, redraw | CS_DBLCLKS | CS_PARENTDC },
            { PROGRESS_CLASSW, &RepaintedOnEnable<&ProgressWindowProc>, redraw },
            { TRACKBAR_CLASSW, &RepaintedOnEnable<&TrackBarWindowProc>, redraw | CS_DBLCLKS },
            { WC_TABCONTROLW, &RepaintedOnEnable<&TabControlWindowProc>, redraw | CS_DBLCLKS },
            { TOOLTIPS_CLASSW, &ToolTipWindowProc, CS_SAVEBITS },
            { WC_LISTVIEWW, &RepaintedOnEnable<&ListViewWindowProc>, CS_DBLCLKS },
            { WC_HEADERW, &RepaintedOnEnable<&HeaderWindowProc>, redraw | CS_DBLCLKS },
            { WC_TREEVIEWW, &RepaintedOnEnable<&TreeViewWindowProc>, CS_DBLCLKS },
            { TOOLBARCLASSNAMEW, &RepaintedOnEnable<&ToolBarWindowProc>, CS_DBLCLKS },
            { STATUSCLASSNAMEW, &StatusBarWindowProc, redraw | CS_DBLCLKS },
        };
        // One refused name turns the result to FALSE but doesn't stop the loop, so the other
        // classes are still registered. Later calls return the same answer without trying again.
        registered = TRUE;
        for (const CControlClass& c : classes) {
            WNDCLASSW wc;
            wc.style = c.style | CS_GLOBALCLASS;
            wc.lpfnWndProc = c.proc;
            wc.lpszClassName = c.name;
            if (RegisterClassW(&wc) == 0)
                registered = FALSE;
        }
    });
    return registered;
}
