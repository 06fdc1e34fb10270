// Windows the library did not make (the message box's, the file dialog's)
// drawn in the look.
#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiLook.h"
#include "platform/ui/Windows.h"

namespace {

// Each object lives as long as its window (freed after its last message).
template <class TControl>
class CSelfOwned : public TControl {
public:
    void PostNcDestroy() override { delete this; }
};

// Put on the top window itself. VekGuiSkinWindow allocates it and, once it is attached, it deletes
// itself in PostNcDestroy, so nothing else may delete it.
class CSkinnedWindow : public CWnd {
public:
    HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) { return VekGuiSkinnedCtlColor(*this, dc, wnd, ctlColor); }
    BOOL OnEraseBkgnd(CDC* dc) { return VekGuiSkinnedEraseBkgnd(*this, dc); }
    void PostNcDestroy() override { delete this; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSkinnedWindow, CWnd)
    ON_WM_CTLCOLOR()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

template <class TControl>
void Bind(HWND hwnd)
{
    // The window takes over the object only when SubclassWindow succeeds. After a failure
    // PostNcDestroy would never run for it, so it is deleted here.
    auto* control = new CSelfOwned<TControl>;
    if (!control->SubclassWindow(hwnd))
        delete control;
}

BOOL SkinChild(HWND child, LPARAM)
{
    if (CWnd::FromHandlePermanent(child) != nullptr)
        return TRUE; // someone's object already: its own drawing
    char16_t name[32] {};
    GetClassNameW(child, name, static_cast<int>(std::size(name)));
    // Window class names ignore case, so the comparison does too. Children of other classes keep
    // their own drawing.
    const CString kind(name);
    if (kind.CompareNoCase(u"Button") == 0)
        Bind<CVekGuiButton>(child);
    else if (kind.CompareNoCase(u"ComboBox") == 0)
        Bind<CVekGuiCombo>(child);
    else if (kind.CompareNoCase(u"Edit") == 0)
        Bind<CVekGuiEdit>(child);
    // TRUE keeps the enumeration going; FALSE would leave the remaining children undrawn by the
    // look.
    return TRUE;
}

} // namespace

HBRUSH VekGuiSkinnedCtlColor(CWnd& window, CDC* dc, CWnd* control, UINT ctlColor)
{
    CVekGuiColors colors;
    // The colours are asked for at each message, not stored. The qualified call goes straight to
    // CWnd's handler and cannot come back to the derived one that called here.
    if (!VekGuiSkinColors(colors))
        return window.CWnd::OnCtlColor(dc, control, ctlColor);
    return VekGuiControlColor(dc->GetSafeHdc(), ctlColor, colors);
}

BOOL VekGuiSkinnedEraseBkgnd(CWnd& window, CDC* dc)
{
    CVekGuiColors colors;
    if (!VekGuiSkinColors(colors))
        return window.CWnd::OnEraseBkgnd(dc);
    RECT client {};
    window.GetClientRect(&client);
    FillRect(dc->GetSafeHdc(), &client, VekGuiBrush(colors.dialog));
    return TRUE;
}

void VekGuiSkinWindow(HWND window)
{
    // A window that already has an object gets no second one, but its frame is marked and its
    // children are walked again, which picks up children added since.
    if (CWnd::FromHandlePermanent(window) == nullptr) {
        auto* skinned = new CSkinnedWindow;
        if (!skinned->SubclassWindow(window))
            delete skinned;
    }
    VekGuiMarkSkinnedFrame(window);
    EnumChildWindows(window, &SkinChild, 0);
}
