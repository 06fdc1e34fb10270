/*
 * Draws the current menu page through the renderer, one texture slot per item, and turns pages
 * into bitmaps and remote-control buttons for the disc. Redraw sets the design size and lets
 * DrawPage upload changed images, draw them and, outside preview, add the editor's marks.
 * RenderPageBitmap runs the same drawing with another output size, or has ComposeItemImages do it
 * in memory, and CopyToBitmap cuts the result to 720 columns. BuildDvdButtons scales item
 * rectangles with the same ScaleToOutput. The items' changed flags and m_nCaptionSlot decide what
 * DrawPage uploads again.
 */
#include "discwright/menu/CDvdMenuCanvas.h"
#include "platform/kernel/Modules.h"

#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/CTextEffectParam.h"
#include "platform/ui/WindowPlacement.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Both mask colours are opaque, so a mask pixel replaces what lies under it instead of blending
// with it. Green marks a button's picture, white the rest of its rectangle.
constexpr std::uint32_t kMaskWhite = 0xFFFFFFFF;
constexpr std::uint32_t kMaskGreen = 0xFF00FF00;
constexpr int kBitmapWidth = 720;

// Holds the canvas lock for a scope.
class CCanvasLock {
public:
    // Redraw and RenderPageBitmap hold the lock while they call DrawPage, which takes it again, so
    // Lock has to nest on one thread. The destructor gives it back on early returns and when
    // BuildDvdButtons throws.
    explicit CCanvasLock(CDvdMenuCanvas& canvas)
        : m_canvas(canvas)
    {
        m_canvas.Lock();
    }
    ~CCanvasLock() { m_canvas.Unlock(); }
    CCanvasLock(const CCanvasLock&) = delete;
    CCanvasLock& operator=(const CCanvasLock&) = delete;

private:
    CDvdMenuCanvas& m_canvas;
};

// The image's top-down BGRA pixels, snapshotted when it has none yet.
const BYTE* ImagePixels(CMenuItemImage* image)
{
    if (image == nullptr)
        return nullptr;
    // The snapshot is made on first use. The result can still be null: UploadItemTexture then
    // makes an empty slot and ComposeItemImages passes over the item.
    if (image->GetSavedPixels() == nullptr && !image->IsNull())
        image->SaveSnapshot(FALSE, 0, TRUE);
    if (image->GetSourceWidth() <= 0 || image->GetSourceHeight() <= 0)
        return nullptr;
    return image->GetSavedPixels();
}

// The pixel is read as one little-endian value: blue in the low byte, alpha in bits 24 to 31. x
// may be -1 when the row has a border texel before its first pixel, as in UploadItemTexture.
std::uint32_t LoadPixel(const BYTE* row, int x)
{
    std::uint32_t value = 0;
    std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
    return value;
}

void StorePixel(BYTE* row, int x, std::uint32_t value) { std::memcpy(row + static_cast<size_t>(x) * 4, &value, 4); }

// The band's share of a caption pixel: 120 of 255, ramping in and out
// over 90 columns at each end.
int CaptionBandAlpha(int x, int width)
{
    constexpr int kAlpha = 120;
    constexpr int kRamp = 90;
    int alpha = kAlpha;
    if (x < kRamp)
        alpha = std::min(alpha, kAlpha * x / kRamp);
    // Both ends are tested, so a strip narrower than two ramps takes the smaller share. With a
    // width of 260, column 45 gives 120 * 45 / 90 = 60 and the last column, 259, gives 0.
    const int fromEnd = width - 1 - x;
    if (fromEnd < kRamp)
        alpha = std::min(alpha, kAlpha * fromEnd / kRamp);
    return alpha;
}

// What a page walk does with an item: a missing item or picture ends it,
// an invisible one is passed over.
enum class ItemPicture { Missing, Hidden, Shown };
ItemPicture PictureOf(CDvdMenuItem* item, CMenuItemImage*& image)
{
    image = nullptr;
    if (item == nullptr)
        return ItemPicture::Missing;
    // Tested before GetRenderedImage, so that a hidden item is not rendered and a picture it lacks
    // does not end the page.
    if (!item->IsVisible())
        return ItemPicture::Hidden;
    image = item->GetRenderedImage();
    return image != nullptr ? ItemPicture::Shown : ItemPicture::Missing;
}

} // namespace

// The caption item is tied to the model's document at once, while m_pDocument starts as null;
// until it is set, Redraw refuses to draw. The cursors come from the program's own resources
// through LoadCursorW, which shares them, so they need no destroying.
CDvdMenuCanvas::CDvdMenuCanvas(CDvdMenuModel* model)
    : m_pModel(model)
    , m_pDocument(nullptr)
    , m_caption(model != nullptr ? model->GetDocument() : nullptr)
{
    m_caption.SetFont(&m_captionFont, FALSE);
    for (int i = 0; i < 6; ++i)
        m_cursors[i] = LoadCursorW(GetModuleHandleW(nullptr), MakeCursorId(kCursorIds[i]));
}

CDvdMenuCanvas::~CDvdMenuCanvas() = default;

BOOL CDvdMenuCanvas::Create(IDvdMenuCanvasOwner* owner, HWND window)
{
    m_pOwner = owner;
    if (!m_renderer.CreateDevice(window))
        return FALSE;
    RECT outer {};
    // The output size is that of the whole window, its frame included. Together with the design
    // size it gives the factors of DeviceScaleX and DeviceScaleY.
    if (GetWindowRect(window, &outer)) {
        m_renderer.m_outputWidth = outer.right - outer.left;
        m_renderer.m_outputHeight = outer.bottom - outer.top;
    }
    return TRUE;
}

BOOL CDvdMenuCanvas::Redraw()
{
    if (m_pDocument == nullptr)
        return FALSE;
    CCanvasLock lock(*this);
    // The page size is read anew for each frame and set before anything is drawn, since the device
    // scale depends on it. The result of DrawPage is not looked at: a page cut short by a missing
    // picture is still presented.
    const SIZE page = m_pDocument->GetPageSize();
    m_renderer.m_designWidth = page.cx;
    m_renderer.m_designHeight = page.cy;
    if (!m_renderer.BeginFrame())
        return FALSE;
    DrawPage(FALSE);
    return m_renderer.Present(m_bSafeAreaZoom ? kSafeAreaZoom : CDxGraphic::kZoomOne);
}

