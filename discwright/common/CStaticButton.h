#pragma once
// An owner-drawn static that behaves as a surface of its parent: every
// mouse message it gets goes on to the parent unchanged (the point stays in
// the static's own client coordinates), and when it loses the focus the
// parent is told with the owner's notify message. The parent draws it in
// WM_DRAWITEM; it never erases its background.

#include "platform/ui/CStatic.h"

class CStaticButton : public CStatic {
    DECLARE_DYNAMIC(CStaticButton)
public:
    CStaticButton();
    ~CStaticButton() override;

    BOOL PreTranslateMessage(MSG* msg) override;

    BOOL OnEraseBkgnd(CDC* dc);
    void OnKillFocus(CWnd* newWnd);
    DECLARE_MESSAGE_MAP()

    // Posted to the parent (wParam 0, lParam 0) at each loss of the focus;
    // 0 posts nothing. The owner sets it.
    UINT m_nNotifyMessage { 0 };

protected:
    void PreSubclassWindow() override;
};
