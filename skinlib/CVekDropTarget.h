#pragma once
// A drop target that lets the desktop's drag-image helper follow a drag
// across the window while the window's own drop handling goes on as with
// any COleDropTarget. Without the helper it is a plain COleDropTarget.

#include "platform/shell/OleDrop.h"

class CVekDropTarget : public COleDropTarget {
public:
    // Creates the helper (CLSID_DragDropHelper); a failure leaves it null.
    CVekDropTarget();
    ~CVekDropTarget() override;

    // Each calls the base first and then tells the helper, except the drop
    // and the leave, which tell the helper first.
    DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point) override;
    BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    DROPEFFECT OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT list,
        CPoint point) override;
    void OnDragLeave(CWnd* wnd) override;

    IDropTargetHelper* Helper() const { return m_pDropTargetHelper; }

private:
    IDropTargetHelper* m_pDropTargetHelper { nullptr };
};
