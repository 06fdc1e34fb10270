/*
 * Carries a menu text's font between three forms: the INI keys, the binary record and the logical
 * font GDI takes. Read and Write meet on size 0, the key value for the automatic size. SaveToBlob
 * and LoadFromBlob share one fixed word order, so a field added to one must be added at the same
 * place in the other. IsEqual compares the same fields that the record stores.
 */
#include "discwright/menu/CDvdMenuFontInfo.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CIniArchive.h"

#include <algorithm>
#include <climits>

namespace {

// Brings a nonzero key value to 1, so that BOLD=1 and BOLD=-1 compare equal in IsEqual and give
// the same record.
LONG Flag(INT value) { return value != 0 ? 1 : 0; }

// Limits instead of wrapping: a size of INT_MIN negates to 2147483648, which does not fit a LONG
// and becomes INT_MAX.
LONG Clamped(LONGLONG value) { return static_cast<LONG>(std::clamp<LONGLONG>(value, INT_MIN, INT_MAX)); }

} // namespace

BOOL CDvdMenuFontInfo::Read(CIniArchive& archive)
{
    m_strFace = archive.GetString(u"FONTFACE", m_strFace);
    m_nSize = archive.GetInt(u"FONTSIZE", m_nSize);
    m_bBold = Flag(archive.GetInt(u"BOLD", m_bBold));
    m_bItalic = Flag(archive.GetInt(u"ITALIC", m_bItalic));
    m_bUnderline = Flag(archive.GetInt(u"UNDERLINE", m_bUnderline));
    m_crTextColor = static_cast<COLORREF>(archive.GetInt(u"TEXTCOLOR", static_cast<INT>(m_crTextColor)));
    m_nCharSet = archive.GetInt(u"CHARSET", m_nCharSet);
    if (m_nSize > 0) {
        m_bAutoSize = 0;
    } else {
        m_bAutoSize = 1;
        m_nSize = 10;
    }
    m_nAlign = archive.GetInt(u"ALIGN", m_nAlign);
    m_nVAlign = archive.GetInt(u"VALIGN", m_nVAlign);
    return TRUE;
}

void CDvdMenuFontInfo::Write(CIniArchive& archive) const
{
    archive.WriteString(u"FONTFACE", m_strFace);
    archive.WriteUInt(u"FONTSIZE", m_bAutoSize != 0 ? 0 : static_cast<DWORD>(m_nSize));
    archive.WriteUInt(u"BOLD", static_cast<DWORD>(m_bBold));
    archive.WriteUInt(u"ITALIC", static_cast<DWORD>(m_bItalic));
    archive.WriteUInt(u"UNDERLINE", static_cast<DWORD>(m_bUnderline));
    archive.WriteTextColor(m_crTextColor);
    archive.WriteUInt(u"CHARSET", static_cast<DWORD>(m_nCharSet));
}

BOOL CDvdMenuFontInfo::IsEqual(const CDvdMenuFontInfo* a, const CDvdMenuFontInfo* b)
{
    if (a == nullptr || b == nullptr)
        return FALSE;
    return a->m_strFace == b->m_strFace && a->m_nSize == b->m_nSize && a->m_bBold == b->m_bBold
            && a->m_bItalic == b->m_bItalic && a->m_bUnderline == b->m_bUnderline
            && a->m_crTextColor == b->m_crTextColor && a->m_nCharSet == b->m_nCharSet
            && a->m_bAutoSize == b->m_bAutoSize && a->m_nAlign == b->m_nAlign && a->m_nVAlign == b->m_nVAlign
            && a->m_bNarrow == b->m_bNarrow && a->m_nWidthPercent == b->m_nWidthPercent
        ? TRUE
        : FALSE;
}

void CDvdMenuFontInfo::GetLogFont(LOGFONTW& font) const
{
    font = LOGFONTW {};
    // In 64 bits, so that sizes and percents from a file cannot overflow;
    // each division truncates toward zero.
    const LONGLONG scaled = LONGLONG { m_nSize } * m_nWidthPercent;
    // A negative height makes GDI match the character height instead of the cell height.
    font.lfHeight = Clamped(-LONGLONG { m_nSize });
    // Size 20 at 100 percent gives scaled = 2000, so the width is 10; narrow gives 2000 * 12 / 16
    // / 2 / 100 = 7.
    font.lfWidth = Clamped(m_bNarrow != 0 ? scaled * 12 / 16 / 2 / 100 : scaled / 2 / 100);
    font.lfWeight = m_bBold != 0 ? FW_BOLD : FW_NORMAL;
    font.lfItalic = m_bItalic != 0 ? 1 : 0;
    font.lfUnderline = m_bUnderline != 0 ? 1 : 0;
    font.lfStrikeOut = 0;
    font.lfCharSet = static_cast<BYTE>(m_nCharSet);
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = ANTIALIASED_QUALITY;
    font.lfPitchAndFamily = 0;
    // Leaves room for the terminator, which is written at index n even when the face is cut or
    // empty.
    const int n = std::min(m_strFace.GetLength(), LF_FACESIZE - 1);
    for (int i = 0; i < n; ++i)
        font.lfFaceName[i] = m_strFace[i];
    font.lfFaceName[n] = 0;
}

DWORD CDvdMenuFontInfo::SaveToBlob(CBlobStream* stream) const
{
    auto writes = [this](CBlobStream& s) {
        s.WriteString(m_strFace);
        // Eleven words of 4 bytes; the colour is the fifth, where LoadFromBlob has its null entry.
        const LONG words[] = { m_nSize, m_bBold, m_bItalic, m_bUnderline, static_cast<LONG>(m_crTextColor),
            m_nCharSet, m_bAutoSize, m_nAlign, m_nVAlign, m_bNarrow, m_nWidthPercent };
        for (LONG word : words)
            s.WriteInt(word);
    };
    if (stream == nullptr) {
        CBlobStream sizing;
        return CBlobStream::SaveRecord(&sizing, FALSE, writes);
    }
    return CBlobStream::SaveRecord(stream, TRUE, writes);
}

void CDvdMenuFontInfo::LoadFromBlob(CBlobStream* stream)
{
    if (stream == nullptr)
        return;
    // Filled aside and assigned at the end, so that a throw halfway leaves this font untouched.
    CDvdMenuFontInfo read;
    CBlobStream& s = *stream;
    s.Rewind();
    read.m_strFace = s.ReadString();
    // The null entry marks the colour's place: COLORREF is unsigned, so a LONG pointer cannot
    // point at it.
    LONG* const words[] = { &read.m_nSize, &read.m_bBold, &read.m_bItalic, &read.m_bUnderline, nullptr,
        &read.m_nCharSet, &read.m_bAutoSize, &read.m_nAlign, &read.m_nVAlign, &read.m_bNarrow, &read.m_nWidthPercent };
    for (LONG* word : words) {
        const LONG value = s.ReadInt();
        if (word != nullptr)
            *word = value;
        else
            read.m_crTextColor = static_cast<COLORREF>(value);
    }
    *this = read;
}
