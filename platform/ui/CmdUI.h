#pragma once
// MFC's command update handlers: before a pop-up menu shows, and before an
// accelerator's command is sent, a frame asks its handlers (declared with
// ON_UPDATE_COMMAND_UI) whether each command is enabled and checked. A
// command no handler speaks for stays as it is.

#include "platform/ui/CWnd.h"

struct HMENU__;
using HMENU = HMENU__*;

// The notification code update handlers are filed under in a message map.
constexpr UINT CN_UPDATE_COMMAND_UI = 0xFFFE;

class CCmdUI {
public:
    CCmdUI() = default;
    explicit CCmdUI(UINT id)
        : m_nID(id)
    {
    }
    virtual ~CCmdUI() = default;

    // For a menu item (m_hMenu set) the item changes with it.
    virtual void Enable(BOOL on = TRUE);
    // 0 clear, 1 checked.
    virtual void SetCheck(int check = 1);

    // Runs `target`'s handler for m_nID; TRUE when it has one.
    BOOL DoUpdate(CWnd* target);

    UINT m_nID { 0 };
    // The pop-up and the item's position in it; null for an accelerator.
    HMENU m_hMenu { nullptr };
    UINT m_nIndex { 0 };
    BOOL m_bEnabled { TRUE };
    int m_nCheck { 0 };
    BOOL m_bHandled { FALSE };
};

// Runs the update handlers of `target` for every item of `popup` (items
// without a command, separators and sub-menus, are left alone).
void UpdatePopupItems(CWnd* target, HMENU popup);

// void Handler(CCmdUI* cmd)
#define ON_UPDATE_COMMAND_UI(id, handler)                                            \
    CMessageMapEntry { WM_COMMAND, CN_UPDATE_COMMAND_UI, (id), [](CWnd* w, WPARAM, LPARAM lp, LRESULT& r) { \
        (static_cast<ThisClass*>(w)->*(handler))(reinterpret_cast<CCmdUI*>(lp)); r = 0; return true; } },
