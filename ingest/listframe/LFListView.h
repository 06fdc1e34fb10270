#pragma once
// The bases of the list frame's three views. A CLFListView is a view whose
// whole area is one skinned list control (id kListId); a CLFTabListView
// puts a skinned tab strip (id kTabId) above that list, in a font of its
// own copied from the list's; the strip is the light tab control.

#include "makerlibs/vekgui/VekGuiControls.h"
#include "makerlibs/vekgui/VekGuiViews.h"
#include "platform/gdi/Fonts.h"

class CLFListView : public CVekGuiView {
    DECLARE_DYNCREATE(CLFListView)
public:
    static constexpr UINT kListId = 1000;

    // Reads the stored widths of the list's columns; the base has none.
    virtual void LoadColumnWidths() {}

    CVekGuiListCtrl& List() { return m_list; }

    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    void OnSetFocus(CWnd* oldWnd);
    BOOL OnEraseBkgnd(CDC* dc);
    void OnDraw(CDC*) override {}
    DECLARE_MESSAGE_MAP()

protected:
    CVekGuiListCtrl m_list;
};

class CLFTabListView : public CLFListView {
    DECLARE_DYNCREATE(CLFTabListView)
public:
    static constexpr UINT kTabId = 1001;

    ~CLFTabListView() override;

    CVekGuiLightTabCtrl& Tabs() { return m_tabs; }

    int OnCreate(LPCREATESTRUCT create);
    void OnSize(UINT type, int cx, int cy);
    DECLARE_MESSAGE_MAP()

protected:
    CVekGuiLightTabCtrl m_tabs;
    // The tab strip's font, the view's own.
    HFONT m_hTabFont { nullptr };
};
