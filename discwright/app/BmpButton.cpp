/*
 * Draws push, check and radio buttons from sheets of pictures in place of the system's look. Paint
 * has RebuildImages render a complete picture for each state whenever the size or content has
 * changed, and then just copies the one that fits the current state. The pictures are a pixel
 * larger than the client area on each side, so the client and border painting share them. Messages
 * that would make the system draw the button itself go through QuietDefault, and those that change
 * the label, image or style also mark the pictures as stale.
 */
#include "discwright/app/BmpButton.h"

#include "discwright/common/ColourScheme.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <vector>

namespace {

constexpr COLORREF kLightText = RGB(0xEE, 0xEE, 0xEE);
constexpr COLORREF kDisabledText = RGB(0xAA, 0xAA, 0xAA);
constexpr COLORREF kGlyphBackground = RGB(0xEE, 0xEE, 0xEE);
constexpr COLORREF kHoverUnderline = RGB(0xEB, 0x9D, 0x00);
// Apart from DT_CALCRECT these must match kDrawFlags; otherwise the lines would break differently
// when drawn than when measured, and the label would sit off centre.
constexpr UINT kMeasureFlags = DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_EDITCONTROL;
constexpr UINT kDrawFlags = DT_WORDBREAK | DT_CENTER | DT_EDITCONTROL;

enum class CButtonKind { None, Push, Check, Radio };

// A check or radio button with BS_PUSHLIKE counts as a push button and gets the frame. Types not
// listed, such as group boxes and three-state boxes, get no content.
CButtonKind KindOf(DWORD style)
{
    const bool pushLike = (style & BS_PUSHLIKE) != 0;
    switch (style & BS_TYPEMASK) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON: return CButtonKind::Push;
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX: return pushLike ? CButtonKind::Push : CButtonKind::Check;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return pushLike ? CButtonKind::Push : CButtonKind::Radio;
    default: return CButtonKind::None;
    }
}

// The types that have a checked set of pictures.
bool HasCheckedSet(DWORD style)
{
    // Goes by the button type and not by KindOf: a push-like check box is drawn as a push button
    // and still needs its checked pictures.
    switch (style & BS_TYPEMASK) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return true;
    default: return (style & BS_PUSHLIKE) != 0;
    }
}

// A piece of one direction of the frame: where it is read in the cell and
// where it goes in the picture.
struct CSpan {
    int from;
    int fromLength;
    int to;
    int toLength;
};

// One direction of the nine slices: the corner unscaled at each end and the
// middle stretched from a strip one pixel short of the cell's middle. When
// the corners meet (a corner half the cell or more, as the page buttons'
// corner the size of the cell) there is no middle to stretch: the cell goes
// whole, unscaled and centred where the picture is its ring larger or
// less, stretched to the picture otherwise.
std::vector<CSpan> FrameSpans(int cell, int corner, int image)
{
    corner = std::max(corner, 0);
    if (2 * corner >= cell) {
        // With a cell and corner of 20, a picture of 22 has a ring of 2 and takes the cell
        // unscaled at offset 1, while a picture of 40 has the cell stretched over it.
        const int ring = image - cell;
        if (ring >= 0 && ring <= 2)
            return { { 0, cell, ring / 2, cell } };
        return { { 0, cell, 0, image } };
    }
    // Corners one pixel apart leave a middle of a single pixel: that one.
    const int strip = std::max(cell - 2 * corner - 1, 1);
    // A cell of 30 with corners of 8 in a picture of 100 gives a strip of 13 stretched to 84, and
    // the far corner goes from 22 to 92. In a picture narrower than both corners the middle length
    // is negative, and DrawPushContent leaves that piece out.
    return { { 0, corner, 0, corner }, { corner, strip, corner, image - 2 * corner },
        { cell - corner, corner, image - corner, corner } };
}

BOOL IsSheetEmpty(const CBitmap& sheet) { return sheet.GetSafeHandle() == nullptr; }

} // namespace

// Made on first use and shared by the buttons that have no frame of their own. It starts without a
// bitmap, and until it gets one those buttons draw neither frame nor label.
CBitmap& CBmpButton::DefaultFrameSheet()
{
    static CBitmap sheet;
    return sheet;
}

