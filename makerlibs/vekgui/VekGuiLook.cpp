/*
 * Paints dialogs, menus and controls in the colours of the applied skin. VekGuiSkinColors reads
 * those colours afresh on each call, and the painting functions take the result from their caller.
 * Frames, control selections and tracked menus are reached another way: VekGuiInstallLook
 * registers three provider callbacks, which answer only for windows marked through
 * VekGuiMarkSkinnedFrame and menus marked through VekGuiMarkSkinnedMenu. The state kept here is a
 * process-wide brush cache and the set of marked menus, each behind its own mutex.
 */
#include "makerlibs/vekgui/VekGuiLook.h"

#include "makerlibs/vekguiselector/CVekGuiSkin.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "platform/base/Rects.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/ControlLook.h"
#include "platform/ui/Controls.h"
#include "platform/ui/FrameLook.h"
#include "platform/ui/ListView.h"
#include "platform/ui/TreeView.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MenuLook.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

// Set on the top-level window only; controls find it by climbing with TopLevelOf.
constexpr LPCWSTR kSkinnedFrameProperty = u"VekGui.SkinnedFrame";

// The look's colours in skin-id order, each with its classic stand-in.
struct CLookColor {
    COLORREF CVekGuiColors::*member;
    int classic;
};
// A row's position decides its skin colour id: row 0 is id 100, and the field row at index 9 is id
// 109. Inserting or moving a row shifts the ids of the rows after it, so new colours belong at the
// end.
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

// A round mark filling the square: the inside, a one-pixel ring and a dot
// of 5 pixels across in the middle.
void Disc(HDC dc, const RECT& square, COLORREF inside, COLORREF ring, COLORREF dot)
{
    const int side = square.right - square.left;
    const double centre = side / 2.0, outer = side / 2.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Distances are taken from pixel centres. With a side of 13 the centre is 6.5, so
            // column 6 has dx 0 and the corner pixel, at about 8.5, is skipped. The ring covers
            // distances above 5.3 up to 6.5, and the dot those up to 2.6, which is two pixels
            // either way from the middle one.
            const double dx = x + 0.5 - centre, dy = y + 0.5 - centre;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance > outer)
                continue;
            const COLORREF color = distance > outer - 1.2 ? ring : distance <= 2.6 ? dot : inside;
            SetPixel(dc, square.left + x, square.top + y, color);
        }
}

RECT ClientOf(HWND hwnd)
{
    RECT rect {};
    GetClientRect(hwnd, &rect);
    return rect;
}

CString TextOf(HWND hwnd)
{
    const int length = GetWindowTextLengthW(hwnd);
    // One more character than the text, for the terminator. The string is then built from the
    // count really copied, not from the length asked for earlier.
    std::vector<char16_t> buffer(static_cast<size_t>(length) + 1, 0);
    const int got = GetWindowTextW(hwnd, buffer.data(), length + 1);
    return CString(buffer.data(), got);
}

// Draws `text` in `rect` in the control's font and that colour.
HGDIOBJ SelectControlFont(HWND hwnd, HDC dc)
{
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
    // A control that was never given a font answers null here, so the stock GUI font takes its
    // place.
    if (font == nullptr)
        font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    // Returns the object that was selected before. The caller must select it back when done, as
    // Text and LineExtent do.
    return SelectObject(dc, font);
}

// Takes the rectangle by value, because DrawTextW wants a pointer it may write through and callers
// go on using theirs.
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
    // DT_CALCRECT makes DrawTextW grow the rectangle to fit the text without drawing, so starting
    // from an empty one gives the size directly.
    DrawTextW(dc, text.GetString(), text.GetLength(), &measure, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    return SIZE { measure.right - measure.left, measure.bottom - measure.top };
}

