/*
 * Checks that 64 GUIDs from CoCreateGuid differ, carry the version and variant bits of a random
 * UUID, and that a null output is refused.
 */
#include "platform/com/CreateGuid.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

TEST(CreateGuidTests, EachGuidIsFreshAndOfVersionFour)
{
    std::set<std::tuple<DWORD, WORD, WORD, unsigned long long>> seen;
    for (int i = 0; i < 64; ++i) {
        GUID guid {};
        ASSERT_EQ(CoCreateGuid(&guid), S_OK);
        EXPECT_EQ(guid.Data3 >> 12, 4);
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        // Packs the eight tail bytes into one number, so that the GUID fits an ordered tuple.
        unsigned long long tail = 0;
        for (const BYTE b : guid.Data4)
            tail = tail << 8 | b;
        EXPECT_TRUE(seen.emplace(guid.Data1, guid.Data2, guid.Data3, tail).second);
    }
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}
