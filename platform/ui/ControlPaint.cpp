/*
 * Paints the standard controls from their style bits, their text and the state the caller passes
 * or the control reports by message. Each Paint function opens a CControlPainter, which supplies
 * the context and the client rectangle, then fills the ground and draws over it. Asking the parent
 * for a background brush also sets the text colour in the context, so it has to come before text
 * that relies on that colour. Track bar and scroll bar layouts are computed by separate geometry
 * functions, which the painting here shares with outside callers.
 */
#include "platform/ui/ControlPaint.h"

#include "platform/base/Rects.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Fonts.h"
#include "platform/gdi/Icons.h"
#include "platform/gdi/Regions.h"
#include "platform/gdi/Text.h"
#include "platform/ui/Button.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ControlLook.h"
#include "platform/ui/DefaultPaint.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Focus.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Paint.h"
#include "platform/ui/PaintScope.h"
#include "platform/ui/ScrollBar.h"
#include "platform/ui/Static.h"
#include "platform/ui/TrackBar.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowTree.h"

#include <algorithm>
#include <string>

namespace {

// A paint scope that also knows the control's text, whether it is enabled,
// and the parent's background brush.
class CControlPainter : public CPaintScope {
public:
    explicit CControlPainter(HWND hwnd)
        : CPaintScope(hwnd)
        , m_enabled(IsWindowEnabled(hwnd) != FALSE)
    {
    }