// A small solid triangle pointing `direction` (0 down, 1 up, 2 left, 3 right), centred in `box`.
void Arrow(HDC dc, const RECT& box, int direction, COLORREF color)
{
    const int cx = (box.left + box.right) / 2;
    const int cy = (box.top + box.bottom) / 2;
    // Four one-pixel strips, 7, 5, 3 and 1 pixels long, make up the triangle. Pointing down, strip
    // 0 spans cx - 3 to cx + 3 at row cy - 2, and strip 3 is the single tip pixel at cy + 1.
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
    // The result can be ignored: without a skin the colours are still filled in with the classic
    // ones, and the band is then drawn plain.
    VekGuiSkinColors(colors);
    const auto skin = VekGuiAppliedSkin();
    // Only an active window gets the skin's picture. An inactive one, a missing skin or a failed
    // DrawPart ends in a plain fill, so the band is painted in each case.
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
    // The drawing callback is set only if the skin has a caption part; otherwise the look carries
    // just the plain caption colours.
    if (skin != nullptr && skin->PartRect(kVekGuiCaptionPart, part))
        look.drawCaptionBand = &DrawCaptionBand;
    return true;
}

// The top-level window a control lies in.
HWND TopLevelOf(HWND hwnd)
{
    // The style is tested before each step up, because GetParent on a popup window gives its
    // owner, and the climb would then pass the window wanted.
    while (hwnd != nullptr && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0)
        hwnd = GetParent(hwnd);
    return hwnd;
}

// The controls of a skinned window select and scroll in the skin's
// colours: what their owners' WM_CTLCOLOR* answers cannot say.
bool ProvideControlLook(HWND control, CControlLook& look)
{
    CVekGuiColors colors;
    const HWND top = TopLevelOf(control);
    if (top == nullptr || !VekGuiIsSkinnedFrame(top) || !VekGuiSkinColors(colors))
        return false;
    look.highlight = colors.highlight;
    look.highlightText = colors.highlightText;
    look.face = colors.face;
    look.faceText = colors.faceText;
    look.edge = colors.edge;
    look.trough = colors.field;
    look.flat = true;
    return true;
}

// The menus the library loaded, each with the popups under it.
struct CSkinnedMenus {
    std::mutex lock;
    std::set<HMENU> menus;
};

CSkinnedMenus& SkinnedMenus()
{
    static CSkinnedMenus* menus = new CSkinnedMenus; // outlives the statics that destroy menus at exit
    return *menus;
}

// Searches the menu tree depth first. The comparison comes before the depth test, so a popup 17
// levels down is still recognised but not searched any further; the limit bounds the recursion.
bool ContainsMenu(HMENU root, HMENU wanted, int depth)
{
    if (root == wanted)
        return true;
    if (depth > 16)
        return false;
    // A handle that is not a menu gives -1, so the loop does not run and the answer is false.
    const int count = GetMenuItemCount(root);
    for (int i = 0; i < count; ++i) {
        if (const HMENU popup = GetSubMenu(root, i); popup != nullptr && ContainsMenu(popup, wanted, depth + 1))
            return true;
    }
    return false;
}

// Tracked menus the library loaded are drawn flat in the control colours.
bool ProvideMenuLook(HMENU menu, CMenuLook& look)
{
    CVekGuiColors colors;
    if (!VekGuiIsSkinnedMenu(menu) || !VekGuiSkinColors(colors))
        return false;
    look.face = colors.face;
    look.text = colors.faceText;
    look.highlight = colors.highlight;
    look.highlightText = colors.highlightText;
    look.grayText = colors.disabledText;
    look.edge = colors.edge;
    look.flat = true;
    return true;
}

} // namespace

void VekGuiMarkSkinnedMenu(HMENU menu, bool skinned)
{
    if (menu == nullptr)
        return;
    CSkinnedMenus& menus = SkinnedMenus();
    const std::lock_guard guard(menus.lock);
    // Only the root is stored; its popups are found by searching at query time, so one attached
    // later counts as well. A root left in the set after its menu is destroyed could match an
    // unrelated menu that gets the same handle value.
    if (skinned)
        menus.menus.insert(menu);
    else
        menus.menus.erase(menu);
}

bool VekGuiIsSkinnedMenu(HMENU menu)
{
    if (menu == nullptr)
        return false;
    // The roots are copied under the lock and searched after it is released. The mutex is not
    // recursive, so no menu calls are made while it is held.
    std::vector<HMENU> roots;
    {
        CSkinnedMenus& menus = SkinnedMenus();
        const std::lock_guard guard(menus.lock);
        roots.assign(menus.menus.begin(), menus.menus.end());
    }
    return std::any_of(roots.begin(), roots.end(), [&](HMENU root) { return ContainsMenu(root, menu, 0); });
}

