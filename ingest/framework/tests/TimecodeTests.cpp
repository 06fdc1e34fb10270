/*
 * Checks the conversion of frame counts to packed words and to display text with one table of
 * cases for each. A row holds the count, the drop flag, the rate as a fraction and the expected
 * result, and a failure prints the row's inputs.
 */
#include "ingest/framework/Timecode.h"

#include "ingest/framework/tests/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IngestTimecode, FrameCountsBecomePackedWords)
{
    struct CCase {
        LONG frames;
        BOOL drop;
        DWORD numerator, denominator;
        DWORD expected;
    };
    // Hours, minutes, seconds and frames take one BCD byte each: 25 * 3661 + 7 at 25 is 1 h 1 min
    // 1 s and 7 frames, 0x01010107. Flags share those bytes: 0x40 in the frames byte marks drop
    // counting.
    const CCase cases[] = {
        { 0, FALSE, 25, 1, 0x00000000 },
        { 25 * 3661 + 7, FALSE, 25, 1, 0x01010107 },
        { 1800, FALSE, 30000, 1001, 0x00010000 },
        { 17982, TRUE, 30000, 1001, 0x00100040 },
        { 1800, TRUE, 30000, 1001, 0x00010042 },         // 00:01:00;02: the dropped numbers
        { 1801, FALSE, 60000, 1001, 0x00003000 | 0x8000 }, // fields: second 30, frame 0, the field flag
        { -1, FALSE, 25, 1, 0x23595924 },                  // wraps back into the day
        { 24 * 3600 * 25, FALSE, 25, 1, 0x00000000 },
        { static_cast<LONG>(0x80000000), FALSE, 25, 1, kIngestInvalidTimecode },
        { 0x01000000, FALSE, 25, 1, kIngestInvalidTimecode },
        { static_cast<LONG>(0xFF000000), FALSE, 25, 1, kIngestInvalidTimecode },
        { 10, FALSE, 0, 1, kIngestInvalidTimecode },
        { 10, FALSE, 25, 0, kIngestInvalidTimecode },
        { 10, FALSE, 1, 3, kIngestInvalidTimecode }, // below half a frame a second
    };
    for (const CCase& c : cases)
        EXPECT_EQ(FrameCountToBcdTimecode(c.frames, c.drop, c.numerator, c.denominator), c.expected)
            << c.frames << " at " << c.numerator << "/" << c.denominator << (c.drop ? " drop" : "");
}

TEST(IngestTimecode, TextsAtEveryRateOfTheCards)
{
    struct CCase {
        LONG frames;
        BOOL drop;
        DWORD numerator, denominator;
        const char* expected;
    };
    // Two counts make one displayed frame at 50 and 60000/1001, so 3599 becomes frame 1799,
    // 00:00:59;29. At 24000/1001 the drop flag changes the separator but skips no numbers. A zero
    // rate reads as zeros here, while the packed form gives the invalid word.
    const CCase cases[] = {
        { 1800, FALSE, 30000, 1001, "00:01:00:00" },
        { 17982, TRUE, 30000, 1001, "00:10:00;00" },
        { 3600, FALSE, 60000, 1001, "00:01:00:00" },
        { 3599, TRUE, 60000, 1001, "00:00:59;29" },
        { 1500, FALSE, 25, 1, "00:01:00:00" },
        { 3000, FALSE, 50, 1, "00:01:00:00" },
        { 1440, FALSE, 24000, 1001, "00:01:00:00" },
        { 1440, TRUE, 24000, 1001, "00:01:00;00" },
        { 1500, TRUE, 25, 1, "00:01:00:00" }, // no drop rule at 25
        { -25, FALSE, 25, 1, "23:59:59:00" },
        { static_cast<LONG>(0x80000000), FALSE, 25, 1, "--:--:--:--" },
        { static_cast<LONG>(0x80000000), TRUE, 30000, 1001, "--:--:--;--" },
        { 16777216, FALSE, 25, 1, "--:--:--:--" },
        { -16777216, FALSE, 25, 1, "--:--:--:--" },
        { 10, FALSE, 0, 1, "00:00:00:00" },
    };
    for (const CCase& c : cases)
        EXPECT_EQ(Narrow(FormatFramesAsTimecode(c.frames, c.drop, c.numerator, c.denominator)), c.expected)
            << c.frames << " at " << c.numerator << "/" << c.denominator << (c.drop ? " drop" : "");
}

} // namespace
