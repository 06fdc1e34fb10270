/*
 * Tests icons and bitmaps from creation to drawing: icons built from a mask and a colour bitmap,
 * pictures loaded from program resources and files, and the system icons. Each drawing test paints
 * a canvas in a known colour, draws over it and reads single pixels back to see which were
 * covered, blended or left alone. Resources must be registered before the first load by number,
 * and the thread's UI language then chooses among them. Icons from CreateIconIndirect and
 * LoadImageW belong to the test, which destroys them, while those from LoadIconW are shared and
 * survive DestroyIcon.
 */
#include "platform/base/WinError.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "TextCanvas.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <span>
#include <vector>

// Declared outside the unnamed namespace because it needs external linkage. The resource test
// expects a bitmap numbered 200 and an icon numbered 300 in it.
std::span<const CEmbeddedScript> IconTestPictures();

namespace {

COLORREF At(const CTextCanvas& canvas, int x, int y)
{
    // The canvas stores blue first, so the bytes are swapped into the order RGB expects.
    const BYTE* p = canvas.Pixel(x, y);
    return RGB(p[2], p[1], p[0]);
}

void Paint(CTextCanvas& canvas, COLORREF color, int width, int height)
{
    const HBRUSH brush = CreateSolidBrush(color);
    const RECT all { 0, 0, width, height };
    FillRect(canvas.Dc(), &all, brush);
    DeleteObject(brush);
}

// A 32-bit bitmap of `width` × `height` whose pixels `pixel` gives as
// blue-green-red-fourth byte.
template <class F>
HBITMAP MakeBitmap(int width, int height, F pixel)
{
    // Rows go from the top down without padding. In these values red is 0xFF0000, whereas the
    // COLORREF for red is 0x0000FF, so the two forms must not be mixed. CreateBitmap copies the
    // bits, and the vector may end with the function.
    std::vector<DWORD> bits(static_cast<size_t>(width * height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bits[static_cast<size_t>(y * width + x)] = pixel(x, y);
    return CreateBitmap(width, height, 1, 32, bits.data());
}

constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kRed = RGB(255, 0, 0);

struct CRegisterPictures {
    // Registers when constructed, so an object of this type has to exist before a test loads
    // resources by number. An error is reported with its text, but the test goes on.
    CRegisterPictures()
    {
        std::string error;
        EXPECT_TRUE(RegisterProgramResources(IconTestPictures(), error)) << error;
    }
};

} // namespace

TEST(Icons, MaskedIconDrawsOnlyItsOpaquePixels)
{
    // Left two columns clear (mask white); of them the top row's picture is
    // white, which Windows' AND-then-XOR turns into inverting the target.
    const HBITMAP mask = MakeBitmap(4, 4, [](int x, int) { return x < 2 ? 0xFFFFFFu : 0u; });
    // The fourth byte is 0 in each pixel, so the colour picture carries no alpha and the mask
    // decides what is drawn.
    const HBITMAP color = MakeBitmap(4, 4, [](int x, int y) { return x < 2 ? (y == 0 ? 0xFFFFFFu : 0u) : 0xFF0000u; });
    ICONINFO info;
    info.hbmMask = mask;
    info.hbmColor = color;
    const HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    // The icon keeps its own copies: both bitmaps are gone before it is drawn.
    DeleteObject(mask);
    DeleteObject(color);

    CTextCanvas canvas(8, 8);
    Paint(canvas, kBlue, 8, 8);
    ASSERT_TRUE(DrawIcon(canvas.Dc(), 1, 1, icon));
    // The icon is drawn at (1, 1), so this is its pixel (0, 0). Blue AND white stays blue, and XOR
    // with white turns (0, 0, 255) into (255, 255, 0). Under a black mask the AND leaves black,
    // and the XOR then gives the icon's colour.
    EXPECT_EQ(At(canvas, 1, 1), RGB(255, 255, 0)); // blue inverted
    EXPECT_EQ(At(canvas, 2, 3), kBlue);             // clear: the target stays
    EXPECT_EQ(At(canvas, 3, 2), kRed);
    EXPECT_EQ(At(canvas, 4, 4), kRed);
    EXPECT_EQ(At(canvas, 5, 5), kBlue);             // outside the icon

    // Stretched to twice its size; DI_MASK alone blackens the opaque part.
    Paint(canvas, kBlue, 8, 8);
    ASSERT_TRUE(DrawIconEx(canvas.Dc(), 0, 0, icon, 8, 8, 0, nullptr, DI_NORMAL));
    // At twice the size canvas column 3 shows icon column 1, still clear, and column 4 shows icon
    // column 2, the first opaque one.
    EXPECT_EQ(At(canvas, 3, 5), kBlue);
    EXPECT_EQ(At(canvas, 4, 5), kRed);
    EXPECT_EQ(At(canvas, 7, 7), kRed);
    Paint(canvas, kBlue, 8, 8);
    // Width and height 0 without DI_DEFAULTSIZE mean the icon's own size, here 4 × 4.
    ASSERT_TRUE(DrawIconEx(canvas.Dc(), 0, 0, icon, 0, 0, 0, nullptr, DI_MASK));
    EXPECT_EQ(At(canvas, 1, 1), kBlue);
    EXPECT_EQ(At(canvas, 2, 1), RGB(0, 0, 0));

    // GetIconInfo gives the pictures back as new bitmaps.
    ICONINFO back;
    ASSERT_TRUE(GetIconInfo(icon, &back));
    EXPECT_TRUE(back.fIcon);
    BITMAP b;
    ASSERT_NE(GetObjectW(back.hbmColor, sizeof b, &b), 0);
    EXPECT_EQ(b.bmWidth, 4);
    EXPECT_EQ(b.bmHeight, 4);
    // What GetIconInfo filled in goes straight back into CreateIconIndirect, and the copy must
    // draw like the first icon. The two bitmaps in `back` belong to the caller and are deleted
    // below.
    const HICON again = CreateIconIndirect(&back);
    Paint(canvas, kBlue, 8, 8);
    DrawIcon(canvas.Dc(), 0, 0, again);
    EXPECT_EQ(At(canvas, 1, 2), kBlue);
    EXPECT_EQ(At(canvas, 2, 2), kRed);
    DeleteObject(back.hbmColor);
    DeleteObject(back.hbmMask);

    EXPECT_TRUE(DestroyIcon(again));
    EXPECT_TRUE(DestroyIcon(icon));
    // A destroyed handle is refused, both for a second destruction and for drawing.
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIcon(canvas.Dc(), 0, 0, icon));
    ICONINFO noMask;
    EXPECT_EQ(CreateIconIndirect(&noMask), nullptr);
}

TEST(Icons, AlphaIconBlendsByItsAlpha)
{
    // Red, clear on the left column, half covering in the middle, opaque
    // on the right.
    const HBITMAP color = MakeBitmap(3, 1, [](int x, int) { return (x == 0 ? 0u : x == 1 ? 0x80u : 0xFFu) << 24 | 0xFF0000u; });
    // The mask marks each pixel as opaque, yet the left one must stay clear: where the colour
    // picture has alpha, the alpha wins over the mask.
    const HBITMAP mask = MakeBitmap(3, 1, [](int, int) { return 0u; });
    ICONINFO info;
    info.hbmMask = mask;
    info.hbmColor = color;
    const HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    CTextCanvas canvas(3, 1);
    Paint(canvas, kBlue, 3, 1);
    // A flicker brush fills the rectangle first.
    const HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    // The white brush covers the blue before the icon is blended on top. In the middle pixel red
    // stays at 255, while green keeps 255 × 127/255 = 127 of the white.
    ASSERT_TRUE(DrawIconEx(canvas.Dc(), 0, 0, icon, 0, 0, 0, white, DI_NORMAL));
    EXPECT_EQ(At(canvas, 0, 0), RGB(255, 255, 255));
    const COLORREF half = At(canvas, 1, 0);
    EXPECT_EQ(GetRValue(half), 255);
    EXPECT_NEAR(GetGValue(half), 127, 1);
    EXPECT_EQ(At(canvas, 2, 0), kRed);
    DeleteObject(white);
    DeleteObject(color);
    DeleteObject(mask);
    DestroyIcon(icon);
}

TEST(Icons, ResourcePicturesLoadInEitherLanguage)
{
    CRegisterPictures pictures;
    struct Case {
        LANGID language;
        COLORREF color;
    } cases[] = { { LANG_ENGLISH_US, kRed }, { LANG_JAPANESE_JP, kBlue } };
    for (const auto& c : cases) {
        // The same number 200 names a red picture in English and a blue one in Japanese. The
        // language is set before the load, because that is when the choice is made.
        SetThreadUILanguage(c.language);
        const HBITMAP logo = LoadBitmapW(nullptr, MAKEINTRESOURCEW(200));
        ASSERT_NE(logo, nullptr);
        BITMAP b;
        ASSERT_NE(GetObjectW(logo, sizeof b, &b), 0);
        EXPECT_EQ(b.bmWidth, 6);
        EXPECT_EQ(b.bmHeight, 4);
        CTextCanvas canvas(6, 4);
        const HDC memory = CreateCompatibleDC(nullptr);
        const HGDIOBJ old = SelectObject(memory, logo);
        BitBlt(canvas.Dc(), 0, 0, 6, 4, memory, 0, 0, SRCCOPY);
        // The bitmap is taken out of the context before it is deleted.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(logo);
        EXPECT_EQ(At(canvas, 5, 3), c.color);
        // The icon is English only: the other language falls back to it.
        const HICON mark = LoadIconW(nullptr, MAKEINTRESOURCEW(300));
        ASSERT_NE(mark, nullptr);
        SIZE size;
        ASSERT_TRUE(GetIconSize(mark, &size));
        EXPECT_EQ(size.cx, kIconSide); // LoadIconW gives the system's size
        // A second load returns the same handle, the sign of a shared icon.
        EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(300)), mark);
        EXPECT_TRUE(DestroyIcon(mark)); // shared: it stays
        EXPECT_TRUE(GetIconSize(mark, &size));
    }
    // The language is a state of the thread and would carry over into the loads below and into
    // later tests.
    SetThreadUILanguage(LANG_ENGLISH_US);

    // LoadImageW at the picture's own size; its alpha decides what draws.
    const auto mark = static_cast<HICON>(LoadImageW(nullptr, u"#300", IMAGE_ICON, 0, 0, 0));
    ASSERT_NE(mark, nullptr);
    CTextCanvas canvas(8, 8);
    Paint(canvas, kBlue, 8, 8);
    DrawIcon(canvas.Dc(), 0, 0, mark);
    EXPECT_EQ(At(canvas, 3, 3), kBlue);
    EXPECT_EQ(At(canvas, 4, 3), RGB(0, 160, 0));
    EXPECT_NE(LoadImageW(nullptr, u"#300", IMAGE_ICON, 0, 0, 0), mark); // not shared
    DestroyIcon(mark);
    // Here a size is given, so the 6 × 4 bitmap comes back stretched to 12 × 2.
    const auto wide = static_cast<HBITMAP>(LoadImageW(nullptr, MAKEINTRESOURCEW(200), IMAGE_BITMAP, 12, 2, 0));
    BITMAP b;
    ASSERT_NE(GetObjectW(wide, sizeof b, &b), 0);
    EXPECT_EQ(b.bmWidth, 12);
    EXPECT_EQ(b.bmHeight, 2);
    DeleteObject(wide);

    // Three ways to find nothing: a number that is not there, a number that exists as a bitmap but
    // is asked for as an icon, and a text name. Each must set the same last error.
    struct Missing {
        LPCWSTR name;
        UINT type;
    } missing[] = { { MAKEINTRESOURCEW(201), IMAGE_BITMAP }, { MAKEINTRESOURCEW(200), IMAGE_ICON }, { u"LOGO", IMAGE_BITMAP } };
    for (const auto& m : missing) {
        EXPECT_EQ(LoadImageW(nullptr, m.name, m.type, 0, 0, 0), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
    }
}

