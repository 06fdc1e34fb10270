#include "platform/ui/Controls.h"

#include "platform/ui/ControlState.h"
#include "platform/ui/WindowClass.h"

#include <mutex>

BOOL RegisterControlClasses()
{
    static BOOL registered = FALSE;
    static std::once_flag once;
    std::call_once(once, [] {
        struct CControlClass {
            LPCWSTR name;
            WNDPROC proc;
            UINT style;
        };
        constexpr UINT redraw = CS_HREDRAW | CS_VREDRAW;
        const CControlClass classes[] = {
            { u"Button", &ButtonWindowProc, redraw | CS_DBLCLKS | CS_PARENTDC },
            { u"Static", &StaticWindowProc, CS_DBLCLKS | CS_PARENTDC },
            { u"Edit", &EditWindowProc, CS_DBLCLKS | CS_PARENTDC },
            { u"ListBox", &ListBoxWindowProc, CS_DBLCLKS | CS_PARENTDC },
            { u"ComboBox", &ComboBoxWindowProc, redraw | CS_DBLCLKS | CS_PARENTDC },
            { u"ScrollBar", &ScrollBarWindowProc, redraw | CS_DBLCLKS | CS_PARENTDC },
            { PROGRESS_CLASSW, &ProgressWindowProc, redraw },
            { TRACKBAR_CLASSW, &TrackBarWindowProc, redraw | CS_DBLCLKS },
            { WC_TABCONTROLW, &TabControlWindowProc, redraw | CS_DBLCLKS },
            { TOOLTIPS_CLASSW, &ToolTipWindowProc, CS_SAVEBITS },
            { WC_LISTVIEWW, &ListViewWindowProc, CS_DBLCLKS },
            { WC_HEADERW, &HeaderWindowProc, redraw | CS_DBLCLKS },
        };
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