// Gives the texture slot of a page element; the caption counts as the element after the last item.
// Elements start at slot 2 and step over kFrameSlot, which the selection frames and the caret use:
// element kFrameSlot - 2 gets kFrameSlot + 1. The result is -1 for a negative element and once the
// slots below kVerticalLineSlot are used up.
int CDvdMenuCanvas::SlotOf(int element)
{
    if (element < 0)
        return -1;
    if (element + 2 < kFrameSlot)
        return element + 2;
    if (element + 3 < kVerticalLineSlot)
        return element + 3;
    return -1;
}

// The body rectangle is relative to the item's top-left corner, and all zeros mean that there is
// none, so the whole item counts. With the item at (100, 50), a body of (5, 5, 45, 25) becomes
// (105, 55, 145, 75).
RECT CDvdMenuCanvas::ItemBodyRect(const CDvdMenuItem& item)
{
    const RECT& body = item.GetBodyRect();
    const RECT& bounds = item.GetRect();
    if (body.left == 0 && body.top == 0 && body.right == 0 && body.bottom == 0)
        return bounds;
    return RECT { body.left + bounds.left, body.top + bounds.top, body.right + bounds.left, body.bottom + bounds.top };
}

// Scales the four edges one by one rather than a corner and a size, so two items that share an
// edge on the page still share it afterwards. A source size of 0 or less returns the rectangle
// unchanged and avoids a division by zero.
RECT CDvdMenuCanvas::ScaleToOutput(const RECT& rect, SIZE from, SIZE to)
{
    if (from.cx <= 0 || from.cy <= 0)
        return rect;
    const auto scale = [](LONG value, LONG target, LONG source) {
        const long long scaled = static_cast<long long>(target) * value;
        // Rounded to nearest, halves up, also below zero.
        const long long twice = 2 * scaled + source;
        // Division truncates towards zero, so negatives need their own branch to round down. From
        // size 2 to size 3, value 1 (exactly 1.5) gives 8 / 4 = 2, and value -1 gives -((4 + 3) /
        // 4) = -1.
        const long long divisor = 2LL * source;
        return static_cast<LONG>(twice >= 0 ? twice / divisor : -((-twice + divisor - 1) / divisor));
    };
    return RECT { scale(rect.left, to.cx, from.cx), scale(rect.top, to.cy, from.cy), scale(rect.right, to.cx, from.cx),
        scale(rect.bottom, to.cy, from.cy) };
}

// The rectangle an item's picture is drawn into. A picture that keeps its aspect is fitted inside
// the body; one with a frame file is fitted only on request, which DrawPage makes and
// ComposeItemImages does not.
RECT CDvdMenuCanvas::DrawRect(const CDvdMenuItem& item, BOOL fitAlways)
{
    RECT rect = ItemBodyRect(item);
    if (item.GetKind() == MENU_ITEM_PICTURE && item.GetKeepAspect()
        && (fitAlways || item.GetFrameFile().IsEmpty()))
        item.FitRectToPicture(rect, FALSE, FALSE); // page pixels: a page-sized picture fills the page
    return rect;
}

// Device pixels per page pixel: an output of 1440 over a page of 720 gives 2. The fallback of 1 is
// also what keeps DrawGrid, which divides by this factor, from dividing by zero.
double CDvdMenuCanvas::DeviceScaleX() const
{
    if (m_renderer.m_designWidth <= 0 || m_renderer.m_outputWidth <= 0)
        return 1.0;
    return static_cast<double>(m_renderer.m_outputWidth) / m_renderer.m_designWidth;
}

double CDvdMenuCanvas::DeviceScaleY() const
{
    if (m_renderer.m_designHeight <= 0 || m_renderer.m_outputHeight <= 0)
        return 1.0;
    return static_cast<double>(m_renderer.m_outputHeight) / m_renderer.m_designHeight;
}