    bool Enabled() const { return m_enabled; }
    // The parent's brush for the background (its colours set into the context).
    HBRUSH Background(UINT message) { return ControlColorBrush(Hwnd(), Dc(), message); }
    // The buffer has one character more than the text for the terminator; the count GetWindowTextW
    // returns leaves it out again.
    std::u16string Text() const
    {
        std::u16string text(static_cast<size_t>(GetWindowTextLengthW(Hwnd())) + 1, u'\0');
        text.resize(static_cast<size_t>(GetWindowTextW(Hwnd(), text.data(), static_cast<int>(text.size()))));
        return text;
    }
    // Draws text in the colour it should have: grey when disabled.
    int DrawText(const std::u16string& text, RECT rect, UINT format, COLORREF color = CLR_INVALID)
    {
        SetBkMode(Dc(), TRANSPARENT);
        // CLR_INVALID means the colour already in the context, normally the one the parent set.
        // The colour chosen here stays in the context, so a later call without a colour takes over
        // the one of this call. Disabled wins over any colour passed.
        SetTextColor(Dc(), !m_enabled ? GetSysColor(COLOR_GRAYTEXT) : color != CLR_INVALID ? color : GetTextColor(Dc()));
        return DrawTextW(Dc(), text.c_str(), static_cast<int>(text.size()), &rect, format);
    }
    LONG LineHeight() const
    {
        TEXTMETRICW metrics;
        // The fallback of 13 keeps rows from having no height when the metrics cannot be read.
        return GetTextMetricsW(Dc(), &metrics) ? metrics.tmHeight : 13;
    }

private:
    bool m_enabled { true };
};

// System colour brushes belong to the system and must not be deleted, unlike the one FillSolid
// makes.
void Fill(HDC dc, RECT r, int color) { FillRect(dc, &r, GetSysColorBrush(color)); }

void FillSolid(HDC dc, RECT r, COLORREF color)
{
    const HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void DrawBitmapCentred(HDC dc, HBITMAP bitmap, const RECT& box)
{
    BITMAP info;
    if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0)
        return;
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    if (old == HGDI_ERROR) {
        // Selected elsewhere: draw it through a copy of its pixels.
        DeleteDC(memory);
        return;
    }
    // A bitmap larger than the box is not scaled or cut to it: 30 pixels in a box of 20 start 5 to
    // the left of it.
    BitBlt(dc, box.left + (box.right - box.left - info.bmWidth) / 2, box.top + (box.bottom - box.top - info.bmHeight) / 2,
        info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
    // The bitmap has to leave the memory context before that is deleted, as it can be selected
    // into one context at a time.
    SelectObject(memory, old);
    DeleteDC(memory);
}

// An icon or a bitmap, centred in the box (at its top-left corner when
// `centre` is false).
void DrawImage(HDC dc, HANDLE image, const RECT& box, bool centre = true)
{
    SIZE size;
    if (image == nullptr)
        return;
    // The handle's kind is found by trying: what has no icon size is taken for a bitmap. Bitmaps
    // are centred whatever `centre` says.
    if (!GetIconSize(static_cast<HICON>(image), &size)) {
        DrawBitmapCentred(dc, static_cast<HBITMAP>(image), box);
        return;
    }
    const int x = centre ? box.left + (box.right - box.left - size.cx) / 2 : box.left;
    const int y = centre ? box.top + (box.bottom - box.top - size.cy) / 2 : box.top;
    // Zero width and height without DI_DEFAULTSIZE draw the icon in its own size.
    DrawIconEx(dc, x, y, static_cast<HICON>(image), 0, 0, 0, nullptr, DI_NORMAL);
}

// The 13-pixel box of a check box, or the circle of a radio button.
void DrawMark(HDC dc, const RECT& box, DWORD type, UINT check, bool pushed, bool enabled)
{
    // Any type that is not a radio button gets the square box, three-state boxes and
    // DrawCheckBoxMark's included.
    const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
    const COLORREF inside = pushed || !enabled || check == BST_INDETERMINATE ? GetSysColor(COLOR_BTNFACE)
                                                                             : GetSysColor(COLOR_WINDOW);
    const COLORREF markColor = enabled && check != BST_INDETERMINATE ? GetSysColor(COLOR_WINDOWTEXT)
                                                                      : GetSysColor(COLOR_GRAYTEXT);
    if (!radio) {
        RECT r = box;
        // BF_ADJUST shrinks `r` to the inside of the two-pixel edge, so a box of 13 leaves 9 x 9
        // for the fill and the tick.
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
        const HBRUSH fill = CreateSolidBrush(inside);
        FillRect(dc, &r, fill);
        DeleteObject(fill);
        if (check == BST_UNCHECKED)
            return;
        // The tick: three pixels thick, down from the left then up to the right.
        for (int i = 0; i < 7; ++i) {
            const int x = r.left + 1 + i;
            // For i = 0 to 6 the top pixel lies 3, 4, 5, 4, 3, 2, 1 below the inside's top. With
            // three pixels of thickness the tick covers rows 1 to 7 and columns 1 to 7, which
            // leaves one pixel free all round in the 9 x 9 inside.
            const int y = i < 3 ? r.top + 3 + i : r.top + 5 - (i - 2);
            for (int t = 0; t < 3; ++t)
                SetPixel(dc, x, y + t, markColor);
        }
        return;
    }
    // A circle of 12 pixels: the outline from its rows' half widths.
    static constexpr int kHalf[12] { 2, 4, 5, 5, 6, 6, 6, 6, 5, 5, 4, 2 };
    // A row covers the columns cx - half to cx + half - 1. The widest rows, with half 6, therefore
    // run from box.left to box.left + 11.
    const int cx = box.left + 6, top = box.top;
    for (int row = 0; row < 12; ++row) {
        const int half = kHalf[row];
        for (int x = cx - half; x < cx + half; ++x) {
            // The outline is the whole first and last row, and the two end pixels of the rows
            // between.
            const bool edge = row == 0 || row == 11 || x == cx - half || x == cx + half - 1;
            // Light comes from the lower right of the sunken circle: in the upper six rows all
            // outline pixels but the last are shadow, in the lower six just the first is. Row 0
            // has three shadow pixels and one highlight, row 11 the reverse.
            const bool upperLeft = row < 6 ? x < cx + half - 1 : x == cx - half;
            SetPixel(dc, x, top + row, edge ? GetSysColor(upperLeft ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT) : inside);
        }
    }
    // The dot is a 4 x 4 square in the middle without its corners, 12 pixels in all.
    if (check == BST_CHECKED)
        for (int row = 4; row < 8; ++row)
            for (int x = cx - 2; x < cx + 2; ++x)
                if (!((row == 4 || row == 7) && (x == cx - 2 || x == cx + 1)))
                    SetPixel(dc, x, top + row, markColor);
}

// Without SS_NOPREFIX an ampersand is not drawn but underlines the character after it.
UINT PrefixFlags(HWND hwnd) { return (GetWindowLongPtrW(hwnd, GWL_STYLE) & SS_NOPREFIX) ? DT_NOPREFIX : 0; }

} // namespace

// Takes the shown sibling windows that lie on the window out of what `dc`
// (its client area) may paint: of a closed drop-down box, its field, as
// it paints nothing in the room its list drops into. A sibling the window
// lies in (an outer frame) is left.
void ExcludeFramedSiblings(HWND hwnd, HDC dc)
{
    const HWND parent = GetParent(hwnd);
    if (parent == nullptr)
        return;
    RECT own {};
    GetWindowRect(hwnd, &own);
    // Siblings above and below the window in the Z order are both taken out, so the result does
    // not depend on who paints first.
    for (HWND sibling = GetWindow(parent, GW_CHILD); sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        if (sibling == hwnd || !IsWindowVisible(sibling))
            continue;
        RECT r {};
        GetWindowRect(sibling, &r);
        // This also leaves out a sibling of exactly the same rectangle; excluding one that covers
        // the window would leave nothing to paint.
        if (r.left <= own.left && r.top <= own.top && r.right >= own.right && r.bottom >= own.bottom)
            continue;
        char16_t name[16] {};
        // The low two style bits hold the combo box's kind. A simple one shows its list all the
        // time and keeps its full rectangle; for the others the minimum keeps a box shorter than
        // its field as it is.
        if (GetClassNameW(sibling, name, 16) > 0 && std::u16string_view(name) == u"ComboBox"
            && (GetWindowLongPtrW(sibling, GWL_STYLE) & 3) != CBS_SIMPLE)
            r.bottom = std::min(r.bottom, r.top + ComboFieldHeight(sibling));
        // Window rectangles are in screen coordinates, while the clip region of `dc` is cut in
        // client ones.
        POINT a { r.left, r.top }, b { r.right, r.bottom };
        ScreenToClient(hwnd, &a);
        ScreenToClient(hwnd, &b);
        ExcludeClipRect(dc, a.x, a.y, b.x, b.y);
    }
}

// Takes one of three ways by type: group box, push button (with push-like check boxes and radio
// buttons), or mark with label. The first two return early, so the last also receives any type not
// named before.
void PaintButton(HWND hwnd, UINT check, bool pushed, bool focused, HANDLE image)
{
    CControlPainter painter(hwnd);
    const HDC dc = painter.Dc();
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD type = style & BS_TYPEMASK;
    RECT r = painter.Client();
    const std::u16string text = painter.Text();
    const HBRUSH background = painter.Background(WM_CTLCOLORBTN);
    if (type == BS_GROUPBOX) {
        // The box usually lies under the controls it frames and is painted
        // in any order with them: it leaves their places alone.
        ExcludeFramedSiblings(hwnd, dc);
        FillRect(dc, &r, background);
        // The etched frame runs through the middle of the text line; the
        // text breaks it.
        const LONG line = painter.LineHeight();
        // With a text line of 16 the frame's top lies 8 pixels down, level with the middle of the
        // caption.
        RECT frame { r.left, r.top + line / 2, r.right, r.bottom };
        DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
        if (!text.empty()) {
            RECT caption { r.left + 8, r.top, r.right - 8, r.top + line };
            // Measures without drawing: `caption` gets the text's own width, which may be more
            // than the room given.
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &caption, DT_CALCRECT | DT_SINGLELINE);
            // Two pixels of ground on either side of the text, but never over the frame's right
            // corner: a text from 8 to 50 clears 6 to 52. The frame must be drawn before this, as
            // the gap is painted over it.
            RECT gap { caption.left - 2, r.top, std::min(caption.right + 2, r.right - 6), r.top + line };
            FillRect(dc, &gap, background);
            painter.DrawText(text, caption, DT_SINGLELINE | DT_LEFT);
        }
        return;
    }
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX || (style & BS_PUSHLIKE)) {
        FillRect(dc, &r, background);
        const bool isDefault = type == BS_DEFPUSHBUTTON;
        // The default button's dark frame takes the outermost pixel, and all that follows is laid
        // out in the smaller `r`.
        if (isDefault) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
            InflateRect(&r, -1, -1);
        }
        // A push-like check box or radio button stays down as long as it is checked, not just
        // while the mouse holds it.
        const bool down = pushed || ((style & BS_PUSHLIKE) && check == BST_CHECKED);
        if (down) {
            FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW));
            RECT inner = r;
            InflateRect(&inner, -1, -1);
            Fill(dc, inner, COLOR_BTNFACE);
        } else {
            RECT face = r;
            DrawEdge(dc, &face, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        }
        // Text or image moves one pixel right and down with a pressed button; the focus rectangle
        // is taken from `r` and stays where it is.
        RECT content = r;
        InflateRect(&content, -3, -3);
        if (down)
            OffsetRect(&content, 1, 1);
        // A button with an image style but no image yet shows its text instead.
        if ((style & (BS_BITMAP | BS_ICON)) && image != nullptr)
            DrawImage(dc, image, content);
        else
            painter.DrawText(text, content, DT_CENTER | DT_VCENTER | DT_SINGLELINE, GetSysColor(COLOR_BTNTEXT));
        if (focused) {
            RECT focus = r;
            InflateRect(&focus, -3, -3);
            DrawFocusRect(dc, &focus);
        }
        return;
    }
    // Check boxes and radio buttons: the mark on the left, the text beside it.
    FillRect(dc, &r, background);
    constexpr LONG kMark = 13;
    const bool leftText = (style & BS_LEFTTEXT) != 0;
    // In a client area 20 high the mark starts at (20 - 13) / 2 = 3.
    const LONG top = r.top + (r.bottom - r.top - kMark) / 2;
    const RECT box = leftText ? RECT { r.right - kMark, top, r.right, top + kMark } : RECT { r.left, top, r.left + kMark, top + kMark };
    DrawMark(dc, box, type, check, pushed, painter.Enabled());
    RECT label = leftText ? RECT { r.left, r.top, r.right - kMark - 4, r.bottom } : RECT { r.left + kMark + 4, r.top, r.right, r.bottom };
    // `extent` is measured apart from `label`: it gives the text's height for centring and its
    // right end for the focus rectangle, while `label` keeps the full width for drawing.
    RECT extent = label;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_SINGLELINE);
    const LONG height = extent.bottom - extent.top;
    label.top = r.top + (r.bottom - r.top - height) / 2;
    label.bottom = label.top + height;
    painter.DrawText(text, label, DT_SINGLELINE | DT_LEFT);
    // Without text there is nothing to put the focus rectangle round, so none is drawn.
    if (focused && !text.empty()) {
        RECT focus { label.left - 1, label.top, std::min(extent.right + 1, r.right), label.bottom };
        DrawFocusRect(dc, &focus);
    }
}

