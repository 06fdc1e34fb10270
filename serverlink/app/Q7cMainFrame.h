#pragma once
// Serverlink's main frame: a skinned child frame inside the main dialog
// whose client is a static 1 x 2 splitter, the connection tree on the left
// and the document view on the right, each made at 256 x 0. The main
// dialog creates it (Create with no class and no title, WS_CHILD |
// WS_VISIBLE, menu 130 named as menu, which for a child only gives the
// child id), takes WS_EX_CLIENTEDGE off, and reaches the splitter as a
// member (GetPane, SetColumnInfo, GetColumnInfo, RecalcLayout). The frame
// deletes itself with its window.

#include "makerlibs/vekgui/VekGuiViews.h"

// The menu named at creation; its second popup is the tree's context menu
// and its first the notification icon's.
constexpr UINT IDR_SERVERLINK_MENU = 130;

class CQ7cMainFrame : public CVekGuiFrameWnd {
    DECLARE_DYNCREATE(CQ7cMainFrame)
public:
    // The base frame's creation: -1 when it fails, else 0.
    int OnCreate(LPCREATESTRUCT create);
    // The splitter and its two panes; TRUE only when all three are made.
    BOOL OnCreateClient(LPCREATESTRUCT create, CCreateContext* context) override;
    DECLARE_MESSAGE_MAP()

    CVekGuiSplitterWnd m_wndSplitter;
    // Kept as the frame's record has them; nothing reads them.
    DWORD m_dwReserved1 { 0 };
    DWORD m_dwReserved2 { 0 };
};