// Draws the items in document order, later ones over earlier ones, and then the editor's marks
// over all of them. A page that is not shown counts as success with nothing drawn; a missing item
// or picture stops the page with FALSE.
BOOL CDvdMenuCanvas::DrawPage(BOOL forOutput)
{
    if (!m_bPageShown)
        return TRUE;
    if (m_pDocument == nullptr)
        return FALSE;
    CCanvasLock lock(*this);
    const int count = m_pDocument->GetItemCount();
    const bool withCaption = !forOutput && m_bPreview && !m_pDocument->IsLumenMode();
    // The loop runs one step past the last item; that step is the preview caption, which is no
    // item of the document and so goes on top.
    for (int i = 0; i <= count; ++i) {
        CDvdMenuItem* item = nullptr;
        if (i < count) {
            item = m_pDocument->GetItem(i);
        } else {
            if (!withCaption)
                break;
            UpdateCaption();
            item = &m_caption;
            // The caption's slot follows the item count. When an item is added or removed the slot
            // moves, and the caption has to be uploaded into the new one although its picture is
            // the same.
            if (SlotOf(i) != m_nCaptionSlot) {
                m_nCaptionSlot = SlotOf(i);
                m_caption.SetImageChanged(TRUE);
            }
        }
        CMenuItemImage* image = nullptr;
        const ItemPicture picture = PictureOf(item, image);
        if (picture == ItemPicture::Missing)
            return FALSE;
        if (picture == ItemPicture::Hidden)
            continue;
        const int slot = SlotOf(i);
        if (slot < 0)
            continue; // the software composite draws it
        // Unchanged items reuse the texture already in their slot, which spares copying the pixels
        // on each redraw.
        if (item->GetImageChanged()) {
            UploadItemTexture(slot, image, item->GetKind() == MENU_ITEM_PICTURE, FALSE);
            item->SetImageChanged(FALSE);
        }
        RECT rect = DrawRect(*item, TRUE);
        // A bordered texture is two texels wider and taller than its picture, so the flag has to
        // go with exactly those slots that UploadItemTexture marked.
        DWORD flags = m_borderedSlots[static_cast<size_t>(slot)] ? CDxGraphic::kDrawInnerTexels : 0;
        // For the disc each item covers whole pixels, the ones its DVD
        // button is made to cover.
        if (forOutput) {
            rect = ScaleToOutput(rect, SIZE { m_renderer.m_designWidth, m_renderer.m_designHeight },
                SIZE { m_renderer.m_outputWidth, m_renderer.m_outputHeight });
            flags |= CDxGraphic::kDrawUnscaled;
        }
        m_renderer.DrawTexture(slot, static_cast<float>(rect.left), static_cast<float>(rect.top),
            static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top), flags);
    }
    // The editor's marks belong to the editor's view only, never to a
    // page rendered for the disc.
    if (m_bPreview || forOutput)
        return TRUE;
    DrawGrid();
    // A second pass, so that no item covers another's frame. An item gets one when it is selected,
    // under the mouse or overlapping.
    for (int i = 0; i < count; ++i) {
        const CDvdMenuItem* item = m_pDocument->GetItem(i);
        if (item != nullptr && item->IsVisible()
            && (item->GetFlags() & (MENU_ITEM_SELECTED | MENU_ITEM_HOT | MENU_ITEM_OVERLAPS)) != 0)
            DrawSelectionFrame(item->GetRect(), item->GetFlags());
    }
    // The band can be dragged in any direction, so its corners are put in order first. One without
    // width or height is not drawn.
    if (m_rcBand.right != m_rcBand.left && m_rcBand.bottom != m_rcBand.top) {
        const RECT band { std::min(m_rcBand.left, m_rcBand.right), std::min(m_rcBand.top, m_rcBand.bottom),
            std::max(m_rcBand.left, m_rcBand.right), std::max(m_rcBand.top, m_rcBand.bottom) };
        DrawSelectionFrame(band, MENU_ITEM_HOT);
    }
    if (m_nTextEditItem >= 0 && m_bCaretShown) {
        const CDvdMenuItem* item = m_pDocument->GetItem(m_nTextEditItem);
        RECT caret {};
        if (item != nullptr && item->GetCaretRect(caret)) {
            // The caret rectangle is relative to its item; the offset turns it into page
            // coordinates.
            OffsetRect(&caret, item->GetRect().left, item->GetRect().top);
            DrawCaret(caret);
        }
    }
    return TRUE;
}

// Copies an item's image into a texture slot, either as it is or as a two-colour mask, and with a
// one-texel border on request. The border choice is remembered in m_borderedSlots for DrawPage.
BOOL CDvdMenuCanvas::UploadItemTexture(int slot, CMenuItemImage* image, BOOL bordered, BOOL mask)
{
    if (slot < 0 || slot >= CDxGraphic::kSlotCount)
        return FALSE;
    const BYTE* pixels = ImagePixels(image);
    if (pixels == nullptr) {
        m_borderedSlots[static_cast<size_t>(slot)] = false;
        // Without pixels the slot gets a 1 x 1 texture in place of an earlier picture.
        // ReloadPageTextures passes a null image for just this purpose.
        return m_renderer.CreateTexture(slot, 1, 1);
    }
    if (mask)
        bordered = FALSE;
    m_borderedSlots[static_cast<size_t>(slot)] = bordered != FALSE;
    const int width = image->GetSourceWidth();
    const int height = image->GetSourceHeight();
    const int stride = image->GetSavedStride();
    const int border = bordered ? 1 : 0;
    // A picture of 100 x 50 takes a texture of 102 x 52 with its border.
    if (!m_renderer.CreateTexture(slot, width + 2 * border, height + 2 * border))
        return FALSE;
    void* bits = nullptr;
    int pitch = 0;
    if (!m_renderer.LockTexture(slot, &bits, &pitch))
        return FALSE;
    BYTE* texture = static_cast<BYTE*>(bits);
    // Rows and columns of the image; the border lies at -1 and at the size.
    auto row = [&](int y) { return texture + static_cast<ptrdiff_t>(y + border) * pitch + border * 4; };
    for (int y = 0; y < height; ++y) {
        // The snapshot's stride and the texture's pitch may differ, so the rows are copied one at
        // a time.
        const BYTE* source = pixels + static_cast<size_t>(y) * stride;
        if (!mask) {
            std::memcpy(row(y), source, static_cast<size_t>(width) * 4);
            continue;
        }
        // The fourth byte is the alpha: below 16 of 255 the pixel counts as outside the button.
        for (int x = 0; x < width; ++x)
            StorePixel(row(y), x, source[static_cast<size_t>(x) * 4 + 3] < 16 ? kMaskWhite : kMaskGreen);
    }
    if (bordered) {
        // Edge pixels' colours with no alpha, so that filtering does not
        // bleed in from outside the picture.
        const auto clear = [](std::uint32_t value) { return value & 0x00FFFFFF; };
        for (int y = 0; y < height; ++y) {
            StorePixel(row(y), -1, clear(LoadPixel(row(y), 0)));
            StorePixel(row(y), width, clear(LoadPixel(row(y), width - 1)));
        }
        // Runs after the side columns are filled and from -1 to width inclusive, so that the
        // corners are copied from border texels that already hold their colour.
        for (int x = -1; x <= width; ++x) {
            StorePixel(row(-1), x, clear(LoadPixel(row(0), x)));
            StorePixel(row(height), x, clear(LoadPixel(row(height - 1), x)));
        }
    }
    m_renderer.UnlockTexture(slot);
    return TRUE;
}

