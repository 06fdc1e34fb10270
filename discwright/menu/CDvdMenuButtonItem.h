#pragma once
// A picture button of a style: the picture and its sub-picture (full paths
// in the style's resource folder), the focus index and the transparent flag.

#include "discwright/menu/CDvdMenuStyleItem.h"

#include "platform/base/CString.h"

class CDvdMenuButtonItem : public CDvdMenuStyleItem {
public:
    CDvdMenuButtonItem() = default;
    explicit CDvdMenuButtonItem(CDvdMenuStyle* owner)
        : CDvdMenuStyleItem(owner)
    {
    }
    // Everything of `source` but its owner.
    CDvdMenuButtonItem(const CDvdMenuButtonItem& source, CDvdMenuStyle* owner);

    // The base keys, FILENAME and SP_FILENAME (after the owner's resource
    // folder), FOCUS_INDEX (0) and TRANSPARENT (1). A right or bottom of 0
    // or less comes from the picture's size, ending on its last pixel; a
    // picture that does not load then refuses the item (FALSE).
    BOOL ReadIni(CIniArchive& archive) override;

    // The item's record in the style cache: written into a stream of its own
    // (two passes: sized, then stored), read from the start of one. `major`
    // and `minor` are the style's version, which chooses the fields.
    DWORD WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const;
    BOOL ReadCache(CBlobStream* stream, int major, int minor);

    void CopyFrom(const CDvdMenuButtonItem& source);

    CString m_strPicture;
    CString m_strSubPicture;
    LONG m_nFocusIndex { 0 };
    LONG m_bTransparent { 1 };
};
