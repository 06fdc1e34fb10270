#pragma once
// MFC's view: a child window of a frame (or a splitter's pane) that draws
// through OnDraw. Views made from their run-time class live on the heap
// and delete themselves after their window's last message, as MFC's do.

#include "platform/ui/CFrameWnd.h"

class COleDataObject;

class CView : public CWnd {
    DECLARE_DYNAMIC(CView)
public:
    // The framework's class when `className` is null; the context is
    // handed to WM_CREATE as its creation parameter.
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
        CCreateContext* context = nullptr);

    // WM_PAINT draws here; nothing by default.
    virtual void OnDraw(CDC*) {}
    void OnPaint();
    // The frame the view lies in (through splitters), or null.
    CFrameWnd* GetParentFrame() const;

    void PostNcDestroy() override;
    ~CView() override;

    // A drop target registered for the view hands each step of a drag here
    // (points in client coordinates). By default nothing is taken: no
    // effect, FALSE for the drop, and -1 from OnDropEx (OnDrop then runs).
    virtual DWORD OnDragEnter(COleDataObject* data, DWORD keyState, CPoint point);
    virtual DWORD OnDragOver(COleDataObject* data, DWORD keyState, CPoint point);
    virtual void OnDragLeave();
    virtual BOOL OnDrop(COleDataObject* data, DWORD effect, CPoint point);
    virtual DWORD OnDropEx(COleDataObject* data, DWORD defaultEffect, DWORD list, CPoint point);
    DECLARE_MESSAGE_MAP()

private:
    friend CView* AfxCreateView(const CRuntimeClass*, CWnd*, UINT, CCreateContext*);
    // Set when the object goes, for AfxCreateView's clean-up.
    bool* m_pDeleted { nullptr };
};

// A new view of `viewClass` (which must be a CView with creation support)
// as a visible child `id` of `parent`; null when it cannot be made, with
// nothing left behind.
CView* AfxCreateView(const CRuntimeClass* viewClass, CWnd* parent, UINT id, CCreateContext* context);

// A view whose window is a control of `className` (CListView, CTreeView).
class CCtrlView : public CView {
    DECLARE_DYNAMIC(CCtrlView)
public:
    CCtrlView(LPCWSTR className, DWORD style);
    // The control's class, with the view's own style bits added.
    BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
        CCreateContext* context = nullptr) override;
    // The control paints itself.
    void OnPaint() { Default(); }
    DECLARE_MESSAGE_MAP()

protected:
    LPCWSTR m_strClass;
    DWORD m_dwDefaultStyle;
};