// Uploads the whole page again whatever the changed flags say, either as normal pictures or, for
// the highlight picture, with the buttons as masks and the free items blanked. It clears the
// flags, so that a DrawPage that follows keeps these textures.
BOOL CDvdMenuCanvas::ReloadPageTextures(BOOL buttonsAsMasks)
{
    if (m_pDocument == nullptr)
        return FALSE;
    CCanvasLock lock(*this);
    const int count = m_pDocument->GetItemCount();
    for (int i = 0; i < count; ++i) {
        CDvdMenuItem* item = m_pDocument->GetItem(i);
        CMenuItemImage* image = nullptr;
        const ItemPicture picture = PictureOf(item, image);
        if (picture == ItemPicture::Missing)
            return FALSE;
        if (picture == ItemPicture::Hidden)
            continue;
        const int slot = SlotOf(i);
        if (slot >= 0) {
            if (!buttonsAsMasks)
                UploadItemTexture(slot, image, item->GetKind() == MENU_ITEM_PICTURE, FALSE);
            else if (item->GetRole() != MENU_ROLE_FREE)
                UploadItemTexture(slot, image, FALSE, TRUE);
            else
                UploadItemTexture(slot, nullptr, FALSE, FALSE);
        }
        item->SetImageChanged(FALSE);
    }
    const int captionSlot = SlotOf(count);
    // Drops the textures that a page with more items left above the caption's slot. The frame slot
    // may be among them; it is created again at each use.
    if (captionSlot >= 0)
        m_renderer.ReleaseTextures(captionSlot + 1, kVerticalLineSlot - 1);
    // No slot matches -1, so the next DrawPage with a caption uploads it again.
    m_nCaptionSlot = -1;
    UpdateCaption();
    return TRUE;
}

// Creates a texture and asks pixel(column, row) for each of its texels. An empty size or a failing
// renderer call gives false, on which DrawGenerated draws nothing, so its callers may pass a
// height of 0.
template <class F>
bool CDvdMenuCanvas::FillTexture(int slot, int width, int height, F pixel)
{
    if (width <= 0 || height <= 0 || !m_renderer.CreateTexture(slot, width, height))
        return false;
    void* bits = nullptr;
    int pitch = 0;
    if (!m_renderer.LockTexture(slot, &bits, &pitch))
        return false;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            StorePixel(static_cast<BYTE*>(bits) + static_cast<size_t>(row) * pitch, column, pixel(column, row));
    m_renderer.UnlockTexture(slot);
    return true;
}

// Fills the slot and draws it at once, since the next frame or the caret refills the same slot.
// Position and size are already device pixels, hence the unscaled flag.
template <class F>
void CDvdMenuCanvas::DrawGenerated(int slot, int x, int y, int width, int height, F pixel)
{
    if (FillTexture(slot, width, height, pixel))
        m_renderer.DrawTexture(slot, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
            static_cast<float>(height), CDxGraphic::kDrawUnscaled);
}

// The sign of m_nGrid chooses the kind of grid: 0 draws none, a positive value is the spacing in
// page pixels, and a negative one names an item whose four edges become guide lines, so -3 stands
// for item 3.
void CDvdMenuCanvas::DrawGrid()
{
    if (m_nGrid == 0 || m_pDocument == nullptr)
        return;
    // Each line a white and a half-transparent black pixel wide.
    constexpr std::uint32_t kWhite = 0xFFFFFFFF, kShade = 0x80000000;
    FillTexture(kVerticalLineSlot, 2, 4, [](int x, int) { return x == 0 ? kWhite : kShade; });
    FillTexture(kHorizontalLineSlot, 4, 2, [](int, int y) { return y == 0 ? kWhite : kShade; });

    const SIZE page = m_pDocument->GetPageSize();
    // Snapping is done in device pixels and divided back, because the renderer scales these draws.
    // At a scale of 1.5, the line at 10 gives trunc(9 * 1.5 + 0.5) = 14 and is passed as 14 / 1.5,
    // landing exactly on device pixel 14. A width of 2 / sx comes out as two device pixels.
    const double sx = DeviceScaleX(), sy = DeviceScaleY();
    // From the line's position less one, on whole device pixels.
    const auto snapX = [sx](int x) { return std::trunc((x - 1) * sx + 0.5) / sx; };
    const auto snapY = [sy](int y) { return std::trunc((y - 1) * sy + 0.5) / sy; };
    const auto vline = [&](int x) {
        m_renderer.DrawTexture(kVerticalLineSlot, static_cast<float>(snapX(x)), 0, static_cast<float>(2 / sx),
            static_cast<float>(page.cy), 0);
    };
    const auto hline = [&](int y) {
        m_renderer.DrawTexture(kHorizontalLineSlot, 0, static_cast<float>(snapY(y)), static_cast<float>(page.cx),
            static_cast<float>(2 / sy), 0);
    };
    if (m_nGrid > 0) {
        // Counted in 64 bits, so that adding a huge spacing cannot overflow before the loop ends.
        for (long long x = 0; x < page.cx; x += m_nGrid)
            vline(static_cast<int>(x));
        for (long long y = 0; y < page.cy; y += m_nGrid)
            hline(static_cast<int>(y));
    } else if (const CDvdMenuItem* guide = m_pDocument->GetItem(m_nGrid == INT_MIN ? -1 : -m_nGrid)) {
        const RECT& rect = guide->GetRect();
        vline(rect.left);
        vline(rect.right);
        hline(rect.top);
        hline(rect.bottom);
    }
    m_renderer.ReleaseTextures(kVerticalLineSlot, kHorizontalLineSlot);
}

