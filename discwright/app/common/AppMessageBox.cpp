/*
 * Shows a message box captioned with the application's title, its text given directly or loaded
 * from a string resource.
 */
#include "discwright/app/common/AppMessageBox.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/CString.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Windows.h"

int ShowAppMessageBox(LPCWSTR text, UINT flags)
{
    CString caption;
    caption.LoadString(AFX_IDS_APP_TITLE);
    // 0x10 is the MB_ICONERROR bit; without it the box gets no owner.
    const HWND owner = (flags & 0x10) != 0 ? GetTopWindow(GetForegroundWindow()) : nullptr;
    return VekGuiMessageBox(text, flags, 0, caption, nullptr, owner);
}

int ShowAppMessageBoxId(UINT stringId, UINT flags)
{
    CString text;
    text.LoadString(stringId);
    return ShowAppMessageBox(text, flags);
}
