// The bitmap button by pixel rules: sheets the test draws, loaded as the
// program loads its own (a resource module holding them), read back with
// PrintWindow.

#include "discwright/app/BmpButton.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr UINT kGradientSheet = 901; // cells of 40 x 20, every pixel its own colour
constexpr UINT kPageSheet = 902;     // cells of 130 x 35 in four quadrants
constexpr UINT kPlainSheet = 903;    // cells of 40 x 20, one colour a state

using CPixelRule = std::function<COLORREF(int state, int row, int x, int y)>;

COLORREF GradientPixel(int state, int row, int x, int y) { return RGB(x * 6, y * 12, state * 40 + row * 20); }

// Quadrant colours with a small ramp, so that a pixel-for-pixel copy is
// told from one shifted by a pixel.
COLORREF PagePixel(int state, int, int x, int y)
{
    return RGB((x < 65 ? 40 : 200) + x % 8, (y < 17 ? 40 : 200) + y % 8, state * 40);
}

COLORREF PlainPixel(int state, int row, int, int) { return RGB(90, 60, state * 40 + row * 20); }

void WriteSheet(const CTempDir& dir, const std::string& name, int cellWidth, int cellHeight, int rows,
    const CPixelRule& rule)
{
    CImage sheet;
    ASSERT_TRUE(sheet.Create(cellWidth * kButtonImageStates, cellHeight * rows, 24));
    for (int row = 0; row < rows; ++row)
        for (int state = 0; state < kButtonImageStates; ++state)
            for (int y = 0; y < cellHeight; ++y)
                for (int x = 0; x < cellWidth; ++x) {
                    const COLORREF c = rule(state, row, x, y);
                    auto* p = static_cast<BYTE*>(sheet.GetPixelAddress(state * cellWidth + x, row * cellHeight + y));
                    p[0] = GetBValue(c);
                    p[1] = GetGValue(c);
                    p[2] = GetRValue(c);
                }
    ASSERT_EQ(sheet.Save(dir.Wide(name).c_str()), S_OK);
}

// A resource module of sheets behind the program's resources, as a
// language library holds the program's pictures.
class CSheetModule {
public:
    CSheetModule()
    {
        WriteSheet(m_dir, "gradient.png", 40, 20, 2, GradientPixel);
        WriteSheet(m_dir, "page.png", 130, 35, 1, PagePixel);
        WriteSheet(m_dir, "plain.png", 40, 20, 2, PlainPixel);
        std::ofstream(m_dir.Path() / "Sheets.dll") << "901 BITMAP \"gradient.png\"\n"
                                                      "902 BITMAP \"page.png\"\n"
                                                      "903 BITMAP \"plain.png\"\n";
        m_module = LoadLibraryW(m_dir.Wide("Sheets.dll").c_str());
        if (m_module != nullptr)
            m_chain = std::make_unique<CDynLinkLibrary>(m_module);
    }
    bool Ok() const { return m_module != nullptr; }

private:
    CTempDir m_dir;
    HMODULE m_module { nullptr };
    std::unique_ptr<CDynLinkLibrary> m_chain;
};

// What reaches the button class's own procedure under the object.
std::vector<UINT> g_systemMessages;
WNDPROC g_buttonProc = nullptr;

LRESULT RecordingButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_systemMessages.push_back(message);
    return CallWindowProcW(g_buttonProc, hwnd, message, wParam, lParam);
}

class CCountingBmpButton : public CBmpButton {
public:
    int paints { 0 };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
            ++paints;
        return CBmpButton::WindowProc(message, wParam, lParam);
    }
};

class BmpButton : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_sheets = new CSheetModule; }
    static void TearDownTestSuite()
    {
        delete s_sheets;
        s_sheets = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_sheets->Ok());
        ASSERT_TRUE(RegisterControlClasses());
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, u"parent", WS_POPUP | WS_VISIBLE, 40, 40, 640, 320, nullptr, nullptr));
        g_systemMessages.clear();
    }

    // A bordered button whose client area is `width` x `height`; its own
    // class procedure records what reaches it.
    void Make(CBmpButton& button, DWORD style, int width, int height, LPCWSTR text = u"")
    {
        const HWND hwnd = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | WS_BORDER | style, 10, 10,
            width + 2, height + 2, m_parent, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        g_buttonProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingButtonProc)));
        ASSERT_TRUE(button.SubclassWindow(hwnd));
        RECT client {};
        ::GetClientRect(hwnd, &client);
        ASSERT_EQ(client.right, width);
        ASSERT_EQ(client.bottom, height);
    }

    static void Sheet(CBmpButton& button, UINT id, SIZE cell, SIZE* corner = nullptr)
    {
        button.SetFrameBitmap(id, &cell, corner);
        ASSERT_NE(button.m_pFrameSheet->GetSafeHandle(), nullptr);
    }

    static CSheetModule* s_sheets;
    CWnd m_parent;
};

