#pragma once
// One title or chapter button of a style with its parts: the thumbnail's
// place (main button), a second button (sub button), the label and, with
// PICTURE_FRAME, a frame picture. Its rectangle is the parts' bounding box
// grown by 4 pixels, or, once placed in a grid cell, the cell.

#include "discwright/menu/CDvdMenuButtonItem.h"
#include "discwright/menu/CDvdMenuStyleItem.h"
#include "discwright/menu/CDvdMenuTextItem.h"

class CDvdMenuButtonSet : public CDvdMenuStyleItem {
public:
    CDvdMenuButtonSet() = default;
    // The parts get the owner too.
    explicit CDvdMenuButtonSet(CDvdMenuStyle* owner);
    // Everything of `source` but its owner, which is `owner`.
    CDvdMenuButtonSet(const CDvdMenuButtonSet& source, CDvdMenuStyle* owner);

    void SetOwner(CDvdMenuStyle* owner) override;
    // Places the set in a grid cell: centred on the cell's middle row and,
    // with alignment 0, column (else at its left edge); the cell becomes the
    // set's rectangle and the label widens into the cell's free room.
    void SetRect(const RECT& cell) override;
    // ALIGN, PICTURE_FRAME, THUMBNAIL, then each part from the section
    // "<this section>_MAIN_BUTTON", "_SUB_BUTTON", "_BUTTON_LABEL" and, with
    // the frame, "_PICTURE_FRAME"; a part that fails refuses the set. The
    // section the caller selected is current again afterwards.
    BOOL ReadIni(CIniArchive& archive) override;

    // The item's record in the style cache: written into a stream of its own
    // (two passes: sized, then stored), read from the start of one. `major`
    // and `minor` are the style's version, which chooses the fields.
    DWORD WriteCache(CBlobStream* stream, int major, int minor, BOOL twoPasses) const;
    BOOL ReadCache(CBlobStream* stream, int major, int minor);

    // Moves the set's top-left there, every part with it.
    void MoveTo(int left, int top);
    void CopyFrom(const CDvdMenuButtonSet& source);
    // The frame when the set has one, else null.
    CDvdMenuButtonItem* GetPictureFrame() { return HasPictureFrame() ? &m_pictureFrame : nullptr; }
    const CDvdMenuButtonItem* GetPictureFrame() const { return HasPictureFrame() ? &m_pictureFrame : nullptr; }
    bool HasPictureFrame() const { return m_bPictureFrame != 0; }

    CDvdMenuStyleItem m_mainButton;
    CDvdMenuButtonItem m_subButton;
    CDvdMenuTextItem m_label;
    LONG m_bPictureFrame { 0 };
    LONG m_bThumbnail { 1 };
    CDvdMenuButtonItem m_pictureFrame;
    LONG m_nAlign { 0 };
    LONG m_nBoundWidth { 0 };
    LONG m_nBoundHeight { 0 };

private:
    void WidenLabel(const CRect& cell);
};
