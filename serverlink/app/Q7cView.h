#pragma once
// The right pane of Serverlink's main frame: a plain skinned view that
// hosts the connection documents' list controls, one above the other, each
// covering the whole view (only visibility decides which one is seen). It
// erases in skin colour 5 (black when the skin gives none), and a double
// click on its own area asks the main window to convert files.

#include "makerlibs/vekgui/VekGuiViews.h"

// Posted to the main window: (1, 0) from a double click on the view.
constexpr UINT UM_CONVERTFILES = 0x5FD;
// The skin colour of the view's ground.
constexpr LONG kQ7cViewSkinColor = 5;

class CQ7cView : public CVekGuiView {
    DECLARE_DYNCREATE(CQ7cView)
public:
    // Every child of the view (shown or hidden) to the whole client area.
    void OnSize(UINT type, int cx, int cy);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDblClk(UINT flags, CPoint point);
    DECLARE_MESSAGE_MAP()
};
