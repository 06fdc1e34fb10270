/*
 * Keeps the parts of one menu button together as they are read, copied, moved and fitted into a
 * grid cell. ReadIni loads the parts from sibling sections and derives the bounding box from their
 * rectangles; SetRect later centres that box in a cell by way of MoveTo and then stretches the
 * label. The bound width and height taken in ReadIni are what SetRect centres with, so the parts
 * have to be read or copied before the set is placed.
 */
#include "discwright/menu/CDvdMenuButtonSet.h"

#include "discwright/engine/CIniArchive.h"

#include <algorithm>

namespace {

// Halves and offsets in 64 bits, so that far coordinates from a file wrap
// like the rectangle calls instead of overflowing.
LONG Mid(LONG a, LONG b) { return static_cast<LONG>((LONGLONG { a } + b) / 2); }
LONG Diff(LONG a, LONG b) { return static_cast<LONG>(LONGLONG { a } - b); }

// The label and a part "meet" when they overlap in their rows.
bool Meets(const RECT& part, const RECT& label) { return part.bottom >= label.top && part.top <= label.bottom; }

} // namespace

CDvdMenuButtonSet::CDvdMenuButtonSet(CDvdMenuStyle* owner)
    : CDvdMenuStyleItem(owner)
    , m_mainButton(owner)
    , m_subButton(owner)
    , m_label(owner)
    , m_pictureFrame(owner)
{
}

CDvdMenuButtonSet::CDvdMenuButtonSet(const CDvdMenuButtonSet& source, CDvdMenuStyle* owner)
    : CDvdMenuButtonSet(owner)
{
    CopyFrom(source);
}

void CDvdMenuButtonSet::SetOwner(CDvdMenuStyle* owner)
{
    CDvdMenuStyleItem::SetOwner(owner);
    m_mainButton.SetOwner(owner);
    m_subButton.SetOwner(owner);
    m_label.SetOwner(owner);
    m_pictureFrame.SetOwner(owner);
}

void CDvdMenuButtonSet::CopyFrom(const CDvdMenuButtonSet& source)
{
    CopyPlace(source);
    m_nAlign = source.m_nAlign;
    m_bPictureFrame = source.m_bPictureFrame;
    m_bThumbnail = source.m_bThumbnail;
    m_nBoundWidth = source.m_nBoundWidth;
    m_nBoundHeight = source.m_nBoundHeight;
    // Of the main button just the rectangle and the zoom are taken over here.
    m_mainButton.m_rect = source.m_mainButton.m_rect;
    m_mainButton.m_nZoom = source.m_mainButton.m_nZoom;
    m_subButton.CopyFrom(source.m_subButton);
    m_pictureFrame.CopyFrom(source.m_pictureFrame);
    m_label.CopyFrom(source.m_label);
}

BOOL CDvdMenuButtonSet::ReadIni(CIniArchive& archive)
{
    m_nAlign = archive.GetInt(u"ALIGN", 0);
    m_bPictureFrame = archive.GetInt(u"PICTURE_FRAME", 0);
    m_bThumbnail = archive.GetInt(u"THUMBNAIL", 1);

    const CString section = archive.GetSection();
    auto readPart = [&](CDvdMenuStyleItem& part, LPCWSTR name) {
        archive.SetSection(section + u"_" + name);
        return part.ReadIni(archive) != FALSE;
    };
    // The && chain stops at the first part that fails; the caller's section is selected again
    // before the result is looked at, so a refusal restores it too.
    const bool read = readPart(m_mainButton, u"MAIN_BUTTON") && readPart(m_subButton, u"SUB_BUTTON")
        && readPart(m_label, u"BUTTON_LABEL") && (!HasPictureFrame() || readPart(m_pictureFrame, u"PICTURE_FRAME"));
    archive.SetSection(section);
    if (!read)
        return FALSE;

    // The main button counts towards the box only with THUMBNAIL set. UnionRect ignores an empty
    // rectangle, so a part without an area does not pull the box towards the origin.
    CRect box = m_subButton.m_rect;
    if (m_bThumbnail != 0)
        UnionRect(&box, &m_mainButton.m_rect, &m_subButton.m_rect);
    UnionRect(&box, &box, &m_label.m_rect);
    if (HasPictureFrame())
        UnionRect(&box, &box, &m_pictureFrame.m_rect);
    // A box from 10 to 110 becomes 6 to 114, a bound width of 108.
    box.InflateRect(4, 4);
    m_rect = box;
    m_nBoundWidth = box.Width();
    m_nBoundHeight = box.Height();
    return TRUE;
}

