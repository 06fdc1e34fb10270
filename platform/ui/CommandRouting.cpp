#include "platform/ui/CommandRouting.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/WindowTree.h"

BOOL OfferCommandToParent(const CWnd& dialog, WPARAM wParam, LPARAM lParam)
{
    // A command has code 0 and no control window; anything else is a
    // control's notification.
    if (lParam != 0 || HIWORD(wParam) != 0 || LOWORD(wParam) < kFirstRoutedCommand || dialog.m_hWnd == nullptr)
        return FALSE;
    CWnd* parent = CWnd::FromHandlePermanent(::GetParent(dialog.m_hWnd));
    return parent != nullptr ? parent->OnCommand(wParam, lParam) : FALSE;
}