// Draws one frame, generated pixel by pixel in device size so that its lines keep their width at
// any zoom. The flags choose colour, line width, handles and dashes; the values of line are the
// widths in pixels.
void CDvdMenuCanvas::DrawSelectionFrame(const RECT& rect, DWORD flags)
{
    enum { kNone = 0, kHairline = 1, kThin = 2, kThick = 3 };
    std::uint32_t colour = 0;
    int line = kNone;
    bool handles = false;
    bool dashed = false;
    const bool selected = (flags & MENU_ITEM_SELECTED) != 0, hot = (flags & MENU_ITEM_HOT) != 0;
    if ((flags & 0x80000000U) != 0) {
        colour = 0xFFF0F0F0, line = kThin, handles = true;
    } else if (selected && hot) {
        colour = 0xFFFF2020, line = kThick, handles = true;
    } else if (selected) {
        colour = 0xFFFF2020, line = kThin;
    } else if (hot) {
        colour = 0xFFFFFFFF, line = kHairline, dashed = true;
    }
    // An overlapping item without a solid line of its own gets a thin red one. A selected item
    // keeps its line, and the overlap shows in the stripes inside.
    const bool overlaps = (flags & MENU_ITEM_OVERLAPS) != 0;
    if (overlaps && line <= kHairline)
        colour = 0xFFFF2020, line = kThin, handles = false, dashed = false;

    const double sx = DeviceScaleX(), sy = DeviceScaleY();
    const int left = static_cast<int>(std::lround(rect.left * sx)), top = static_cast<int>(std::lround(rect.top * sy));
    // The size is the difference of two rounded edges, so the frame's far side falls on the
    // rounded edge itself.
    const int width = static_cast<int>(std::lround(rect.right * sx)) - left;
    const int height = static_cast<int>(std::lround(rect.bottom * sy)) - top;
    if (width <= 0 || height <= 0)
        return;
    // A handle is 9 pixels square and centred on the border, so it reaches 4 pixels outside; the
    // texture grows by that margin on each side. A frame of 100 x 50 with handles takes 108 x 58.
    // Below 11 pixels either way the handles are left out.
    handles = handles && width >= 11 && height >= 11;
    const int margin = handles ? 4 : 0;
    const std::uint32_t inverse = (~colour & 0x00FFFFFF) | 0xFF000000;
    // Handle centres: the corners, and the side middles of long sides.
    std::vector<POINT> centres;
    if (handles) {
        const int r = width - 1, b = height - 1;
        centres = { { 0, 0 }, { r, 0 }, { 0, b }, { r, b } };
        if (width >= 18)
            centres.insert(centres.end(), { { r / 2, 0 }, { r / 2, b } });
        if (height >= 18)
            centres.insert(centres.end(), { { 0, b / 2 }, { r, b / 2 } });
    }
    // Tests from top to bottom: a handle hides the line beneath it, pixels of the margin outside
    // the handles are transparent, then come the line and the stripes.
    const auto pixel = [&](int tx, int ty) -> std::uint32_t {
        const int x = tx - margin, y = ty - margin;
        for (const POINT& c : centres) {
            const int dx = x - c.x, dy = y - c.y;
            if (dx >= -4 && dx <= 4 && dy >= -4 && dy <= 4)
                return (dx == -4 || dx == 4 || dy == -4 || dy == 4) ? 0xFF000000 : 0xFFFFFFFF;
        }
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        // The distance to the nearest side, 0 on the outermost pixel, so a line of 2 colours the
        // distances 0 and 1.
        const int edge = std::min(std::min(x, y), std::min(width - 1 - x, height - 1 - y));
        if (edge < line) {
            if (!dashed)
                return colour;
            // Runs of two pixels along the border, colour and inverse.
            const int along = (y == 0 || y == height - 1) ? x : y;
            return (along / 2) % 2 == 0 ? colour : inverse;
        }
        // Diagonal stripes six pixels wide along x + y, half-transparent red and faint black, so
        // the item stays visible through them.
        if (overlaps)
            return ((x + y) / 6) % 2 == 0 ? 0xC0FF0000 : 0x40000000;
        return 0;
    };
    DrawGenerated(kFrameSlot, left - margin, top - margin, width + 2 * margin, height + 2 * margin, pixel);
}

// The caret is 3 device pixels wide at any scale; only its position and height follow the page. It
// shares the frame's slot.
void CDvdMenuCanvas::DrawCaret(const RECT& rect)
{
    const double sx = DeviceScaleX(), sy = DeviceScaleY();
    const int left = static_cast<int>(std::lround(rect.left * sx)), top = static_cast<int>(std::lround(rect.top * sy));
    const int height = static_cast<int>(std::lround(rect.bottom * sy)) - top;
    DrawGenerated(kFrameSlot, left, top, 3, height, [](int, int) { return 0xFFFFFFFFU; });
}

// Prepares the caption shown over a previewed page and mixes a translucent band behind its text.
// DrawPage calls it at each preview drawing, but the work is done only when the menu changes
// between title and chapter kind; a negative current title means the title menu.
void CDvdMenuCanvas::UpdateCaption()
{
    if (m_pDocument == nullptr)
        return;
    const int kind = m_pDocument->GetCurrentTitle() < 0 ? kCaptionTitleMenu : kCaptionChapterMenu;
    if (kind == m_nCaptionKind)
        return;
    m_nCaptionKind = kind;
    m_nCaptionSlot = -1;

    CString text;
    if (kind == kCaptionTitleMenu) {
        text.LoadString(IDS_TITLE_MENU_CAPTION);
    } else {
        CString format;
        format.LoadString(IDS_CHAPTER_MENU_CAPTION);
        // The chapter caption is cut out of a format string. One like "Menu (%d)" gives "Menu";
        // without a bracket the part from the last blank on is kept, and without a blank the whole
        // string.
        const int open = format.ReverseFind(u'(');
        if (open >= 0) {
            text = format.Left(open);
        } else {
            const int blank = format.ReverseFind(u' ');
            text = blank >= 0 ? format.Mid(blank) : format;
        }
    }
    text.Trim();

    const RECT place { 360, 20, 620, 45 };
    const RECT& old = m_caption.GetRect();
    // Compared before SetRect, because old refers to the caption's own rectangle. A change of size
    // makes the composed and the body image stale.
    if (old.right - old.left != place.right - place.left || old.bottom - old.top != place.bottom - place.top) {
        m_caption.GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty();
        m_caption.GetCachedImage(MENU_IMAGE_BODY).SetDirty();
    }
    m_caption.SetRect(place);
    m_caption.SetText(text);
    if (CDvdMenuFontInfo* font = m_caption.GetFont()) {
        font->m_crTextColor = 0xFFFFFF;
        font->m_bAutoSize = 1;
    }
    if (m_caption.GetEffectParam() == nullptr) {
        const CTextEffectParam plain;
        m_caption.SetEffectParam(&plain);
    }
    if (CTextEffectParam* effect = m_caption.GetEffectParam()) {
        effect->m_fill.nColorCount = 1;
        effect->m_fill.colors[0] = 0xFFFFFF;
        effect->m_bEdge = 1;
        effect->m_nEdgeHardWidth = 1;
        effect->m_nEdgeSoftWidth = 1;
        effect->m_edge.nColorCount = 1;
        effect->m_edge.colors[0] = 0x080808;
    }
    // The text and its effects have changed even where the size has not, so the body is rendered
    // anew before its pixels are fetched.
    m_caption.GetCachedImage(MENU_IMAGE_BODY).SetDirty();
    CMenuItemImage* image = m_caption.GetRenderedImage();
    BYTE* pixels = image != nullptr && ImagePixels(image) != nullptr ? image->GetSavedPixels() : nullptr;
    if (pixels == nullptr)
        return;
    const int width = image->GetSourceWidth(), height = image->GetSourceHeight();
    // The band goes into the snapshot, the same pixels that UploadItemTexture reads later. The
    // first and last rows are nearly black and close the light band off at top and bottom.
    for (int y = 0; y < height; ++y) {
        BYTE* row = pixels + static_cast<size_t>(y) * image->GetSavedStride();
        const std::uint32_t band = (y == 0 || y == height - 1) ? 0x010101 : 0xE0E0E0;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t text = LoadPixel(row, x);
            const int textAlpha = static_cast<int>(text >> 24);
            const int bandAlpha = CaptionBandAlpha(x, width);
            if (textAlpha == 255)
                continue;
            if (textAlpha == 0) {
                StorePixel(row, x, band | static_cast<std::uint32_t>(bandAlpha) << 24);
                continue;
            }
            // Partly transparent text is weighted with the band by their alphas; sum cannot be 0
            // here. With 120 each, white text (255) over the band (224) gives (30600 + 26880) /
            // 240 = 239 and an alpha of 240.
            const int sum = textAlpha + bandAlpha;
            std::uint32_t mixed = static_cast<std::uint32_t>(std::min(sum, 255)) << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                const int t = static_cast<int>((text >> shift) & 0xFF), b = static_cast<int>((band >> shift) & 0xFF);
                mixed |= static_cast<std::uint32_t>((t * textAlpha + b * bandAlpha) / sum) << shift;
            }
            StorePixel(row, x, mixed);
        }
    }
    image->RestoreFromSnapshot();
    m_caption.SetImageChanged(TRUE);
}