CBitmap& CBmpButton::DefaultCheckSheet()
{
    static CBitmap sheet;
    return sheet;
}

CBitmap& CBmpButton::DefaultRadioSheet()
{
    static CBitmap sheet;
    return sheet;
}

BEGIN_MESSAGE_MAP(CBmpButton, CButton)
    ON_WM_CREATE()
    ON_WM_PAINT()
    ON_WM_NCPAINT()
    ON_WM_CTLCOLOR()
    ON_MESSAGE(BM_SETSTATE, &CBmpButton::OnSetState)
    ON_MESSAGE(BM_SETCHECK, &CBmpButton::OnSetCheck)
    ON_MESSAGE(BM_SETSTYLE, &CBmpButton::OnSetStyle)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSELEAVE()
END_MESSAGE_MAP()

CBmpButton::CBmpButton()
    : m_pFrameSheet(&DefaultFrameSheet())
    , m_pCheckSheet(&DefaultCheckSheet())
    , m_pRadioSheet(&DefaultRadioSheet())
{
}

CBmpButton::~CBmpButton() = default;

void CBmpButton::SetFrameBitmap(UINT id, SIZE* cell, SIZE* corner)
{
    if (id == 0)
        return;
    // Frees the frame of an earlier call, since Attach needs an object that holds no bitmap.
    m_bmOwnFrame.DeleteObject();
    const HINSTANCE module = AfxFindBitmapResourceHandle(id);
    if (const HBITMAP loaded = LoadBitmapW(module, MAKEINTRESOURCEW(static_cast<WORD>(id))))
        m_bmOwnFrame.Attach(TintBitmap(loaded));
    // Done even when loading failed: the button then has an empty sheet and does not fall back to
    // the shared one.
    m_pFrameSheet = &m_bmOwnFrame;
    // A null size keeps the value set before.
    if (cell != nullptr)
        m_szCell = *cell;
    if (corner != nullptr)
        m_szCorner = *corner;
}

// The system's button code draws directly while it handles some messages, which would flash its
// own look. With redrawing off that drawing is lost, and the button is then invalidated to be
// painted from the pictures.
LRESULT CBmpButton::QuietDefault(UINT message, WPARAM wParam, LPARAM lParam, bool update)
{
    // WM_SETREDRAW with TRUE makes a hidden window visible, so a hidden button must not go through
    // the steps below.
    if (!IsWindowVisible())
        return DefWindowProc(message, wParam, lParam);
    SendMessage(WM_SETREDRAW, FALSE);
    const LRESULT result = DefWindowProc(message, wParam, lParam);
    SendMessage(WM_SETREDRAW, TRUE);
    Invalidate(TRUE);
    if (update)
        UpdateWindow();
    return result;
}

LRESULT CBmpButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Focus, enabling and cancelling only select another finished picture, so nothing is marked
    // stale. The repaint is done at once.
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_CANCELMODE:
        return QuietDefault(message, wParam, lParam, true);
    case WM_SETTEXT:
    case BM_SETIMAGE:
        // The label and the image are part of the finished pictures, so these have to be made
        // again.
        m_bDirty = 1;
        return QuietDefault(message, wParam, lParam, false);
    case WM_UPDATEUISTATE:
        // The system's focus and accelerator cues never show on these.
        return 0;
    default:
        return CButton::WindowProc(message, wParam, lParam);
    }
}

int CBmpButton::OnCreate(LPCREATESTRUCT create)
{
    if (CButton::OnCreate(create) == -1)
        return -1;
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(GetStyle() | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
    return 0;
}

// Repaints at once when the pushed state really changes, so that the press shows while the mouse
// button is still down.
LRESULT CBmpButton::OnSetState(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = QuietDefault(BM_SETSTATE, wParam, lParam, false);
    if (static_cast<int>(wParam) != m_nState) {
        m_nState = static_cast<int>(wParam);
        Invalidate(TRUE);
        UpdateWindow();
    }
    return result;
}

LRESULT CBmpButton::OnSetCheck(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = QuietDefault(BM_SETCHECK, wParam, lParam, false);
    Invalidate(TRUE);
    return result;
}

LRESULT CBmpButton::OnSetStyle(WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = QuietDefault(BM_SETSTYLE, wParam, lParam, false);
    // A new style can change the kind of button or the need for checked pictures, so the old ones
    // cannot be kept.
    m_bDirty = 1;
    Invalidate(TRUE);
    return result;
}

HBRUSH CBmpButton::OnCtlColor(CDC*, CWnd*, UINT) { return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)); }

