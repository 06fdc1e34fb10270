/*
 * Loads a mark's frame, time stamp, attribute, audio offset and crop from the archive's current
 * section, and holds the crop reader that movie items share by passing their own key prefix.
 */
#include "discwright/engine/CMarkItem.h"

#include "discwright/engine/CIniArchive.h"

void CMarkItem::ReadIni(const CIniArchive& archive)
{
    // A FRAME of -1 becomes kMarkFrameUnset through the cast, while a missing key gives frame 0.
    m_dwFrame = static_cast<DWORD>(archive.GetInt(u"FRAME", 0));
    m_llPts = archive.GetPTS();
    m_nMarkAttr = archive.GetInt(u"MarkAttr", 0);
    m_nAudioOffset = archive.GetInt(u"AUDIO_OFFSET_MARK", 0);

    // The flag is set here but not cleared, so an earlier change stays recorded.
    if (ReadCropKeys(archive, u"CROP_MARK_", m_wCropTop, m_wCropBottom, m_wCropLeft, m_wCropRight, m_nCropStretch))
        m_bCropChanged = TRUE;
}

bool ReadCropKeys(const CIniArchive& archive, const char16_t* prefix, WORD& top, WORD& bottom, WORD& left, WORD& right,
    LONG& stretch)
{
    auto key = [prefix](const char16_t* name) { return CString(prefix) + name; };
    // Only the low 16 bits of a crop value are kept.
    const WORD newTop = static_cast<WORD>(archive.GetInt(key(u"TOP"), 0));
    const WORD newBottom = static_cast<WORD>(archive.GetInt(key(u"BOTTOM"), 0));
    const WORD newLeft = static_cast<WORD>(archive.GetInt(key(u"LEFT"), 0));
    const WORD newRight = static_cast<WORD>(archive.GetInt(key(u"RIGHT"), 0));
    const LONG newStretch = archive.GetInt(key(u"STRETCH"), 0);
    // Must come before the assignments below, which overwrite the old values through the
    // references.
    const bool changed = newTop != top || newBottom != bottom || newLeft != left || newRight != right || newStretch != stretch;
    top = newTop;
    bottom = newBottom;
    left = newLeft;
    right = newRight;
    stretch = newStretch;
    return changed;
}