// Draws the page in memory without the renderer, blending each item over the earlier ones, and is
// therefore not bound by the number of texture slots. The destination holds 32-bit pixels and is
// not cleared here. FALSE means a missing item, picture or memory; the destination may then be
// partly drawn.
BOOL CDvdMenuCanvas::ComposeItemImages(BYTE* destination, SIZE destinationSize, SIZE pageSize, int pitch,
    BOOL buttonsOnly)
{
    if (m_pDocument == nullptr || destination == nullptr || pageSize.cx <= 0 || pageSize.cy <= 0)
        return FALSE;
    const int count = m_pDocument->GetItemCount();
    for (int i = 0; i < count; ++i) {
        CDvdMenuItem* item = m_pDocument->GetItem(i);
        // A null item is not skipped here, so that PictureOf reports it as missing.
        if (item != nullptr && buttonsOnly && item->GetRole() == MENU_ROLE_FREE)
            continue;
        CMenuItemImage* image = nullptr;
        const ItemPicture picture = PictureOf(item, image);
        if (picture == ItemPicture::Missing)
            return FALSE;
        if (picture == ItemPicture::Hidden)
            continue;
        const BYTE* pixels = ImagePixels(image);
        const RECT rect = ScaleToOutput(DrawRect(*item, FALSE), pageSize, destinationSize);
        const int width = rect.right - rect.left, height = rect.bottom - rect.top;
        if (width < 1 || height < 1 || pixels == nullptr)
            continue;
        std::unique_ptr<BYTE[]> resampled(new (std::nothrow) BYTE[static_cast<size_t>(width) * height * 4]());
        if (resampled == nullptr)
            return FALSE;
        const BITMAPINFOHEADER target = AlphaStretchHeader(width, height);
        // The source width is the stride in pixels, so that the rows are stepped through as they
        // are stored.
        const BITMAPINFOHEADER source = AlphaStretchHeader(image->GetSavedStride() / 4, image->GetSourceHeight());
        StretchAlphaBits(resampled.get(), &target, nullptr, pixels, &source, nullptr);
        for (int y = 0; y < height; ++y) {
            // The item is resampled whole and clipped here row by row and column by column, so one
            // that hangs over the page's edge keeps its scale.
            const int dy = rect.top + y;
            if (dy < 0 || dy >= destinationSize.cy)
                continue;
            BYTE* to = destination + static_cast<size_t>(dy) * pitch;
            const BYTE* from = resampled.get() + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                const int dx = rect.left + x;
                if (dx < 0 || dx >= destinationSize.cx)
                    continue;
                std::uint32_t s = LoadPixel(from, x);
                // An alpha above 31 makes a button pixel; the rest of the rectangle becomes opaque
                // white, also over an earlier button. The blending below is then not reached.
                if (buttonsOnly)
                    s = (s >> 24) > 31 ? kMaskGreen : kMaskWhite;
                const std::uint32_t a = s >> 24;
                if (a == 0)
                    continue;
                if (a == 255) {
                    StorePixel(to, dx, s);
                    continue;
                }
                // All four channels are blended, alpha included. With a = 128, 200 over 100 gives
                // (25600 + 12700) / 255 = 150.
                const std::uint32_t d = LoadPixel(to, dx);
                std::uint32_t mixed = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    mixed |= ((sc * a + dc * (255 - a)) / 255) << shift;
                }
                StorePixel(to, dx, mixed);
            }
        }
    }
    return TRUE;
}

