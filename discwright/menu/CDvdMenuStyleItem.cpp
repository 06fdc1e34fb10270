#include "discwright/menu/CDvdMenuStyleItem.h"

#include "discwright/engine/CIniArchive.h"

#include <utility>

BOOL CDvdMenuStyleItem::ReadIni(CIniArchive& archive)
{
    m_rect.left = archive.GetInt(u"LEFT", 0);
    m_rect.top = archive.GetInt(u"TOP", 0);
    m_rect.right = archive.GetInt(u"RIGHT", 0);
    m_rect.bottom = archive.GetInt(u"BOTTOM", 0);
    // A right or bottom of 0 or less is left for the item to fill in (a
    // button takes it from its picture), so such a rectangle is not turned.
    if (m_rect.right > 0 && m_rect.bottom > 0) {
        if (m_rect.left > m_rect.right)
            std::swap(m_rect.left, m_rect.right);
        if (m_rect.top > m_rect.bottom)
            std::swap(m_rect.top, m_rect.bottom);
    }
    m_nZoom = archive.GetInt(u"ZOOM", 100);
    return TRUE;
}
