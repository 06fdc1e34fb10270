#pragma once
// MFC's list view: a view whose window is a list view control, reached as
// a CListCtrl (GetListCtrl). Its notifications to the parent come back to
// its own map through ON_NOTIFY_REFLECT.

#include "platform/ui/CListCtrl.h"
#include "platform/ui/CView.h"

class CListView : public CCtrlView {
    DECLARE_DYNCREATE(CListView)
public:
    CListView();
    ~CListView() override;
    // The control behind the view's window; the object stays the view's.
    CListCtrl& GetListCtrl() const;

private:
    mutable CListCtrl m_control;
};