void VekGuiPaintSplitterBar(HDC dc, const RECT& bar, const CVekGuiColors& colors)
{
    Fill(dc, bar, colors.face);
    // The longer side decides: a bar 4 wide and 200 high gets its lines left and right. A square
    // one counts as lying between rows.
    const bool across = bar.bottom - bar.top > bar.right - bar.left; // a bar between columns
    if (across) {
        Fill(dc, RECT { bar.left, bar.top, bar.left + 1, bar.bottom }, colors.edge);
        Fill(dc, RECT { bar.right - 1, bar.top, bar.right, bar.bottom }, colors.edge);
    } else {
        Fill(dc, RECT { bar.left, bar.top, bar.right, bar.top + 1 }, colors.edge);
        Fill(dc, RECT { bar.left, bar.bottom - 1, bar.right, bar.bottom }, colors.edge);
    }
}

namespace {

struct CColorMessages {
    UINT get, set;
    COLORREF CVekGuiColors::*colour;
};

// Each colour the control does not have yet is set.
template <size_t N>
void TakeColors(HWND control, const CColorMessages (&kinds)[N])
{
    CVekGuiColors colors;
    if (!VekGuiSkinColors(colors))
        return;
    // Asking first spares a control that already has the colours a needless change and the repaint
    // that can follow. The cast cuts the answer to 32 bits, so a -1 for "no colour set" becomes
    // 0xFFFFFFFF, which differs from a plain RGB value, and the skin's colour is sent.
    for (const CColorMessages& kind : kinds) {
        const COLORREF wanted = colors.*kind.colour;
        if (static_cast<COLORREF>(SendMessageW(control, kind.get, 0, 0)) != wanted)
            SendMessageW(control, kind.set, 0, static_cast<LPARAM>(wanted));
    }
}

} // namespace

void VekGuiTakeListColors(HWND list)
{
    static constexpr CColorMessages kinds[] = {
        { LVM_GETBKCOLOR, LVM_SETBKCOLOR, &CVekGuiColors::field },
        { LVM_GETTEXTBKCOLOR, LVM_SETTEXTBKCOLOR, &CVekGuiColors::field },
        { LVM_GETTEXTCOLOR, LVM_SETTEXTCOLOR, &CVekGuiColors::fieldText },
    };
    TakeColors(list, kinds);
}

void VekGuiTakeTreeColors(HWND tree)
{
    static constexpr CColorMessages kinds[] = {
        { TVM_GETBKCOLOR, TVM_SETBKCOLOR, &CVekGuiColors::field },
        { TVM_GETTEXTCOLOR, TVM_SETTEXTCOLOR, &CVekGuiColors::fieldText },
    };
    TakeColors(tree, kinds);
}

