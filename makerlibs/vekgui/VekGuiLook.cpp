#include "makerlibs/vekgui/VekGuiLook.h"

#include "makerlibs/vekguiselector/CVekGuiSkin.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "platform/base/Rects.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FrameLook.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr LPCWSTR kSkinnedFrameProperty = u"VekGui.SkinnedFrame";

// The look's colours in skin-id order, each with its classic stand-in.
struct CLookColor {
    COLORREF CVekGuiColors::*member;
    int classic;
};
constexpr CLookColor kLookColors[] = {
    { &CVekGuiColors::dialog, COLOR_BTNFACE },
    { &CVekGuiColors::dialogText, COLOR_WINDOWTEXT },
    { &CVekGuiColors::caption, COLOR_ACTIVECAPTION },
    { &CVekGuiColors::captionInactive, COLOR_INACTIVECAPTION },
    { &CVekGuiColors::captionText, COLOR_CAPTIONTEXT },
    { &CVekGuiColors::frame, COLOR_WINDOWFRAME },
    { &CVekGuiColors::face, COLOR_BTNFACE },
    { &CVekGuiColors::faceText, COLOR_BTNTEXT },
    { &CVekGuiColors::edge, COLOR_BTNSHADOW },
    { &CVekGuiColors::field, COLOR_WINDOW },
    { &CVekGuiColors::fieldText, COLOR_WINDOWTEXT },
    { &CVekGuiColors::highlight, COLOR_HIGHLIGHT },
    { &CVekGuiColors::highlightText, COLOR_HIGHLIGHTTEXT },
    { &CVekGuiColors::disabledText, COLOR_GRAYTEXT },
};

void Fill(HDC dc, const RECT& rect, COLORREF color) { FillRect(dc, &rect, VekGuiBrush(color)); }
void Frame(HDC dc, const RECT& rect, COLORREF color) { FrameRect(dc, &rect, VekGuiBrush(color)); }

RECT ClientOf(HWND hwnd)
{
    RECT rect {};
    GetClientRect(hwnd, &rect);
    return rect;
}

CString TextOf(HWND hwnd)
{
    const int length = GetWindowTextLengthW(hwnd);
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
    const int got = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return CString(buffer.data(), got);
}

// Draws `text` in `rect` in the control's font and that colour.
HGDIOBJ SelectControlFont(HWND hwnd, HDC dc)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    if (font == nullptr)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    return SelectObject(dc, font);
}

void Text(HWND hwnd, HDC dc, const CString& text, RECT rect, COLORREF color, UINT format)
{
    const HGDIOBJ old = SelectControlFont(hwnd, dc);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, color);
    DrawTextW(dc, text.GetString(), text.GetLength(), &rect, format);
    SelectObject(dc, old);
}

// The size one line of `text` takes in the control's font.
SIZE LineExtent(HWND hwnd, HDC dc, const CString& text)
{
    const HGDIOBJ old = SelectControlFont(hwnd, dc);
    RECT measure {};
    DrawTextW(dc, text.GetString(), text.GetLength(), &measure, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    return SIZE { measure.right - measure.left, measure.bottom - measure.top };
}

// A small solid triangle pointing `direction` (0 down, 1 up, 2 left, 3 right), centred in `box`.
void Arrow(HDC dc, const RECT& box, int direction, COLORREF color)
{
    const int cx = (box.left + box.right) / 2;
    const int cy = (box.top + box.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
        const int half = 3 - i;
        RECT row {};
        switch (direction) {
        case 0: row = { cx - half, cy - 2 + i, cx + half + 1, cy - 1 + i }; break;
        case 1: row = { cx - half, cy + 1 - i, cx + half + 1, cy + 2 - i }; break;
        case 2: row = { cx + 1 - i, cy - half, cx + 2 - i, cy + half + 1 }; break;
        default: row = { cx - 2 + i, cy - half, cx - 1 + i, cy + half + 1 }; break;
        }
        Fill(dc, row, color);
    }
}

void DrawCaptionBand(HWND, HDC dc, const RECT& band, bool active)
{
    CVekGuiColors colors;
    VekGuiSkinColors(colors);
    const auto skin = VekGuiAppliedSkin();
    if (!active || skin == nullptr
        || !skin->DrawPart(dc, band.left, band.top, band.right - band.left, band.bottom - band.top, kVekGuiCaptionPart,
            SRCCOPY))
        Fill(dc, band, active ? colors.caption : colors.captionInactive);
}

bool ProvideFrameLook(HWND hwnd, CFrameLook& look)
{
    CVekGuiColors colors;
    if (!VekGuiIsSkinnedFrame(hwnd) || !VekGuiSkinColors(colors))
        return false;
    look.face = colors.dialog;
    look.border = colors.frame;
    look.activeCaption = colors.caption;
    look.inactiveCaption = colors.captionInactive;
    look.captionText = colors.captionText;
    RECT part {};
    const auto skin = VekGuiAppliedSkin();
    if (skin != nullptr && skin->PartRect(kVekGuiCaptionPart, part))
        look.drawCaptionBand = &DrawCaptionBand;
    return true;
}

} // namespace

