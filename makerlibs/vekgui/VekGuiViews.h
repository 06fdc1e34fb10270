#pragma once
// The dialog library's skinned views, frame and splitter. Each is the
// framework's class of its kind (platform/ui CView, CListView, CTreeView,
// CFrameWnd, CSplitterWnd) and answers every call as that class does;
// with a skin applied (VekGuiSelector) each draws in the skin:
//
// - CVekGuiView erases in the field colour (109);
// - CVekGuiListView takes the field colours for its background, text
//   background and text, as CVekGuiListCtrl does, and CVekGuiTreeView for
//   its background and text;
// - CVekGuiFrameWnd draws its client edge flat in the control edge (108)
//   on the field colour;
// - CVekGuiSplitterWnd draws its bars as the control face (106) between
//   two lines of the control edge.
//
// Without a skin they keep the classic drawing of their framework class.

#include "platform/ui/CListView.h"
#include "platform/ui/CSplitterWnd.h"
#include "platform/ui/CTreeView.h"

class CVekGuiView : public CView {
    DECLARE_DYNCREATE(CVekGuiView)
public:
    CVekGuiView();
    BOOL OnEraseBkgnd(CDC* dc);
    DECLARE_MESSAGE_MAP()
};

class CVekGuiListView : public CListView {
    DECLARE_DYNCREATE(CVekGuiListView)
public:
    CVekGuiListView();
    int OnCreate(LPCREATESTRUCT create);
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiTreeView : public CTreeView {
    DECLARE_DYNCREATE(CVekGuiTreeView)
public:
    CVekGuiTreeView();
    int OnCreate(LPCREATESTRUCT create);
    void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiFrameWnd : public CFrameWnd {
    DECLARE_DYNCREATE(CVekGuiFrameWnd)
public:
    CVekGuiFrameWnd();
    void OnNcPaint();
    DECLARE_MESSAGE_MAP()
};

class CVekGuiSplitterWnd : public CSplitterWnd {
    DECLARE_DYNAMIC(CVekGuiSplitterWnd)
public:
    CVekGuiSplitterWnd();
    void OnDrawSplitter(CDC* dc, ESplitType type, const RECT& rect) override;
};
