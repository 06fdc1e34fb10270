#pragma once
// MFC's image list object: owns its HIMAGELIST (destroyed with it) unless
// the handle is detached; FromHandle wraps a list it does not own.

#include "platform/ui/CDC.h"
#include "platform/ui/CObject.h"
#include "platform/ui/ImageList.h"

class CImageList : public CObject {
public:
    CImageList() = default;
    ~CImageList() override;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // A wrapper kept per thread for a list this code does not own.
    static CImageList* FromHandle(HIMAGELIST list);

    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    BOOL Attach(HIMAGELIST list);
    HIMAGELIST Detach();
    BOOL DeleteImageList();
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    operator HIMAGELIST() const { return m_hImageList; }

    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    int Add(CBitmap* image, CBitmap* mask);
    int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
    int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    BOOL Draw(CDC* dc, int image, POINT point, UINT style);

    HIMAGELIST m_hImageList { nullptr };

private:
    bool m_bTemporary { false };
};