bool VekGuiSkinColors(CVekGuiColors& colors)
{
    const auto skin = VekGuiAppliedSkin();
    LONG id = kVekGuiFirstLookColor;
    for (const CLookColor& entry : kLookColors) {
        COLORREF value = GetSysColor(entry.classic);
        if (skin != nullptr)
            skin->Color(id, value);
        colors.*entry.member = value;
        ++id;
    }
    return skin != nullptr;
}

HBRUSH VekGuiBrush(COLORREF color)
{
    static std::mutex lock;
    static std::map<COLORREF, HBRUSH>* brushes = new std::map<COLORREF, HBRUSH>; // outlives the GDI table at exit
    const std::lock_guard guard(lock);
    HBRUSH& brush = (*brushes)[color & 0xFFFFFF];
    if (brush == nullptr)
        brush = CreateSolidBrush(color & 0xFFFFFF);
    return brush;
}

void VekGuiMarkSkinnedFrame(HWND hwnd)
{
    VekGuiInstallLook();
    SetPropW(hwnd, kSkinnedFrameProperty, reinterpret_cast<HANDLE>(1));
}

bool VekGuiIsSkinnedFrame(HWND hwnd) { return GetPropW(hwnd, kSkinnedFrameProperty) != nullptr; }

HBRUSH VekGuiControlColor(HDC dc, UINT ctlColor, const CVekGuiColors& colors)
{
    const bool field = ctlColor == 1 /* CTLCOLOR_EDIT */ || ctlColor == 2 /* CTLCOLOR_LISTBOX */;
    SetTextColor(dc, field ? colors.fieldText : colors.dialogText);
    SetBkColor(dc, field ? colors.field : colors.dialog);
    return VekGuiBrush(field ? colors.field : colors.dialog);
}

bool VekGuiPaintButton(HWND button, HDC dc, const CVekGuiColors& colors)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
    const DWORD type = style & BS_TYPEMASK;
    if (type == BS_OWNERDRAW || (style & (BS_BITMAP | BS_ICON)) != 0)
        return false;
    const RECT client = ClientOf(button);
    const CString text = TextOf(button);
    const UINT state = static_cast<UINT>(SendMessageW(button, BM_GETSTATE, 0, 0));
    const bool enabled = IsWindowEnabled(button) != FALSE;
    const bool focused = GetFocus() == button;
    switch (type) {
    case BS_PUSHBUTTON:
    case BS_DEFPUSHBUTTON:
    case BS_PUSHBOX: {
        const bool pushed = (state & BST_PUSHED) != 0;
        Fill(dc, client, pushed ? colors.highlight : colors.face);
        Frame(dc, client, type == BS_DEFPUSHBUTTON ? colors.frame : colors.edge);
        if (focused) {
            RECT inner = client;
            InflateRect(&inner, -3, -3);
            Frame(dc, inner, colors.highlight);
        }
        Text(button, dc, text, client, !enabled ? colors.disabledText : pushed ? colors.highlightText : colors.faceText,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return true;
    }
    case BS_GROUPBOX: {
        ExcludeFramedSiblings(button, dc);
        Fill(dc, client, colors.dialog);
        const SIZE caption = LineExtent(button, dc, text.IsEmpty() ? CString(u"X") : text);
        const int lineHeight = std::max<int>(caption.cy, 1);
        Frame(dc, RECT { client.left, client.top + lineHeight / 2, client.right, client.bottom }, colors.edge);
        if (!text.IsEmpty()) {
            RECT label { client.left + 8, client.top, std::min<LONG>(client.left + 8 + caption.cx + 4, client.right - 6),
                client.top + lineHeight };
            Fill(dc, label, colors.dialog);
            label.left += 2;
            Text(button, dc, text, label, enabled ? colors.dialogText : colors.disabledText, DT_SINGLELINE);
        }
        return true;
    }
    default: {
        // Check boxes and radio buttons: a field-coloured box, filled with
        // the highlight while checked (the edge colour when indeterminate).
        Fill(dc, client, colors.dialog);
        const int side = 13;
        const int top = (client.bottom - side) / 2;
        const RECT box { client.left, top, client.left + side, top + side };
        Fill(dc, box, colors.field);
        Frame(dc, box, colors.edge);
        const UINT check = state & 3;
        if (check != BST_UNCHECKED) {
            RECT mark = box;
            InflateRect(&mark, -3, -3);
            Fill(dc, mark, check == BST_CHECKED ? colors.highlight : colors.edge);
        }
        RECT label { box.right + 4, client.top, client.right, client.bottom };
        Text(button, dc, text, label, enabled ? colors.dialogText : colors.disabledText, DT_VCENTER | DT_SINGLELINE);
        if (focused)
            Frame(dc, RECT { label.left - 1, client.top, client.right, client.bottom }, colors.highlight);
        return true;
    }
    }
}

