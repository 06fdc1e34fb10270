/*
 * Manages the lifetime of an image list handle and passes drawing and adding on to the ImageList_
 * functions. Create and Attach fill an empty object, Detach gives the handle up, and FromHandle
 * hands out per-thread wrappers whose destructor leaves the list alone.
 */
#include "platform/ui/CImageList.h"

#include <memory>
#include <unordered_map>

namespace {

thread_local std::unordered_map<HIMAGELIST, std::unique_ptr<CImageList>> t_wrappers;

} // namespace

CImageList::~CImageList()
{
    if (!m_bTemporary)
        DeleteImageList();
}

CImageList* CImageList::FromHandle(HIMAGELIST list)
{
    if (list == nullptr)
        return nullptr;
    // Asking again for the same handle on one thread returns the same wrapper. The map owns it, so
    // callers must not delete it.
    auto& wrapper = t_wrappers[list];
    if (wrapper == nullptr) {
        wrapper = std::make_unique<CImageList>();
        wrapper->m_hImageList = list;
        wrapper->m_bTemporary = true;
    }
    return wrapper.get();
}

BOOL CImageList::Create(int cx, int cy, UINT flags, int initial, int grow)
{
    return Attach(ImageList_Create(cx, cy, flags, initial, grow));
}

BOOL CImageList::Attach(HIMAGELIST list)
{
    // An object already holding a list refuses another, so the first handle is not overwritten.
    if (list == nullptr || m_hImageList != nullptr)
        return FALSE;
    m_hImageList = list;
    return TRUE;
}

HIMAGELIST CImageList::Detach()
{
    const HIMAGELIST list = m_hImageList;
    m_hImageList = nullptr;
    return list;
}

BOOL CImageList::DeleteImageList()
{
    if (m_hImageList == nullptr)
        return FALSE;
    // Detach clears the member first, so a second call returns FALSE and the destructor finds
    // nothing to destroy.
    return ImageList_Destroy(Detach());
}

int CImageList::Add(CBitmap* image, CBitmap* mask)
{
    return ImageList_Add(m_hImageList, image != nullptr ? static_cast<HBITMAP>(*image) : nullptr,
        mask != nullptr ? static_cast<HBITMAP>(*mask) : nullptr);
}

BOOL CImageList::Draw(CDC* dc, int image, POINT point, UINT style)
{
    return dc != nullptr && ImageList_Draw(m_hImageList, image, dc->GetSafeHdc(), point.x, point.y, style);
}