CSheetModule* BmpButton::s_sheets = nullptr;

bool Near(COLORREF a, COLORREF b, int tolerance)
{
    return std::abs(GetRValue(a) - GetRValue(b)) <= tolerance && std::abs(GetGValue(a) - GetGValue(b)) <= tolerance
        && std::abs(GetBValue(a) - GetBValue(b)) <= tolerance;
}

int CountWhere(const CWindowPixels& pixels, int width, int height, const std::function<bool(COLORREF)>& rule)
{
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            n += rule(pixels.At(x, y)) ? 1 : 0;
    return n;
}

TEST_F(BmpButton, ACellOfThePicturesSizeIsCopiedAndOneLargerIsSliced)
{
    struct CCase {
        int width, height; // client area; the picture is 2 more each way
        bool copied;
    };
    for (const CCase c : { CCase { 38, 18, true }, CCase { 39, 18, false }, CCase { 38, 19, false }, CCase { 90, 50, false } }) {
        CBmpButton button;
        Make(button, BS_PUSHBUTTON, c.width, c.height);
        Sheet(button, kGradientSheet, SIZE { 40, 20 });
        const CWindowPixels pixels(button, PW_CLIENTONLY);
        ASSERT_TRUE(pixels.Ok());
        const int imageWidth = c.width + 2;
        const int imageHeight = c.height + 2;
        // The client area shows the picture from its pixel (1, 1).
        const auto image = [&](int x, int y) { return pixels.At(x - 1, y - 1); };
        if (c.copied) {
            for (int y = 1; y <= c.height; ++y)
                for (int x = 1; x <= c.width; ++x)
                    ASSERT_EQ(image(x, y), GradientPixel(0, 0, x, y)) << x << "," << y;
            // The frame paint draws the picture's ring into the border.
            const CWindowPixels window(button);
            for (int x = 0; x < imageWidth; ++x) {
                ASSERT_EQ(window.At(x, 0), GradientPixel(0, 0, x, 0)) << x;
                ASSERT_EQ(window.At(x, imageHeight - 1), GradientPixel(0, 0, x, imageHeight - 1)) << x;
            }
            for (int y = 0; y < imageHeight; ++y) {
                ASSERT_EQ(window.At(0, y), GradientPixel(0, 0, 0, y)) << y;
                ASSERT_EQ(window.At(imageWidth - 1, y), GradientPixel(0, 0, imageWidth - 1, y)) << y;
            }
            continue;
        }
        // The four 7 x 7 corners unscaled, each at its own corner.
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 7; ++i) {
                if (i >= 1 && j >= 1) {
                    EXPECT_EQ(image(i, j), GradientPixel(0, 0, i, j)) << c.width << " top-left " << i << "," << j;
                }
                const int right = imageWidth - 7 + i;
                const int bottom = imageHeight - 7 + j;
                if (right <= c.width && bottom <= c.height) {
                    EXPECT_EQ(image(right, bottom), GradientPixel(0, 0, 33 + i, 13 + j))
                        << c.width << "x" << c.height << " bottom-right " << i << "," << j;
                }
                if (right <= c.width && j >= 1) {
                    EXPECT_EQ(image(right, j), GradientPixel(0, 0, 33 + i, j)) << c.width << " top-right";
                }
            }
        // The middle is stretched from the strip one pixel short of the
        // cell's middle, x 7..31: the column left of the right corner shows
        // the strip's end, never the corner's first column (x 33).
        EXPECT_LE(GetRValue(image(imageWidth - 8, imageHeight / 2)), 31 * 6 + 2) << c.width;
    }
}

TEST_F(BmpButton, ACornerAsLargeAsTheCellPlacesTheCellWhole)
{
    SIZE cell { 130, 35 };
    {
        CBmpButton button;
        Make(button, BS_PUSHBUTTON, 130, 35);
        button.SetFrameBitmap(0, &cell, &cell); // nothing happens
        EXPECT_EQ(button.m_pFrameSheet, &CBmpButton::DefaultFrameSheet());
        EXPECT_EQ(button.m_szCell.cx, 120);
        Sheet(button, kPageSheet, cell, &cell);
        const CWindowPixels pixels(button, PW_CLIENTONLY);
        for (int y = 0; y < 35; ++y)
            for (int x = 0; x < 130; ++x)
                ASSERT_EQ(pixels.At(x, y), PagePixel(0, 0, x, y)) << x << "," << y;
    }
    {
        // A larger button gets the whole cell stretched: each quadrant keeps
        // its colour over its share of the client area.
        CBmpButton button;
        Make(button, BS_PUSHBUTTON, 260, 70);
        Sheet(button, kPageSheet, cell, &cell);
        const CWindowPixels pixels(button, PW_CLIENTONLY);
        EXPECT_TRUE(Near(pixels.At(60, 16), RGB(44, 44, 0), 10));
        EXPECT_TRUE(Near(pixels.At(200, 16), RGB(204, 44, 0), 10));
        EXPECT_TRUE(Near(pixels.At(60, 54), RGB(44, 204, 0), 10));
        EXPECT_TRUE(Near(pixels.At(200, 54), RGB(204, 204, 0), 10));
    }
}

