/*
 * Holds one item of a disc menu: its text or picture, its frame, its place on the page and the
 * cached images made from them. Setters compare first, then store and mark only the images that
 * the change touches, so an unchanged value costs nothing. A thumbnail comes from the linked
 * source or, failing that, the title source; the item owns neither. Records load in two steps:
 * ParseRecord reads into a separate value, and ApplyRecord moves it into the item and works out
 * what has to be drawn again.
 */
#include "discwright/menu/CDvdMenuItem.h"

#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/menu/CTextEffectRenderer.h"
#include "discwright/menu/IDvdMenuItemDocument.h"

#include <algorithm>
#include <cstring>

namespace {

// Pixels by which IntersectsRect grows or shrinks the item on each side.
constexpr LONG kInflate = 5;

// Widths are taken in 64 bits, because the difference of two LONG coordinates can overflow a LONG.
bool SameSize(const RECT& a, const RECT& b)
{
    return LONGLONG { a.right } - a.left == LONGLONG { b.right } - b.left
        && LONGLONG { a.bottom } - a.top == LONGLONG { b.bottom } - b.top;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A stream without data gives an empty vector, which also keeps pointer arithmetic off a null
// pointer.
std::vector<BYTE> Bytes(const CBlobStream& s)
{
    const BYTE* data = s.GetData();
    return data != nullptr ? std::vector<BYTE>(data, data + s.GetSize()) : std::vector<BYTE>();
}

// A sub-record in its own storing stream: the effect and font records.
template <class T>
std::vector<BYTE> RecordOf(const T& value)
{
    CBlobStream s(TRUE);
    value.SaveToBlob(&s);
    return Bytes(s);
}

// Coordinates come from records: sums wrap like the rectangle calls.
LONG Wrap(LONGLONG value) { return static_cast<LONG>(static_cast<DWORD>(static_cast<ULONGLONG>(value))); }

// Moves without resizing: both edges of an axis get the same delta.
void Offset(RECT& rect, LONGLONG dx, LONGLONG dy)
{
    rect.left = Wrap(rect.left + dx);
    rect.right = Wrap(rect.right + dx);
    rect.top = Wrap(rect.top + dy);
    rect.bottom = Wrap(rect.bottom + dy);
}

// Rectangles in 64 bits for the hit test.
struct CWideRect {
    LONGLONG left, top, right, bottom;
};

// Left and top belong to the rectangle, right and bottom do not, as in the Windows rectangle
// calls.
bool Inside(const CWideRect& r, LONGLONG x, LONGLONG y) { return r.left <= x && x < r.right && r.top <= y && y < r.bottom; }

// Tests the last pixels, right - 1 and bottom - 1, because the right and bottom edges themselves
// lie outside.
bool CornerInside(const CWideRect& corners, const CWideRect& r)
{
    return Inside(r, corners.left, corners.top) || Inside(r, corners.right - 1, corners.top)
        || Inside(r, corners.left, corners.bottom - 1) || Inside(r, corners.right - 1, corners.bottom - 1);
}

// A horizontal edge of `h` (through its corners, ends included) crosses a
// vertical edge of `v`.
bool EdgesCross(const CWideRect& h, const CWideRect& v)
{
    // Needed for rectangles that cross like a plus sign, where neither has a corner in the other.
    // With h at 0..100 by 40..60 and v at 40..60 by 0..100, the edges meet at (40, 40).
    const LONGLONG hy[] = { h.top, h.bottom - 1 };
    const LONGLONG vx[] = { v.left, v.right - 1 };
    for (LONGLONG y : hy) {
        for (LONGLONG x : vx) {
            if (h.left <= x && x <= h.right - 1 && v.top <= y && y <= v.bottom - 1)
                return true;
        }
    }
    return false;
}

} // namespace

// The bottom is handled after the top and the right after the left, so a rectangle larger than the
// bounds ends up flush with the bottom and right. With bounds 0..100, a rectangle from -10 to 110
// first moves to 0..120 and then to -20..100.
void MoveRectInside(RECT& rect, const RECT& bounds)
{
    if (rect.top < bounds.top)
        Offset(rect, 0, LONGLONG { bounds.top } - rect.top);
    if (rect.bottom > bounds.bottom)
        Offset(rect, 0, LONGLONG { bounds.bottom } - rect.bottom);
    if (rect.left < bounds.left)
        Offset(rect, LONGLONG { bounds.left } - rect.left, 0);
    if (rect.right > bounds.right)
        Offset(rect, LONGLONG { bounds.right } - rect.right, 0);
}

CDvdMenuItem::CDvdMenuItem(IDvdMenuItemDocument* document)
    : m_pEffect(std::make_unique<CTextEffectParam>())
    , m_pRenderer(std::make_unique<CTextEffectRenderer>())
    , m_pDocument(document)
{
    Reset(TRUE);
}

// Lets go of the sources without deleting them; Reset only clears those pointers.
CDvdMenuItem::~CDvdMenuItem() { Reset(TRUE); }

// Each flag marks one cached image as dirty. The frame mask is not among them and is emptied by
// ClearFrameMask instead.
void CDvdMenuItem::MarkImages(bool composed, bool body, bool frame)
{
    if (composed)
        m_images[MENU_IMAGE_COMPOSED].SetDirty();
    if (body)
        m_images[MENU_IMAGE_BODY].SetDirty();
    if (frame)
        m_images[MENU_IMAGE_FRAME].SetDirty();
}

void CDvdMenuItem::ClearFrameMask() { m_images[MENU_IMAGE_MASK].Clear(); }

// Does nothing when no source is linked, so an item that shows a picture file keeps its path and
// kind. With a link, the item falls back to an empty text item.
void CDvdMenuItem::ReleaseLinkedSource()
{
    // The item never owns a source: the flag records carry is a plain value.
    if (m_pLinkedSource == nullptr)
        return;
    m_pLinkedSource = nullptr;
    m_bSourceOwned = FALSE;
    m_strPictureFile.Empty();
    m_nKind = MENU_ITEM_TEXT;
    MarkImages(true, true, false);
}

// A partial reset keeps the item's place on the page and its index. The effect is left alone in
// both cases, so CopyFrom has to copy it itself.
void CDvdMenuItem::Reset(BOOL full)
{
    if (full) {
        m_rect = RECT {};
        m_rcBody = RECT {};
    }
    m_rcFrameBody = RECT {};
    m_bKeepAspect = TRUE;
    m_strText.Empty();
    m_strAutoText.Empty();
    m_pFont.reset();
    m_nThumbnailFrame = -1;
    m_strPictureFile.Empty();
    m_bUseImageFile = FALSE;
    ReleaseLinkedSource();
    m_pTitleSource = nullptr;
    m_strFrameFile.Empty();
    m_nFrameStyle = 0;
    m_nZoom = 100;
    m_nKind = MENU_ITEM_TEXT;
    m_nRole = 0;
    m_nReserved = 0;
    m_nAlign = 0;
    m_nVAlign = 0;
    if (full)
        m_nIndex = 0;
    m_dwFlags = MENU_ITEM_NEW_FLAGS;
    // Comes after ReleaseLinkedSource, which may mark images dirty; clearing them last leaves no
    // marks from the old content.
    for (CMenuItemImage& image : m_images)
        image.Clear();
    m_composition.clear();
    m_compositionAttributes.clear();
    m_nCompositionLength = 0;
}

// The source is not const: a full copy hands its images to MoveFrom, and the source's owned flag
// is cleared at the end. A partial copy takes the content but keeps this item's rectangles and
// index.
void CDvdMenuItem::CopyFrom(CDvdMenuItem* source, BOOL full)
{
    // Copying an item onto itself must stop here, since Reset would wipe the content before it is
    // read.
    if (source == nullptr || source == this)
        return;
    Reset(full);
    if (full) {
        m_rect = source->m_rect;
        m_rcBody = source->m_rcBody;
    }
    m_bKeepAspect = source->m_bKeepAspect;
    m_strText = source->m_strText;
    m_strAutoText = source->m_strAutoText;
    if (source->m_pFont != nullptr)
        m_pFont = std::make_unique<CDvdMenuFontInfo>(*source->m_pFont);
    m_pEffect->CopyFrom(*source->m_pEffect);
    m_nThumbnailFrame = source->m_nThumbnailFrame;
    m_strPictureFile = source->m_strPictureFile;
    m_bUseImageFile = source->m_bUseImageFile;
    // Linked as SetLinkedSource links, without what it resets.
    m_pLinkedSource = source->m_pLinkedSource;
    m_pTitleSource = source->m_pTitleSource;
    m_strFrameFile = source->m_strFrameFile;
    m_nFrameStyle = source->m_nFrameStyle;
    m_nZoom = source->m_nZoom;
    m_nKind = source->m_nKind;
    m_nRole = source->m_nRole;
    m_nReserved = source->m_nReserved;
    m_dwFlags = source->m_dwFlags;
    m_nAlign = source->m_nAlign;
    m_nVAlign = source->m_nVAlign;
    if (full) {
        m_nIndex = source->m_nIndex;
        for (int i = MENU_IMAGE_COMPOSED; i <= MENU_IMAGE_FRAME; ++i)
            m_images[i].MoveFrom(&source->m_images[i]);
    } else {
        // This item's rectangles may differ in size from the source's, so the source's images are
        // not taken and its own are marked.
        MarkImages(true, true, true);
    }
    source->m_bSourceOwned = FALSE;
}

// ---- properties -----------------------------------------------------------------

void CDvdMenuItem::SetRect(const RECT& rect)
{
    // Compared before m_rect is overwritten. A pure move marks nothing, while a new size affects
    // text, which is laid out in the rectangle, and a styled frame.
    const bool resized = !SameSize(rect, m_rect);
    if (resized && m_nKind == MENU_ITEM_TEXT)
        MarkImages(true, true, false);
    if (resized && m_nFrameStyle != 0)
        MarkImages(true, false, true);
    m_rect = rect;
}

// Writes the rectangles directly, without SetRect, so no image is marked; TRUE tells the caller
// that at least one of them differed.
BOOL CDvdMenuItem::RestoreSavedRects()
{
    BOOL changed = FALSE;
    if (!SameRect(m_rect, m_rcSaved)) {
        m_rect = m_rcSaved;
        changed = TRUE;
    }
    if (!SameRect(m_rcBody, m_rcSavedBody)) {
        m_rcBody = m_rcSavedBody;
        changed = TRUE;
    }
    return changed;
}

void CDvdMenuItem::SetText(const CString& text)
{
    // Equal text is not enough to return: on a picture item the call must still turn the item into
    // text.
    if (text == m_strText && m_nKind == MENU_ITEM_TEXT)
        return;
    m_strText = text;
    m_nKind = MENU_ITEM_TEXT;
    MarkImages(true, true, false);
}

void CDvdMenuItem::SetFont(const CDvdMenuFontInfo* font, BOOL withColour)
{
    // IsEqual is FALSE for null, so clearing a font that is already absent still marks the images.
    if (CDvdMenuFontInfo::IsEqual(m_pFont.get(), font))
        return;
    if (font != nullptr)
        m_pFont = std::make_unique<CDvdMenuFontInfo>(*font);
    else
        m_pFont.reset();
    MarkImages(true, true, false);
    if (withColour && font != nullptr) {
        // The text's colour is drawn from the effect's fill, so the font's colour replaces it as a
        // single colour.
        m_pEffect->m_fill.nColorCount = 1;
        m_pEffect->m_fill.colors[0] = font->m_crTextColor;
    }
}

BOOL CDvdMenuItem::SetEffectParam(const CTextEffectParam* param)
{
    if (param == nullptr)
        return FALSE;
    m_pEffect->CopyFrom(*param);
    MarkImages(true, true, false);
    return TRUE;
}

void CDvdMenuItem::SetPictureFile(const CString& path, BOOL makePicture)
{
    // With a source linked, the same path must still go through, because the link has to be
    // dropped.
    if (m_pLinkedSource == nullptr && path == m_strPictureFile && m_nKind == MENU_ITEM_PICTURE)
        return;
    // Must run before the path and kind are stored, since dropping a link empties the path and
    // sets the kind to text. For a linked item with makePicture FALSE, the kind therefore ends as
    // text.
    ReleaseLinkedSource();
    m_strPictureFile = path;
    if (makePicture)
        m_nKind = MENU_ITEM_PICTURE;
    MarkImages(true, true, false);
}

void CDvdMenuItem::SetLinkedSource(IPinoDocModel* model)
{
    if (model == m_pLinkedSource)
        return;
    // Acts only when something was linked, so the lines below set the path and kind again for an
    // item that had no link.
    ReleaseLinkedSource();
    m_pLinkedSource = model;
    // A chosen frame number belongs to the previous source; -1 goes back to the automatic frame.
    m_nThumbnailFrame = -1;
    m_nKind = model != nullptr ? MENU_ITEM_PICTURE : MENU_ITEM_TEXT;
    m_strPictureFile.Empty();
    MarkImages(true, true, false);
}

void CDvdMenuItem::ReplaceSource(const IPinoDocModel* from, IPinoDocModel* to)
{
    // A null `from` would match every item without a source and link `to` to it.
    if (from == nullptr || from == to)
        return;
    bool changed = false;
    // Only the pointer is swapped. Unlike SetLinkedSource, this keeps the kind, the picture path
    // and the chosen thumbnail frame.
    if (m_pLinkedSource == from) {
        m_pLinkedSource = to;
        changed = true;
    }
    if (m_pTitleSource == from) {
        m_pTitleSource = to;
        changed = true;
    }
    if (changed)
        MarkImages(true, true, false);
}

void CDvdMenuItem::SetFrameFile(const CString& path)
{
    if (m_nFrameStyle == 0 && path == m_strFrameFile)
        return;
    // A file and a built-in style exclude each other, so a file path sets the style to 0. An empty
    // path only removes the file and leaves the style in place.
    if (!path.IsEmpty())
        m_nFrameStyle = 0;
    m_strFrameFile = path;
    MarkImages(true, true, true);
    // The body area and the mask belong to the old frame, so both are dropped along with the
    // marks.
    m_rcFrameBody = RECT {};
    ClearFrameMask();
}

void CDvdMenuItem::SetFrameStyle(int style)
{
    if (style == m_nFrameStyle)
        return;
    m_nFrameStyle = style;
    // Any change of style drops the file, even a change to style 0.
    m_strFrameFile.Empty();
    MarkImages(true, true, true);
    m_rcFrameBody = RECT {};
    ClearFrameMask();
}

void CDvdMenuItem::SetZoom(int percent)
{
    if (percent == m_nZoom)
        return;
    m_nZoom = percent;
    MarkImages(true, true, false);
}

void CDvdMenuItem::SetKind(int kind)
{
    if (kind == m_nKind)
        return;
    m_nKind = kind;
    MarkImages(true, true, false);
}

void CDvdMenuItem::SetVisible(BOOL on)
{
    if (on)
        m_dwFlags |= MENU_ITEM_VISIBLE;
    else
        m_dwFlags &= ~MENU_ITEM_VISIBLE;
}

// ---- thumbnail frame ------------------------------------------------------------

IPinoDocModel* CDvdMenuItem::ThumbnailSource() const
{
    // A linked source takes precedence over the title's.
    return m_pLinkedSource != nullptr ? m_pLinkedSource : m_pTitleSource;
}

// Gives two answers. A null `source` means that the item has no thumbnail at all; a null result
// with a source set means a source without timeline or chapters. Callers must test them
// separately.
CPinoDocModel* CDvdMenuItem::ThumbnailModel(IPinoDocModel*& source) const
{
    source = nullptr;
    if (m_pDocument == nullptr || m_nKind != MENU_ITEM_PICTURE || m_nIndex < MENU_INDEX_FIRST)
        return nullptr;
    source = ThumbnailSource();
    // Editor timelines and chapters are the source document model's; any
    // other source counts as a file without chapters.
    return source != nullptr ? dynamic_cast<CPinoDocModel*>(source) : nullptr;
}

// On a title menu this is the middle of the title; on a chapter menu it is the middle of the
// chapter the item stands for. 0 is the answer when there is no source or no such chapter.
LONG CDvdMenuItem::AutomaticThumbnailFrame() const
{
    IPinoDocModel* source = nullptr;
    CPinoDocModel* model = ThumbnailModel(source);
    if (source == nullptr)
        return 0;
    const CHostContent* content = model != nullptr ? model->GetHostContent() : nullptr;
    // The override, when set, decides; otherwise a current title below 0 means that the title menu
    // is shown.
    const bool titleMenu = m_bMenuKindOverrideSet ? m_bMenuKindOverride != FALSE : m_pDocument->GetCurrentTitle() < 0;
    if (titleMenu) {
        if (content == nullptr)
            return source->GetTotalFrames() / 2;
        const DWORD in = static_cast<DWORD>(content->m_info.m_nInFrame);
        // With in = 100 and out = 301 the middle is 401 >> 1 = 200; when frames count from the in
        // point it becomes 100. Unsigned arithmetic keeps the sum from overflowing a signed LONG.
        DWORD middle = (in + static_cast<DWORD>(content->m_info.m_nOutFrame)) >> 1;
        if (HostLinkFlags().FramesRelative)
            middle -= in;
        return static_cast<LONG>(middle);
    }
    if (model == nullptr)
        return 0;
    DWORD frames[kMaxChapters] {};
    const int count = model->GetChapterFrames(frames);
    // The item with index MENU_INDEX_FIRST stands for chapter 0.
    const int target = m_nIndex - MENU_INDEX_FIRST;
    if (target >= count)
        return 0;
    // A chapter ends where the next one starts, and the last one at the out frame or the source's
    // end. With chapters at 0 and 300 and an out frame of 1000, the results are 150 and 650.
    const DWORD end = target + 1 < count ? frames[target + 1]
        : content != nullptr                ? static_cast<DWORD>(content->m_info.m_nOutFrame)
                                            : static_cast<DWORD>(source->GetTotalFrames());
    return static_cast<LONG>((frames[target] + end) >> 1);
}

LONG CDvdMenuItem::GetThumbnailFrame() const
{
    IPinoDocModel* source = nullptr;
    ThumbnailModel(source);
    if (source == nullptr)
        return 0;
    // -1 is the stored sign for automatic, so the frame is worked out on each call and follows
    // changes to chapters or in and out points.
    if (m_nThumbnailFrame != -1)
        return m_nThumbnailFrame;
    return AutomaticThumbnailFrame();
}

void CDvdMenuItem::SetThumbnailFrame(LONG frame)
{
    // Choosing the frame that is automatic anyway is stored as -1, so the item keeps following the
    // automatic frame later instead of being fixed to today's number.
    const LONG stored = frame == AutomaticThumbnailFrame() ? -1 : frame;
    if (stored == m_nThumbnailFrame)
        return;
    m_nThumbnailFrame = stored;
    MarkImages(true, true, false);
}

void CDvdMenuItem::MakeThumbnailFrameRelative()
{
    IPinoDocModel* source = nullptr;
    CPinoDocModel* model = ThumbnailModel(source);
    const CHostContent* content = model != nullptr ? model->GetHostContent() : nullptr;
    // The -1 sign is no frame number and must not be shifted.
    if (content == nullptr || m_nThumbnailFrame == -1)
        return;
    // Frame 350 with an in point of 100 becomes 250. Each call subtracts again, so it must run
    // once per conversion.
    m_nThumbnailFrame = static_cast<LONG>(static_cast<DWORD>(m_nThumbnailFrame) - static_cast<DWORD>(content->m_info.m_nInFrame));
}

// ---- geometry -------------------------------------------------------------------

void CDvdMenuItem::FitRectToPicture(RECT& rect, BOOL pixelAspect, BOOL ignoreFrame) const
{
    // Shrinks `rect` around its centre to the picture's proportions. The picture's size comes from
    // the loaded frame file, else from the source's video, else from the body image, which is the
    // starting value here.
    LONGLONG w = m_images[MENU_IMAGE_BODY].GetSourceWidth();
    LONGLONG h = m_images[MENU_IMAGE_BODY].GetSourceHeight();
    const CMenuItemImage& frame = m_images[MENU_IMAGE_FRAME];
    IPinoDocModel* source = ThumbnailSource();
    if (!ignoreFrame && !m_strFrameFile.IsEmpty() && !frame.IsNull()) {
        w = frame.GetSourceWidth();
        h = frame.GetSourceHeight();
    } else if (!m_bUseImageFile && source != nullptr) {
        const auto* model = dynamic_cast<const CPinoDocModel*>(source);
        const CHostContent* content = model != nullptr ? model->GetHostContent() : nullptr;
        MpegVideoInfo video;
        if (content != nullptr)
            video = content->m_info.m_video;
        else if (!source->GetVideoInfo(video))
            video = MpegVideoInfo {};
        // A video of unknown size leaves the body image's size in force.
        if (video.width != 0 && video.height != 0) {
            w = video.width;
            h = video.height;
        }
    }
    // Ones cancel out in the formulas below, so without pixelAspect only the picture's own
    // proportions count.
    LONGLONG pageW = 1, pageH = 1, ax = 1, ay = 1;
    if (pixelAspect && m_pDocument != nullptr) {
        const SIZE page = m_pDocument->GetStylePageSize();
        pageW = page.cx;
        pageH = page.cy;
        const bool wide = m_pDocument->Is16x9() != FALSE;
        ax = wide ? 16 : 4;
        ay = wide ? 9 : 3;
    }
    // A page or picture of no size would divide by zero: nothing to fit.
    if (w == 0 || h == 0 || pageW == 0 || pageH == 0)
        return;
    const LONGLONG width = LONGLONG { rect.right } - rect.left;
    const LONGLONG height = LONGLONG { rect.bottom } - rect.top;
    // Multiplies before dividing to keep precision. A 400 by 300 picture in a 200 by 100 rectangle
    // at the origin gives 133, so left becomes 33 and right 166.
    const LONGLONG fitWidth = height * pageW * w * ay / pageH / ax / h;
    if (fitWidth <= width) {
        rect.left = Wrap(rect.left + (width - fitWidth) / 2);
        rect.right = Wrap(LONGLONG { rect.left } + fitWidth);
        return;
    }
    // Too wide for the rectangle, so the width stays and the height shrinks. A 400 by 100 picture
    // in 200 by 100 gives a height of 50, from top 25 to bottom 75.
    const LONGLONG fitHeight = width * pageH * h * ax / pageW / ay / w;
    rect.top = Wrap(rect.top + (height - fitHeight) / 2);
    rect.bottom = Wrap(LONGLONG { rect.top } + fitHeight);
}

// Tells whether a point or a selection rectangle touches the item; a hidden item is never hit.
// When both options are given, `shrink` wins over `growWhenSelected`.
BOOL CDvdMenuItem::IntersectsRect(BOOL growWhenSelected, BOOL shrink, LONG left, LONG top, LONG right,
    LONG bottom) const
{
    if ((m_dwFlags & MENU_ITEM_VISIBLE) == 0)
        return FALSE;
    // A point arrives as a rectangle of no size and is widened to one pixel, since a half-open
    // rectangle of no size contains nothing.
    CWideRect other { left, top, right, bottom };
    if (other.right == other.left)
        other.right = other.left + 1;
    if (other.bottom == other.top)
        other.bottom = other.top + 1;
    CWideRect item { m_rect.left, m_rect.top, m_rect.right, m_rect.bottom };
    if (shrink) {
        // An item of 10 pixels or less in either direction would have nothing left after losing 5
        // on each side.
        if (item.right - item.left <= 2 * kInflate || item.bottom - item.top <= 2 * kInflate)
            return FALSE;
        item = { item.left + kInflate, item.top + kInflate, item.right - kInflate, item.bottom - kInflate };
    } else if (growWhenSelected && (m_dwFlags & MENU_ITEM_SELECTED) != 0) {
        item = { item.left - kInflate, item.top - kInflate, item.right + kInflate, item.bottom + kInflate };
    }
    // Corners are tested both ways, so that either rectangle may lie wholly inside the other; the
    // edge tests add the crossings without a corner inside.
    return CornerInside(other, item) || CornerInside(item, other) || EdgesCross(item, other)
            || EdgesCross(other, item)
        ? TRUE
        : FALSE;
}

// ---- record ---------------------------------------------------------------------

DWORD CDvdMenuItem::SaveToBlob(CBlobStream* stream, BOOL sourceSlot, BOOL withRects, BOOL keepTitleSource,
    BOOL allocate) const
{
    // The order of these writes is the record's layout, and ParseRecord reads it back in step. A
    // field can only be added or moved in both places, with a version test there for records that
    // lack it.
    auto writes = [&](CBlobStream& s) {
        s.WriteUInt(MENU_ITEM_RECORD_TAG);
        s.WriteUInt(0);
        s.WriteUInt(sourceSlot ? 1 : 0);
        s.WriteUInt(withRects ? 1 : 0);
        if (withRects) {
            s.WriteRect(m_rect);
            s.WriteRect(m_rcBody);
        }
        CBlobStream effect;
        m_pEffect->SaveToBlob(&effect);
        s.WriteBlock(effect);
        s.WriteInt(m_bKeepAspect);
        s.WriteString(m_strText);
        s.WriteString(m_strAutoText);
        CBlobStream font;
        // Without a font the block stays empty, and ParseRecord takes a block of size 0 as no
        // font.
        if (m_pFont != nullptr)
            m_pFont->SaveToBlob(&font);
        s.WriteBlock(font);
        s.WriteInt(m_nThumbnailFrame);
        s.WriteString(m_strPictureFile);
        s.WriteInt(m_bUseImageFile);
        s.WriteInt(m_bSourceOwned);
        // Only fills the slot, so no pointer value gets into the record; ParseRecord skips this
        // word.
        if (sourceSlot)
            s.WriteUInt(0);
        // Whether the title source stays, never its address.
        s.WriteUInt(keepTitleSource ? 1 : 0);
        s.WriteString(m_strFrameFile);
        s.WriteInt(m_nFrameStyle);
        s.WriteInt(m_nZoom);
        s.WriteInt(m_nKind);
        s.WriteInt(m_nRole);
        s.WriteInt(m_nIndex);
        s.WriteInt(m_nReserved);
        // Selection and hot state are not saved, so selecting an item does not make its record
        // differ.
        s.WriteUInt(m_dwFlags & ~(MENU_ITEM_SELECTED | MENU_ITEM_HOT));
        s.WriteInt(m_nAlign);
        s.WriteInt(m_nVAlign);
    };
    // Without a stream the same writes run against a temporary one, only to obtain the size.
    if (stream == nullptr) {
        CBlobStream sizing;
        return CBlobStream::SaveRecord(&sizing, FALSE, writes);
    }
    return CBlobStream::SaveRecord(stream, allocate, writes);
}

// Changes nothing in the item: a wrong tag gives nullopt, and a throw while reading leaves the
// item as it was. The version numbers decide which later fields are expected.
std::optional<CDvdMenuItem::ParsedRecord> CDvdMenuItem::ParseRecord(CBlobStream& s, int major, int minor) const
{
    s.Rewind();
    if (s.ReadUInt() != MENU_ITEM_RECORD_TAG || s.ReadUInt() != 0)
        return std::nullopt;
    ParsedRecord r;
    r.bSourceSlot = s.ReadUInt() != 0;
    r.bRects = s.ReadUInt() == 1;
    if (r.bRects) {
        r.rect = s.ReadRect();
        r.body = s.ReadRect();
    }
    {
        CBlobStream block(TRUE);
        block.ReadBlock(s);
        r.effectRecord = Bytes(block);
        r.effect = *m_pEffect; // colour blocks of another length leave these
        r.effect.LoadFromBlob(&block);
    }
    r.bKeepAspect = s.ReadInt();
    r.text = s.ReadString();
    // When the record lacks the automatic text, the optional stays empty and ApplyRecord keeps the
    // item's own.
    if (major >= 2 && minor >= 2)
        r.autoText = s.ReadString();
    {
        CBlobStream block(TRUE);
        block.ReadBlock(s);
        if (block.GetSize() != 0) {
            r.font.emplace();
            r.font->LoadFromBlob(&block);
        }
    }
    r.nThumbnailFrame = s.ReadInt();
    r.pictureFile = s.ReadString();
    if (major >= 2 && minor >= 3)
        r.bUseImageFile = s.ReadInt();
    else
        r.bUseImageFile = r.pictureFile.IsEmpty() ? FALSE : TRUE;
    r.bSourceOwned = s.ReadInt();
    // The slot's word must be read to stay in step with the layout. Its value is dropped, and such
    // a record never counts as owning a source.
    if (r.bSourceSlot) {
        s.ReadUInt();
        r.bSourceOwned = FALSE;
    }
    r.dwTitleSource = s.ReadUInt();
    r.frameFile = s.ReadString();
    r.nFrameStyle = s.ReadInt();
    r.nZoom = s.ReadInt();
    r.nKind = s.ReadInt();
    r.nRole = s.ReadInt();
    r.nIndex = s.ReadInt();
    r.nReserved = s.ReadInt();
    r.dwFlags = s.ReadUInt();
    r.nAlign = s.ReadInt();
    r.nVAlign = s.ReadInt();
    return r;
}

// Puts a parsed record into the item, gathering in `changed` whether the composed and body images
// must be made again. The setters are bypassed, because they would reset fields that the record
// supplies itself.
void CDvdMenuItem::ApplyRecord(const ParsedRecord& r, CBlobStream& stream)
{
    // The item dialog's Cancel gives back what the item already is: nothing
    // is made again.
    {
        CBlobStream fresh;
        // Saved without rectangles and with the title source kept, so a record that carries
        // rectangles or lets the title source go does not match and is applied in full.
        SaveToBlob(&fresh, r.bSourceSlot, FALSE, TRUE, TRUE);
        // The whole input, however the caller's stream was filled.
        const BOOL storing = stream.IsStoring();
        stream.SetStoring(TRUE);
        const bool same = fresh.GetData() != nullptr && stream.GetData() != nullptr && fresh.IsEqual(&stream);
        stream.SetStoring(storing);
        if (same)
            return;
    }
    bool changed = false;
    if (r.bRects) {
        // Only a new size counts as a change; a moved item can keep its images.
        changed |= !SameSize(r.rect, m_rect) || !SameSize(r.body, m_rcBody);
        m_rect = r.rect;
        m_rcBody = r.body;
    }
    m_rcFrameBody = RECT {};
    // Compares record bytes, so any stored effect setting counts without a list of fields here.
    if (r.effectRecord != RecordOf(*m_pEffect)) {
        m_pEffect->CopyFrom(r.effect);
        changed = true;
    }
    m_bKeepAspect = r.bKeepAspect;
    changed |= r.text != m_strText;
    m_strText = r.text;
    if (r.autoText.has_value()) {
        changed |= *r.autoText != m_strAutoText;
        m_strAutoText = *r.autoText;
    }
    if (!r.font.has_value()) {
        // A font that goes changes the text's look.
        changed |= m_pFont != nullptr;
        m_pFont.reset();
    } else {
        // No font gives an empty vector, which differs from any font record, so a font that
        // appears counts as a change.
        const std::vector<BYTE> before = m_pFont != nullptr ? RecordOf(*m_pFont) : std::vector<BYTE>();
        if (m_pFont == nullptr)
            m_pFont = std::make_unique<CDvdMenuFontInfo>();
        *m_pFont = *r.font;
        changed |= RecordOf(*m_pFont) != before;
    }
    changed |= r.nThumbnailFrame != m_nThumbnailFrame || r.pictureFile != m_strPictureFile
        || r.bUseImageFile != m_bUseImageFile;
    m_nThumbnailFrame = r.nThumbnailFrame;
    m_strPictureFile = r.pictureFile;
    m_bUseImageFile = r.bUseImageFile;
    m_bSourceOwned = r.bSourceOwned;
    // 0 lets the title source go; anything else keeps the item's own (the
    // record never held it).
    if (r.dwTitleSource == 0)
        m_pTitleSource = nullptr;
    // The pointer is cleared directly: ReleaseLinkedSource would also empty the path just loaded.
    // The caller has to link a source again if the item needs one.
    m_pLinkedSource = nullptr;
    changed |= r.frameFile != m_strFrameFile || r.nFrameStyle != m_nFrameStyle || r.nZoom != m_nZoom
        || r.nKind != m_nKind || r.nRole != m_nRole || r.nIndex != m_nIndex || r.nReserved != m_nReserved
        || r.nAlign != m_nAlign || r.nVAlign != m_nVAlign;
    m_strFrameFile = r.frameFile;
    m_nFrameStyle = r.nFrameStyle;
    m_nZoom = r.nZoom;
    m_nKind = r.nKind;
    m_nRole = r.nRole;
    m_nIndex = r.nIndex;
    m_nReserved = r.nReserved;
    // Flags are stored but not counted in `changed`, as showing or hiding an item does not alter
    // its images.
    m_dwFlags = r.dwFlags;
    m_nAlign = r.nAlign;
    m_nVAlign = r.nVAlign;
    if (changed) {
        MarkImages(true, true, false);
        ClearFrameMask();
        m_bImageChanged = TRUE;
    }
    // The frame image is marked even when nothing else changed; only the early return for an
    // identical record avoids it.
    MarkImages(false, false, true);
}

// Returns 1 for a valid record, even one that changes nothing, and 0 for a null stream or a wrong
// tag. Parsing ends before anything is applied, so the item is never left half loaded by a failed
// read.
int CDvdMenuItem::LoadFromBlob(CBlobStream* stream, int major, int minor)
{
    if (stream == nullptr)
        return 0;
    const std::optional<ParsedRecord> record = ParseRecord(*stream, major, minor);
    if (!record.has_value())
        return 0;
    ApplyRecord(*record, *stream);
    return 1;
}