void PaintStatic(HWND hwnd, HANDLE image)
{
    CControlPainter painter(hwnd);
    const HDC dc = painter.Dc();
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    const DWORD type = style & SS_TYPEMASK;
    RECT r = painter.Client();
    // The plain rectangles, frames and etched lines are finished here, before the parent is asked
    // for a brush.
    switch (type) {
    case SS_BLACKRECT: Fill(dc, r, COLOR_WINDOWFRAME); return;
    case SS_GRAYRECT: Fill(dc, r, COLOR_BTNSHADOW); return;
    case SS_WHITERECT: Fill(dc, r, COLOR_BTNHIGHLIGHT); return;
    case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNHIGHLIGHT)); return;
    case SS_ETCHEDHORZ: DrawEdge(dc, &r, EDGE_ETCHED, BF_TOP); return;
    case SS_ETCHEDVERT: DrawEdge(dc, &r, EDGE_ETCHED, BF_LEFT); return;
    case SS_ETCHEDFRAME: DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT); return;
    default: break;
    }
    // An owner-drawn static is the owner's to paint, all of it: a fill
    // here would cover what its siblings drew where the owner leaves them
    // out.
    if (type == SS_OWNERDRAW) {
        DRAWITEMSTRUCT item;
        item.CtlType = ODT_STATIC;
        item.CtlID = static_cast<UINT>(GetDlgCtrlID(hwnd));
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = painter.Enabled() ? 0 : ODS_DISABLED;
        item.hwndItem = hwnd;
        item.hDC = dc;
        item.rcItem = r;
        // SendMessageW returns after the parent has drawn, so the structure can live on the stack
        // and the context is still open.
        if (HWND parent = GetParent(hwnd))
            SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        return;
    }
    const HBRUSH background = painter.Background(WM_CTLCOLORSTATIC);
    FillRect(dc, &r, background);
    if (type == SS_BITMAP) {
        DrawImage(dc, image, r);
        return;
    }
    if (type == SS_ICON) {
        DrawImage(dc, image, r, (style & SS_CENTERIMAGE) != 0);
        return;
    }
    // Left, centred and right statics wrap at words; the other text types stay on one line.
    UINT format = PrefixFlags(hwnd) | DT_EXPANDTABS;
    if (type == SS_CENTER)
        format |= DT_CENTER | DT_WORDBREAK;
    else if (type == SS_RIGHT)
        format |= DT_RIGHT | DT_WORDBREAK;
    else if (type == SS_LEFT)
        format |= DT_WORDBREAK;
    else
        format |= DT_SINGLELINE;
    // An ellipsis or vertical centring needs a single line (DT_VCENTER has no effect without
    // DT_SINGLELINE), so both styles take the wrapping away. They can apply together.
    if (style & SS_ENDELLIPSIS)
        format = (format & ~DT_WORDBREAK) | DT_END_ELLIPSIS | DT_SINGLELINE;
    if (style & SS_CENTERIMAGE)
        format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    painter.DrawText(painter.Text(), r, format);
}