// Copies a rendered page into a new 24-bit bitmap 720 pixels wide, which the caller owns. margin
// is the number of rows to fill above and below the picture, offset the first column to take from
// a wider one.
HBITMAP CDvdMenuCanvas::CopyToBitmap(const BYTE* pixels, int pitch, int bitsPerPixel, SIZE rendered, int lines,
    int margin, int offset, BOOL buttonsOnly) const
{
    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kBitmapWidth;
    // A negative height makes the rows run from top to bottom, as in the source.
    info.bmiHeader.biHeight = -lines;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr)
        return bitmap;
    const size_t stride = (static_cast<size_t>(kBitmapWidth) * 3 + 3) & ~static_cast<size_t>(3);
    for (int r = 0; r < lines; ++r) {
        // Rows in the margins repeat the nearest edge row. With 480 lines, a margin of 60 and 360
        // rendered rows, rows 0 to 60 take source row 0, row 61 takes 1, and rows 419 to 479 take
        // 359.
        const int source = std::clamp(r - margin, 0, static_cast<int>(rendered.cy) - 1);
        const BYTE* from = pixels + static_cast<size_t>(source) * pitch;
        BYTE* to = static_cast<BYTE*>(bits) + static_cast<size_t>(r) * stride;
        for (int x = 0; x < kBitmapWidth; ++x) {
            BYTE blue = 0, green = 0, red = 0;
            if (bitsPerPixel == 32) {
                const BYTE* p = from + static_cast<size_t>(offset + x) * 4;
                blue = p[0], green = p[1], red = p[2];
            } else if (bitsPerPixel == 16) {
                // 16-bit pixels are read as 5-6-5 and shifted up without filling the low bits, so
                // full white becomes 248, 252, 248.
                std::uint16_t value = 0;
                std::memcpy(&value, from + static_cast<size_t>(offset + x) * 2, 2);
                blue = static_cast<BYTE>((value & 0x1F) * 8);
                green = static_cast<BYTE>(((value >> 5) & 0x3F) * 4);
                red = static_cast<BYTE>((value >> 11) * 8);
            }
            // In a mask, black is background that no button covered; it becomes white like the
            // buttons' own surroundings.
            if (buttonsOnly && blue == 0 && green == 0 && red == 0)
                blue = green = red = 0xFF;
            to[x * 3] = blue, to[x * 3 + 1] = green, to[x * 3 + 2] = red;
        }
    }
    return bitmap;
}

// Builds a button's command word: what it does, combined with the item's number in the low 16
// bits. It uses m_pDocument without a test, so the caller must have checked it.
DWORD CDvdMenuCanvas::DvdButtonCommand(const CDvdMenuItem& item, BOOL titleMenu) const
{
    DWORD word = 0;
    switch (item.GetRole()) {
    case MENU_ROLE_BUTTON:
        if (!titleMenu)
            word = DVDV_BUTTON_PLAY_CHAPTER;
        else {
            // With its sub-button beside it the button plays the title and
            // the sub-button opens the chapter menu; alone it opens that.
            const int sub = m_pDocument->FindSubButtonItem(item.GetIndex());
            const CDvdMenuItem* subButton = sub >= 0 ? m_pDocument->GetItem(sub) : nullptr;
            word = subButton != nullptr && subButton->IsVisible() ? DVDV_BUTTON_PLAY_TITLE : DVDV_BUTTON_CHAPTER_MENU;
        }
        break;
    case MENU_ROLE_SUB_BUTTON:
        word = DVDV_BUTTON_CHAPTER_MENU;
        break;
    case MENU_ROLE_PREVIOUS:
        word = DVDV_BUTTON_PREVIOUS_PAGE;
        break;
    case MENU_ROLE_NEXT:
        word = DVDV_BUTTON_NEXT_PAGE;
        break;
    case MENU_ROLE_TOP:
        word = DVDV_BUTTON_FIRST_PAGE;
        break;
    case MENU_ROLE_UP:
        word = DVDV_BUTTON_TITLE_MENU;
        break;
    default:
        break;
    }
    // Numbers count from 1: the index MENU_INDEX_FIRST + 2 gives 3. An item with a smaller index
    // adds none, and the low bits are left as the command has them.
    if (item.GetIndex() - MENU_INDEX_FIRST >= 0)
        word |= static_cast<DWORD>(item.GetIndex() - MENU_INDEX_FIRST + 1) & 0xFFFF;
    return word;
}

// Adds the page's highlight buttons to menuPage, first for the full picture and, on a 16:9 page,
// again for the letterboxed one. It makes the page current and leaves it so, because the document
// hands out the current page's items.
BOOL CDvdMenuCanvas::BuildDvdButtons(CDvdvMenuPage* menuPage, int title, int page)
{
    if (menuPage == nullptr || m_pDocument == nullptr)
        return FALSE;
    CCanvasLock lock(*this);
    const int index = m_pDocument->FindPageIndex(title, page);
    if (index < 0 || !m_pDocument->MovePage(index, FALSE, TRUE, FALSE))
        return FALSE;
    const SIZE pageSize = m_pDocument->GetPageSize();
    if (pageSize.cx <= 0 || pageSize.cy <= 0)
        return FALSE;
    const LONG display = menuPage->IsNtsc() ? 480 : 576;
    const bool wide = m_pDocument->Is16x9() != FALSE;
    // Both display groups of a 16:9 page hold the same buttons, so each
    // mode takes at most half of what the highlight holds.
    const size_t room = wide ? kDvdvMaxGroupButtons : kDvdvMaxPageButtons;
    struct CMode {
        LONG height;
        LONG offset;
    };
    std::vector<CMode> modes { CMode { display, 0 } };
    if (wide) {
        // Letterboxing keeps three quarters of the height: 480 lines become 360 below a margin of
        // 60, and 576 become 432 below 72.
        const LONG margin = display <= 480 ? 60 : 72;
        modes.push_back(CMode { display - 2 * margin, margin });
    }
    const int count = m_pDocument->GetItemCount();
    std::vector<const CDvdMenuItem*> buttons;
    for (int i = 0; i < count; ++i) {
        CDvdMenuItem* item = m_pDocument->GetItem(i);
        if (item == nullptr || !item->IsVisible() || item->GetRole() == MENU_ROLE_FREE)
            continue;
        // A text's body rectangle is known once it is rendered, and the
        // button is to cover all of it.
        if (item->GetKind() == MENU_ITEM_TEXT)
            item->GetRenderedImage();
        buttons.push_back(item);
    }
    // A button without its highlight could not be reached: the page is
    // refused rather than drawn with buttons no remote reaches.
    if (buttons.size() > room) {
        // Thrown before the first button is added, so menuPage is still unchanged. The exception
        // is allocated with new, and the handler that catches it has to delete it.
        CString text;
        text.Format(u"%s has %zu buttons; a %s menu page holds %zu", menuPage->Describe().GetString(), buttons.size(),
            wide ? u"16:9" : u"4:3", room);
        throw new CPinoException(text);
    }
    for (const CMode& mode : modes) {
        for (const CDvdMenuItem* item : buttons) {
            RECT scaled = ScaleToOutput(ItemBodyRect(*item), pageSize, SIZE { kBitmapWidth, mode.height });
            scaled.top += mode.offset;
            // The bottom is the last row covered, hence the 1 taken off. A page-high item in the
            // 480-line letterbox runs from 60 to 360 + 60 - 1 = 419.
            scaled.bottom += mode.offset - 1;
            menuPage->m_buttons.push_back(
                std::make_unique<CDvdvMenuButton>(menuPage, scaled, DvdButtonCommand(*item, title < 0)));
        }
    }
    // Neighbours are worked out from the finished list, so this follows both modes.
    menuPage->SetButtonNeighbours();
    return TRUE;
}