TEST_F(BmpButton, WithoutItsOwnSheetNothingIsDrawn)
{
    CBmpButton button;
    Make(button, BS_PUSHBUTTON, 80, 24, u"Start");
    const CWindowPixels pixels(button, PW_CLIENTONLY);
    const COLORREF first = pixels.At(0, 0);
    EXPECT_EQ(CountWhere(pixels, 80, 24, [&](COLORREF c) { return c != first; }), 0);
}

TEST_F(BmpButton, HoverShowsItsPictureUntilThePointerLeaves)
{
    CBmpButton button;
    Make(button, BS_PUSHBUTTON, 38, 18);
    Sheet(button, kPlainSheet, SIZE { 40, 20 });
    const auto stateShown = [&] { return GetBValue(CWindowPixels(button, PW_CLIENTONLY).At(19, 9)) / 40; };
    EXPECT_EQ(stateShown(), BIS_NORMAL);
    user::MoveTo(user::OnScreen(button, POINT { 10, 5 }));
    user::Pump();
    EXPECT_EQ(button.m_bHover, 1);
    EXPECT_EQ(stateShown(), BIS_HOVER);
    user::MoveTo(user::OnScreen(m_parent, POINT { 300, 200 }));
    user::Pump();
    EXPECT_EQ(button.m_bHover, 0);
    EXPECT_EQ(stateShown(), BIS_NORMAL);

    // Disabled, it shows its disabled picture and takes no hover.
    button.EnableWindow(FALSE);
    EXPECT_EQ(stateShown(), BIS_DISABLED);
    button.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(10, 5));
    user::MoveTo(user::OnScreen(button, POINT { 10, 5 }));
    user::Pump();
    EXPECT_EQ(button.m_bHover, 0);
    EXPECT_EQ(stateShown(), BIS_DISABLED);
}

TEST_F(BmpButton, DarkTextHasAWhiteHaloInThePressedAndHoverStates)
{
    struct CCase {
        int state;
        bool halo;
    };
    for (const CCase c : { CCase { BIS_NORMAL, false }, CCase { BIS_PRESSED, true }, CCase { BIS_FOCUSED, false },
             CCase { BIS_HOVER, true }, CCase { BIS_FOCUSED_HOVER, true } }) {
        CBmpButton button;
        Make(button, BS_PUSHBUTTON, 118, 38, u"Write");
        Sheet(button, kPlainSheet, SIZE { 40, 20 });
        button.m_bDarkText = 1;
        if (c.state == BIS_PRESSED)
            button.SetState(TRUE);
        if (c.state == BIS_FOCUSED || c.state == BIS_FOCUSED_HOVER)
            ::SetFocus(button);
        if (c.state == BIS_HOVER || c.state == BIS_FOCUSED_HOVER) {
            button.m_bHover = 1;
            button.Invalidate();
        }
        const CWindowPixels pixels(button, PW_CLIENTONLY);
        ASSERT_EQ(GetBValue(pixels.At(2, 2)) / 40, c.state);
        const int white = CountWhere(pixels, 118, 38, [](COLORREF p) { return p == RGB(255, 255, 255); });
        const int black = CountWhere(pixels, 118, 38, [](COLORREF p) { return p == RGB(0, 0, 0); });
        EXPECT_GT(black, 0) << c.state;
        EXPECT_EQ(white > 0, c.halo) << c.state;
    }
}

