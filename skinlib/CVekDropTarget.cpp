/*
 * Feeds each stage of an OLE drag to two receivers: COleDropTarget, which supplies the effect, and
 * the shell's IDropTargetHelper, which shows the drag image. On enter and move the base runs first
 * because the helper is passed the effect it returns. The helper is requested once, at
 * construction, so COM must be initialised on the thread by then for images to appear.
 */
#include "skinlib/CVekDropTarget.h"

CVekDropTarget::CVekDropTarget()
{
    // Any result but S_OK ends as null, so the other methods need only a null test.
    if (CoCreateInstance(CLSID_DragDropHelper, nullptr, CLSCTX_INPROC_SERVER, IID_IDropTargetHelper,
            reinterpret_cast<void**>(&m_pDropTargetHelper))
        != S_OK)
        m_pDropTargetHelper = nullptr;
}

CVekDropTarget::~CVekDropTarget()
{
    if (m_pDropTargetHelper != nullptr)
        m_pDropTargetHelper->Release();
}

DROPEFFECT CVekDropTarget::OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    const DROPEFFECT effect = COleDropTarget::OnDragEnter(wnd, data, keyState, point);
    // FALSE asks for the data object without an added reference, so there is nothing to release
    // here.
    if (m_pDropTargetHelper != nullptr)
        m_pDropTargetHelper->DragEnter(wnd != nullptr ? wnd->GetSafeHwnd() : nullptr, data->GetIDataObject(FALSE), &point,
            effect);
    return effect;
}

DROPEFFECT CVekDropTarget::OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point)
{
    const DROPEFFECT effect = COleDropTarget::OnDragOver(wnd, data, keyState, point);
    if (m_pDropTargetHelper != nullptr)
        m_pDropTargetHelper->DragOver(&point, effect);
    return effect;
}

void CVekDropTarget::OnDragLeave(CWnd* wnd)
{
    if (m_pDropTargetHelper != nullptr)
        m_pDropTargetHelper->DragLeave();
    COleDropTarget::OnDragLeave(wnd);
}

BOOL CVekDropTarget::OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point)
{
    if (m_pDropTargetHelper != nullptr)
        m_pDropTargetHelper->Drop(data->GetIDataObject(FALSE), &point, effect);
    return COleDropTarget::OnDrop(wnd, data, effect, point);
}

DROPEFFECT CVekDropTarget::OnDropEx(CWnd* wnd, COleDataObject* data, DROPEFFECT defaultEffect, DROPEFFECT list,
    CPoint point)
{
    if (m_pDropTargetHelper != nullptr)
        m_pDropTargetHelper->Drop(data->GetIDataObject(FALSE), &point, defaultEffect);
    return COleDropTarget::OnDropEx(wnd, data, defaultEffect, list, point);
}
