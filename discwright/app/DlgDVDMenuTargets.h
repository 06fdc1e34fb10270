#pragma once
// The main dialog's own view of its broadcast, shared by its source files:
// the targets a change can be sent to, and which items open the item
// setting dialog.

#include "discwright/menu/CDvdMenuItem.h"
#include "platform/base/WinTypes.h"

namespace dvdmenu {

// The targets of the broadcast, in the order they hear of a change.
constexpr UINT kTargetMain = 0x01;
constexpr UINT kTargetStyle = 0x02;
constexpr UINT kTargetMovie = 0x04;
constexpr UINT kTargetItem = 0x08;
constexpr UINT kTargetEdit = 0x10;
constexpr UINT kTargetCommand = 0x20;
constexpr UINT kTargetDocument = 0x40;
constexpr UINT kTargetAll = 0x7F;

inline bool IsTextOrPicture(const CDvdMenuItem* item)
{
    return item != nullptr && (item->GetKind() == MENU_ITEM_TEXT || item->GetKind() == MENU_ITEM_PICTURE);
}

} // namespace dvdmenu
