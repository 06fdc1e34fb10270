/*
 * Scrambles passwords into bytes, turns them back and tries buffers that are just too small.
 * ScramblePassword counts its buffer in bytes and returns two per UTF-16 unit, or -1 if they do
 * not fit. UnscramblePassword counts its output in units and needs one more for the terminator. As
 * no terminator is stored, the byte count has to be passed along with the bytes.
 */
#include "serverlink/engine/PasswordScramble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Password(size_t length)
{
    std::u16string text;
    // No unit is ever 0, which would end the text early: the lowest is 33. Index 3 gives 33 + 21 +
    // 0x3000 = 0x3036.
    for (size_t i = 0; i < length; ++i)
        text += static_cast<char16_t>(u'!' + (i * 37) % 90 + (i % 7 == 3 ? 0x3000 : 0)); // some Japanese units too
    return text;
}

TEST(PasswordScramble, RoundTripsEveryLengthUpTo64)
{
    for (size_t length = 0; length <= 64; ++length) {
        SCOPED_TRACE(length);
        const std::u16string password = Password(length);
        // One byte more than needed, preset to 0xEE, shows a write past the end.
        std::vector<BYTE> stored(2 * length + 1, 0xEE);
        const int bytes = ScramblePassword(stored.data(), static_cast<DWORD>(stored.size()), password.c_str());
        ASSERT_EQ(bytes, static_cast<int>(2 * length));
        EXPECT_EQ(stored.back(), 0xEE) << "no terminator is stored";
        std::vector<char16_t> back(length + 1, u'?');
        ASSERT_TRUE(UnscramblePassword(back.data(), static_cast<DWORD>(back.size()), static_cast<DWORD>(bytes), stored.data()));
        EXPECT_EQ(std::u16string(back.data()), password);
        EXPECT_EQ(back[length], 0);
    }
}

TEST(PasswordScramble, ChainsEveryWordAndRefusesWhatDoesNotFit)
{
    BYTE a[16];
    BYTE b[16];
    ASSERT_EQ(ScramblePassword(a, 16, u"secret!"), 14);
    ASSERT_EQ(ScramblePassword(b, 16, u"Secret!"), 14);
    // The passwords differ in their first letter only, yet each later word must differ too.
    for (int word = 0; word < 7; ++word)
        EXPECT_TRUE(a[2 * word] != b[2 * word] || a[2 * word + 1] != b[2 * word + 1]) << "word " << word;
    EXPECT_EQ(ScramblePassword(a, 13, u"secret!"), -1);

    ASSERT_EQ(ScramblePassword(a, 16, u"secret!"), 14);
    char16_t out[8];
    EXPECT_FALSE(UnscramblePassword(out, 7, 14, a)) << "7 units and a terminator need 8";
    EXPECT_TRUE(UnscramblePassword(out, 8, 14, a));
    EXPECT_EQ(std::u16string(out), u"secret!");
    EXPECT_TRUE(UnscramblePassword(out, 8, 15, a)) << "an odd last byte is ignored";
    EXPECT_EQ(std::u16string(out), u"secret!");
    // 13 bytes hold six whole units, so the last letter is lost.
    EXPECT_TRUE(UnscramblePassword(out, 8, 13, a));
    EXPECT_EQ(std::u16string(out), u"secret");
    // One byte holds no whole unit, so the terminator alone fills the output.
    EXPECT_TRUE(UnscramblePassword(out, 1, 1, a));
    EXPECT_EQ(out[0], 0);
    EXPECT_FALSE(UnscramblePassword(out, 0, 0, a));
    EXPECT_FALSE(UnscramblePassword(nullptr, 8, 14, a));
}

} // namespace