void CBmpButton::OnMouseMove(UINT flags, CPoint point)
{
    // Leave tracking ends when WM_MOUSELEAVE is delivered, so it is requested once for each entry,
    // with m_bHover as the guard. Without it the hover look would never be taken back.
    if (IsWindowEnabled() && m_bHover == 0) {
        TRACKMOUSEEVENT track {};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = m_hWnd;
        TrackMouseEvent(&track);
        m_bHover = 1;
        Invalidate(TRUE);
    }
    CButton::OnMouseMove(flags, point);
}

void CBmpButton::OnMouseLeave()
{
    m_bHover = 0;
    Invalidate(TRUE);
}

void CBmpButton::OnPaint()
{
    CPaintDC dc(this);
    Paint(&dc, nullptr);
}

// Limits drawing to a ring one pixel wide: for a window of 100 by 30 the area from (1, 1) to (99,
// 29) is excluded. The rectangle is moved to the origin because a window DC counts from the
// window's corner.
void CBmpButton::OnNcPaint()
{
    CWindowDC dc(this);
    CRect window;
    GetWindowRect(&window);
    window.OffsetRect(-window.left, -window.top);
    dc.ExcludeClipRect(window.left + 1, window.top + 1, window.right - 1, window.bottom - 1);
    Paint(&dc, &window);
}

void CBmpButton::Paint(CDC* dc, const RECT* target)
{
    RebuildImages(dc);
    const UINT buttonState = GetState();
    // The order of the tests sets the priority: pressed wins over focus, focus over disabled, and
    // disabled over hover. Only focus has a separate picture for hover.
    int state = BIS_NORMAL;
    if ((buttonState & BST_PUSHED) != 0)
        state = BIS_PRESSED;
    else if ((buttonState & BST_FOCUS) != 0)
        state = m_bHover != 0 ? BIS_FOCUSED_HOVER : BIS_FOCUSED;
    else if (!IsWindowEnabled())
        state = BIS_DISABLED;
    else if (m_bHover != 0)
        state = BIS_HOVER;
    const int check = GetCheck();
    if (check != BST_UNCHECKED && check != BST_CHECKED)
        return; // an indeterminate box has no pictures
    CBitmap& image = m_bmState[check][state];
    if (image.GetSafeHandle() == nullptr)
        return;
    CRect source;
    if (target != nullptr)
        source = *target;
    else {
        GetClientRect(&source);
        // Client pixel (0, 0) is picture pixel (1, 1), because the picture's outermost ring
        // belongs to the border that OnNcPaint draws.
        source.OffsetRect(1, 1);
    }
    CDC memory;
    memory.CreateCompatibleDC(dc);
    CBitmap* old = memory.SelectObject(&image);
    dc->BitBlt(0, 0, source.Width(), source.Height(), &memory, source.left, source.top, SRCCOPY);
    // Must be put back: a bitmap still selected in a DC cannot be deleted when RebuildImages
    // replaces it.
    memory.SelectObject(old);
}

