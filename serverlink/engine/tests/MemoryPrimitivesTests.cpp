/*
 * Checks copy, byte-swap and pattern-fill routines by running them inside a small arena of guard
 * bytes and then comparing the bytes there with what they should be. The first test takes its
 * expected bytes from one-line reference functions and sweeps alignment and length; the others use
 * small literal cases and rows with gaps. A fresh arena for each call keeps one result from hiding
 * a fault in the next.
 */
#include "serverlink/engine/MemoryPrimitives.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

// No source byte or expected fill byte below equals 0xEE, so a stray write of that data cannot
// pass for an untouched byte.
constexpr BYTE kGuard = 0xEE;
constexpr size_t kArena = 64;

// An arena whose start is 8-aligned, filled with guard bytes.
struct alignas(8) CArena {
    std::array<BYTE, kArena> bytes;
    CArena() { bytes.fill(kGuard); }
};

// The 32 bytes used here run from 0x11 to 0xEA without a repeat, so a byte copied from the wrong
// place shows.
std::vector<BYTE> Source(size_t n)
{
    std::vector<BYTE> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<BYTE>(0x11 + 7 * i);
    return bytes;
}

// Each operation against its plain reference: at every destination
// alignment 0-7 and length 0-17, the range written as the reference has it
// and every byte around it untouched.
TEST(MemoryPrimitives, EqualAPlainReferenceAtEveryAlignmentAndLength)
{
    using Op = std::function<void(BYTE* out, const BYTE* in, DWORD count)>;
    using Ref = std::function<BYTE(const BYTE* in, size_t i, DWORD count)>;
    struct Case {
        const char* name;
        Op op;
        Ref reference;
    };
    // In the swap's reference, i ^ 1 is the other byte of the pair; an odd last byte has no
    // partner and stays in place.
    const Case cases[] = {
        { "CopyMemoryAligned8", [](BYTE* o, const BYTE* in, DWORD n) { CopyMemoryAligned8(o, in, n); },
            [](const BYTE* in, size_t i, DWORD) { return in[i]; } },
        { "FillMemory8", [](BYTE* o, const BYTE*, DWORD n) { FillMemory8(o, 0x5A, n); },
            [](const BYTE*, size_t, DWORD) { return BYTE { 0x5A }; } },
        { "CopyMemorySwap16", [](BYTE* o, const BYTE* in, DWORD n) { CopyMemorySwap16(o, in, n); },
            [](const BYTE* in, size_t i, DWORD n) { return i + 1 == n && n % 2 == 1 ? in[i] : in[i ^ 1]; } },
        { "FillMemory16", [](BYTE* o, const BYTE*, DWORD n) { FillMemory16(o, 0x1234, n); },
            [](const BYTE*, size_t i, DWORD) { return BYTE(i % 2 == 0 ? 0x34 : 0x12); } },
        { "FillMemory32", [](BYTE* o, const BYTE*, DWORD n) { FillMemory32(o, 0x89ABCDEF, n); },
            [](const BYTE*, size_t i, DWORD) {
                // Low byte first, with i counted from the start of the range and not from an
                // aligned address.
                constexpr BYTE pattern[] = { 0xEF, 0xCD, 0xAB, 0x89 };
                return pattern[i % 4];
            } },
    };
    const std::vector<BYTE> in = Source(32);
    for (const Case& c : cases) {
        for (size_t align = 0; align < 8; ++align) {
            for (DWORD count = 0; count <= 17; ++count) {
                SCOPED_TRACE(testing::Message() << c.name << " at +" << align << ", " << count << " bytes");
                CArena arena;
                // At least 8 guard bytes stay in front, and the longest range, 8 + 7 + 17, ends at
                // 32 of 64, so a store that overruns by a word is still caught inside the arena.
                BYTE* out = arena.bytes.data() + 8 + align;
                c.op(out, in.data(), count);
                for (size_t i = 0; i < kArena; ++i) {
                    const BYTE* at = arena.bytes.data() + i;
                    const bool inside = at >= out && at < out + count;
                    const BYTE want = inside ? c.reference(in.data(), static_cast<size_t>(at - out), count) : kGuard;
                    ASSERT_EQ(*at, want) << "byte " << i;
                }
            }
        }
    }
}

TEST(MemoryPrimitives, WorkedExamples)
{
    const BYTE three[] = { 0x01, 0x02, 0x03 };
    BYTE swapped[3] {};
    CopyMemorySwap16(swapped, three, 3);
    EXPECT_EQ(std::vector<BYTE>(swapped, swapped + 3), (std::vector<BYTE> { 0x02, 0x01, 0x03 }));

    CArena arena;
    FillMemory16(arena.bytes.data() + 1, 0x1234, 5);
    EXPECT_EQ(std::vector<BYTE>(arena.bytes.begin(), arena.bytes.begin() + 7),
        (std::vector<BYTE> { kGuard, 0x34, 0x12, 0x34, 0x12, 0x34, kGuard }));
}

TEST(MemoryPrimitives, RowsWithGapsAndPatternsThatRestart)
{
    // Three rows of 5 bytes; a gap of 3 after each destination row and 1
    // after each source row.
    const std::vector<BYTE> in = Source(32);
    CArena copy;
    // Rows start 8 bytes apart in the arena and 6 apart in the source, so byte 9, row 1 and column
    // 1, must equal in[7].
    CopyMemory2D(copy.bytes.data(), in.data(), 3, 5, 3, 1);
    CArena fill8;
    FillMemory2D8(fill8.bytes.data(), 0x77, 3, 5, 3);
    CArena fill16;
    FillMemory2D16(fill16.bytes.data(), 0xBBAA, 3, 5, 3);
    CArena fill32;
    FillMemory2D32(fill32.bytes.data(), 0x44332211, 3, 5, 3);
    for (size_t i = 0; i < kArena; ++i) {
        const size_t row = i / 8;
        const size_t column = i % 8;
        const bool inside = row < 3 && column < 5;
        SCOPED_TRACE(testing::Message() << "byte " << i);
        EXPECT_EQ(copy.bytes[i], inside ? in[row * 6 + column] : kGuard);
        EXPECT_EQ(fill8.bytes[i], inside ? 0x77 : kGuard);
        // The column picks the pattern byte: after a row of 5 a running pattern would go on with
        // 0xBB, but each row must begin with 0xAA again.
        EXPECT_EQ(fill16.bytes[i], inside ? (column % 2 == 0 ? 0xAA : 0xBB) : kGuard);
        EXPECT_EQ(fill32.bytes[i], inside ? BYTE(0x11 * (column % 4 + 1)) : kGuard);
    }
    // No rows, or rows of no width, must write nothing, even with gaps given.
    CArena none;
    FillMemory2D32(none.bytes.data(), 1, 0, 5, 3);
    CopyMemory2D(none.bytes.data(), in.data(), 4, 0, 2, 2);
    EXPECT_EQ(none.bytes, CArena().bytes);
}

} // namespace
