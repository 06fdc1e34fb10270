#pragma once
// The main dialog's change broadcast and private messages: one home for
// the codes the pages, the canvas, the document and the engines send and
// follow, and for the messages posted to the main dialog.
//
// Every change of the menu project is announced with
// CDlgDVDMenu::NotifyChange(code, param, sender); the main dialog, its
// pages and the document each react to the codes they follow. Codes 33 to
// 35 are never sent.

#include "discwright/common/HostRecords.h" // WM_DVDMENU_HOSTRECORD, WM_DVDMENU_HOSTDATA
#include "platform/base/WinTypes.h"

// A change code; the codes are plain ints, as the pages and engines pass them.
using DvdMenuChange = int;
constexpr DvdMenuChange DVDMENU_CHANGE_TITLE_ADDED = 1; // param: the new title
constexpr DvdMenuChange DVDMENU_CHANGE_TITLE_REMOVED = 2;
constexpr DvdMenuChange DVDMENU_CHANGE_TITLES_REORDERED = 3;
constexpr DvdMenuChange DVDMENU_CHANGE_STYLE_APPLIED = 4;
constexpr DvdMenuChange DVDMENU_CHANGE_BUTTON_LAYOUT = 5;
constexpr DvdMenuChange DVDMENU_CHANGE_MENU_PAGE = 6; // param: a page step (-1, +1, a page index), 0 refreshes
constexpr DvdMenuChange DVDMENU_CHANGE_TITLES_7 = 7; // no sender; answered as 3
constexpr DvdMenuChange DVDMENU_CHANGE_UNUSED_8 = 8; // no sender
constexpr DvdMenuChange DVDMENU_CHANGE_MODEL_CLEARED = 9;
constexpr DvdMenuChange DVDMENU_CHANGE_PROJECT_OPENED = 10;
constexpr DvdMenuChange DVDMENU_CHANGE_SELECTION = 11; // param: the item, -1 for none
constexpr DvdMenuChange DVDMENU_CHANGE_MENU_SWITCHED = 12;
constexpr DvdMenuChange DVDMENU_CHANGE_MENU_PAGES = 13;
constexpr DvdMenuChange DVDMENU_CHANGE_TITLE_SIZE = 14; // param: the row
constexpr DvdMenuChange DVDMENU_CHANGE_MEDIA_CAPACITY = 15; // param: the capacity in MB
constexpr DvdMenuChange DVDMENU_CHANGE_ITEM = 16; // param: the item
constexpr DvdMenuChange DVDMENU_CHANGE_KEYS_MOVED = 17;
constexpr DvdMenuChange DVDMENU_CHANGE_ITEM_DIALOG_SHOWN = 18; // param: the visible flag
constexpr DvdMenuChange DVDMENU_CHANGE_ITEM_CHOSEN = 19; // param: the item
constexpr DvdMenuChange DVDMENU_CHANGE_OPEN_ITEM = 20; // param: the item
constexpr DvdMenuChange DVDMENU_CHANGE_PAGE_SHOWN = 21;
constexpr DvdMenuChange DVDMENU_CHANGE_ASPECT = 22;
constexpr DvdMenuChange DVDMENU_CHANGE_MODEL_REPLACED = 23;
constexpr DvdMenuChange DVDMENU_CHANGE_MODEL_RESTORED = 24;
constexpr DvdMenuChange DVDMENU_CHANGE_RELAYOUT = 25;
constexpr DvdMenuChange DVDMENU_CHANGE_UNDO_HISTORY = 26;
constexpr DvdMenuChange DVDMENU_CHANGE_CANVAS_SIZE = 27;
constexpr DvdMenuChange DVDMENU_CHANGE_HOST_DATA = 28; // param: the data record
constexpr DvdMenuChange DVDMENU_CHANGE_ITEMS_CHOSEN = 29; // param: a const std::vector<int>* of item indexes
constexpr DvdMenuChange DVDMENU_CHANGE_SOURCES_ADDED = 30; // param: the adding message's wParam
constexpr DvdMenuChange DVDMENU_CHANGE_ROW_COMMAND = 31; // param: the command id
constexpr DvdMenuChange DVDMENU_CHANGE_CHAPTER_LABELS = 32;
constexpr DvdMenuChange DVDMENU_CHANGE_ITEM_REMOVED = 36;

// The main dialog's private messages (posted unless the sender says).
constexpr UINT WM_DVDMENU_CLOSING = 0x498;      // to the application's main window; nothing handles it
constexpr UINT WM_DVDMENU_FILEITEMCMD = 0x4A8;  // wParam 1 Delete, 2 Up, 3 Down; lParam the row (1-based)
constexpr UINT WM_DVDMENU_SNAPSHOT = 0x4B3;     // wParam the UndoAction
constexpr UINT WM_DVDMENU_UNDO = 0x4B4;
constexpr UINT WM_DVDMENU_REDO = 0x4B5;
constexpr UINT WM_DVDMENU_ITEMMENU = 0x4B6;     // wParam 1 from the Edit page, 0 from the canvas
constexpr UINT WM_DVDMENU_STATICBUTTON = 0x4B8; // the canvas static lost the focus
constexpr UINT WM_DVDMENU_NEXTPAGE = 0x4B9;     // wParam 1 next, -1 previous
constexpr UINT WM_DVDMENU_REFRESH = 0x590;
constexpr UINT WM_DVDMENU_ADDSOURCES = 0x591;   // wParam 0 file paths, 1 editor records; lParam the
                                                // list, a std::vector<CString>* that outlives the message
constexpr UINT WM_DVDMENU_RELAYOUT = 0x592;

// A page of the main dialog that follows the broadcast. The main dialog
// asks each page it holds for this; a page without it hears nothing.
class IDvdMenuChangeTarget {
public:
    virtual ~IDvdMenuChangeTarget() = default;
    virtual void OnNotifyChange(int code, LPARAM param) = 0;
};