// Does nothing while the size is the same and nothing was marked stale, so calling it on each
// paint costs little. Otherwise it renders the states in advance, twice over for types that can be
// checked.
void CBmpButton::RebuildImages(CDC* dc)
{
    CRect client;
    GetClientRect(&client);
    const int width = client.Width() + 2;
    const int height = client.Height() + 2;
    if (m_bDirty == 0 && width == m_nImageWidth && height == m_nImageHeight)
        return;
    m_bDirty = 0;
    m_nImageWidth = width;
    m_nImageHeight = height;
    CDC memory;
    memory.CreateCompatibleDC(dc);
    memory.SetBkMode(TRANSPARENT);
    SetStretchBltMode(memory, HALFTONE);
    const DWORD style = GetStyle();
    const int sets = HasCheckedSet(style) ? 2 : 1;
    for (int checked = 0; checked < sets; ++checked) {
        for (int state = 0; state < kButtonImageStates; ++state) {
            CBitmap& image = m_bmState[checked][state];
            image.DeleteObject();
            // Compatible with the target and not with the memory DC, which starts with a
            // monochrome bitmap and would give pictures in two colours.
            image.CreateCompatibleBitmap(dc, width, height);
            CBitmap* old = memory.SelectObject(&image);
            switch (KindOf(style)) {
            case CButtonKind::Push: DrawPushContent(memory, state, checked); break;
            case CButtonKind::Check: DrawGlyphContent(memory, state, checked, *m_pCheckSheet, m_nCheckGlyph); break;
            case CButtonKind::Radio: DrawGlyphContent(memory, state, checked, *m_pRadioSheet, m_nRadioGlyph); break;
            case CButtonKind::None: break;
            }
            memory.SelectObject(old);
        }
    }
}

void CBmpButton::DrawPushContent(CDC& dc, int state, int checked)
{
    if (m_pFrameSheet == nullptr || IsSheetEmpty(*m_pFrameSheet))
        return;
    const int width = m_nImageWidth;
    const int height = m_nImageHeight;
    // The sheet has one column for each state and a second row for checked buttons: with cells 20
    // wide, state 2 starts at x = 40.
    const int cellX = m_szCell.cx * state;
    const int cellY = m_szCell.cy * checked;
    CDC sheet;
    sheet.CreateCompatibleDC(&dc);
    CBitmap* old = sheet.SelectObject(m_pFrameSheet);
    if (width == m_szCell.cx && height == m_szCell.cy) {
        dc.BitBlt(0, 0, width, height, &sheet, cellX, cellY, SRCCOPY);
    } else {
        const std::vector<CSpan> columns = FrameSpans(m_szCell.cx, m_szCorner.cx, width);
        const std::vector<CSpan> rows = FrameSpans(m_szCell.cy, m_szCorner.cy, height);
        for (const CSpan& row : rows) {
            for (const CSpan& column : columns) {
                // Skips pieces without any extent, which come from a corner of 0 or a picture too
                // small for its corners. A negative length would make StretchBlt mirror the piece.
                if (row.fromLength <= 0 || row.toLength <= 0 || column.fromLength <= 0 || column.toLength <= 0)
                    continue;
                // Pieces that keep their size are copied plainly, so the corners stay sharp.
                if (row.fromLength == row.toLength && column.fromLength == column.toLength)
                    dc.BitBlt(column.to, row.to, column.toLength, row.toLength, &sheet, cellX + column.from,
                        cellY + row.from, SRCCOPY);
                else
                    dc.StretchBlt(column.to, row.to, column.toLength, row.toLength, &sheet, cellX + column.from,
                        cellY + row.from, column.fromLength, row.fromLength, SRCCOPY);
            }
        }
    }
    sheet.SelectObject(old);

    const DWORD style = GetStyle();
    const CRect area(0, 0, width, height);
    if ((style & BS_ICON) != 0)
        return;
    if ((style & BS_BITMAP) != 0) {
        DrawButtonBitmap(dc, area, state);
        return;
    }
    CRect text = area;
    // The label moves two pixels when pressed; a bitmap, drawn by DrawButtonBitmap, moves one.
    if (state == BIS_PRESSED)
        text.OffsetRect(2, 2);
    dc.SetTextColor(TextColour(state));
    DrawLabel(dc, text, true, state, false, false);
}

void CBmpButton::DrawGlyphContent(CDC& dc, int state, int checked, CBitmap& sheet, int glyph)
{
    if (IsSheetEmpty(sheet))
        return;
    const int width = m_nImageWidth;
    const int height = m_nImageHeight;
    // A new bitmap has undefined content, and the glyph covers only part of it.
    dc.FillSolidRect(0, 0, width, height, kGlyphBackground);
    CDC source;
    source.CreateCompatibleDC(&dc);
    CBitmap* old = source.SelectObject(&sheet);
    // The glyph is a square at the left edge, centred in height: 16 pixels in a picture of 30
    // start at y = 7, and the text area begins at x = 20.
    dc.BitBlt(0, (height - glyph) / 2, glyph, glyph, &source, glyph * state, glyph * checked, SRCCOPY);
    source.SelectObject(old);

    const DWORD style = GetStyle();
    const CRect text(glyph + 4, 0, width, height);
    if ((style & BS_ICON) != 0)
        return;
    if ((style & BS_BITMAP) != 0) {
        DrawButtonBitmap(dc, text, state);
        return;
    }
    dc.SetTextColor(TextColour(state));
    DrawLabel(dc, text, false, state, state == BIS_PRESSED || state == BIS_FOCUSED || state == BIS_FOCUSED_HOVER,
        state == BIS_HOVER || state == BIS_FOCUSED_HOVER);
}