void CDvdMenuButtonSet::MoveTo(int left, int top)
{
    const int dx = Diff(left, m_rect.left);
    const int dy = Diff(top, m_rect.top);
    // The parts share one shift, which keeps their layout. With m_rect at (10, 10), MoveTo(30, 15)
    // moves them by (20, 5).
    auto move = [dx, dy](CDvdMenuStyleItem& part) {
        CRect moved = part.m_rect;
        moved.OffsetRect(dx, dy);
        part.SetRect(moved);
    };
    move(m_mainButton);
    move(m_subButton);
    move(m_label);
    if (HasPictureFrame())
        move(m_pictureFrame);
    m_rect.OffsetRect(dx, dy);
}

void CDvdMenuButtonSet::SetRect(const RECT& cell)
{
    const LONG cx = Mid(cell.left, cell.right);
    const LONG cy = Mid(cell.top, cell.bottom);
    // A cell from 0 to 200 and a bound of 100 give 100 - 50 = 50. MoveTo measures its shift from
    // the current m_rect, so the cell may replace that only after the move.
    const LONG top = Diff(cy, m_nBoundHeight / 2);
    const LONG left = m_nAlign == 0 ? Diff(cx, m_nBoundWidth / 2) : cell.left;
    MoveTo(left, top);
    m_rect = cell;
    WidenLabel(CRect(cell));
}

// Works on the parts' positions after the move. A label sharing no rows with the picture or the
// sub-button may use the cell's full width; otherwise it grows on its free side, if its alignment
// points there.
void CDvdMenuButtonSet::WidenLabel(const CRect& cell)
{
    CRect picture = m_mainButton.m_rect;
    if (HasPictureFrame())
        UnionRect(&picture, &m_mainButton.m_rect, &m_pictureFrame.m_rect);
    const CRect& sub = m_subButton.m_rect;
    CRect label = m_label.m_rect;
    const LONG align = m_label.m_nAlign;
    const bool meetsPicture = Meets(picture, label);
    const bool meetsSub = Meets(sub, label);

    if (!meetsPicture && !meetsSub) {
        if (align == 1) {
            label.right = cell.right;
        } else if (align == 2) {
            label.left = cell.left;
        } else {
            // Other alignments grow equally on both sides, so the text's centre stays put. A label
            // from 40 to 60 in a cell from 0 to 200 has its centre at 50 and room for min(50,
            // 150), and becomes 0 to 100.
            const LONG c = Mid(label.left, label.right);
            const LONG room = std::min(Diff(c, cell.left), Diff(cell.right, c));
            label.left = Diff(c, room);
            label.right = static_cast<LONG>(LONGLONG { c } + room);
        }
    } else {
        // Beside what it meets: it may only grow away from it.
        LONG leftmost = 0, rightmost = 0;
        if (meetsPicture && meetsSub) {
            leftmost = std::min(picture.left, sub.left);
            rightmost = std::max(picture.right, sub.right);
        } else {
            const CRect& part = meetsSub ? sub : picture;
            leftmost = part.left;
            rightmost = part.right;
        }
        // A left neighbour must end before the label starts, or a right one begin after it ends;
        // when they overlap in columns the label keeps its width.
        if (align == 1 && rightmost <= label.left)
            label.right = cell.right;
        else if (align == 2 && leftmost >= label.right)
            label.left = cell.left;
    }
    if (label != m_label.m_rect)
        m_label.SetRect(label);
}
