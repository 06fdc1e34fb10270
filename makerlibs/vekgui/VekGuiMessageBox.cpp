/*
 * Shows a message box through the platform's ShowMessageBox as the skinned kind, having registered
 * VekGuiSkinWindow as decorator on the first call.
 */
#include "makerlibs/vekgui/VekGuiMessageBox.h"

#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/MessageBox.h"

#include <mutex>

int VekGuiMessageBox(LPCWSTR text, UINT flags, UINT helpId, LPCWSTR caption, HICON, HWND owner)
{
    static std::once_flag once;
    std::call_once(once, [] { SetSkinnedMessageBoxDecorator(&VekGuiSkinWindow); });
    return ShowMessageBox(MessageBoxKind::Skinned, owner, text, caption, flags, helpId);
}