// Fills every member whether or not a skin is applied; the return value only tells which case it
// was. The ids run from 100 for the first row to 113 for the last.
bool VekGuiSkinColors(CVekGuiColors& colors)
{
    const auto skin = VekGuiAppliedSkin();
    LONG id = kVekGuiFirstLookColor;
    for (const CLookColor& entry : kLookColors) {
        // The classic colour is put in first and Color may overwrite it, so an id the skin lacks
        // keeps the classic value.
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
    // The lookup adds a null entry for a new colour, which the next step fills. If creation fails
    // the entry stays null and the next request tries again. Masking off the top byte lets values
    // that differ only in their flag bits share one brush. The cache owns the brushes, so callers
    // must not delete them.
    HBRUSH& brush = (*brushes)[color & 0xFFFFFF];
    if (brush == nullptr)
        brush = CreateSolidBrush(color & 0xFFFFFF);
    return brush;
}

void VekGuiMarkSkinnedFrame(HWND hwnd)
{
    // The providers are installed before the mark is set, so they are in place once the window
    // counts as skinned. Repeated calls cost nothing more, as the installation runs once.
    VekGuiInstallLook();
    SetPropW(hwnd, kSkinnedFrameProperty, reinterpret_cast<HANDLE>(1));
}

bool VekGuiIsSkinnedFrame(HWND hwnd) { return GetPropW(hwnd, kSkinnedFrameProperty) != nullptr; }

HBRUSH VekGuiControlColor(HDC dc, UINT ctlColor, const CVekGuiColors& colors)
{
    // Edits and list boxes get the field colours, and the other kinds the dialog's. The text
    // background matches the returned brush, so no differently coloured blocks show behind the
    // letters.
    const bool field = ctlColor == 1 /* CTLCOLOR_EDIT */ || ctlColor == 2 /* CTLCOLOR_LISTBOX */;
    SetTextColor(dc, field ? colors.fieldText : colors.dialogText);
    SetBkColor(dc, field ? colors.field : colors.dialog);
    return VekGuiBrush(field ? colors.field : colors.dialog);
}

bool VekGuiPaintButton(HWND button, HDC dc, const CVekGuiColors& colors)
{
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(button, GWL_STYLE));
    const DWORD type = style & BS_TYPEMASK;
    // Decided before anything is drawn, so on false the caller can leave the whole button to other
    // drawing.
    if (type == BS_OWNERDRAW || (style & (BS_BITMAP | BS_ICON)) != 0)
        return false;
    const RECT client = ClientOf(button);
    const CString text = TextOf(button);
    const UINT state = static_cast<UINT>(SendMessageW(button, BM_GETSTATE, 0, 0));
    const bool enabled = IsWindowEnabled(button) != FALSE;
    const bool focused = GetFocus() == button;
    // Push buttons, and check boxes and radio buttons pushed-like: the
    // face, in the highlight while pushed (a pushed-like box stays so
    // while checked).
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_PUSHBOX || (style & BS_PUSHLIKE) != 0) {
        // The low two bits of the state are the check state (0 unchecked, 1 checked, 2
        // indeterminate), and the mask keeps the pushed and focus bits out. A pushed-like box in
        // the indeterminate state is therefore not shown as down.
        const bool down = (state & BST_PUSHED) != 0 || ((style & BS_PUSHLIKE) != 0 && (state & 3) == BST_CHECKED);
        Fill(dc, client, down ? colors.highlight : colors.face);
        Frame(dc, client, type == BS_DEFPUSHBUTTON ? colors.frame : colors.edge);
        if (focused) {
            RECT inner = client;
            InflateRect(&inner, -3, -3);
            Frame(dc, inner, down ? colors.highlightText : colors.highlight);
        }
        // Disabled is tested first, so a disabled button that is also checked keeps the grey text
        // on the highlight.
        Text(button, dc, text, client, !enabled ? colors.disabledText : down ? colors.highlightText : colors.faceText,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return true;
    }
    switch (type) {
    case BS_GROUPBOX: {
        // Has to run before the fill, which covers the group box's whole client area, its inside
        // included.
        ExcludeFramedSiblings(button, dc);
        Fill(dc, client, colors.dialog);
        // An empty caption is measured as "X", so the frame's top line sits at the same height as
        // in a box with a caption. With a line height of 14 it lies 7 pixels down, through the
        // middle of the text.
        const SIZE caption = LineExtent(button, dc, text.IsEmpty() ? CString(u"X") : text);
        const int lineHeight = std::max<int>(caption.cy, 1);
        Frame(dc, RECT { client.left, client.top + lineHeight / 2, client.right, client.bottom }, colors.edge);
        if (!text.IsEmpty()) {
            // The label's background breaks the frame line behind the caption. For a caption 40
            // wide and a client starting at 0 it runs from 8 to 52, with the text from 10, which
            // leaves 2 pixels on either side. A long caption is cut 6 pixels before the right
            // edge.
            RECT label { client.left + 8, client.top, std::min<LONG>(client.left + 8 + caption.cx + 4, client.right - 6),
                client.top + lineHeight };
            Fill(dc, label, colors.dialog);
            label.left += 2;
            Text(button, dc, text, label, enabled ? colors.dialogText : colors.disabledText, DT_SINGLELINE);
        }
        return true;
    }
    default: {
        // Check boxes: a field-coloured box, filled with the highlight while
        // checked (the edge colour when indeterminate). Radio buttons: a
        // field-coloured disc with an edge and a highlight dot.
        Fill(dc, client, colors.dialog);
        const int side = 13;
        // Centres the 13-pixel mark vertically: in a client 23 high it starts at 5 and ends at 18.
        const int top = (client.bottom - side) / 2;
        const RECT box { client.left, top, client.left + side, top + side };
        const UINT check = state & 3;
        // An unchecked radio button passes the field colour for the dot, which makes the dot
        // vanish into the disc.
        if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            Disc(dc, box, colors.field, colors.edge, check == BST_CHECKED ? colors.highlight : colors.field);
        else {
            Fill(dc, box, colors.field);
            Frame(dc, box, colors.edge);
            if (check != BST_UNCHECKED) {
                RECT mark = box;
                // Leaves a 7-pixel square inside the 13-pixel box, with field colour showing
                // between mark and edge.
                InflateRect(&mark, -3, -3);
                Fill(dc, mark, check == BST_CHECKED ? colors.highlight : colors.edge);
            }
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
    // The low two style bits hold the combo's type. A simple combo keeps its list open, so its
    // client area is not cut down to the field.
    if ((GetWindowLongPtrW(combo, GWL_STYLE) & 3) != CBS_SIMPLE)
        client.bottom = std::min<LONG>(client.bottom, ComboFieldHeight(combo));
    Fill(dc, client, colors.field);
    Frame(dc, client, colors.edge);
    // The arrow button takes at most half the width, so a narrow combo still shows some of its
    // field.
    const int buttonWidth = std::min<int>(GetSystemMetrics(SM_CXVSCROLL), client.right / 2);
    const RECT button { client.right - buttonWidth, client.top, client.right, client.bottom };
    Fill(dc, button, colors.face);
    Frame(dc, button, colors.edge);
    Arrow(dc, button, 0, colors.faceText);
    CString text;
    const auto selection = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    // Without a selection the answer is -1 and the field stays empty. The text shown is the
    // selected item's, not the window text.
    if (selection >= 0) {
        const auto length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(selection), 0);
        // A negative length, meaning an error, counts as 0, and the extra element holds the
        // terminator.
        std::vector<char16_t> buffer(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, 0);
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(selection), reinterpret_cast<LPARAM>(buffer.data()));
        text = CString(buffer.data());
    }
    RECT field { client.left + 2, client.top + 2, button.left - 1, client.bottom - 2 };
    const bool focused = GetFocus() == combo;
    if (focused)
        Fill(dc, field, colors.highlight);
    field.left += 2;
    // DT_NOPREFIX draws an ampersand in an item as it is instead of underlining the next letter.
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
    // Widened to 64 bits, as the difference of two int limits can exceed 32 bits. The position is
    // made relative to the low limit in the same way.
    const long long span = static_cast<long long>(range.iHigh) - range.iLow;
    const long long pos = static_cast<long long>(SendMessageW(progress, PBM_GETPOS, 0, 0)) - range.iLow;
    RECT inner = client;
    InflateRect(&inner, -1, -1);
    if (span > 0 && pos > 0) {
        // Multiplies before dividing to keep the fraction: with 98 pixels inside, a range of 0 to
        // 200 and position 50, the bar is 98 * 50 / 200 = 24 pixels. A position past the end is
        // capped at the full width; an empty range, or a position at or below the low limit, draws
        // no bar.
        inner.right = inner.left + static_cast<LONG>((inner.right - inner.left) * std::min(pos, span) / span);
        Fill(dc, inner, colors.highlight);
    }
}

namespace {

CString TabText(HWND tab, int index)
{
    // Starts zeroed, so a tab that yields no text gives an empty string. At most 255 characters
    // and the terminator fit.
    char16_t buffer[256] {};
    TCITEMW info;
    info.mask = TCIF_TEXT;
    info.pszText = buffer;
    info.cchTextMax = static_cast<int>(std::size(buffer));
    SendMessageW(tab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&info));
    return CString(buffer);
}

} // namespace

