#include "makerlibs/vekgui/VekGuiMessageBox.h"

#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <mutex>

namespace {

// The box's window and its buttons, each object living as long as its
// window (freed after its last message).
class CSkinnedBox : public CWnd {
public:
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor)
    {
        CVekGuiColors colors;
        if (!VekGuiSkinColors(colors))
            return CWnd::OnCtlColor(dc, wnd, ctlColor);
        return VekGuiControlColor(dc->GetSafeHdc(), ctlColor, colors);
    }
    BOOL OnEraseBkgnd(CDC* dc)
    {
        CVekGuiColors colors;
        if (!VekGuiSkinColors(colors))
            return CWnd::OnEraseBkgnd(dc);
        RECT client {};
        GetClientRect(&client);
        FillRect(dc->GetSafeHdc(), &client, VekGuiBrush(colors.dialog));
        return TRUE;
    }
    void PostNcDestroy() override { delete this; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSkinnedBox, CWnd)
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

class CSkinnedBoxButton : public CVekGuiButton {
public:
    void PostNcDestroy() override { delete this; }
};

BOOL DecorateChild(HWND child, LPARAM)
{
    char16_t name[16] {};
    GetClassNameW(child, name, static_cast<int>(std::size(name)));
    if (CString(name).CompareNoCase(u"Button") == 0) {
        auto* button = new CSkinnedBoxButton;
        if (!button->SubclassWindow(child))
            delete button;
    }
    return TRUE;
}

void DecorateBox(HWND box)
{
    auto* window = new CSkinnedBox;
    if (!window->SubclassWindow(box)) {
        delete window;
        return;
    }
    VekGuiMarkSkinnedFrame(box);
    EnumChildWindows(box, &DecorateChild, 0);
}

} // namespace

int VekGuiMessageBox(LPCWSTR text, UINT flags, UINT helpId, LPCWSTR caption, HICON, HWND owner)
{
    static std::once_flag once;
    std::call_once(once, [] { SetSkinnedMessageBoxDecorator(&DecorateBox); });
    return ShowMessageBox(MessageBoxKind::Skinned, owner, text, caption, flags, helpId);
}
