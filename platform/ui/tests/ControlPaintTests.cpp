#include "platform/gdi/Icons.h"
#include "platform/gdi/ImageCodecs.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/ControlPaint.h"
#include "platform/ui/Controls.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr char Script[] = R"(#define IDD_ALL 300
IDD_ALL DIALOGEX 0, 0, 220, 150
STYLE DS_SETFONT | WS_POPUP | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    DEFPUSHBUTTON   "OK", IDOK, 7, 7, 50, 14
    PUSHBUTTON      "Off", 401, 62, 7, 50, 14, WS_DISABLED
    AUTOCHECKBOX    "Log", 402, 120, 7, 60, 10
    GROUPBOX        "Mode", 403, 7, 30, 100, 40
    LISTBOX         404, 120, 30, 90, 40, NOT WS_BORDER
    CONTROL         "", 405, "msctls_progress32", PBS_SMOOTH, 7, 80, 100, 10
    LTEXT           "Name", 406, 7, 100, 60, 10
    EDITTEXT        407, 120, 80, 90, 14
    COMBOBOX        408, 120, 100, 90, 60, CBS_DROPDOWNLIST
    CONTROL         "", 409, "msctls_trackbar32", TBS_AUTOTICKS, 7, 115, 100, 20
    SCROLLBAR       410, 120, 120, 90, 10
END

#define IDI_HALF 500
301 DIALOGEX 0, 0, 120, 60
STYLE DS_SETFONT | WS_POPUP | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    ICON            IDI_HALF, 501, 4, 4, 20, 20
    PUSHBUTTON      "", 502, 40, 4, 50, 20, BS_ICON
    CONTROL         "", 503, "Static", SS_ICON, 4, 30, 20, 20
END
IDI_HALF ICON "half.png"

302 DIALOGEX 0, 0, 120, 80
STYLE DS_SETFONT | WS_POPUP | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    PUSHBUTTON      "Under", 601, 7, 30, 50, 14
    COMBOBOX        602, 7, 7, 100, 60, CBS_DROPDOWNLIST
END

303 DIALOGEX 0, 0, 140, 80
STYLE DS_SETFONT | WS_POPUP | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT           "Inside", 702, 15, 22, 60, 10
    PUSHBUTTON      "Auto", 703, 15, 40, 50, 14
    COMBOBOX        704, 70, 40, 50, 100, CBS_DROPDOWNLIST
    GROUPBOX        "Video", 701, 7, 7, 120, 60
    GROUPBOX        "", 705, 2, 2, 136, 76
END

304 DIALOGEX 0, 0, 140, 80
STYLE DS_SETFONT | WS_POPUP | WS_VISIBLE
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT           "Inside", 801, 20, 20, 60, 10
    CONTROL         "", 802, "Static", SS_OWNERDRAW, 5, 5, 130, 70
END
)";

// An 8 × 8 picture: opaque green on its right half, clear on the left.
std::vector<BYTE> HalfPicture()
{
    CDecodedImage image;
    image.width = image.height = 8;
    image.alpha = true;
    image.pixels.assign(8 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 4; x < 8; ++x) {
            BYTE* p = image.pixels.data() + (y * 8 + x) * 4;
            p[1] = 160;
            p[3] = 255;
        }
    std::vector<BYTE> png;
    EncodePng(image.View(), png);
    return png;
}

INT_PTR DialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? FALSE : FALSE; }

// Owner of the frame 802: red around the static 801, which it leaves out.
INT_PTR FrameOwnerProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_DRAWITEM)
        return FALSE;
    const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
    RECT inside {};
    GetWindowRect(GetDlgItem(dialog, 801), &inside);
    POINT corners[2] { { inside.left, inside.top }, { inside.right, inside.bottom } };
    for (POINT& corner : corners)
        ScreenToClient(item->hwndItem, &corner);
    ExcludeClipRect(item->hDC, corners[0].x, corners[0].y, corners[1].x, corners[1].y);
    const HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(item->hDC, &item->rcItem, red);
    DeleteObject(red);
    return TRUE;
}

RECT RectIn(HWND dialog, int id)
{
    RECT r {};
    const HWND control = GetDlgItem(dialog, id);
    GetWindowRect(control, &r);
    POINT a { r.left, r.top }, b { r.right, r.bottom };
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT { a.x, a.y, b.x, b.y };
}

class ControlPaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const std::vector<BYTE> half = HalfPicture();
        const CEmbeddedFile files[] = { { "half.png", half.data(), half.size() } };
        const CEmbeddedScript scripts[] = { { "paint", Script, sizeof Script - 1, files } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        m_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(300), nullptr, &DialogProc, 0);
        ASSERT_NE(m_dialog, nullptr);
    }
    void TearDown() override { DestroyWindow(m_dialog); }
    HWND Item(int id) const { return GetDlgItem(m_dialog, id); }
    HWND m_dialog { nullptr };
};

} // namespace

TEST_F(ControlPaintTest, EveryControlPaintsItsStateInTheClassicLook)
{
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    CheckDlgButton(m_dialog, 402, BST_CHECKED);
    SendDlgItemMessageW(m_dialog, 404, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"first"));
    SendDlgItemMessageW(m_dialog, 404, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"second"));
    SendDlgItemMessageW(m_dialog, 404, LB_SETCURSEL, 1, 0);
    SendDlgItemMessageW(m_dialog, 405, PBM_SETPOS, 30, 0);
    SetFocus(Item(IDOK));

    // The dialog's font reaches its controls.
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(m_dialog, WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(Item(406), WM_GETFONT, 0, 0)), font);
    LOGFONTW logFont;
    GetObjectW(font, sizeof logFont, &logFont);
    EXPECT_EQ(logFont.lfHeight, -11);

    const CWindowPixels pixels(m_dialog, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());

    // Push buttons: a face inside the frame, the default's black frame, the
    // dotted focus frame on the focused one, grey text on the disabled one.
    const RECT ok = RectIn(m_dialog, IDOK);
    EXPECT_EQ(pixels.At(ok.left, ok.top), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(pixels.At(ok.left + 3, ok.top + 3), face);
    EXPECT_EQ(pixels.At(ok.right - 2, ok.bottom - 2), GetSysColor(COLOR_3DDKSHADOW));
    int dots = 0;
    for (LONG x = ok.left + 4; x < ok.right - 4; ++x)
        dots += pixels.At(x, ok.top + 4) != face ? 1 : 0;
    EXPECT_GE(dots, (ok.right - ok.left - 8) / 2 - 1);
    EXPECT_LT(dots, ok.right - ok.left - 8); // dotted, not solid
    const RECT off = RectIn(m_dialog, 401);
    RECT inner { off.left + 3, off.top + 3, off.right - 3, off.bottom - 3 };
    EXPECT_GT(pixels.CountOther(inner, face), 0);
    EXPECT_EQ(pixels.Count(inner, GetSysColor(COLOR_BTNTEXT)), 0); // no black text: it is grey
    // The OK text: ink only inside the button.
    int dark = 0;
    for (LONG y = ok.top + 5; y < ok.bottom - 5; ++y)
        for (LONG x = ok.left + 5; x < ok.right - 5; ++x)
            dark += GetGValue(pixels.At(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 5);

    // The check box: a white box with a black mark in it.
    const RECT check = RectIn(m_dialog, 402);
    const LONG boxTop = check.top + (check.bottom - check.top - 13) / 2;
    const RECT box { check.left + 2, boxTop + 2, check.left + 11, boxTop + 11 };
    EXPECT_GT(pixels.Count(box, GetSysColor(COLOR_WINDOW)), 20);
    EXPECT_GT(pixels.Count(box, GetSysColor(COLOR_WINDOWTEXT)), 10);
    CheckDlgButton(m_dialog, 402, BST_UNCHECKED);
    EXPECT_EQ(CWindowPixels(m_dialog, PW_CLIENTONLY).Count(box, GetSysColor(COLOR_WINDOWTEXT)), 0);

    // The group box: its line broken by its text near the left.
    const RECT group = RectIn(m_dialog, 403);
    LONG lineY = -1;
    for (LONG y = group.top; y < group.top + 12 && lineY < 0; ++y)
        if (pixels.At(group.right - 3, y) == GetSysColor(COLOR_BTNSHADOW))
            lineY = y;
    ASSERT_GE(lineY, 0);
    EXPECT_EQ(pixels.At(group.left + 3, lineY), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_NE(pixels.At(group.left + 12, lineY), GetSysColor(COLOR_BTNSHADOW));

    // The selected list row is highlighted, the other is not.
    const RECT list = RectIn(m_dialog, 404);
    TEXTMETRICW metrics;
    const HDC screen = GetDC(nullptr);
    SelectObject(screen, font);
    GetTextMetricsW(screen, &metrics);
    ReleaseDC(nullptr, screen);
    const LONG row = metrics.tmHeight;
    EXPECT_GT(pixels.Count(RECT { list.left, list.top + row, list.right, list.top + 2 * row }, GetSysColor(COLOR_HIGHLIGHT)), 100);
    EXPECT_EQ(pixels.Count(RECT { list.left, list.top, list.right, list.top + row }, GetSysColor(COLOR_HIGHLIGHT)), 0);

    // The progress fill: 30 % of the inside, to a pixel.
    const RECT progress = RectIn(m_dialog, 405);
    const LONG mid = (progress.top + progress.bottom) / 2;
    LONG filled = 0;
    for (LONG x = progress.left; x < progress.right; ++x)
        filled += pixels.At(x, mid) == GetSysColor(COLOR_HIGHLIGHT) ? 1 : 0;
    const LONG insideWidth = progress.right - progress.left - 4;
    EXPECT_NEAR(filled, insideWidth * 30 / 100, 1);

    // The static text: ink inside its rectangle, on the dialog's face.
    const RECT name = RectIn(m_dialog, 406);
    EXPECT_GT(pixels.Count(name, GetSysColor(COLOR_WINDOWTEXT)), 0);
    EXPECT_EQ(pixels.At(name.right - 1, name.bottom - 1), face);
    // The edit field is white inside its sunken edge; the scroll bar and
    // trackbar draw raised parts.
    const RECT edit = RectIn(m_dialog, 407);
    EXPECT_EQ(pixels.At((edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2), GetSysColor(COLOR_WINDOW));
    const RECT bar = RectIn(m_dialog, 410);
    EXPECT_EQ(pixels.At(bar.left, bar.top), GetSysColor(COLOR_3DLIGHT));
}

TEST_F(ControlPaintTest, AClosedDropDownBoxPaintsItsFieldAndNotTheRoomItsListDropsInto)
{
    const HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(302), nullptr, &DialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The button under the box's list room, made before it: the box paints last.
    const RECT button = RectIn(dialog, 601);
    const RECT combo = RectIn(dialog, 602);
    ASSERT_GT(combo.bottom, button.bottom);
    ASSERT_GT(button.top, combo.top + ComboFieldHeight(GetDlgItem(dialog, 602)));
    const CWindowPixels pixels(dialog, PW_CLIENTONLY);
    EXPECT_EQ(pixels.At(button.right - 2, button.bottom - 2), GetSysColor(COLOR_3DDKSHADOW));
    int dark = 0;
    for (LONG y = button.top + 3; y < button.bottom - 3; ++y)
        for (LONG x = button.left + 3; x < button.right - 3; ++x)
            dark += GetGValue(pixels.At(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 5);
    DestroyWindow(dialog);
}

TEST_F(ControlPaintTest, ControlColourAnswersAreHonoured)
{
    // A parent that colours its statics gets its brush and text colour used.
    SetWindowLongPtrW(m_dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(+[](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        static HBRUSH brush = CreateSolidBrush(RGB(255, 255, 0));
        if (message == WM_CTLCOLORSTATIC) {
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 255));
            return reinterpret_cast<INT_PTR>(brush);
        }
        return FALSE;
    }));
    InvalidateRect(Item(406), nullptr, TRUE);
    const CWindowPixels pixels(m_dialog, PW_CLIENTONLY);
    const RECT name = RectIn(m_dialog, 406);
    EXPECT_EQ(pixels.At(name.right - 1, name.bottom - 1), RGB(255, 255, 0));
    EXPECT_GT(pixels.Count(name, RGB(0, 0, 255)), 0);
}

// List rows take the text colour their owner answers with its background,
// in a list box and in a combo box's drop list alike.
TEST_F(ControlPaintTest, ListTextTakesTheOwnersColours)
{
    SetWindowLongPtrW(m_dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(+[](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        static HBRUSH brush = CreateSolidBrush(RGB(40, 40, 40));
        if (message == WM_CTLCOLORLISTBOX) {
            SetTextColor(reinterpret_cast<HDC>(wParam), RGB(250, 250, 0));
            return reinterpret_cast<INT_PTR>(brush);
        }
        return FALSE;
    }));
    for (const char16_t* text : { u"First", u"Second" }) {
        SendMessageW(Item(404), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        SendMessageW(Item(408), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    const LONG row = static_cast<LONG>(SendMessageW(Item(404), LB_GETITEMHEIGHT, 0, 0));
    // Ink near the owner's yellow (antialiased edges blend toward the ground).
    const auto yellowInk = [](const CWindowPixels& pixels, const RECT& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const COLORREF c = pixels.At(x, y);
                n += GetRValue(c) > 180 && GetGValue(c) > 180 && GetBValue(c) < 60 ? 1 : 0;
            }
        return n;
    };
    {
        const CWindowPixels pixels(Item(404), PW_CLIENTONLY);
        EXPECT_EQ(pixels.At(70, 2), RGB(40, 40, 40));
        EXPECT_GT(yellowInk(pixels, RECT { 0, 0, 60, row }), 5);
    }
    SendMessageW(Item(408), CB_SHOWDROPDOWN, TRUE, 0);
    const HWND dropped = GetCapture();
    ASSERT_NE(dropped, nullptr);
    {
        const CWindowPixels pixels(dropped, PW_CLIENTONLY);
        EXPECT_EQ(pixels.At(70, row + 2), RGB(40, 40, 40));
        EXPECT_GT(yellowInk(pixels, RECT { 0, row, 60, 2 * row }), 5);
    }
    SendMessageW(Item(408), CB_SHOWDROPDOWN, FALSE, 0);
}

// Every change of a list box's rows or selection asks for painting, so
// the screen shows it without anything else.
TEST_F(ControlPaintTest, AListBoxShowsEachChangeOfItsRowsAtOnce)
{
    const HWND list = Item(404);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"First"));
    const struct {
        const char* what;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    } changes[] = {
        { "add", LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Second") },
        { "insert", LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Zero") },
        { "select", LB_SETCURSEL, 1, 0 },
        { "delete", LB_DELETESTRING, 0, 0 },
        { "empty", LB_RESETCONTENT, 0, 0 },
    };
    for (const auto& change : changes) {
        UpdateWindow(list);
        RECT dirty {};
        ASSERT_FALSE(GetUpdateRect(list, &dirty, FALSE)) << change.what;
        SendMessageW(list, change.message, change.wParam, change.lParam);
        EXPECT_TRUE(GetUpdateRect(list, &dirty, FALSE)) << change.what;
    }
}

TEST_F(ControlPaintTest, ANewTextShowsAtOnceInStaticsAndButtons)
{
    // Painted once, a static and a button ask to be painted again when
    // their text changes, so the new text shows without anything else.
    for (const int id : { 406, IDOK }) {
        UpdateWindow(Item(id));
        RECT dirty {};
        ASSERT_FALSE(GetUpdateRect(Item(id), &dirty, FALSE)) << id;
        SetWindowTextW(Item(id), u"Other");
        EXPECT_TRUE(GetUpdateRect(Item(id), &dirty, FALSE)) << id;
    }
}

TEST_F(ControlPaintTest, GroupBoxesPaintedAgainLeaveTheControlsTheyFrameShowing)
{
    const HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(303), nullptr, &DialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // The boxes alone are painted again, after the controls inside them,
    // the inner one first.
    InvalidateRect(GetDlgItem(dialog, 701), nullptr, TRUE);
    InvalidateRect(GetDlgItem(dialog, 705), nullptr, TRUE);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    const CWindowPixels pixels(dialog, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    EXPECT_GT(pixels.CountOther(RectIn(dialog, 702), face), 10) << "the static's text";
    const RECT button = RectIn(dialog, 703);
    EXPECT_EQ(pixels.At(button.right - 2, button.bottom - 2), GetSysColor(COLOR_3DDKSHADOW)) << "the button's frame";
    // The box's own frame and caption still show, the frame also across
    // the room the closed list would drop into.
    const RECT box = RectIn(dialog, 701);
    const RECT list = RectIn(dialog, 704);
    ASSERT_GT(list.bottom, box.bottom);
    EXPECT_GT(pixels.CountOther(RECT { box.left, box.bottom - 3, box.right, box.bottom }, face), 2 * (box.right - box.left) - 10);
    EXPECT_GT(pixels.CountOther(RECT { box.left + 8, box.top, box.left + 40, box.top + 10 }, face), 10);
    DestroyWindow(dialog);
}

TEST_F(ControlPaintTest, AnOwnerDrawnStaticIsTheOwnersToPaintAllOf)
{
    const HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(304), nullptr, &FrameOwnerProc, 0);
    ASSERT_NE(dialog, nullptr);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    // The frame painted again over the static it leaves out.
    InvalidateRect(GetDlgItem(dialog, 802), nullptr, TRUE);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageW(&msg);
    const CWindowPixels pixels(dialog, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    const RECT inside = RectIn(dialog, 801);
    EXPECT_EQ(pixels.Count(inside, RGB(255, 0, 0)), 0);
    EXPECT_GT(pixels.CountOther(inside, GetSysColor(COLOR_BTNFACE)), 10) << "the static's text";
    const RECT frame = RectIn(dialog, 802);
    EXPECT_EQ(pixels.At(frame.left + 2, frame.top + 2), RGB(255, 0, 0));
    DestroyWindow(dialog);
}

TEST_F(ControlPaintTest, AControlDisabledOrEnabledIsPaintedAgain)
{
    // A check box, a group box, a static, an edit and a drop-down box.
    for (const int id : { 402, 403, 406, 407, 408 }) {
        UpdateWindow(Item(id));
        RECT dirty {};
        ASSERT_FALSE(GetUpdateRect(Item(id), &dirty, FALSE)) << id;
        EnableWindow(Item(id), FALSE);
        EXPECT_TRUE(GetUpdateRect(Item(id), &dirty, FALSE)) << id;
        UpdateWindow(Item(id));
        EnableWindow(Item(id), TRUE);
        EXPECT_TRUE(GetUpdateRect(Item(id), &dirty, FALSE)) << id;
    }
}

TEST_F(ControlPaintTest, IconsDrawInStaticsAndButtons)
{
    const HWND dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(301), nullptr, &DialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The ICON statement's static loads its icon, at the system's size.
    const auto named = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, 501, STM_GETICON, 0, 0));
    ASSERT_NE(named, nullptr);
    SIZE size;
    ASSERT_TRUE(GetIconSize(named, &size));
    EXPECT_EQ(size.cx, 32);
    const HICON error = LoadIconW(nullptr, IDI_ERROR);
    SendDlgItemMessageW(dialog, 502, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(error));
    SendDlgItemMessageW(dialog, 503, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(error));
    UpdateWindow(dialog);

    const CWindowPixels pixels(dialog, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    const COLORREF green = RGB(0, 160, 0), red = RGB(200, 32, 32), face = GetSysColor(COLOR_BTNFACE);
    // Only the opaque half of the picture draws; the rest shows the dialog.
    const RECT icon = RectIn(dialog, 501);
    EXPECT_EQ(pixels.Count(RECT { icon.left, icon.top, icon.left + 16, icon.top + 32 }, green), 0);
    EXPECT_EQ(pixels.Count(RECT { icon.left + 16, icon.top, icon.left + 32, icon.top + 32 }, green), 16 * 32);
    EXPECT_EQ(pixels.At(icon.left + 2, icon.top + 2), face);
    // The button's icon sits in the middle of its face, the static's at its corner.
    const RECT button = RectIn(dialog, 502);
    const int midX = (button.left + button.right) / 2, midY = (button.top + button.bottom) / 2;
    EXPECT_GT(pixels.Count(RECT { midX - 16, midY - 16, midX + 16, midY + 16 }, red), 200);
    EXPECT_EQ(pixels.At(button.left + 4, button.top + 4), face); // the icon's clear corner
    const RECT plain = RectIn(dialog, 503);
    EXPECT_GT(pixels.Count(RECT { plain.left, plain.top, plain.left + 32, plain.top + 32 }, red), 200);
    DestroyWindow(dialog);
}

TEST_F(ControlPaintTest, ListBoxScrollsByItsTopIndex)
{
    const HWND list = Item(404);
    for (int i = 0; i < 12; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::u16string(u"item ").append(1, char16_t(u'a' + i)).c_str()));
    const int line = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    RECT client {};
    GetClientRect(list, &client);
    const int rows = client.bottom / line;
    ASSERT_GT(rows, 1);
    ASSERT_LT(rows, 12);

    struct Step {
        UINT message;
        WPARAM wParam;
        int top; // the top index after it
    } steps[] = {
        { LB_SETTOPINDEX, 3, 3 },
        { LB_SETTOPINDEX, 11, 12 - rows }, // never past the last full page
        { WM_VSCROLL, SB_LINEUP, 11 - rows },
        { WM_VSCROLL, SB_TOP, 0 },
        { WM_VSCROLL, SB_PAGEDOWN, rows },
        { WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 2), 2 },
        { WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 5 },
        { WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0 },
        { LB_SETCURSEL, 10, 11 - rows }, // the current item comes into view, at the bottom
        { LB_SETCURSEL, 1, 1 },          // ... or at the top
    };
    for (const auto& s : steps) {
        SendMessageW(list, s.message, s.wParam, 0);
        EXPECT_EQ(SendMessageW(list, LB_GETTOPINDEX, 0, 0), s.top) << s.message << " " << s.wParam;
    }
    EXPECT_EQ(SendMessageW(list, LB_SETTOPINDEX, 12, 0), LB_ERR);
    EXPECT_EQ(SendMessageW(list, LB_ITEMFROMPOINT, 0, MAKELPARAM(5, line * 2 + 1)), 3);

    // A click selects the row under it; the highlighted row is where the
    // scrolled list shows it.
    SendMessageW(list, WM_LBUTTONDOWN, 0x0001, MAKELPARAM(5, line + 1));
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), 2);
    RECT item {};
    ASSERT_EQ(SendMessageW(list, LB_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&item)), LB_OKAY);
    EXPECT_EQ(item.top, line);
    UpdateWindow(m_dialog);
    const CWindowPixels pixels(list, PW_CLIENTONLY);
    ASSERT_TRUE(pixels.Ok());
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(pixels.Count(RECT { 0, 0, client.right, line }, highlight), 0);
    EXPECT_GT(pixels.Count(RECT { 0, line, client.right, 2 * line }, highlight), client.right * line / 2);
    EXPECT_EQ(pixels.Count(RECT { 0, 2 * line, client.right, client.bottom }, highlight), 0);
}