// Renders a page into a bitmap that the caller owns, through the renderer or, on request or when
// that cannot hold the page, in memory. Null means an unknown page, a line count out of range, or
// a drawing that failed or came out empty. The page rendered stays current.
HBITMAP CDvdMenuCanvas::RenderPageBitmap(int title, int page, int lines, int displayMode, BOOL buttonsOnly,
    BOOL software)
{
    if (m_pDocument == nullptr)
        return nullptr;
    CCanvasLock lock(*this);
    const int index = m_pDocument->FindPageIndex(title, page);
    if (index < 0)
        return nullptr;
    // The other pages' pictures go before this page's are made: a build
    // holds one page's pictures at a time, not two.
    m_pDocument->MovePage(index, FALSE, TRUE, FALSE);
    m_pDocument->InvalidateItemImages();
    m_pDocument->MovePage(index, FALSE, TRUE, TRUE);

    // The sign of the line count is ignored; 1 to 4096 lines are accepted.
    lines = lines < 0 ? -lines : lines;
    if (lines == 0 || lines > 4096)
        return nullptr;
    SIZE rendered { kBitmapWidth, lines };
    int margin = 0, offset = 0;
    if (displayMode == MENU_DISPLAY_LETTERBOX) {
        margin = lines <= 480 ? 60 : 72;
        rendered.cy = lines - 2 * margin;
    } else if (displayMode == MENU_DISPLAY_PAN_SCAN) {
        // Pan and scan renders 960 columns and keeps the middle 720, from 120 to 839.
        rendered.cx = 960;
        offset = 120;
    }
    // A letterbox of 120 lines or fewer has nothing left between its margins.
    if (rendered.cy <= 0)
        return nullptr;
    const SIZE pageSize = m_pDocument->GetPageSize();
    const SIZE back = m_renderer.BackBufferSize();
    // Items past the last slot are drawn only by the software composite,
    // and the capture cannot be larger than the back buffer.
    const int count = m_pDocument->GetItemCount();
    if (!software && (back.cx < rendered.cx || back.cy < rendered.cy || (count > 0 && SlotOf(count - 1) < 0)))
        software = TRUE;

    if (software) {
        const size_t pitch = static_cast<size_t>(rendered.cx) * 4;
        // Zero-filled, so that what no item covers is black.
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[pitch * static_cast<size_t>(rendered.cy)]());
        if (buffer == nullptr
            || !ComposeItemImages(buffer.get(), rendered, pageSize, static_cast<int>(pitch), buttonsOnly))
            return nullptr;
        return CopyToBitmap(buffer.get(), static_cast<int>(pitch), 32, rendered, lines, margin, offset, buttonsOnly);
    }

    // The renderer is lent the disc's sizes for this one drawing; from here on there is no return
    // before the view's output size is put back.
    const int outputWidth = m_renderer.m_outputWidth, outputHeight = m_renderer.m_outputHeight;
    m_renderer.m_designWidth = pageSize.cx;
    m_renderer.m_designHeight = pageSize.cy;
    m_renderer.m_outputWidth = rendered.cx;
    m_renderer.m_outputHeight = rendered.cy;
    HBITMAP bitmap = nullptr;
    const int grid = m_nGrid;
    m_nGrid = 0;
    // The order matters: the textures, masks or pictures, must be in their slots before the frame
    // is begun and drawn. A failing step skips the later ones and leaves the bitmap null.
    const BOOL drawn = ReloadPageTextures(buttonsOnly) && m_renderer.BeginFrame() && DrawPage(TRUE);
    m_nGrid = grid;
    void* pixels = nullptr;
    int pitch = 0, bitsPerPixel = 0;
    SIZE size {};
    if (drawn && m_renderer.LockBackBuffer(&pixels, &pitch, &size, &bitsPerPixel)) {
        // Looks for one drawn pixel and stops at the first. A capture that is black throughout
        // gives no bitmap, so an empty frame is not passed on as a page.
        bool content = false;
        if (size.cx >= rendered.cx && size.cy >= rendered.cy) {
            for (int y = 0; y < rendered.cy && !content; ++y) {
                const BYTE* row = static_cast<const BYTE*>(pixels) + static_cast<size_t>(y) * pitch;
                for (int x = 0; x < rendered.cx && !content; ++x) {
                    if (bitsPerPixel == 32) {
                        const std::uint32_t value = LoadPixel(row, x);
                        // With 32 bits both a colour and an alpha other than 0 are needed; opaque
                        // black alone does not count as content.
                        content = (value & 0x00FFFFFF) != 0 && (value >> 24) != 0;
                    } else if (bitsPerPixel == 16) {
                        content = row[x * 2] != 0 || row[x * 2 + 1] != 0;
                    }
                }
            }
        }
        if (content)
            bitmap = CopyToBitmap(static_cast<const BYTE*>(pixels), pitch, bitsPerPixel, rendered, lines, margin,
                offset, buttonsOnly);
        m_renderer.UnlockBackBuffer();
    }
    // The view gets its own size back, and after masks the items' own
    // pictures are uploaded again at the next drawing.
    m_renderer.m_outputWidth = outputWidth;
    m_renderer.m_outputHeight = outputHeight;
    if (buttonsOnly)
        for (int i = 0; i < count; ++i)
            if (CDvdMenuItem* item = m_pDocument->GetItem(i))
                item->SetImageChanged(TRUE);
    return bitmap;
}
