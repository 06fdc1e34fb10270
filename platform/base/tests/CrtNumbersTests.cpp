/*
 * Checks number parsing at 32 and 64 bits against one table: 4294967296 saturates at the smaller
 * width and fits the larger, while -1 gives all bits set in both.
 */
#include "platform/base/CrtNumbers.h"

#include <gtest/gtest.h>

TEST(CrtNumbers, ReadAtTheirWidthAndSaturate)
{
    struct CCase {
        const char16_t* text;
        DWORD value32;
        ULONGLONG value64;
        int used;
    } cases[] = {
        { u"0", 0, 0, 1 },
        { u"  42xyz", 42, 42, 4 },
        { u"+7", 7, 7, 2 },
        { u"4294967295", 0xFFFFFFFF, 4294967295ULL, 10 },
        { u"4294967296", 0xFFFFFFFF, 4294967296ULL, 10 },
        { u"-1", 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL, 2 },
        { u"18446744073709551616", 0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL, 20 },
        { u"abc", 0, 0, 0 },
        { u"-", 0, 0, 0 },
        { u"", 0, 0, 0 },
    };
    for (const CCase& c : cases) {
        const char16_t* end = nullptr;
        EXPECT_EQ(CrtWcstoul(c.text, &end, 10), c.value32);
        // `used` counts leading blanks and sign too, 4 for "  42xyz"; without digits the end stays
        // at the start.
        EXPECT_EQ(end - c.text, c.used);
        EXPECT_EQ(CrtWcstoui64(c.text, nullptr, 10), c.value64);
    }
    EXPECT_EQ(CrtWcstoul(u"ff", nullptr, 16), 0xFFu);
    EXPECT_EQ(CrtWcstoul(nullptr, nullptr, 10), 0u);
}