void PaintEdit(HWND hwnd, size_t selStart, size_t selEnd, bool focused, LONG scroll)
{
    CControlPainter painter(hwnd);
    const HDC dc = painter.Dc();
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    // Read-only and disabled fields take the static colours, as on Windows.
    const bool readOnly = (style & ES_READONLY) != 0 || !painter.Enabled();
    RECT r = painter.Client();
    FillRect(dc, &r, painter.Background(readOnly ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT));
    std::u16string text = painter.Text();
    // The mask replaces the text one for one, so the selection's indexes remain right and its
    // width is measured on what is shown.
    if (const auto mask = static_cast<char16_t>(SendMessageW(hwnd, EM_GETPASSWORDCHAR, 0, 0)); mask != 0)
        text.assign(text.size(), mask);
    const LONG line = painter.LineHeight();
    RECT field { r.left + 1, r.top + 1, r.right - 1, r.bottom };
    if (!(style & ES_MULTILINE)) {
        // A field lower than its text starts at the top rather than above it, so the text is cut
        // off at the bottom.
        field.top = r.top + std::max<LONG>((r.bottom - r.top - line) / 2, 0);
        field.left -= scroll; // what ES_AUTOHSCROLL scrolled off
    }
    UINT format = DT_NOPREFIX | ((style & ES_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE);
    if ((style & 3) == ES_CENTER)
        format |= DT_CENTER;
    else if ((style & 3) == ES_RIGHT)
        format |= DT_RIGHT;
    painter.DrawText(text, field, format);
    // The selection of a single line: highlighted while the field has the focus.
    selEnd = std::min(selEnd, text.size());
    // With `selEnd` limited to the text, the test selStart < selEnd also keeps `selStart` inside
    // it, which substr needs. An empty selection draws nothing.
    if ((focused || (style & ES_NOHIDESEL)) && selStart < selEnd && !(style & ES_MULTILINE)) {
        SIZE before {}, upto {};
        // The highlight's ends are the widths of the text before each index: 20 and 45 pixels give
        // a bar from 20 to 45 after field.left. `field.left` already includes the scroll.
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(selStart), &before);
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(selEnd), &upto);
        RECT selected { field.left + before.cx, field.top, field.left + upto.cx, field.top + line };
        const CControlLook look = ControlLookOf(hwnd);
        // The whole text has been drawn by now; the bar covers the selected part, which is then
        // drawn again in the highlight's text colour.
        FillSolid(dc, selected, look.highlight);
        const std::u16string part = text.substr(selStart, selEnd - selStart);
        RECT at = selected;
        painter.DrawText(part, at, DT_NOPREFIX | DT_SINGLELINE, look.highlightText);
    }
}

