#pragma once
// The parts a document kind has until its own manager and list control
// come: a manager that connects and lists nothing, and a list control that
// is not a CQ7ConnListView, so the document reports none.

#include "serverlink/app/Q7ConnConnMan.h"

// Connect and Disconnect set and clear the connected flag (Disconnect also
// drops the items); Refresh finds nothing; Check is TRUE; the enumerator
// walks the top folder, which has no children.
class CQ7ConnIdleConnMan : public CQ7ConnConnMan {
public:
    explicit CQ7ConnIdleConnMan(CQ7ConnDoc* doc) : CQ7ConnConnMan(doc) { }

    HRESULT Connect() override;
    HRESULT Disconnect(int flag) override;
    HRESULT Refresh(DWORD id, int reason) override;
    BOOL Check() override { return TRUE; }
    void CreateEnumerator(boost::shared_ptr<CQ7ConnEnumHierarchy>& out) override;
};

// Shows nothing and holds nothing but its document.
class CQ7ConnNoListCtrl : public CQ7ConnItem {
public:
    explicit CQ7ConnNoListCtrl(CQ7ConnDoc* doc) : CQ7ConnItem(doc) { }
};
