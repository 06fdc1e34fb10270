/*
 * Answers which colours a control is drawn in, asking the one provider of the process first and
 * falling back to the system colours, read anew at each call.
 */
#include "platform/ui/ControlLook.h"

#include "platform/ui/WindowClass.h"
#include "platform/ui/WindowTree.h"

#include <string_view>

#include <atomic>

namespace {

std::atomic<ControlLookProvider> g_controlLookProvider { nullptr };

CControlLook ClassicLook()
{
    CControlLook look;
    look.highlight = GetSysColor(COLOR_HIGHLIGHT);
    look.highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    look.face = GetSysColor(COLOR_BTNFACE);
    look.faceText = GetSysColor(COLOR_BTNTEXT);
    look.edge = GetSysColor(COLOR_BTNSHADOW);
    look.trough = GetSysColor(COLOR_SCROLLBAR);
    return look;
}

} // namespace

ControlLookProvider SetControlLookProvider(ControlLookProvider provider) { return g_controlLookProvider.exchange(provider); }

CControlLook ControlLookOf(HWND control)
{
    // A combo box's drop list is a popup of its own, drawn as its box.
    char16_t name[16] {};
    if (GetClassNameW(control, name, 16) > 0 && std::u16string_view(name) == u"ComboLBox")
        control = GetParent(control);
    CControlLook look;
    // The pointer is loaded once, so a provider removed meanwhile cannot turn null between test
    // and call. What a refusing provider wrote into `look` is dropped.
    if (const ControlLookProvider provider = g_controlLookProvider.load(); provider != nullptr && provider(control, look))
        return look;
    return ClassicLook();
}