void PaintListBox(HWND hwnd, bool focused)
{
    CControlPainter painter(hwnd);
    const HDC dc = painter.Dc();
    RECT r = painter.Client();
    FillRect(dc, &r, painter.Background(WM_CTLCOLORLISTBOX));
    // The rows take the text colour the owner set with its background.
    const COLORREF text = GetTextColor(dc);
    const CControlLook look = ControlLookOf(hwnd);
    const LONG line = painter.LineHeight();
    const int count = static_cast<int>(SendMessageW(hwnd, LB_GETCOUNT, 0, 0));
    const int current = static_cast<int>(SendMessageW(hwnd, LB_GETCURSEL, 0, 0));
    const int topIndex = static_cast<int>(SendMessageW(hwnd, LB_GETTOPINDEX, 0, 0));
    // A row that just begins inside is drawn too: with 50 pixels and rows of 16, the rows at 0,
    // 16, 32 and 48 are painted and the last is cut off.
    for (int i = topIndex; i < count && (i - topIndex) * line < r.bottom; ++i) {
        const int length = static_cast<int>(SendMessageW(hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
        // One character more for the terminator LB_GETTEXT writes. A failed length is negative and
        // becomes an empty label.
        std::u16string label(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
        SendMessageW(hwnd, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(label.data()));
        label.resize(static_cast<size_t>(std::max(length, 0)));
        RECT item { r.left, r.top + (i - topIndex) * line, r.right, r.top + (i - topIndex + 1) * line };
        // LB_ERR is negative, so a failed query counts as not selected.
        const bool selected = SendMessageW(hwnd, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0;
        if (selected)
            FillSolid(dc, item, look.highlight);
        RECT box { item.left + 2, item.top, item.right, item.bottom };
        // The colour is passed for each row, as DrawText leaves its last one in the context: a row
        // after a selected one would otherwise come out in the highlight's text colour.
        painter.DrawText(label, box, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER | DT_EXPANDTABS,
            selected ? look.highlightText : text);
        if (focused && i == current)
            DrawFocusRect(dc, &item);
    }
}

// Measures the control's font in a borrowed context, for callers outside a paint. The old font
// goes back before the context is released, and the result is at least 1, so it can be divided by.
LONG ListBoxItemHeight(HWND hwnd)
{
    const HDC dc = GetDC(hwnd);
    const HGDIOBJ old = SelectObject(dc, WindowFont(hwnd));
    TEXTMETRICW metrics;
    const LONG height = GetTextMetricsW(dc, &metrics) ? metrics.tmHeight : 13;
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return std::max<LONG>(height, 1);
}

// The 8 pixels hold the field's two-pixel edge above and below and the label's margin: a text of
// 13 gives a field of 21, 17 inside the edge and 15 for the label.
LONG ComboFieldHeight(HWND hwnd) { return ListBoxItemHeight(hwnd) + 8; }

void PaintComboBox(HWND hwnd, bool focused)
{
    CControlPainter painter(hwnd);
    const HDC dc = painter.Dc();
    RECT r = painter.Client();
    // The closed field: its own height, whatever the list's. The room the
    // list drops into is not painted: it belongs to the siblings that lie
    // there, as its clicks do.
    RECT field { r.left, r.top, r.right, std::min<LONG>(r.bottom, r.top + ComboFieldHeight(hwnd)) };
    // A simple combo box keeps its whole client area in `r`; for the other kinds the fill below
    // must end with the field.
    if ((GetWindowLongPtrW(hwnd, GWL_STYLE) & 3) != CBS_SIMPLE)
        r.bottom = field.bottom;
    Fill(dc, r, COLOR_BTNFACE);
    // BF_ADJUST moves `field` inside the edge, and the button and the label are laid out in what
    // remains.
    DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    FillRect(dc, &field, painter.Background(WM_CTLCOLOREDIT));
    RECT button { field.right - ComboButtonWidth, field.top, field.right, field.bottom };
    DrawEdge(dc, &button, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    // The arrow points down in four rows, 7, 5, 3 and 1 pixels wide, centred on `ax`.
    const LONG ax = (button.left + button.right) / 2, ay = (button.top + button.bottom) / 2 - 1;
    for (int i = 0; i < 4; ++i) {
        RECT arrow { ax - 3 + i, ay + i, ax + 4 - i, ay + i + 1 };
        Fill(dc, arrow, painter.Enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    }
    const int current = static_cast<int>(SendMessageW(hwnd, CB_GETCURSEL, 0, 0));
    std::u16string text;
    // CB_ERR is negative: with no item selected the field shows the window's own text.
    if (current >= 0) {
        const int length = static_cast<int>(SendMessageW(hwnd, CB_GETLBTEXTLEN, static_cast<WPARAM>(current), 0));
        text.assign(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
        SendMessageW(hwnd, CB_GETLBTEXT, static_cast<WPARAM>(current), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<size_t>(std::max(length, 0)));
    } else {
        text = painter.Text();
    }
    RECT label { field.left + 1, field.top + 1, button.left - 1, field.bottom - 1 };
    // The colour the parent set along with the field's brush, used unless the focus highlight
    // replaces it.
    COLORREF color = GetTextColor(dc);
    if (focused) {
        const CControlLook look = ControlLookOf(hwnd);
        FillSolid(dc, label, look.highlight);
        color = look.highlightText;
        DrawFocusRect(dc, &label);
    }
    RECT textBox { label.left + 2, label.top, label.right, label.bottom };
    painter.DrawText(text, textBox, DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER, color);
}

void PaintProgress(HWND hwnd, int low, int high, int pos)
{
    CControlPainter painter(hwnd);
    const HDC dc = painter.Dc();
    RECT r = painter.Client();
    Fill(dc, r, COLOR_BTNFACE);
    DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    InflateRect(&r, -1, -1);
    const LONG width = r.right - r.left;
    const int span = high - low;
    // Rounded to the nearest pixel by adding half the span: in 0 to 3 on 100 pixels, position 2
    // gives (200 + 1) / 3 = 67. The product is taken in 64 bits so that large ranges do not
    // overflow, and an empty or reversed range fills nothing.
    const LONG filled = span > 0 ? static_cast<LONG>((static_cast<long long>(std::clamp(pos, low, high) - low) * width + span / 2) / span) : 0;
    Fill(dc, RECT { r.left, r.top, r.left + filled, r.bottom }, COLOR_HIGHLIGHT);
}

CTrackBarGeometry TrackBarGeometry(HWND hwnd, int min, int max, int pos)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    constexpr LONG kThumb = 11, kMargin = 8;
    CTrackBarGeometry g;
    g.mid = (r.top + r.bottom) / 2 - ((style & TBS_AUTOTICKS) ? 2 : 0);
    g.channel = RECT { r.left + kMargin, g.mid - 2, r.right - kMargin, g.mid + 2 };
    // The thumb's left edge travels the channel less the thumb's width. A client width of 127
    // gives a channel from 8 to 119 and a travel of 100; position 5 of 0 to 10 then puts the thumb
    // at 58 to 69.
    g.travel = std::max<LONG>(g.channel.right - g.channel.left - kThumb, 0);
    const int span = max - min;
    const LONG x = g.channel.left + (span > 0 ? static_cast<LONG>(static_cast<long long>(std::clamp(pos, min, max) - min) * g.travel / span) : 0);
    g.thumb = RECT { x, g.mid - 10, x + kThumb, g.mid + 10 };
    return g;
}

void PaintTrackBar(HWND hwnd, int min, int max, int pos, int ticks)
{
    CControlPainter painter(hwnd);
    const HDC dc = painter.Dc();
    RECT r = painter.Client();
    FillRect(dc, &r, painter.Background(WM_CTLCOLORSTATIC));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
    CTrackBarGeometry g = TrackBarGeometry(hwnd, min, max, pos);
    DrawEdge(dc, &g.channel, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
    DrawEdge(dc, &g.thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    const int span = max - min;
    const LONG half = (g.thumb.right - g.thumb.left) / 2;
    // Without a tick distance the step is a tenth of the range but at least 1, as a step of 0
    // would never end: 0 to 100 steps by 10, 0 to 5 by 1.
    if ((style & TBS_AUTOTICKS) && span > 0)
        for (int v = min; v <= max; v += ticks > 0 ? ticks : std::max(1, span / 10)) {
            // Half a thumb further than the thumb's left edge, so a tick stands under the thumb's
            // middle: where the thumb is at 58 to 69, the tick is at 63.
            const LONG tx = g.channel.left + half + static_cast<LONG>(static_cast<long long>(v - min) * g.travel / span);
            Fill(dc, RECT { tx, g.mid + 12, tx + 1, g.mid + 15 }, COLOR_BTNTEXT);
        }
}

CScrollBarGeometry ScrollBarGeometryIn(const RECT& r, bool vertical, int min, int max, int page, int pos)
{
    CScrollBarGeometry g;
    g.vertical = vertical;
    g.length = g.vertical ? r.bottom - r.top : r.right - r.left;
    const LONG thickness = g.vertical ? r.right - r.left : r.bottom - r.top;
    // Arrow boxes are square until the bar gets too short for two of them, then they share it: a
    // bar 20 long and 16 thick has boxes of 10 and no track.
    g.arrow = std::max<LONG>(std::min(thickness, g.length / 2), 0);
    const LONG track = g.length - 2 * g.arrow;
    // `max` is itself a position, so 0 to 99 is a span of 100.
    const int span = max - min + 1;
    // No room or no range: the thumb's fields keep their defaults, and the arrow boxes are still
    // valid.
    if (track <= 0 || span <= 0)
        return g;
    // The thumb is to the track as the page is to the span, but at least 8 long. A bar of 200 x 16
    // has a track of 168, and a page of 25 in 100 gives 42. Without a page the thumb is square.
    // The next line keeps it within a short track.
    g.thumbLength = page > 0 ? std::max<LONG>(8, static_cast<LONG>(static_cast<long long>(track) * page / span)) : std::min<LONG>(thickness, track);
    g.thumbLength = std::min(g.thumbLength, track);
    // The last position is the one that shows the final page: 100 - 25 = 75. At least 1, since it
    // is divided by below when the page covers the whole span.
    g.range = std::max(span - std::max(page, 1), 1);
    // At position 75 the thumb of 42 starts at 16 + 126 = 142 and ends at 184, right at the last
    // arrow box. Positions outside the range are held at its ends.
    g.thumbAt = g.arrow + static_cast<LONG>(static_cast<long long>(std::clamp(pos - min, 0, g.range)) * (track - g.thumbLength) / g.range);
    return g;
}

CScrollBarGeometry ScrollBarGeometry(HWND hwnd, int min, int max, int page, int pos)
{
    RECT r {};
    GetClientRect(hwnd, &r);
    return ScrollBarGeometryIn(r, (GetWindowLongPtrW(hwnd, GWL_STYLE) & SBS_VERT) != 0, min, max, page, pos);
}

namespace {

// A box of the bar (an arrow box, the thumb): raised in the classic look,
// flat with an edge in a skinned one.
void DrawBarBox(HDC dc, RECT box, const CControlLook& look)
{
    if (!look.flat) {
        DrawEdge(dc, &box, EDGE_RAISED, BF_RECT | BF_MIDDLE);
        return;
    }
    FillSolid(dc, box, look.face);
    const HBRUSH edge = CreateSolidBrush(look.edge);
    FrameRect(dc, &box, edge);
    DeleteObject(edge);
}

// The arrow in an arrow box, pointing away from the bar's middle: up or
// left for the first box, down or right for the last.
void DrawBarArrow(HDC dc, const RECT& box, bool vertical, bool first, COLORREF color)
{
    // A quarter of the box's shorter side: 4 rows in a box of 16, and never fewer than 2, so a
    // tiny box still shows a direction.
    const LONG size = std::max<LONG>(std::min(box.right - box.left, box.bottom - box.top) / 4, 2);
    const LONG cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    for (LONG i = 0; i < size; ++i) {
        // Row i from the point: 2 i + 1 pixels across.
        const LONG at = (first ? -size / 2 : size / 2) + (first ? i : -i);
        RECT line = vertical ? RECT { cx - i, cy + at, cx + i + 1, cy + at + 1 } : RECT { cx + at, cy - i, cx + at + 1, cy + i + 1 };
        FillSolid(dc, line, color);
    }
}

} // namespace

// Draws into any context and rectangle, so it also serves bars that are not windows of their own;
// `lookOf` just names the control whose look applies.
void DrawScrollBar(HDC dc, const RECT& r, bool vertical, bool enabled, int min, int max, int page, int pos, HWND lookOf)
{
    const CControlLook look = ControlLookOf(lookOf);
    const CScrollBarGeometry g = ScrollBarGeometryIn(r, vertical, min, max, page, pos);
    FillSolid(dc, r, look.trough);
    // Turns a stretch along the bar into a rectangle across its full thickness, so the drawing
    // below is the same for both directions.
    auto box = [&](LONG from, LONG to) {
        return g.vertical ? RECT { r.left, r.top + from, r.right, r.top + to } : RECT { r.left + from, r.top, r.left + to, r.bottom };
    };
    const RECT first = box(0, g.arrow), last = box(g.length - g.arrow, g.length);
    const COLORREF arrow = enabled ? look.faceText : (look.flat ? look.edge : GetSysColor(COLOR_GRAYTEXT));
    DrawBarBox(dc, first, look);
    DrawBarArrow(dc, first, g.vertical, true, arrow);
    DrawBarBox(dc, last, look);
    DrawBarArrow(dc, last, g.vertical, false, arrow);
    // A disabled bar, or one without room for a thumb, shows its arrows and trough alone.
    if (g.thumbLength <= 0 || !enabled)
        return;
    DrawBarBox(dc, box(g.thumbAt, g.thumbAt + g.thumbLength), look);
}

void PaintScrollBar(HWND hwnd, int min, int max, int page, int pos)
{
    CControlPainter painter(hwnd);
    const RECT r = painter.Client();
    DrawScrollBar(painter.Dc(), r, (GetWindowLongPtrW(hwnd, GWL_STYLE) & SBS_VERT) != 0, painter.Enabled(), min, max, page, pos, hwnd);
}

void DrawCheckBoxMark(HDC dc, const RECT& box, bool checked)
{
    // BS_CHECKBOX here selects DrawMark's square form. The tick has a fixed size, so `box` should
    // be 13 x 13 as for a button's mark.
    DrawMark(dc, box, BS_CHECKBOX, checked ? BST_CHECKED : BST_UNCHECKED, false, true);
}
