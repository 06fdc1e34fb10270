#pragma once
// The context menus of the list frame's views: the first popup of a menu
// resource, skinned, at the request's point (a keyboard request, (-1, -1),
// at the view's top-left corner), tracked for the list frame so that its
// update handlers set the items; the chosen command goes to the frame,
// which routes it to the active view first and then handles it itself.

#include "platform/base/CRect.h"
#include "platform/base/WinTypes.h"

#include <functional>

class CView;
class CVekGuiMenu;

// The command chosen, 0 when the menu was dismissed or could not be shown.
UINT TrackViewMenu(CView& view, UINT menuId, CPoint point);
// The same, `prepare` given the popup before it is tracked (items added
// or renamed).
UINT TrackViewMenu(CView& view, UINT menuId, CPoint point, const std::function<void(CVekGuiMenu& popup)>& prepare);
