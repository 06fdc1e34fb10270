#include "platform/kernel/Paths.h"

#include <gtest/gtest.h>

TEST(Paths, NativeFormTakesEitherSeparator)
{
    std::string native;
    ASSERT_TRUE(WidePathToNative(u"/tmp\\Video\\clip.mpg", native));
    EXPECT_EQ(native, "/tmp/Video/clip.mpg");
    const char16_t lone[] = { u'/', 0xD800, 0 };
    EXPECT_FALSE(WidePathToNative(lone, native));
    EXPECT_FALSE(WidePathToNative(static_cast<LPCWSTR>(nullptr), native));
}