void VekGuiPaintCombo(HWND combo, HDC dc, const CVekGuiColors& colors)
{
    // The closed field only: what lies where the list drops shows there.
    RECT client = ClientOf(combo);
    if ((GetWindowLongPtrW(combo, GWL_STYLE) & 3) != CBS_SIMPLE)
        client.bottom = std::min<LONG>(client.bottom, ComboFieldHeight(combo));
    Fill(dc, client, colors.field);
    Frame(dc, client, colors.edge);
    const int buttonWidth = std::min<int>(GetSystemMetrics(SM_CXVSCROLL), client.right / 2);
    const RECT button { client.right - buttonWidth, client.top, client.right, client.bottom };
    Fill(dc, button, colors.face);
    Frame(dc, button, colors.edge);
    Arrow(dc, button, 0, colors.faceText);
    CString text;
    const auto selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (selection >= 0) {
        const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0);
        std::vector<char16_t> buffer(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, 0);
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(buffer.data()));
        text = CString(buffer.data());
    }
    RECT field { client.left + 2, client.top + 2, button.left - 1, client.bottom - 2 };
    const bool focused = GetFocus() == combo;
    if (focused)
        Fill(dc, field, colors.highlight);
    field.left += 2;
    Text(combo, dc, text, field,
        !IsWindowEnabled(combo) ? colors.disabledText : focused ? colors.highlightText : colors.fieldText,
        DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void VekGuiPaintProgress(HWND progress, HDC dc, const CVekGuiColors& colors)
{
    const RECT client = ClientOf(progress);
    Fill(dc, client, colors.field);
    Frame(dc, client, colors.edge);
    PBRANGE range {};
    SendMessageW(progress, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const long long span = static_cast<long long>(range.iHigh) - range.iLow;
    const long long pos = static_cast<long long>(SendMessageW(progress, PBM_GETPOS, 0, 0)) - range.iLow;
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    if (span > 0 && pos > 0) {
        inner.right = inner.left + static_cast<LONG>((inner.right - inner.left) * std::min(pos, span) / span);
        Fill(dc, inner, colors.highlight);
    }
}

void VekGuiPaintTab(HWND tab, HDC dc, const CVekGuiColors& colors)
{
    const RECT client = ClientOf(tab);
    Fill(dc, client, colors.dialog);
    const int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    const int selected = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    int rowBottom = client.top;
    for (int i = 0; i < count; ++i) {
        RECT item {};
        if (!SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
            continue;
        rowBottom = std::max<int>(rowBottom, item.bottom);
    }
    Frame(dc, RECT { client.left, rowBottom, client.right, client.bottom }, colors.edge);
    for (int i = 0; i < count; ++i) {
        RECT item {};
        if (!SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
            continue;
        char16_t buffer[256] {};
        TCITEMW info;
        info.mask = TCIF_TEXT;
        info.pszText = buffer;
        info.cchTextMax = static_cast<int>(std::size(buffer));
        SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info));
        const bool on = i == selected;
        Fill(dc, item, on ? colors.highlight : colors.face);
        Frame(dc, item, colors.edge);
        Text(tab, dc, CString(buffer), item, on ? colors.highlightText : colors.faceText,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

void VekGuiPaintSlider(HWND slider, HDC dc, const CVekGuiColors& colors)
{
    const RECT client = ClientOf(slider);
    Fill(dc, client, colors.dialog);
    const bool vertical = (GetWindowLongPtrW(slider, GWL_STYLE) & TBS_VERT) != 0;
    const int minimum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMIN, 0, 0));
    const int maximum = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
    const int pos = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    const int length = vertical ? client.bottom : client.right;
    const int across = vertical ? client.right : client.bottom;
    const int track = std::max(length - 16, 1);
    const int at = 8 + (maximum > minimum ? static_cast<int>(static_cast<long long>(pos - minimum) * track / (maximum - minimum)) : 0);
    const int mid = across / 2;
    RECT channel { 8, mid - 2, length - 8, mid + 2 };
    RECT thumb { at - 5, mid - 9, at + 6, mid + 9 };
    if (vertical) {
        channel = { channel.top, channel.left, channel.bottom, channel.right };
        thumb = { thumb.top, thumb.left, thumb.bottom, thumb.right };
    }
    Fill(dc, channel, colors.field);
    Frame(dc, channel, colors.edge);
    Fill(dc, thumb, colors.highlight);
    Frame(dc, thumb, colors.edge);
}

void VekGuiPaintScrollBar(HWND bar, HDC dc, const CVekGuiColors& colors)
{
    const RECT client = ClientOf(bar);
    const bool vertical = (GetWindowLongPtrW(bar, GWL_STYLE) & SBS_VERT) != 0;
    const int length = vertical ? client.bottom : client.right;
    const int across = vertical ? client.right : client.bottom;
    const int arrow = std::min(across, length / 2);
    auto oriented = [&](int from, int to) {
        return vertical ? RECT { 0, from, across, to } : RECT { from, 0, to, across };
    };
    Fill(dc, client, colors.field);
    const RECT first = oriented(0, arrow);
    const RECT last = oriented(length - arrow, length);
    for (const RECT& box : { first, last }) {
        Fill(dc, box, colors.face);
        Frame(dc, box, colors.edge);
    }
    Arrow(dc, first, vertical ? 1 : 2, colors.faceText);
    Arrow(dc, last, vertical ? 0 : 3, colors.faceText);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &info);
    const int trough = length - 2 * arrow;
    const long long span = static_cast<long long>(info.nMax) - info.nMin + 1;
    if (trough <= 8 || span <= 0)
        return;
    const int thumbLength = info.nPage > 0
        ? static_cast<int>(std::clamp<long long>(static_cast<long long>(info.nPage) * trough / span, 8, trough))
        : std::min(across, trough);
    const long long travel = std::max<long long>(span - std::max<long long>(info.nPage, 1), 0);
    const long long at = std::clamp<long long>(static_cast<long long>(info.nPos) - info.nMin, 0, travel);
    const int offset = travel > 0 ? static_cast<int>(at * (trough - thumbLength) / travel) : 0;
    const RECT thumb = oriented(arrow + offset, arrow + offset + thumbLength);
    Fill(dc, thumb, colors.face);
    Frame(dc, thumb, colors.edge);
}

void VekGuiPaintColorStatic(HWND control, HDC dc, COLORREF back, COLORREF text)
{
    const RECT client = ClientOf(control);
    Fill(dc, client, back);
    const DWORD align = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE)) & 0x3;
    const UINT format = (align == SS_CENTER ? DT_CENTER : align == SS_RIGHT ? DT_RIGHT : DT_LEFT) | DT_WORDBREAK;
    Text(control, dc, TextOf(control), client, text, format);
}

void VekGuiPaintFieldBorder(HWND field, const CVekGuiColors& colors)
{
    RECT window {};
    GetWindowRect(field, &window);
    RECT client {};
    GetClientRect(field, &client);
    POINT origin { 0, 0 };
    ClientToScreen(field, &origin);
    const RECT inner { origin.x - window.left, origin.y - window.top, origin.x - window.left + client.right,
        origin.y - window.top + client.bottom };
    const RECT outer { 0, 0, window.right - window.left, window.bottom - window.top };
    const HDC dc = GetWindowDC(field);
    ExcludeClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    Fill(dc, outer, colors.field);
    Frame(dc, outer, colors.edge);
    ReleaseDC(field, dc);
}

void VekGuiInstallLook()
{
    static std::once_flag once;
    std::call_once(once, [] { SetFrameLookProvider(&ProvideFrameLook); });
}
