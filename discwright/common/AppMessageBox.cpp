#include "discwright/common/AppMessageBox.h"

#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "platform/base/CString.h"
#include "platform/ui/AppProfile.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/Windows.h"

namespace {

// The top child of the foreground window, when that window is one of this
// process's: a window of another program never owns our boxes.
HWND OwnerOfErrorBox()
{
    const HWND foreground = GetForegroundWindow();
    DWORD process = 0;
    if (foreground == nullptr || GetWindowThreadProcessId(foreground, &process) == 0 || process != GetCurrentProcessId())
        return nullptr;
    return GetTopWindow(foreground);
}

} // namespace

int ShowAppMessageBox(LPCWSTR text, UINT flags)
{
    CString caption;
    caption.LoadString(AFX_IDS_APP_TITLE);
    const HWND owner = (flags & 0x10) != 0 ? OwnerOfErrorBox() : nullptr;
    return VekGuiMessageBox(text, flags, 0, caption, nullptr, owner);
}

int ShowAppMessageBoxId(UINT stringId, UINT flags)
{
    CString text;
    text.LoadString(stringId);
    return ShowAppMessageBox(text, flags);
}
