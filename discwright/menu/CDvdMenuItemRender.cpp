// The menu item's images: the text at four times its size through the
// effects, pictures and thumbnails, frames and the composed image, cached
// in the item and rebuilt where dirty.

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/menu/CDvdMenuItem.h"
#include "discwright/menu/CTextEffectRenderer.h"
#include "discwright/menu/IDvdMenuItemDocument.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// Text is drawn at four times the item's size for smooth edges.
constexpr LONG kTextScale = 4;

// Division rounding toward minus infinity (results may lie left of or
// above the mask).
LONG FloorDiv(LONG a, LONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The largest text canvas (four times the item's size): a side of 16384
// pixels and 16 M pixels in all (64 MiB a buffer). Item rectangles come
// from records and project files.
constexpr LONGLONG kMaxCanvasSide = 16384;
constexpr LONGLONG kMaxCanvasPixels = 4096LL * 4096;

// The sides are tested before the product. A text item of 720 × 576 asks for 2880 × 2308 pixels,
// about 6.6 million, and passes.
bool CanvasSizeAllowed(LONGLONG width, LONGLONG height)
{
    return width > 0 && height > 0 && width <= kMaxCanvasSide && height <= kMaxCanvasSide
        && width * height <= kMaxCanvasPixels;
}

BOOL CreateImage(CImage& image, int width, int height, bool alpha)
{
    try {
        return image.Create(width, height, 32, alpha ? CImage::createAlphaChannel : 0);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

// A new 32-bit image drawn from the picture the image holds now.
BOOL RedrawAs32Bit(CImage& image, bool alpha)
{
    CImage old;
    // The bitmap changes owner so that the image is empty for Create. When Create fails the old
    // picture goes with the local object and the image stays empty.
    old.Attach(image.Detach());
    const int width = old.GetWidth();
    const int height = old.GetHeight();
    if (!CreateImage(image, width, height, alpha))
        return FALSE;
    const HDC dc = image.GetDC();
    old.BitBlt(dc, 0, 0);
    image.ReleaseDC();
    return TRUE;
}

// A movie's picture is kept at the size a page can show it, not at the
// movie's: twice the item's box, more as far as the zoom crops into it,
// and never enlarged. A full frame in each of an item's copies (picture,
// composition, texture) cost some 8 MiB a button, so a page's peak grew
// with every title on it. An empty box keeps the picture whole.
BOOL ShrinkToShownSize(CMenuItemImage& image, const RECT& box, int zoom)
{
    // Taken in 64 bits, since the difference of two extreme LONG coordinates does not fit in 32.
    const LONGLONG boxWidth = LONGLONG { box.right } - box.left;
    const LONGLONG boxHeight = LONGLONG { box.bottom } - box.top;
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    if (boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0)
        return TRUE;
    const double scale = 2.0 * std::max(1.0, zoom / 100.0);
    // The larger ratio wins, so the shrunk picture still covers twice the box both ways. A 1920 ×
    // 1080 frame in a 200 × 150 box at zoom 100 gives 400/1920 = 0.21 and 300/1080 = 0.28, so it
    // becomes 533 × 300.
    const double factor = std::max(scale * static_cast<double>(boxWidth) / width,
        scale * static_cast<double>(boxHeight) / height);
    if (factor >= 1.0)
        return TRUE;
    const int shrunkWidth = std::max(1, static_cast<int>(std::lround(width * factor)));
    const int shrunkHeight = std::max(1, static_cast<int>(std::lround(height * factor)));
    CImage picture;
    picture.Attach(image.Detach());
    if (!CreateImage(image, shrunkWidth, shrunkHeight, false))
        return FALSE;
    const HDC dc = image.GetDC();
    const int oldMode = SetStretchBltMode(dc, HALFTONE);
    picture.StretchBlt(dc, 0, 0, shrunkWidth, shrunkHeight, 0, 0, width, height);
    SetStretchBltMode(dc, oldMode);
    image.ReleaseDC();
    // GDI's stretch gives no usable alpha, so it is set once the drawing is done.
    image.MakeOpaque();
    return TRUE;
}

// Either slash separates folders. A path without one comes back whole, and one that ends in a
// slash gives an empty name.
CString FileNameOf(const CString& path)
{
    for (int i = path.GetLength() - 1; i >= 0; --i)
        if (path[i] == u'/' || path[i] == u'\\')
            return path.Mid(i + 1);
    return path;
}

// Rows are taken as packed, four bytes a pixel without padding. That holds for ComposeImage's own
// buffers, not for an image's rows, which have a stride.
BYTE* Pixel(BYTE* pixels, int width, int x, int y)
{
    return pixels + (static_cast<size_t>(y) * width + x) * 4;
}

// The saved pixels as the alpha stretch reads them.
BITMAPINFOHEADER SavedHeader(const CMenuItemImage& image)
{
    return AlphaStretchHeader(image.GetSavedStride() / 4, image.GetSourceHeight());
}

} // namespace

// Each stage that is made again marks the composed image, because that one is built from the other
// two. A stage that fails returns null at once, and the stages after it are not tried.
CMenuItemImage* CDvdMenuItem::GetRenderedImage()
{
    if (m_nKind != MENU_ITEM_TEXT && m_nKind != MENU_ITEM_PICTURE)
        return nullptr;
    CMenuItemImage& composed = m_images[MENU_IMAGE_COMPOSED];
    CMenuItemImage& body = m_images[MENU_IMAGE_BODY];
    CMenuItemImage& frame = m_images[MENU_IMAGE_FRAME];
    CMenuItemImage& mask = m_images[MENU_IMAGE_MASK];
    if (!composed.IsNull() && !composed.IsDirty())
        return &composed;
    const bool framed = HasFrame() != FALSE;
    // The body alone is the finished picture only without a frame; a framed item has to go on to
    // the composition.
    if (!framed && !body.IsNull() && !body.IsDirty())
        return &body;
    m_bImageChanged = TRUE;

    if (!framed) {
        if (!frame.IsNull())
            frame.Clear();
    } else if (frame.IsDirty()) {
        // The mask belongs to the frame file. Cleared here, it stays empty for a frame style, and
        // ComposeImage then takes its path without a mask.
        mask.Clear();
        BOOL made = FALSE;
        if (m_nFrameStyle != 0)
            made = RenderFrameStyle(frame);
        else
            made = RenderPicture(&frame, m_strFrameFile, 100, TRUE) && LoadFrameBodyMask(mask, m_strFrameFile);
        composed.SetDirty();
        if (!made)
            return nullptr;
    }

    // With a frame the zoom is left to ComposeImage, which applies it while placing the body.
    // Applied here as well, 150 percent would come out as 225.
    const int zoom = m_nKind == MENU_ITEM_PICTURE && !framed ? m_nZoom : 100;
    if (body.IsDirty()) {
        if (m_nKind == MENU_ITEM_TEXT) {
            if (!RenderText(body, m_strText))
                return nullptr;
        } else if (!RenderPicture(&body, m_strPictureFile, zoom, FALSE, TRUE)) {
            // The page still shows where the thumbnail would be.
            body.Clear();
            if (!CreateImage(body, 1, 1, false))
                return nullptr;
            body.SaveSnapshot(FALSE, 0, FALSE);
            body.MakeOpaque();
        }
        composed.SetDirty();
    }

    // Without a frame the composed image is emptied, so the body is returned below and not an old
    // composition.
    if (composed.IsDirty()) {
        if (frame.IsNull() || body.IsNull())
            composed.Clear();
        else if (!ComposeImage(composed, body, frame, m_rcFrameBody, mask))
            return nullptr;
    }
    if (!composed.IsNull())
        return &composed;
    if (!body.IsNull())
        return &body;
    // The pointer is not null, but the image may be empty: an unframed text item without a font
    // has nothing in any of the three.
    return &frame;
}

CMenuItemImage* CDvdMenuItem::GetImage(int which)
{
    // Rendering comes first so that the slots are current. Choices 1 to 3 give the slot even when
    // rendering returned null, so it may be empty.
    CMenuItemImage* rendered = GetRenderedImage();
    switch (which) {
    case 1:
        return &m_images[MENU_IMAGE_COMPOSED];
    case 2:
        return &m_images[MENU_IMAGE_BODY];
    case 3:
        return &m_images[MENU_IMAGE_FRAME];
    default:
        return rendered;
    }
}

// The frame is left out and a picture is zoomed by the item's own zoom. A movie frame keeps its
// full size here, since atShownSize is not passed. The images in the cache stay as they are, but
// the renderers still write m_rcBody, and text also the layout.
BOOL CDvdMenuItem::Render(CMenuItemImage& image)
{
    image.Clear();
    BOOL rendered = FALSE;
    if (m_nKind == MENU_ITEM_TEXT)
        rendered = RenderText(image, m_strText);
    else if (m_nKind == MENU_ITEM_PICTURE)
        rendered = RenderPicture(&image, m_strPictureFile, m_nZoom, FALSE);
    return rendered && image.RestoreFromSnapshot();
}

// The text is drawn in white on a large canvas, the snapshot of it serves the effects as their
// mask, and their result replaces the saved pixels. The bitmap is made from those pixels at the
// very end.
BOOL CDvdMenuItem::RenderText(CMenuItemImage& image, const CString& text)
{
    if (m_pFont == nullptr)
        return TRUE;
    image.Clear();
    LONGLONG width = LONGLONG { m_rect.right } - m_rect.left;
    // The height counts one row more than the rectangle: 200 × 50 gives a canvas of 800 × 204. A
    // zero side becomes one pixel before scaling, and an inverted rectangle stays negative and is
    // refused by CanvasSizeAllowed.
    LONGLONG height = LONGLONG { m_rect.bottom } - m_rect.top + 1;
    width = (width == 0 ? 1 : width) * kTextScale;
    height = (height == 0 ? 1 : height) * kTextScale;
    if (!CanvasSizeAllowed(width, height)
        || !CreateImage(image, static_cast<int>(width), static_cast<int>(height), true))
        return FALSE;
    const HDC dc = image.GetDC();
    if (dc == nullptr) {
        image.Clear();
        return FALSE;
    }
    SetMapMode(dc, MM_TEXT);
    // Set before each drawing, because the document's aspect can change while the font description
    // stays the same.
    m_pFont->m_bNarrow = m_pDocument != nullptr ? m_pDocument->Is16x9() : FALSE;
    const RECT canvas { 0, 0, static_cast<LONG>(width), static_cast<LONG>(height) };
    DrawItemText(dc, text, m_pFont.get(), 0xFFFFFF, m_pFont->m_nAlign, m_pFont->m_nVAlign, canvas);
    image.ReleaseDC();

    image.SaveSnapshot(TRUE, 0xFFFFFF, FALSE);
    if (image.GetSavedPixels() == nullptr)
        return FALSE;
    // Where the mask's origin lies in the saved pixels.
    POINT origin { 0, 0 };
    CTextEffectRenderer* renderer = m_pRenderer.get();
    // When either step refuses, the effects are skipped and the plain white text stays in the
    // saved pixels; that is no failure.
    if (CTextEffectRenderer::SetSourceMask(renderer, image.GetSavedPixels(), image.GetSavedStride(),
            SIZE { canvas.right, canvas.bottom }, 4)
        && CTextEffectRenderer::Prepare(m_pEffect.get(), renderer)) {
        BYTE* pixels = nullptr;
        SIZE size {};
        RECT rect {};
        int stride = 0;
        CTextEffectRenderer::Render(renderer, &pixels, &size, &rect, &stride);
        if (pixels != nullptr && size.cx > 0 && size.cy > 0) {
            // The pixels must be taken over before ReleaseResults, which gives up the renderer's
            // results.
            const BOOL copied = image.SetSavedPixels(pixels, size.cx, size.cy, stride);
            CTextEffectRenderer::ReleaseResults(renderer);
            if (!copied)
                return FALSE;
            // The result lies in the mask's pixels, four to an item pixel;
            // the body is where it goes on the item, wider than the item
            // where edges and shadows reach out.
            m_rcBody = RECT { FloorDiv(rect.left, kTextScale), FloorDiv(rect.top, kTextScale),
                -FloorDiv(-rect.right, kTextScale), -FloorDiv(-rect.bottom, kTextScale) };
            // The saved pixels now begin at the result's corner, while the layout's cells still
            // count from the mask's. With a left of -6, a cell at 0 lies in column 6.
            origin = POINT { rect.left, rect.top };
        }
        CTextEffectRenderer::ReleaseResults(renderer);
    }

    if (CompositionShown()) {
        // The marks go where the cells lie in the result, clipped to it:
        // the clause being converted gets a faint fill behind its glyphs,
        // the whole composition an underline two item pixels thick.
        const int resultWidth = image.GetSourceWidth();
        const int resultHeight = image.GetSourceHeight();
        const int stride = image.GetSavedStride();
        BYTE* saved = image.GetSavedPixels();
        constexpr int kUnderline = 8;
        // The value's top byte is its alpha. With onlyClear just the pixels of alpha 0 are
        // written, which keeps the glyphs and their edges in front of the fill.
        auto fill = [&](LONG left, LONG top, LONG right, LONG bottom, bool onlyClear, DWORD value) {
            // A cell wholly outside the result ends with left at or beyond right, or top at or
            // beyond bottom, and the loops then write nothing.
            left = std::max<LONG>(left - origin.x, 0);
            right = std::min<LONG>(right - origin.x, resultWidth);
            top = std::max<LONG>(top - origin.y, 0);
            bottom = std::min<LONG>(bottom - origin.y, resultHeight);
            for (LONG y = top; y < bottom; ++y) {
                DWORD* row = reinterpret_cast<DWORD*>(saved + static_cast<size_t>(y) * stride);
                for (LONG x = left; x < right; ++x)
                    if (!onlyClear || (row[x] >> 24) == 0)
                        row[x] = value;
            }
        };
        // DrawItemText has walked this layout to its end, so it must be rewound before the cells
        // are read again.
        m_layout.Rewind();
        CRect cell, ink;
        DWORD flags = 0;
        while (m_layout.NextCell(cell, ink, flags)) {
            if ((flags & CItemTextLayout::CELL_CONVERTING) != 0)
                fill(cell.left, cell.top, cell.right, cell.bottom - kUnderline, true, 0x4000FFFF);
            if ((flags & CItemTextLayout::CELL_COMPOSITION) != 0)
                fill(cell.left, cell.bottom - kUnderline, cell.right, cell.bottom, false, 0xFFFF0000);
        }
    }

    // The effects and marks went into the saved pixels only; the bitmap still holds the plain text
    // until this call.
    if (!image.RestoreFromSnapshot())
        return FALSE;
    image.SetDirty(FALSE);
    return TRUE;
}

// The text, with a running composition put in, is laid out first and then drawn one character to a
// cell. The layout and the item's two fonts stay behind for RenderText's marks and the caret.
void CDvdMenuItem::DrawItemText(HDC dc, const CString& text, CDvdMenuFontInfo* font, COLORREF colour,
    int horizontal, int vertical, const RECT& rect)
{
    if (font == nullptr)
        return;
    if (horizontal < 0)
        horizontal = m_nAlign;
    if (vertical < 0)
        vertical = m_nVAlign;
    CString drawn = text;
    if (CompositionShown()) {
        // The composition goes in at the caret: with the text "abc" and the caret after index 1, p
        // is 2 and the result is "ab", the composition, then "c". Its buffer has to end in a zero,
        // since the string is built from the bare pointer.
        const int p = InsertionPoint(text.GetLength());
        drawn = text.Left(p) + CString(m_composition.data()) + text.Mid(p);
    }
    // The added space puts a character behind the last line break, so the line it opens has
    // something to lay out.
    if (drawn.GetLength() > 0 && drawn[drawn.GetLength() - 1] == u'\n')
        drawn += u' ';

    // Layout works on a copy; of an automatic size only the result is written to the caller's
    // font.
    CDvdMenuFontInfo copy = *font;
    if (copy.m_bAutoSize == 0) {
        // The stored size is in item units and the canvas is four times as large, so size 12 is
        // laid out as 48.
        LayoutText(dc, drawn, copy, horizontal, vertical, copy.m_nSize * 4, rect);
    } else {
        const int size = std::max(LayoutText(dc, drawn, copy, horizontal, vertical, -1, rect), 1);
        // The division drops the remainder: a found size of 50 is kept as 12.
        font->m_nSize = size / 4;
    }

    // Selected only after the layout, which prepares the item's fonts for the size it used.
    const HGDIOBJ previousFont = SelectObject(dc, m_itemFont.GetSafeHandle());
    const int previousMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF previousColour = SetTextColor(dc, colour);
    m_layout.Rewind();
    CRect cell, ink;
    DWORD flags = 0;
    // The cell number is also the character's index in the drawn string. Line breaks have cells
    // too, so they are skipped with continue and still counted; otherwise every later character
    // would land in the wrong cell.
    for (int i = 0; m_layout.NextCell(cell, ink, flags); ++i) {
        if ((flags & CItemTextLayout::CELL_LINE_BREAK) != 0 || i >= drawn.GetLength())
            continue;
        const char16_t ch[2] { drawn[i], u'\0' };
        const bool fallback = (flags & CItemTextLayout::CELL_FALLBACK) != 0;
        if (fallback)
            SelectObject(dc, m_fallbackFont.GetSafeHandle());
        // DT_NOPREFIX keeps an ampersand as a character, and DT_NOCLIP lets a slanted or
        // overhanging glyph reach past its cell.
        DrawTextW(dc, ch, 1, &cell, DT_NOPREFIX | DT_NOCLIP);
        if (fallback)
            SelectObject(dc, m_itemFont.GetSafeHandle());
    }
    // The item's font must not stay selected in the DC, because GDI does not delete a font that is
    // in use there.
    SelectObject(dc, previousFont);
    SetTextColor(dc, previousColour);
    SetBkMode(dc, previousMode);
}

// A movie frame or an image file becomes a 32-bit picture, is zoomed on a canvas of unchanged
// size, and is then saved as the snapshot that ComposeImage and Render read.
BOOL CDvdMenuItem::RenderPicture(CMenuItemImage* image, const CString& path, int zoom, BOOL isFrame, BOOL atShownSize)
{
    if (image == nullptr)
        return FALSE;
    image->Clear();
    // GetRenderedImage makes the frame before the body, so when both are due RenderText sets this
    // rectangle again after a frame picture has emptied it.
    m_rcBody = RECT {};
    bool failed = false;
    IPinoDocModel* source = ThumbnailSource();
    // The source is used only for a body that is not set to its image file; a frame picture comes
    // from its path even when the item has a source.
    if (!isFrame && !m_bUseImageFile && source != nullptr) {
        auto* model = dynamic_cast<CPinoDocModel*>(source);
        const HBITMAP frame = model != nullptr ? model->CreateFrameBitmap(GetThumbnailFrame()) : nullptr;
        // The picture is cached in the item: the title's decoder and its
        // pictures need not live on beside it (they cost several MiB a
        // title, so a disc of many titles grew with every one).
        if (model != nullptr)
            model->ReleaseFrameDecoding();
        // No placeholder is made here: the caller decides, and GetRenderedImage puts in a single
        // pixel.
        if (frame == nullptr)
            return FALSE;
        // Attach hands the bitmap to the image, which deletes it from now on.
        image->Attach(frame);
        if (image->IsNull() || !RedrawAs32Bit(*image, false))
            return FALSE;
        image->MakeOpaque();
        // Done at full size, because the rows are the movie's own lines only until shrinking
        // blends them.
        image->InterpolateOddLines();
        if (atShownSize && !ShrinkToShownSize(*image, m_rect, m_nKind == MENU_ITEM_PICTURE ? m_nZoom : 100))
            return FALSE;
    } else {
        bool loaded = !path.IsEmpty() && SUCCEEDED(image->Load(path));
        // The second try keeps just the file name: "old/oval.png" is looked for as "oval.png" in
        // the style's folder.
        if (!loaded && !path.IsEmpty() && m_pDocument != nullptr)
            loaded = SUCCEEDED(image->Load(m_pDocument->GetStyleResourceFolder() + FileNameOf(path)));
        if (loaded) {
            // Only a picture with real transparency keeps its alpha; others are redrawn and made
            // opaque, so an unused alpha channel cannot hide them.
            if (image->GetBPP() == 32 && image->HasAlpha()) {
                image->SoftenAlphaEdge();
            } else {
                if (!RedrawAs32Bit(*image, false))
                    return FALSE;
                image->MakeOpaque();
            }
        } else {
            if (!CreateImage(*image, 16, 16, true))
                return FALSE;
            failed = true;
        }
    }

    // The canvas keeps its size. At zoom 50 a 640 × 480 picture is drawn 320 × 240 at (160, 120);
    // at 150 it is drawn 960 × 720 at (-160, -120) and the edges cut it off.
    if (zoom != 100) {
        const int w = image->GetWidth();
        const int h = image->GetHeight();
        const int dw = static_cast<int>(LONGLONG { w } * zoom / 100);
        const int dh = static_cast<int>(LONGLONG { h } * zoom / 100);
        CImage picture;
        picture.Attach(image->Detach());
        if (!CreateImage(*image, w, h, true))
            return FALSE;
        const HDC dc = image->GetDC();
        picture.StretchBlt(dc, (w - dw) / 2, (h - dh) / 2, dw, dh, 0, 0, w, h);
        image->ReleaseDC();
    }

    image->SetSourceSize(image->GetWidth(), image->GetHeight());
    if (image->GetBPP() != 24 && image->GetBPP() != 32 && !RedrawAs32Bit(*image, true))
        return FALSE;
    image->SaveSnapshot(FALSE, 0, failed ? TRUE : FALSE);
    image->SetDirty(FALSE);
    return TRUE;
}

BOOL CDvdMenuItem::LoadFrameBodyMask(CMenuItemImage& mask, const CString& frameFile)
{
    // Without a frame file the mask and the body rectangle keep what they have.
    if (frameFile.IsEmpty())
        return TRUE;
    // "_Body" goes before the extension of the file's name; a dot in a
    // folder name is no extension.
    const int nameStart = frameFile.GetLength() - FileNameOf(frameFile).GetLength();
    int dot = -1;
    for (int i = frameFile.GetLength() - 1; i >= nameStart; --i) {
        if (frameFile[i] == u'.') {
            dot = i;
            break;
        }
    }
    // "frames.v2/oval.png" gives "frames.v2/oval_Body.png", and "frames.v2/oval" gives
    // "frames.v2/oval_Body".
    const CString name = dot < 0 ? frameFile + u"_Body" : frameFile.Left(dot) + u"_Body" + frameFile.Mid(dot);
    mask.Clear();
    // A missing body picture is no error: the mask stays empty, and ComposeImage lays the frame
    // over the body.
    if (SUCCEEDED(mask.Load(name)))
        m_rcFrameBody = mask.GetAlphaBounds();
    else
        m_rcFrameBody = RECT {};
    return TRUE;
}

BOOL CDvdMenuItem::RenderFrameStyle(CMenuItemImage& frame)
{
    if (m_nFrameStyle == 0)
        return FALSE;
    frame.Clear();
    // At least two pixels each way, so an empty or inverted rectangle still gives an image.
    const LONGLONG width = std::max<LONGLONG>(LONGLONG { m_rect.right } - m_rect.left, 2);
    const LONGLONG height = std::max<LONGLONG>(LONGLONG { m_rect.bottom } - m_rect.top, 2);
    if (!CanvasSizeAllowed(width, height)
        || !CreateImage(frame, static_cast<int>(width), static_cast<int>(height), true))
        return FALSE;
    const int w = frame.GetWidth();
    const int h = frame.GetHeight();
    // Cleared row by row through the row's address, since an image's rows may lie bottom-up in
    // memory. The zero alpha inside the bevel lets the body show.
    for (int y = 0; y < h; ++y)
        std::memset(frame.GetPixelAddress(0, y), 0, static_cast<size_t>(w) * 4);
    // The bevel takes two lines on every side, so a frame under four pixels wide or high stays
    // wholly transparent.
    if (w >= 4 && h >= 4) {
        const DWORD highlight = 0xFF000000 | (GetSysColor(COLOR_BTNHIGHLIGHT) & 0xFFFFFF);
        const DWORD dark = 0xFF000000 | (GetSysColor(COLOR_3DDKSHADOW) & 0xFFFFFF);
        const DWORD light = 0xFF000000 | (GetSysColor(COLOR_3DLIGHT) & 0xFFFFFF);
        const DWORD shadow = 0xFF000000 | (GetSysColor(COLOR_BTNSHADOW) & 0xFFFFFF);
        for (int y = 0; y < h; ++y) {
            DWORD* row = static_cast<DWORD*>(frame.GetPixelAddress(0, y));
            for (int x = 0; x < w; ++x) {
                DWORD value = 0;
                // The first match decides the corners: in a 10 × 10 frame, (9, 0) and (0, 9) are
                // highlight, (1, 9) is dark and (1, 8) is light.
                if (y == 0 || x == 0)
                    value = highlight;
                else if (y == h - 1 || x == w - 1)
                    value = dark;
                else if (y == 1 || x == 1)
                    value = light;
                else if (y == h - 2 || x == w - 2)
                    value = shadow;
                row[x] = value;
            }
        }
    }
    frame.SaveSnapshot(FALSE, 0, FALSE);
    frame.SetDirty(FALSE);
    return TRUE;
}

// Works on the saved pixels of its inputs, not on their bitmaps. Without a mask the frame is
// blended over the zoomed body; with one the body is fitted into the window and replaces the frame
// as far as the mask says.
BOOL CDvdMenuItem::ComposeImage(CMenuItemImage& composed, CMenuItemImage& body, CMenuItemImage& frame,
    const RECT& frameBody, CMenuItemImage& mask)
{
    if (body.IsNull() || frame.IsNull())
        return FALSE;
    if (body.GetSavedPixels() == nullptr)
        body.SaveSnapshot(FALSE, 0, TRUE);
    if (frame.GetSavedPixels() == nullptr)
        frame.SaveSnapshot(FALSE, 0, TRUE);
    if (body.GetSavedPixels() == nullptr || frame.GetSavedPixels() == nullptr)
        return FALSE;
    const int zoom = m_nKind == MENU_ITEM_PICTURE ? m_nZoom : 100;
    const bool withMask = !mask.IsNull();
    // Without a mask the larger size wins: text saved at 800 × 204 with a 200 × 50 frame gives an
    // 800 × 204 canvas, so the text keeps its fine pixels and the frame is stretched.
    CRect canvas = withMask ? CRect(m_rect.left, m_rect.top, m_rect.right, m_rect.bottom)
                            : CRect(0, 0, std::max(body.GetSourceWidth(), frame.GetSourceWidth()),
                                  std::max(body.GetSourceHeight(), frame.GetSourceHeight()));
    if (m_nKind == MENU_ITEM_PICTURE && m_bKeepAspect) {
        FitRectToPicture(canvas, TRUE, FALSE);
        // Fitting centres the rectangle and so moves its corner; only the size is wanted here.
        canvas.MoveToXY(0, 0);
    }
    const LONGLONG width = LONGLONG { canvas.right } - canvas.left;
    const LONGLONG height = LONGLONG { canvas.bottom } - canvas.top;
    if (!CanvasSizeAllowed(width, height))
        return FALSE;
    const int W = static_cast<int>(width);
    const int H = static_cast<int>(height);
    canvas.MoveToXY(0, 0);
    composed.Clear();
    const size_t bytes = static_cast<size_t>(W) * H * 4;
    std::unique_ptr<BYTE[]> pixels(new (std::nothrow) BYTE[bytes]());
    // Two canvases in one block: the first half takes the stretched frame or mask, the second the
    // placed body. Both buffers start zeroed, so whatever no stretch reaches stays transparent.
    std::unique_ptr<BYTE[]> work(new (std::nothrow) BYTE[bytes * 2]());
    if (pixels == nullptr || work == nullptr)
        return FALSE;
    const BITMAPINFOHEADER header = AlphaStretchHeader(W, H);
    const BITMAPINFOHEADER bodyHeader = SavedHeader(body);
    const BITMAPINFOHEADER frameHeader = SavedHeader(frame);
    const int bw = body.GetSourceWidth();
    const int bh = body.GetSourceHeight();

    if (!withMask) {
        if (zoom <= 100) {
            // A smaller body is centred on the canvas: W = 400 at zoom 50 gives dw = 200, from 100
            // to 300.
            const int dw = static_cast<int>(LONGLONG { W } * zoom / 100);
            const int dh = static_cast<int>(LONGLONG { H } * zoom / 100);
            const RECT dest { -(dw - W) / 2, -(dh - H) / 2, -(dw - W) / 2 + dw, -(dh - H) / 2 + dh };
            StretchAlphaBits(pixels.get(), &header, &dest, body.GetSavedPixels(), &bodyHeader, nullptr);
        } else {
            // A larger body is cut at its source and fills the canvas: bw = 800 at zoom 200 gives
            // cw = 400, from 200 to 600.
            const int cw = static_cast<int>(LONGLONG { bw } * 100 / zoom);
            const int ch = static_cast<int>(LONGLONG { bh } * 100 / zoom);
            const RECT crop { -((cw - bw) / 2), -((ch - bh) / 2), -((cw - bw) / 2) + cw, -((ch - bh) / 2) + ch };
            StretchAlphaBits(pixels.get(), &header, &canvas, body.GetSavedPixels(), &bodyHeader, &crop);
        }
        StretchAlphaBits(work.get(), &header, nullptr, frame.GetSavedPixels(), &frameHeader, nullptr);
        for (size_t i = 0; i < bytes; i += 4) {
            BYTE* c = pixels.get() + i;
            const BYTE* f = work.get() + i;
            const unsigned fa = f[3];
            // Skipping a clear frame pixel keeps the body there and also keeps the divisor below
            // above zero.
            if (fa == 0)
                continue;
            if (fa == 255) {
                std::memcpy(c, f, 4);
                continue;
            }
            const unsigned ca = c[3];
            // Colours weigh by their alphas: 200 over 100, both at alpha 128, gives 150. The alpha
            // becomes 128 + 127 * 128 / 255 = 191.
            for (int k = 0; k < 3; ++k)
                c[k] = static_cast<BYTE>((f[k] * fa + c[k] * ca) / (ca + fa));
            c[3] = static_cast<BYTE>(ca + (255 - ca) * fa / 255);
        }
    } else {
        if (mask.GetSavedPixels() == nullptr)
            mask.SaveSnapshot(FALSE, 0, TRUE);
        if (mask.GetSavedPixels() == nullptr)
            return FALSE;
        const BITMAPINFOHEADER maskHeader = SavedHeader(mask);
        StretchAlphaBits(pixels.get(), &header, nullptr, frame.GetSavedPixels(), &frameHeader, nullptr);
        StretchAlphaBits(work.get(), &header, nullptr, mask.GetSavedPixels(), &maskHeader, nullptr);
        // At least 1, because both sizes are divisors below.
        const LONGLONG mw = std::max(mask.GetSourceWidth(), 1);
        const LONGLONG mh = std::max(mask.GetSourceHeight(), 1);
        // Scales the window from mask pixels to the canvas, rounded to the nearest: with a mask
        // 400 wide and W = 300, 51 becomes 38 and 350 becomes 263.
        const CRect area(static_cast<int>((frameBody.left * LONGLONG { W } + mw / 2) / mw),
            static_cast<int>((frameBody.top * LONGLONG { H } + mh / 2) / mh),
            static_cast<int>((frameBody.right * LONGLONG { W } + mw / 2) / mw),
            static_cast<int>((frameBody.bottom * LONGLONG { H } + mh / 2) / mh));
        CRect fitted = area;
        FitRectToPicture(fitted, TRUE, TRUE);
        int dw = static_cast<int>(LONGLONG { fitted.Width() } * zoom / 100);
        int dh = static_cast<int>(LONGLONG { fitted.Height() } * zoom / 100);
        int sw = bw;
        int sh = bh;
        // A body zoomed past the window is cropped at its source and not drawn over the frame:
        // with a window of 200, dw = 300 and bw = 600, sw becomes 400 and dw 200. Each direction
        // is tested by itself, so a letterboxed body may grow in height while its width is
        // cropped.
        if (dw > area.Width() && dw > 0) {
            sw = static_cast<int>(LONGLONG { bw } * area.Width() / dw);
            dw = area.Width();
        }
        if (dh > area.Height() && dh > 0) {
            sh = static_cast<int>(LONGLONG { bh } * area.Height() / dh);
            dh = area.Height();
        }
        CRect dest = fitted;
        if (dw != fitted.Width() || dh != fitted.Height()) {
            // Keeps the centre of the fitted rectangle: 20 to 220 with dw = 100 gives 70 to 170.
            dest.left = fitted.left - (dw - fitted.Width()) / 2;
            dest.top = fitted.top - (dh - fitted.Height()) / 2;
            dest.right = dest.left + dw;
            dest.bottom = dest.top + dh;
        }
        CRect crop(0, 0, bw, bh);
        // The crop is centred as well: sw = 400 of bw = 600 takes columns 100 to 500.
        if (sw != bw || sh != bh)
            crop = CRect((bw - sw) / 2, (bh - sh) / 2, (bw - sw) / 2 + sw, (bh - sh) / 2 + sh);
        BYTE* bodyPixels = work.get() + bytes;
        StretchAlphaBits(bodyPixels, &header, &dest, body.GetSavedPixels(), &bodyHeader, &crop);
        // The mask says where the body shows through the frame, and the
        // body's alpha goes with it: a frame picture is transparent in its
        // window, and keeping its alpha there hid the body altogether. The
        // whole window is the body's, also where a zoomed or letterboxed
        // body leaves it empty (the frame's softened edge reaches in there).
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const unsigned m = Pixel(work.get(), W, x, y)[3];
                // Outside the window the frame stays as it was stretched.
                if (m == 0)
                    continue;
                BYTE* c = Pixel(pixels.get(), W, x, y);
                const BYTE* b = Pixel(bodyPixels, W, x, y);
                if (m == 255) {
                    std::memcpy(c, b, 4);
                    continue;
                }
                // Straight alpha: each colour weighs by its share of the
                // coverage, so a transparent frame colour adds nothing.
                const unsigned bodyShare = b[3] * m;
                const unsigned frameShare = c[3] * (255 - m);
                const unsigned total = bodyShare + frameShare;
                // The total is zero when neither side adds coverage; the division is then skipped
                // and the alpha becomes 0. With m = 128, an opaque body and a clear frame, the
                // total is 32640: the colour is the body's own and the alpha 128.
                for (int k = 0; k < 3 && total != 0; ++k)
                    c[k] = static_cast<BYTE>((b[k] * bodyShare + c[k] * frameShare) / total);
                c[3] = static_cast<BYTE>(total / 255);
            }
        }
    }
    // The buffer passes to the image here, so pixels must not be used after this line.
    composed.AdoptSavedPixels(std::move(pixels), W, H);
    if (!composed.RestoreFromSnapshot())
        return FALSE;
    composed.SaveSnapshot(FALSE, 0, FALSE);
    // Cleared only at the end, so a failed composition is not taken for a finished one.
    composed.SetDirty(FALSE);
    return TRUE;
}
