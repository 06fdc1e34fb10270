#pragma once
// The main dialog's own view of its broadcast, shared by its source files:
// the targets a change can be sent to, and which items open the item
// setting dialog.

#include "discwright/app/CDlgDVDMenu.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "platform/base/WinTypes.h"

namespace dvdmenu {

// The targets of the broadcast (DVDMENU_TARGET_*, CDlgDVDMenu.h) under
// short names.
constexpr UINT kTargetMain = DVDMENU_TARGET_MAIN;
constexpr UINT kTargetStyle = DVDMENU_TARGET_STYLE;
constexpr UINT kTargetMovie = DVDMENU_TARGET_MOVIE;
constexpr UINT kTargetItem = DVDMENU_TARGET_ITEM;
constexpr UINT kTargetEdit = DVDMENU_TARGET_EDIT;
constexpr UINT kTargetCommand = DVDMENU_TARGET_COMMAND;
constexpr UINT kTargetDocument = DVDMENU_TARGET_DOCUMENT;
constexpr UINT kTargetAll = DVDMENU_TARGET_ALL;

inline bool IsTextOrPicture(const CDvdMenuItem* item)
{
    return item != nullptr && (item->GetKind() == MENU_ITEM_TEXT || item->GetKind() == MENU_ITEM_PICTURE);
}

} // namespace dvdmenu
