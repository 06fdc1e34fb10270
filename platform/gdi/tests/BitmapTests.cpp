/*
 * Checks the row arithmetic of device-independent bitmaps and the life of DIB sections. The first
 * tests compute pitches and row addresses on plain memory; the later ones create sections, read
 * them back through GetObjectW, delete them, and try headers that must be refused. Info builds the
 * headers for both groups, with a negative height asking for top-down rows.
 */
#include "platform/gdi/Bitmaps.h"

#include "platform/base/WinError.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

BITMAPINFO Info(LONG width, LONG height, WORD bitCount)
{
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biBitCount = bitCount;
    return info;
}

} // namespace

TEST(DibTest, RowsArePaddedToWholeWords)
{
    struct Case {
        LONG width;
        WORD bits;
        DWORD pitch;
    };
    // A row is rounded up to a multiple of 4 bytes: 721 pixels of 24 bits take 2163 bytes and so
    // 2164, while 721 of 32 bits take 2884 and need no padding.
    for (const Case c : { Case { 1, 24, 4 }, Case { 2, 24, 8 }, Case { 3, 24, 12 }, Case { 5, 24, 16 },
             Case { 720, 24, 2160 }, Case { 721, 24, 2164 }, Case { 721, 32, 2884 } })
        EXPECT_EQ(DibRowPitch(c.width, c.bits), c.pitch) << c.width << "x" << c.bits;
}

TEST(DibTest, ScanLinesCountFromTheTopInBothRowOrders)
{
    // Two rows of one 24-bit pixel, pitch 4: the row stored first is row 0
    // top-down and row 1 bottom-up.
    std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + 8, 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(block.data());
    *header = Info(1, -2, 24).bmiHeader;
    BYTE* bits = PackedDibBits(header);
    EXPECT_EQ(bits, block.data() + 40);
    EXPECT_EQ(DibImageSize(*header), 8u);
    EXPECT_EQ(DibScanLine(*header, bits, 0), bits);
    EXPECT_EQ(DibScanLine(*header, bits, 1), bits + 4);

    header->biHeight = 2;
    EXPECT_EQ(DibScanLine(*header, bits, 0), bits + 4);
    EXPECT_EQ(DibScanLine(*header, bits, 1), bits);
    // With two rows the valid indexes are 0 and 1; the rows just outside must give null, not an
    // address beyond the block.
    EXPECT_EQ(DibScanLine(*header, bits, 2), nullptr);
    EXPECT_EQ(DibScanLine(*header, bits, -1), nullptr);
}

TEST(DibSectionTest, OwnsZeroedPixelsUntilDeleted)
{
    for (const WORD bitCount : { WORD { 24 }, WORD { 32 } }) {
        const BITMAPINFO info = Info(721, -3, bitCount);
        void* bits = nullptr;
        const HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr);
        ASSERT_NE(bits, nullptr);
        // Three rows including their padding: 2164 * 3 = 6492 bytes at 24 bits and 2884 * 3 = 8652
        // at 32.
        const DWORD size = DibRowPitch(721, bitCount) * 3;
        const auto* bytes = static_cast<const BYTE*>(bits);
        EXPECT_EQ(std::vector<BYTE>(bytes, bytes + size), std::vector<BYTE>(size, 0));

        BITMAP description;
        // A null buffer asks for the size needed, and a buffer too small for the structure yields
        // 0.
        EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(GetObjectW(bitmap, 2, &description), 0);
        ASSERT_EQ(GetObjectW(bitmap, sizeof(description), &description), static_cast<int>(sizeof(BITMAP)));
        EXPECT_EQ(description.bmWidth, 721);
        EXPECT_EQ(description.bmHeight, 3);
        EXPECT_EQ(description.bmWidthBytes, static_cast<LONG>(DibRowPitch(721, bitCount)));
        EXPECT_EQ(description.bmBitsPixel, bitCount);
        EXPECT_EQ(description.bmBits, bits);

        EXPECT_TRUE(DeleteObject(bitmap));
        EXPECT_FALSE(DeleteObject(bitmap)); // a second delete must not free twice
        EXPECT_EQ(GetObjectW(bitmap, sizeof(description), &description), 0);
    }
}

TEST(DibSectionTest, RefusesWhatItCannotHold)
{
    BITMAPINFO compressed = Info(8, 8, 24);
    compressed.bmiHeader.biCompression = 1;
    BITMAPINFO shortHeader = Info(8, 8, 24);
    shortHeader.bmiHeader.biSize = 12;
    // 60000 * 60000 * 4 is 14,400,000,000 bytes, more than a DWORD counts. The lowest LONG has no
    // positive counterpart, so its height cannot be negated.
    const BITMAPINFO cases[] = {
        Info(8, 8, 8), Info(8, 8, 16), Info(0, 8, 24), Info(-8, 8, 24), Info(8, 0, 24),
        Info(60000, 60000, 32), Info(8, -2147483647 - 1, 24), compressed, shortHeader,
    };
    for (const BITMAPINFO& info : cases) {
        // Starting from a non-null value proves that a refusal itself clears the pointer.
        void* bits = reinterpret_cast<void*>(1);
        SetLastError(0);
        EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr)
            << info.bmiHeader.biWidth << "x" << info.bmiHeader.biHeight << "x" << info.bmiHeader.biBitCount;
        EXPECT_EQ(bits, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    const BITMAPINFO fine = Info(8, 8, 24);
    void* bits = nullptr;
    // Any non-null section handle will do here, since the call must be refused before pixels are
    // placed in it.
    int section = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, &fine, DIB_RGB_COLORS, &bits, &section, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));
}
