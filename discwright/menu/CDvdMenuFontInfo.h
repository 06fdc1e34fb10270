#pragma once
// A font description of the menu texts: face, pixel size, style flags,
// colour and character set, with its INI keys, its binary record and the
// logical font it stands for. The narrow flag and the width percent have no
// key: they are copied, compared and kept in the record, and they scale the
// logical font's width.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/gdi/LogFont.h"

class CBlobStream;
class CIniArchive;

class CDvdMenuFontInfo {
public:
    CDvdMenuFontInfo() = default;
    virtual ~CDvdMenuFontInfo() = default;
    CDvdMenuFontInfo(const CDvdMenuFontInfo&) = default;
    CDvdMenuFontInfo& operator=(const CDvdMenuFontInfo&) = default;

    // The keys of the archive's current section, each with the field's
    // current value as its default. A size of 0 or less (or a missing one on
    // a fresh font) is the automatic size: 10, flagged. Always TRUE.
    virtual BOOL Read(CIniArchive& archive);
    // All but the alignments, the narrow flag and the width percent; an
    // automatic size is written as 0.
    virtual void Write(CIniArchive& archive) const;

    void CopyFrom(const CDvdMenuFontInfo& source) { *this = source; }
    // FALSE when either is null; the faces compare with their letter case.
    static BOOL IsEqual(const CDvdMenuFontInfo* a, const CDvdMenuFontInfo* b);
    // The face is cut to the 31 characters the record holds.
    void GetLogFont(LOGFONTW& font) const;

    // The font record: a null stream gives its size only (48 bytes and the
    // face); else it is sized, allocated and stored.
    DWORD SaveToBlob(CBlobStream* stream) const;
    // From the stream's start. A damaged record throws CPinoException 11502
    // and leaves the font as it was.
    void LoadFromBlob(CBlobStream* stream);

    CString m_strFace { u"Arial" };
    LONG m_nSize { 0 }; // pixels
    LONG m_bBold { 0 };
    LONG m_bItalic { 0 };
    LONG m_bUnderline { 0 };
    COLORREF m_crTextColor { 0 };
    LONG m_nCharSet { 0 };
    LONG m_bAutoSize { 0 };
    LONG m_nAlign { 0 };
    LONG m_nVAlign { 0 };
    LONG m_bNarrow { 0 };
    LONG m_nWidthPercent { 100 };
};
