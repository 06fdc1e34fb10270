/*
 * Loads a picture button's settings from the ini section the archive has selected, or copies them
 * from another button without taking over its owner. ReadIni lets the base class read first,
 * because the rectangle it leaves decides whether the picture file has to be opened for its size.
 */
#include "discwright/menu/CDvdMenuButtonItem.h"

#include "discwright/engine/CIniArchive.h"
#include "discwright/menu/CDvdMenuStyle.h"
#include "platform/gdi/CImage.h"

#include <new>

namespace {

// Unsigned arithmetic, so that extreme values from a file wrap instead of overflowing. Start 100
// and size 50 give 149.
LONG LastPixel(LONG start, int size) { return static_cast<LONG>(static_cast<DWORD>(start) + static_cast<DWORD>(size) - 1); }

} // namespace

CDvdMenuButtonItem::CDvdMenuButtonItem(const CDvdMenuButtonItem& source, CDvdMenuStyle* owner)
    : CDvdMenuStyleItem(owner)
{
    CopyFrom(source);
}

void CDvdMenuButtonItem::CopyFrom(const CDvdMenuButtonItem& source)
{
    CopyPlace(source);
    m_strPicture = source.m_strPicture;
    m_strSubPicture = source.m_strSubPicture;
    m_nFocusIndex = source.m_nFocusIndex;
    m_bTransparent = source.m_bTransparent;
}

BOOL CDvdMenuButtonItem::ReadIni(CIniArchive& archive)
{
    CDvdMenuStyleItem::ReadIni(archive);
    const CString folder = m_pOwner != nullptr ? m_pOwner->GetResourceFolder() : CString();
    m_strPicture = folder + archive.GetString(u"FILENAME");
    m_strSubPicture = folder + archive.GetString(u"SP_FILENAME");
    m_nFocusIndex = archive.GetInt(u"FOCUS_INDEX", 0);
    m_bTransparent = archive.GetInt(u"TRANSPARENT", 1);
    if (m_rect.right <= 0 || m_rect.bottom <= 0) {
        CImage picture;
        try {
            if (FAILED(picture.Load(m_strPicture)))
                return FALSE;
        } catch (const std::bad_alloc&) {
            return FALSE;
        }
        // Right and bottom are filled in separately, so a value that the ini did give is kept.
        if (m_rect.right <= 0)
            m_rect.right = LastPixel(m_rect.left, picture.GetWidth());
        if (m_rect.bottom <= 0)
            m_rect.bottom = LastPixel(m_rect.top, picture.GetHeight());
    }
    return TRUE;
}