void CBmpButton::DrawButtonBitmap(CDC& dc, const RECT& area, int state)
{
    const HBITMAP bitmap = GetBitmap();
    BITMAP shape {};
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof shape, &shape) == 0)
        return;
    // A bitmap larger than the area gets a start before the area's edge, so it is cut about
    // equally on both sides.
    int x = area.left + (area.right - area.left - shape.bmWidth) / 2;
    int y = area.top + (area.bottom - area.top - shape.bmHeight) / 2;
    if (state == BIS_PRESSED) {
        ++x;
        ++y;
    }
    const HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, bitmap);
    ::BitBlt(dc, x, y, shape.bmWidth, shape.bmHeight, source, 0, 0, SRCCOPY);
    // The bitmap is only borrowed from the button: it is taken out of the DC again and not
    // deleted.
    SelectObject(source, old);
    DeleteDC(source);
}

COLORREF CBmpButton::TextColour(int state) const
{
    if (state == BIS_DISABLED)
        return kDisabledText;
    return m_bDarkText != 0 ? RGB(0, 0, 0) : kLightText;
}

void CBmpButton::DrawLabel(CDC& dc, RECT area, bool centred, int state, bool focusFrame, bool underline)
{
    const HFONT font = GetFontHandle();
    const HGDIOBJ oldFont = font != nullptr ? SelectObject(dc, font) : nullptr;
    CString text;
    GetWindowText(text);
    const COLORREF colour = dc.GetTextColor();

    RECT measured = area;
    dc.DrawText(text, &measured, kMeasureFlags);
    // In a height of 30 a label of 13 leaves 17 to spare, so the top moves down by 8 and the
    // bottom up by 8. A label taller than the area makes this negative, and the box grows evenly
    // at both ends.
    const int spare = (area.bottom - area.top) - (measured.bottom - measured.top);
    area.top += spare / 2;
    area.bottom -= spare / 2;
    // Narrows the box to the measured text, so that the focus frame and the underline fit the
    // words and not the whole button.
    if (!centred)
        area.right = measured.right;

    // The halo is meant for dark text on a frame that lights up. A button that is focused without
    // hover gets it only with the shared default frame.
    const bool halo = KindOf(GetStyle()) == CButtonKind::Push && m_bDarkText != 0
        && (state == BIS_PRESSED || state == BIS_HOVER || state == BIS_FOCUSED_HOVER
            || (state == BIS_FOCUSED && m_pFrameSheet == &DefaultFrameSheet()));
    if (halo) {
        dc.SetTextColor(RGB(0xFF, 0xFF, 0xFF));
        // Draws the label in white at nine offsets around its place; the normal label then goes on
        // top and leaves a rim one pixel wide.
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                RECT moved = area;
                OffsetRect(&moved, dx, dy);
                dc.DrawText(text, &moved, kDrawFlags);
            }
        }
        dc.SetTextColor(colour);
    }
    dc.DrawText(text, &area, kDrawFlags);
    if (oldFont != nullptr)
        SelectObject(dc, oldFont);

    // The frame stands one pixel outside the label's box. The null rectangle says that no earlier
    // frame has to be erased.
    if (focusFrame) {
        RECT frame = area;
        InflateRect(&frame, 1, 1);
        dc.DrawDragRect(&frame, SIZE { 1, 1 }, nullptr, SIZE { 0, 0 });
    }
    if (underline)
        dc.FillSolidRect(area.left, area.bottom, area.right - area.left, 1, kHoverUnderline);
}