TEST(Icons, PictureFilesAreReadWithTheImageBounds)
{
    CTempDir dir;
    // A PNG header that claims 20000 × 20000 pixels: refused before any
    // pixel is allocated.
    const unsigned char huge[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0x4E,
        0x20, 0, 0, 0x4E, 0x20, 8, 6, 0, 0, 0, 0x0B, 0x8F, 0x58, 0x1C };
    WriteWholeFile(dir.Path() / "huge.png", std::string(reinterpret_cast<const char*>(huge), sizeof huge));
    EXPECT_EQ(LoadImageW(nullptr, dir.Wide("huge.png").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The load has to fail at once instead of hanging the test.
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo.png").c_str(), 0600), 0);
    EXPECT_EQ(LoadImageW(nullptr, dir.Wide("fifo.png").c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr); // no wait
    EXPECT_EQ(LoadImageW(nullptr, dir.Wide("missing.png").c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(Icons, SystemIconsAreOurOwnPictures)
{
    struct Case {
        LPCWSTR name;
        COLORREF body; // the colour inside, left of the mark
    } cases[] = {
        { IDI_ERROR, RGB(200, 32, 32) },
        { IDI_QUESTION, RGB(32, 96, 200) },
        { IDI_INFORMATION, RGB(32, 96, 200) },
        { IDI_WARNING, RGB(250, 200, 30) },
    };
    for (const auto& c : cases) {
        const HICON icon = LoadIconW(nullptr, c.name);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(LoadIconW(nullptr, c.name), icon);
        CTextCanvas canvas(kIconSide, kIconSide);
        // Green occurs in none of the expected body or mark colours, so a pixel that is still
        // green was not drawn.
        Paint(canvas, RGB(0, 255, 0), kIconSide, kIconSide);
        DrawIcon(canvas.Dc(), 0, 0, icon);
        EXPECT_EQ(At(canvas, 0, 0), RGB(0, 255, 0)); // the corners are clear
        EXPECT_EQ(At(canvas, 8, 26), c.body);
        long marks = 0; // the white or black mark inside
        // Looks at columns 12 to 19 of rows 4 to 27, 192 pixels around the middle. Each comparison
        // adds 0 or 1, and more than 20 hits prove that a mark is there without fixing its shape.
        for (int y = 4; y < 28; ++y)
            for (int x = 12; x < 20; ++x)
                marks += At(canvas, x, y) == RGB(255, 255, 255) || At(canvas, x, y) == RGB(0, 0, 0);
        EXPECT_GT(marks, 20);
        EXPECT_TRUE(DestroyIcon(icon));
        EXPECT_TRUE(DrawIcon(canvas.Dc(), 0, 0, icon)); // still there
    }
}
