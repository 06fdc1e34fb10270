// The tint without a skin, and the screen scale of the headless display.
#include "discwright/common/ColourScheme.h"
#include "discwright/common/ScreenScale.h"

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/CImage.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/tests/Sections.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void SetTint(int r, int g, int b)
{
    g_nTintR = r;
    g_nTintG = g;
    g_nTintB = b;
}

struct TintReset {
    ~TintReset() { SetTint(0, 0, 0); }
};

// The value of the only pixel of a 1x1 bitmap of any depth.
DWORD PixelOf(HBITMAP bitmap)
{
    BITMAP info {};
    EXPECT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
    return info.bmBitsPixel == 16 ? *static_cast<const WORD*>(info.bmBits) : *static_cast<const DWORD*>(info.bmBits);
}

HBITMAP Section(int bits, DWORD pixel)
{
    void* pixels = nullptr;
    const HBITMAP bitmap = CreateTestSection(1, 1, bits, &pixels);
    if (bitmap != nullptr)
        std::memcpy(pixels, &pixel, static_cast<size_t>(bits / 8));
    return bitmap;
}

TEST(ColourScheme, NothingIsTintedBeforeASchemeIsSet)
{
    EXPECT_EQ(g_nColourScheme, -1);
    EXPECT_EQ(TintColor(0x123456), 0x123456u);
    EXPECT_EQ(TintPixel(0x00ABCDEF), 0x00ABCDEFu);
    EXPECT_EQ(g_nScreenScaleX, 0);
}

// Without a skin the skin colour reads 0, so the offsets are minus the
// scheme's reference and every tinted colour darkens.
TEST(ColourScheme, WithoutASkinTheReferenceIsTakenOff)
{
    TintReset reset;
    EXPECT_EQ(GetSkinColor(15), 0u);
    SetColourScheme(1);
    EXPECT_EQ(g_nColourScheme, 1);
    EXPECT_EQ(g_nTintR, -0xE3);
    EXPECT_EQ(g_nTintG, -0xE5);
    EXPECT_EQ(g_nTintB, -0xE4);
    SetColourScheme(0);
    EXPECT_EQ(g_nTintR | g_nTintG | g_nTintB, -0x49);
    EXPECT_EQ(TintColor(0xFFFFFF), 0xB6B6B6u);
    SetColourScheme(7); // the skin colour is its own reference
    EXPECT_EQ(g_nTintR | g_nTintG | g_nTintB, 0);
}

TEST(ColourScheme, ColoursAndPixelsAreMovedAndHeld)
{
    TintReset reset;
    SetTint(-20, 30, 300);
    const struct {
        COLORREF in;
        COLORREF out;
    } colours[] = {
        { 0, 0 }, // black stays
        { 0xFFFFFF, 0xFFFFEB }, // white is tinted: red lower, blue held at 255
        { 0x00000A, 0xFF1E00 }, // red held at 0
        { 0xFF102030, 0xFF3E1C }, // the high byte is dropped
    };
    for (const auto& c : colours)
        EXPECT_EQ(TintColor(c.in), c.out) << std::hex << c.in;
    const struct {
        DWORD in;
        DWORD out;
    } pixels[] = {
        { 0, 0 },
        { 0x00FFFFFF, 0x00FFFFFF }, // white stays
        { 0xFFFFFFFF, 0x00EBFFFF }, // not exactly white: tinted, alpha dropped
        { 0x000A0000, 0x00001EFF }, // red (third byte) held at 0, blue (low byte) at 255
    };
    for (const auto& p : pixels)
        EXPECT_EQ(TintPixel(p.in), p.out) << std::hex << p.in;
}

TEST(ColourScheme, BitmapsAreTintedByDepth)
{
    TintReset reset;
    SetTint(-16, 8, 0);

    // A 32-bit section in place: the same handle.
    const HBITMAP section = Section(32, 0x00808080);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(TintBitmap(section), section);
    EXPECT_EQ(PixelOf(section), 0x00708880u);
    EXPECT_TRUE(DeleteObject(section));

    // A compatible bitmap: a new 32-bit section, the old one deleted.
    const HDC memory = CreateCompatibleDC(nullptr);
    const HBITMAP compatible = CreateCompatibleBitmap(memory, 1, 1);
    DeleteDC(memory);
    ASSERT_NE(compatible, nullptr);
    *static_cast<DWORD*>([&] { BITMAP b {}; GetObjectW(compatible, sizeof b, &b); return b.bmBits; }()) = 0x00808080;
    const HBITMAP made = TintBitmap(compatible);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, compatible);
    EXPECT_EQ(GetObjectW(compatible, 0, nullptr), 0);
    {
        CImage check;
        check.Attach(made);
        EXPECT_TRUE(check.IsDIBSection());
        EXPECT_EQ(check.GetBPP(), 32);
        check.Detach();
    }
    EXPECT_EQ(PixelOf(made) & 0x00FFFFFF, 0x00708880u);
    EXPECT_TRUE(DeleteObject(made));

    // A 16-bit 5-6-5 section: expanded, tinted, packed back.
    const HBITMAP words = Section(16, 0x8410); // 0x808080 in 5-6-5
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(TintBitmap(words), words);
    EXPECT_EQ(PixelOf(words), static_cast<DWORD>((0x70 >> 3) << 11 | (0x88 >> 2) << 5 | (0x80 >> 3)));
    const HBITMAP white = Section(16, 0xFFFF);
    EXPECT_EQ(TintBitmap(white), white);
    EXPECT_EQ(PixelOf(white), 0xFFFFu);
    DeleteObject(words);
    DeleteObject(white);

    // Another depth is left as it was.
    const HBITMAP deep = Section(24, 0x808080);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(TintBitmap(deep), deep);
    EXPECT_EQ(PixelOf(deep) & 0x00FFFFFF, 0x00808080u);
    DeleteObject(deep);
    EXPECT_EQ(TintBitmap(nullptr), nullptr);
}

// The headless screen is 96 dpi: 10 mm are 37.8 pixels.
TEST(ScreenScale, HeadlessScreenIs38PixelsPer10Millimetres)
{
    InitScreenScale();
    EXPECT_EQ(g_nScreenScaleX, 38);
    EXPECT_EQ(g_nScreenScaleY, 38);
}

} // namespace
