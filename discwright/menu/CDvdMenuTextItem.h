#pragma once
// A text of a style (the page label, a button label): the text, its font,
// its own alignments and its effect parameters.

#include "discwright/menu/CDvdMenuFontInfo.h"
#include "discwright/menu/CDvdMenuStyleItem.h"
#include "discwright/menu/CTextEffectParam.h"

#include "platform/base/CString.h"

class CDvdMenuTextItem : public CDvdMenuStyleItem {
public:
    CDvdMenuTextItem() = default;
    explicit CDvdMenuTextItem(CDvdMenuStyle* owner)
        : CDvdMenuStyleItem(owner)
    {
    }
    // Everything of `source` but its owner.
    CDvdMenuTextItem(const CDvdMenuTextItem& source, CDvdMenuStyle* owner);

    // The base keys, the font's keys, TEXT (escaped), ALIGN and VALIGN, and
    // the effect keys: colours as read (red in the low byte), angles in
    // degrees stored with the opposite sign. A first fill colour of -1 (or
    // none) is the font's text colour; any other colour of -1 is 0. Always
    // TRUE.
    BOOL ReadIni(CIniArchive& archive) override;

    // The item's record in the style cache: written into a stream of its own
    // (two passes: sized, then stored), read from the start of one. `major`
    // and `minor` are the style's version, which chooses the fields.
    DWORD WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const;
    BOOL ReadCache(CBlobStream* stream, int major, int minor);

    // Rectangle, zoom, font, text, alignments and effect; not the owner.
    void CopyFrom(const CDvdMenuTextItem& source);

    CString m_strText;
    CDvdMenuFontInfo m_font;
    LONG m_nAlign { 0 };
    LONG m_nVAlign { 0 };
    CTextEffectParam m_effect;

private:
    void ReadEffect(CIniArchive& archive);
};
