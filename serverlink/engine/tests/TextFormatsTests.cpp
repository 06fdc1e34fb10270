/*
 * Pins the exact text made for byte sizes, BCD timecodes and file times. FormatByteSize keeps the
 * unit list of the first call in the process, so a test that needs another list runs in a process
 * of its own. CByteSizeUnits, the object holding such a list, is also tested directly with two
 * threads racing to fill it. File times depend on the zone and the language of the environment,
 * which the fixture sets up first.
 */
#include "serverlink/engine/TextFormats.h"

#include "platform/kernel/SystemTime.h"
#include "platform/ui/CException.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace {

constexpr char16_t kUnits[] = u"Bytes,KB,MB,GB,TB";

TEST(FormatByteSize, TiersAndHundredthsUpTo64Bits)
{
    struct Case {
        ULONGLONG size;
        const char16_t* text;
    };
    // Hundredths are cut, not rounded, and a whole number of units shows none: 1048575 / 1024 is
    // 1023.999 and reads 1023.99.
    const Case cases[] = {
        { 0, u"0 Bytes" },
        { 1023, u"1023 Bytes" },
        { 1024, u"1 KB" },
        { 1536, u"1.50 KB" },
        { 1048575, u"1023.99 KB" },
        { 1048576, u"1 MB" },
        { 1610612736, u"1.50 GB" },
        { 1ULL << 40, u"1 TB" },
        { (1ULL << 40) * 3 / 2, u"1.50 TB" },
        { 1ULL << 50, u"1024 TB" },                     // PB is never used
        { 30ULL << 40, u"30 TB" },
        { 1ULL << 62, u"4194304 TB" },                  // past 32 bits of its value in GB
        { ~0ULL, u"16777215.99 TB" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatByteSize(kUnits, c.size), c.text) << c.size;
}

TEST(FormatByteSize, AListTooShortForTheTierIsAnInvalidArgument)
{
    // The list is the process's, filled by the first call: a fresh process
    // of its own, started anew rather than forked from this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code tells what went wrong: 1 when nothing was thrown, 2 for another exception
    // class, 3 when the first list was not kept.
    EXPECT_EXIT(
        {
            FormatByteSize(u"B,K", 10);
            int code = 1;
            try {
                // 5 MB needs a third unit, but the first call stored only B and K; the longer list
                // given here is not taken.
                FormatByteSize(u"ignored,now,x,y,z", 5ULL << 20);
            } catch (CException* e) {
                code = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)) ? 0 : 2;
                e->Delete();
            }
            std::exit(FormatByteSize(nullptr, 2048) == u"2 K" ? code : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FormatByteSize, TheFirstCallersFillTheListOnce)
{
    for (int round = 0; round < 200; ++round) {
        CByteSizeUnits units;
        // The barrier sends both threads into Get together on a fresh object. Either list may win,
        // but both callers must see the same one.
        std::barrier start(2);
        const std::vector<CString>* seen[2] {};
        CString first[2];
        auto caller = [&](int i, const char16_t* list) {
            start.arrive_and_wait();
            seen[i] = &units.Get(list);
            first[i] = seen[i]->front();
        };
        std::thread a(caller, 0, u"A,KA");
        std::thread b(caller, 1, u"B,KB,MB");
        a.join();
        b.join();
        ASSERT_EQ(first[0], first[1]) << "round " << round;
        // The late list is ignored, and the count shows that the winner's list is whole: two units
        // for A, three for B.
        ASSERT_EQ(units.Get(u"C").size(), first[0] == u"A" ? 2u : 3u);
    }
    CByteSizeUnits builtIn;
    EXPECT_EQ(builtIn.Get(u"").size(), 6u);
}

TEST(FormatBcdTimecode, DigitsAndTheDropSeparator)
{
    EXPECT_EQ(FormatBcdTimecode(0x01234509), u"01:23:45:09");
    // 0x49 is the drop flag 0x40 plus frame 09.
    EXPECT_EQ(FormatBcdTimecode(0x01234549), u"01:23:45;09");
    EXPECT_EQ(FormatBcdTimecode(0x23595929 | 0x8080), u"23:59:59:29") << "colour and field flags are not digits";
    EXPECT_EQ(FormatBcdTimecode(0), u"00:00:00:00");
}

// FormatFileTime in one zone and one language.
class FileTimeText : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Either variable would override LANG, by which the tests choose the language.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        // The sign in a POSIX zone string is reversed: JST-9 is nine hours ahead of UTC, so 05:07
        // UTC reads 14:07.
        setenv("TZ", "JST-9", 1);
        tzset();
    }
    void TearDown() override
    {
        unsetenv("TZ");
        setenv("LANG", "en_US.UTF-8", 1);
        tzset();
    }
};

TEST_F(FileTimeText, LocalDateThenTimeInBothLanguages)
{
    SYSTEMTIME utc;
    utc.wYear = 2024;
    utc.wMonth = 3;
    utc.wDay = 5;
    utc.wHour = 5;
    utc.wMinute = 7;
    utc.wSecond = 9;
    FILETIME time;
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &time));

    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(FormatFileTime(time), u"3/5/2024 2:07:09 PM");
    setenv("LANG", "ja_JP.UTF-8", 1);
    EXPECT_EQ(FormatFileTime(time), u"2024/03/05 14:07:09");

    utc.wHour = 20; // the next day in Tokyo
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &time));
    EXPECT_EQ(FormatFileTime(time), u"2024/03/06 5:07:09");
    EXPECT_EQ(FormatFileTime(UInt64ToFileTime(~0ULL)), u"");
}

} // namespace
