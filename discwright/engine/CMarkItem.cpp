#include "discwright/engine/CMarkItem.h"

#include "discwright/engine/CIniArchive.h"

void CMarkItem::ReadIni(const CIniArchive& archive)
{
    m_dwFrame = static_cast<DWORD>(archive.GetInt(u"FRAME", 0));
    m_llPts = archive.GetPTS();
    m_nMarkAttr = archive.GetInt(u"MarkAttr", 0);
    m_nAudioOffset = archive.GetInt(u"AUDIO_OFFSET_MARK", 0);

    // Only the low 16 bits of a crop value are kept.
    const WORD top = static_cast<WORD>(archive.GetInt(u"CROP_MARK_TOP", 0));
    const WORD bottom = static_cast<WORD>(archive.GetInt(u"CROP_MARK_BOTTOM", 0));
    const WORD left = static_cast<WORD>(archive.GetInt(u"CROP_MARK_LEFT", 0));
    const WORD right = static_cast<WORD>(archive.GetInt(u"CROP_MARK_RIGHT", 0));
    const LONG stretch = archive.GetInt(u"CROP_MARK_STRETCH", 0);
    if (top != m_wCropTop || bottom != m_wCropBottom || left != m_wCropLeft || right != m_wCropRight
        || stretch != m_nCropStretch)
        m_bCropChanged = TRUE;
    m_wCropTop = top;
    m_wCropBottom = bottom;
    m_wCropLeft = left;
    m_wCropRight = right;
    m_nCropStretch = stretch;
}