TEST_F(BmpButton, ACheckBoxDrawsItsGlyphBesideTheText)
{
    // The program gives no button a glyph sheet; a test's own shows the drawing.
    CBitmap glyphs;
    ASSERT_TRUE(glyphs.Attach(LoadBitmapW(AfxFindBitmapResourceHandle(kGradientSheet), MAKEINTRESOURCEW(kGradientSheet))));
    CBmpButton button;
    Make(button, BS_AUTOCHECKBOX, 118, 38, u"Box");
    button.m_pCheckSheet = &glyphs;
    button.SetCheck(BST_CHECKED);
    const int glyphTop = (40 - 16) / 2;
    {
        const CWindowPixels pixels(button, PW_CLIENTONLY);
        // The glyph (the sheet's 16 x 16 square at (0, 16): state 0,
        // checked) at the left, centred vertically; the rest the light face.
        for (int y = 0; y < 16; ++y)
            for (int x = 1; x < 16; ++x)
                ASSERT_EQ(pixels.At(x - 1, glyphTop + y - 1), GradientPixel(0, (16 + y) / 20, x, (16 + y) % 20)) << x << "," << y;
        EXPECT_EQ(pixels.At(116, 1), RGB(0xEE, 0xEE, 0xEE));
        EXPECT_EQ(CountWhere(pixels, 118, 38, [](COLORREF p) { return p == RGB(0xEB, 0x9D, 0x00); }), 0);
    }
    // With the pointer over it the text is underlined.
    button.m_bHover = 1;
    button.Invalidate();
    const CWindowPixels pixels(button, PW_CLIENTONLY);
    EXPECT_GT(CountWhere(pixels, 118, 38, [](COLORREF p) { return p == RGB(0xEB, 0x9D, 0x00); }), 5);
    button.m_pCheckSheet = &CBmpButton::DefaultCheckSheet();
}

TEST_F(BmpButton, AnIndeterminateCheckLeavesTheClientUnpainted)
{
    CBmpButton button;
    Make(button, BS_AUTO3STATE | BS_PUSHLIKE, 38, 18);
    Sheet(button, kPlainSheet, SIZE { 40, 20 });
    const auto paintRedThenRepaint = [&] {
        HDC dc = ::GetDC(button);
        const RECT client { 0, 0, 38, 18 };
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        FillRect(dc, &client, red);
        DeleteObject(red);
        ::ReleaseDC(button, dc);
        InvalidateRect(button, nullptr, FALSE);
        const CWindowPixels pixels(button, PW_CLIENTONLY);
        return CountWhere(pixels, 38, 18, [](COLORREF p) { return p == RGB(255, 0, 0); });
    };
    button.SetCheck(BST_INDETERMINATE);
    ASSERT_EQ(button.GetCheck(), static_cast<int>(BST_INDETERMINATE));
    EXPECT_EQ(paintRedThenRepaint(), 38 * 18);
    button.SetCheck(BST_CHECKED);
    EXPECT_EQ(paintRedThenRepaint(), 0);
}

TEST_F(BmpButton, StateChangesPaintOnceAndNeverTheSystemsLook)
{
    CCountingBmpButton button;
    Make(button, BS_PUSHBUTTON, 38, 18, u"Go");
    Sheet(button, kPlainSheet, SIZE { 40, 20 });
    UpdateWindow(m_parent);
    button.paints = 0;

    // The stored value again: nothing is painted at once.
    button.SendMessage(BM_SETSTATE, 0);
    EXPECT_EQ(button.paints, 0);
    // A new one paints once, in the call.
    button.SendMessage(BM_SETSTATE, 1);
    EXPECT_EQ(button.paints, 1);
    EXPECT_EQ(button.m_nState, 1);
    EXPECT_EQ(GetBValue(CWindowPixels(button, PW_CLIENTONLY).At(19, 9)) / 40, BIS_PRESSED);
    button.SendMessage(BM_SETSTATE, 0);

    // Focus and enabling: painted once each, at once.
    button.paints = 0;
    ::SetFocus(button);
    EXPECT_EQ(button.paints, 1);
    ::SetFocus(m_parent);
    EXPECT_EQ(button.paints, 2);
    button.EnableWindow(FALSE);
    EXPECT_EQ(button.paints, 3);
    button.EnableWindow(TRUE);
    // A new text marks the pictures for a rebuild without painting at once.
    button.SetWindowText(u"Stop");
    EXPECT_EQ(button.paints, 4);
    EXPECT_EQ(button.m_bDirty, 1);
    EXPECT_EQ(GetBValue(CWindowPixels(button, PW_CLIENTONLY).At(1, 1)) / 40, BIS_NORMAL);
    EXPECT_EQ(button.m_bDirty, 0);

    // The cue state stays with the button.
    button.SendMessage(WM_UPDATEUISTATE, 0x10002, 0);
    for (const UINT message : g_systemMessages) {
        EXPECT_NE(message, static_cast<UINT>(WM_PAINT)) << "the system's face was painted";
        EXPECT_NE(message, static_cast<UINT>(WM_UPDATEUISTATE));
    }
    // The rest of what the button class does still reaches it.
    EXPECT_NE(std::find(g_systemMessages.begin(), g_systemMessages.end(), static_cast<UINT>(BM_SETSTATE)),
        g_systemMessages.end());
}

} // namespace
