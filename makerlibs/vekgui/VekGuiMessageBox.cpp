#include "makerlibs/vekgui/VekGuiMessageBox.h"

#include "platform/ui/MessageBox.h"

int VekGuiMessageBox(LPCWSTR text, UINT flags, UINT helpId, LPCWSTR caption, HICON, HWND owner)
{
    return ShowMessageBox(MessageBoxKind::Skinned, owner, text, caption, flags, helpId);
}