void VekGuiPaintTab(HWND tab, HDC dc, const CVekGuiColors& colors)
{
    const RECT client = ClientOf(tab);
    Fill(dc, client, colors.dialog);
    const int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    const int selected = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    // The first pass finds the lowest tab edge, so that with several rows the page frame starts
    // below them all. With no tabs the frame encloses the whole client area.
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
        const bool on = i == selected;
        Fill(dc, item, on ? colors.highlight : colors.face);
        Frame(dc, item, colors.edge);
        Text(tab, dc, TabText(tab, i), item, on ? colors.highlightText : colors.faceText,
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
    // Keeps 8 pixels free at each end for the thumb. A length of 116 leaves a track of 100, so
    // position 5 in a range of 0 to 10 gives 8 + 50 = 58, and the thumb covers 53 up to 64. An
    // empty range puts it at 8, and the 64-bit product keeps wide ranges from overflowing.
    const int track = std::max(length - 16, 1);
    const int at = 8 + (maximum > minimum ? static_cast<int>(static_cast<long long>(pos - minimum) * track / (maximum - minimum)) : 0);
    const int mid = across / 2;
    RECT channel { 8, mid - 2, length - 8, mid + 2 };
    RECT thumb { at - 5, mid - 9, at + 6, mid + 9 };
    // Both rectangles are worked out as for a horizontal slider; swapping x and y turns them
    // upright, with the minimum at the top.
    if (vertical) {
        channel = { channel.top, channel.left, channel.bottom, channel.right };
        thumb = { thumb.top, thumb.left, thumb.bottom, thumb.right };
    }
    Fill(dc, channel, colors.field);
    Frame(dc, channel, colors.edge);
    Fill(dc, thumb, colors.highlight);
    Frame(dc, thumb, colors.edge);
}

void VekGuiPaintScrollBar(HWND bar, HDC dc, const CVekGuiColors&)
{
    // The layer's bar drawing takes the skin through the control look.
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    GetScrollInfo(bar, SB_CTL, &info);
    DrawScrollBar(dc, ClientOf(bar), (GetWindowLongPtrW(bar, GWL_STYLE) & SBS_VERT) != 0, IsWindowEnabled(bar) != FALSE,
        info.nMin, info.nMax, static_cast<int>(info.nPage), info.nPos, bar);
}

void VekGuiPaintColorStatic(HWND control, HDC dc, COLORREF back, COLORREF text)
{
    const RECT client = ClientOf(control);
    Fill(dc, client, back);
    // The low two style bits give the alignment for a text static: 0 left, 1 centre, 2 right. The
    // remaining value falls back to left.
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
    // Translates the client area into window coordinates, in which the window's corner is 0, 0. A
    // window at 100, 50 whose client area starts at 102, 52 and measures 96 by 16 gives 2, 2, 98,
    // 18.
    const RECT inner { origin.x - window.left, origin.y - window.top, origin.x - window.left + client.right,
        origin.y - window.top + client.bottom };
    const RECT outer { 0, 0, window.right - window.left, window.bottom - window.top };
    const HDC dc = GetWindowDC(field);
    // Cuts the client area out before the fill, so only the border is painted and the field's text
    // stays.
    ExcludeClipRect(dc, inner.left, inner.top, inner.right, inner.bottom);
    Fill(dc, outer, colors.field);
    Frame(dc, outer, colors.edge);
    ReleaseDC(field, dc);
}

void VekGuiInstallLook()
{
    // Safe to call repeatedly, since the registration runs once. The providers read the skin each
    // time they are asked, so a later change of skin needs no new installation.
    static std::once_flag once;
    std::call_once(once, [] {
        SetFrameLookProvider(&ProvideFrameLook);
        SetControlLookProvider(&ProvideControlLook);
        SetMenuLookProvider(&ProvideMenuLook);
    });
}

void VekGuiPaintLightTab(HWND tab, HDC dc, const CVekGuiColors& colors)
{
    const RECT client = ClientOf(tab);
    Fill(dc, client, colors.face);
    const int count = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    const int selected = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    // A single pass is enough, as there is no page frame to place below the rows. The edge line
    // comes after the loop, so a selected tab that reaches the bottom cannot cover it.
    for (int i = 0; i < count; ++i) {
        RECT item {};
        if (!SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
            continue;
        const bool on = i == selected;
        if (on)
            Fill(dc, item, colors.highlight);
        Text(tab, dc, TabText(tab, i), item, on ? colors.highlightText : colors.faceText,
            DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // One line of the edge under the strip.
    Fill(dc, RECT { client.left, client.bottom - 1, client.right, client.bottom }, colors.edge);
}
