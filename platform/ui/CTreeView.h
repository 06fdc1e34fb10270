#pragma once
// MFC's tree view: a view whose window is a tree view control, reached as
// a CTreeCtrl (GetTreeCtrl). Its notifications to the parent come back to
// its own map through ON_NOTIFY_REFLECT.

#include "platform/ui/CTreeCtrl.h"
#include "platform/ui/CView.h"

class CTreeView : public CCtrlView {
    DECLARE_DYNCREATE(CTreeView)
public:
    CTreeView();
    ~CTreeView() override;
    // The control behind the view's window; the object stays the view's.
    CTreeCtrl& GetTreeCtrl() const;

private:
    mutable CTreeCtrl m_control;
};