// A Japanese name in controls whose dialog font is "MS Shell Dlg" (no
// kana in it) draws with ink about as wide as in a Japanese face: in an
// edit (a text page's box), a static and a list box's row.
TEST_F(ControlPaintTest, JapaneseTextDrawsInTheDialogFontThroughTheFallback)
{
    const std::u16string scene = u"\u30B7\u30FC\u30F3 2";
    SetWindowTextW(Item(407), scene.c_str());
    SetWindowTextW(Item(406), scene.c_str());
    SendMessageW(Item(404), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(scene.c_str()));
    LOGFONTW font {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(Item(407), WM_GETFONT, 0, 0)), sizeof font, &font);
    std::copy_n(u"MS Gothic", 10, font.lfFaceName);
    const HFONT japanese = CreateFontIndirectW(&font);
    const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, japanese);
    SIZE expected {};
    GetTextExtentPoint32W(dc, scene.c_str(), static_cast<int>(scene.size()), &expected);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(japanese);
    ASSERT_GT(expected.cx, 30);
    for (const int id : { 407, 406, 404 }) {
        const CWindowPixels pixels(Item(id), PW_CLIENTONLY);
        RECT client {};
        GetClientRect(Item(id), &client);
        const LONG row = id == 404 ? static_cast<LONG>(SendMessageW(Item(404), LB_GETITEMHEIGHT, 0, 0)) : client.bottom;
        const COLORREF ground = pixels.At(client.right - 2, row / 2);
        LONG left = client.right, right = 0;
        for (LONG y = 0; y < row; ++y)
            for (LONG x = 0; x < client.right; ++x)
                if (const COLORREF c = pixels.At(x, y); c != ground && GetRValue(c) < 128) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                }
        EXPECT_GT(right - left, expected.cx * 8 / 10) << id;
        EXPECT_LT(right - left, expected.cx * 12 / 10) << id;
    }
}
