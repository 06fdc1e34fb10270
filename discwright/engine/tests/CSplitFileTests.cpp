/*
 * Checks that a recording split over clip.mpg, clip.mpg.000, clip.mpg.001 and so on reads as one
 * stream. The parts are slices of one computed byte sequence, so the result of ReadAt can be
 * compared with StreamBytes for the same position. The tests read across part boundaries, let
 * files grow while they are open, seek to the end and past it, and compare cached with unbuffered
 * mode, which works in aligned blocks.
 */
#include "discwright/engine/CSplitFile.h"

#include "platform/kernel/Files.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

constexpr DWORD kUnbufferedFlags = FILE_FLAG_NO_BUFFERING | FILE_ATTRIBUTE_NORMAL;

// The byte at `offset` of the whole stream; no short period, so a byte from
// the wrong place shows.
char StreamByte(size_t offset) { return static_cast<char>((offset * 7 + offset / 251) & 0xFF); }

// Serves both sides of a check: StreamBytes(1000, 700) is what WritePart stores in a second part
// behind 1000 bytes, and also what a read of 700 bytes at 1000 must give.
std::string StreamBytes(size_t offset, size_t count)
{
    std::string bytes(count, '\0');
    for (size_t i = 0; i < count; ++i)
        bytes[i] = StreamByte(offset + i);
    return bytes;
}

struct SplitFileTest : ::testing::Test {
    CTempDir dir;

    void SetUp() override
    {
        // Keeps the profile in this test's own directory, so that a ReadMode written by one test
        // does not change the mode in another.
        setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1);
        setenv("SUITE_MACHINE_REGISTRY", dir.Narrow("machine.db").c_str(), 1);
        // BlockSizeFollowsTheSectorSize leaves its last value, 65536, in the environment; a later
        // test in the same process would then get cached reads where it expects unbuffered ones.
        unsetenv("SUITE_SECTOR_SIZE");
        CAppProfile::Current().SetAppName(u"Discwright");
        CAppProfile::Current().SetRegistryKey(u"ORVANE");
    }

    // Writes the part `name` holding the stream's bytes [start, start + size).
    void WritePart(const std::string& name, size_t start, size_t size)
    {
        WriteWholeFile(dir.Path() / name, StreamBytes(start, size));
    }
    void AppendPart(const std::string& name, size_t start, size_t size)
    {
        std::ofstream out(dir.Path() / name, std::ios::binary | std::ios::app);
        out << StreamBytes(start, size);
    }

    // What a read of `count` bytes at `position` delivers.
    static std::string ReadAt(CSplitFile& file, ULONGLONG position, DWORD count)
    {
        EXPECT_NE(file.Seek(position), SPLIT_SEEK_FAILED);
        std::string bytes(count, '\0');
        // Read has to store a count even when it fails; left at 12345 it would break the check
        // below, which wants TRUE exactly when at least one byte came. A short read at the end is
        // thus a success.
        DWORD got = 12345;
        const BOOL ok = file.Read(bytes.data(), count, &got);
        EXPECT_EQ(ok != FALSE, got != 0);
        bytes.resize(got);
        return bytes;
    }
};

} // namespace

TEST_F(SplitFileTest, SplitSetReadsAsOneStreamAtEveryBoundary)
{
    WritePart("clip.mpg", 0, 1000);
    WritePart("clip.mpg.000", 1000, 700);
    WritePart("clip.mpg.001", 1700, 1300);
    EXPECT_TRUE(CSplitFile::IsSplitFile(dir.Wide("clip.mpg")));

    CSplitFile file(TRUE);
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    EXPECT_EQ(file.GetFlags(), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)); // split: through the cache
    EXPECT_EQ(file.GetSize(), 3000u);

    struct Case {
        ULONGLONG position;
        DWORD count;
        size_t expected;
    } cases[] = {
        { 990, 20, 20 }, // 10 from clip.mpg, 10 from clip.mpg.000
        { 1690, 20, 20 }, // .000 into .001
        { 1000, 700, 700 }, // exactly the middle part
        { 0, 3000, 3000 },
        { 0, 5000, 3000 },
        { 2990, 20, 10 },
        { 999, 1, 1 },
        { 1700, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(ReadAt(file, c.position, c.count), StreamBytes(c.position, c.expected));
    }

    // Reads that follow each other run on across the parts.
    ASSERT_EQ(file.Seek(0), 1701u); // after the last read of the table
    std::string all;
    // 333 divides none of the part sizes, so chunks straddle the boundaries: the fourth covers 999
    // to 1331 and crosses 1000. Nine full chunks and one of 3 bytes make 3000, then Read returns
    // FALSE.
    char chunk[333];
    DWORD got = 0;
    while (file.Read(chunk, sizeof chunk, &got))
        all.append(chunk, got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(all, StreamBytes(0, 3000));
}

TEST_F(SplitFileTest, AGapInTheNumbersEndsTheSource)
{
    WritePart("clip.mpg", 0, 1000);
    // Number .000 is absent, so .001 does not count although its bytes would continue the stream;
    // if it were joined on, the read at 900 below would give 500 bytes instead of 100.
    WritePart("clip.mpg.001", 1000, 500);
    EXPECT_FALSE(CSplitFile::IsSplitFile(dir.Wide("clip.mpg")));
    EXPECT_FALSE(CSplitFile::IsSplitFile(dir.Wide("missing.mpg")));

    CSplitFile file(TRUE);
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    EXPECT_EQ(file.GetFlags(), kUnbufferedFlags); // one file: past the cache
    EXPECT_EQ(file.GetSize(), 1000u);
    EXPECT_EQ(ReadAt(file, 900, 500), StreamBytes(900, 100));
}

// Both modes: unbuffered reads must count offsets from the start of a
// continuation part that turned up after Open.
TEST_F(SplitFileTest, GrowingFilesArePickedUpBySizeAndSeek)
{
    for (const BOOL unbuffered : { FALSE, TRUE }) {
        SCOPED_TRACE(unbuffered);
        // Each mode has its own name, as the second round would otherwise open a set that already
        // has the .000 and .001 of the first.
        const std::string name = unbuffered ? "direct.mpg" : "cached.mpg";
        WritePart(name, 0, 5000);
        CSplitFile file(unbuffered);
        ASSERT_TRUE(file.Open(dir.Wide(name)));
        EXPECT_EQ(file.GetFlags(), unbuffered ? kUnbufferedFlags : FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(file.GetSize(), 5000u);

        constexpr size_t kGrowth = 1 << 20;
        AppendPart(name, 5000, kGrowth);
        // This is 1053576 bytes, or 32 blocks of 32768 and 5000 more. The next part therefore
        // starts at a stream position that is not block-aligned, while offset 0 inside that part
        // is.
        const size_t part0 = 5000 + kGrowth;
        EXPECT_EQ(ReadAt(file, 5000 + 10, 64), StreamBytes(5010, 64)); // the seek saw the growth
        EXPECT_EQ(file.GetSize(), part0);

        WritePart(name + ".000", part0, 3000);
        EXPECT_EQ(ReadAt(file, part0 + 100, 200), StreamBytes(part0 + 100, 200));
        EXPECT_EQ(file.GetSize(), part0 + 3000);
        EXPECT_EQ(ReadAt(file, part0 - 10, 20), StreamBytes(part0 - 10, 20));

        WritePart(name + ".001", part0 + 3000, 50);
        // Here GetSize alone has to find the new part, with no seek before it. The read below
        // takes 10 bytes from .000 and the 50 of .001.
        EXPECT_EQ(file.GetSize(), part0 + 3050);
        EXPECT_EQ(ReadAt(file, part0 + 2990, 100), StreamBytes(part0 + 2990, 60));
    }
}

TEST_F(SplitFileTest, SeeksAtTheEndAndSeeksThatFail)
{
    CSplitFile file(FALSE);
    char byte = 'x';
    DWORD got = 99;
    EXPECT_EQ(file.Seek(0), SPLIT_SEEK_FAILED);
    EXPECT_FALSE(file.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(file.GetSize(), 0u);
    EXPECT_FALSE(file.Open(dir.Wide("missing.mpg")));
    EXPECT_EQ(file.Seek(0), SPLIT_SEEK_FAILED);

    WritePart("clip.mpg", 0, 1000);
    WritePart("clip.mpg.000", 1000, 500);
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    // Seek returns the position it leaves, which is 0 after Open. The end itself, 1500, is a valid
    // target; only reading there fails.
    EXPECT_EQ(file.Seek(123), 0u);
    EXPECT_EQ(file.Seek(1500), 123u);
    EXPECT_FALSE(file.Read(&byte, 1, &got));
    EXPECT_EQ(got, 0u);
    // Past the end as well: nothing comes from wherever the part was left.
    EXPECT_EQ(file.Seek(9000), 1500u);
    EXPECT_FALSE(file.Read(&byte, 1, &got));
    EXPECT_EQ(ReadAt(file, 1499, 1), StreamBytes(1499, 1));

    file.Close();
    EXPECT_EQ(file.Seek(0), SPLIT_SEEK_FAILED);
    EXPECT_EQ(file.GetSize(), 0u);

    // Opening again, even without Close, starts on the new source alone.
    WritePart("other.mpg", 0, 40);
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    ASSERT_TRUE(file.Open(dir.Wide("other.mpg")));
    EXPECT_EQ(file.GetSize(), 40u);
    EXPECT_EQ(ReadAt(file, 0, 100), StreamBytes(0, 40));
}

TEST_F(SplitFileTest, UnbufferedReadsCopyTheRightBytesOutOfAlignedBlocks)
{
    constexpr size_t kSize = 100000; // not a whole number of blocks
    WritePart("clip.mpg", 0, kSize);
    CSplitFile file(TRUE);
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    ASSERT_EQ(file.GetFlags(), kUnbufferedFlags);
    ASSERT_EQ(file.GetBlockSize(), 32768u);

    // Blocks start at 0, 32768, 65536 and 98304, and the last holds only 1696 bytes, which is why
    // the first case begins at its start. 20 bytes at 32760 take 8 from one block and 12 from the
    // next.
    struct Case {
        ULONGLONG position;
        DWORD count;
        size_t expected;
    } cases[] = {
        { kSize - 1696, 4096, 1696 },
        { 0, 10, 10 },
        { 1, 32768, 32768 },
        { 32760, 20, 20 },
        { 32768, 32768, 32768 },
        { 5, 90000, 90000 },
        { 0, 200000, kSize },
        { kSize - 1, 1, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(ReadAt(file, c.position, c.count), StreamBytes(c.position, c.expected));
    }
    char byte = 0;
    DWORD got = 1;
    EXPECT_FALSE(file.Read(&byte, 1, &got)); // at the end
    EXPECT_EQ(got, 0u);
}

TEST_F(SplitFileTest, BlockSizeFollowsTheSectorSize)
{
    WritePart("clip.mpg", 0, 70000);
    // The block is the largest multiple of the sector size up to 32768: ten sectors of 3000 give
    // 30000, as eleven would be 33000. With a sector of 65536 the size stays at 32768 and the mode
    // falls back to the cache.
    struct Case {
        const char* sector;
        DWORD blockSize;
        DWORD flags;
    } cases[] = {
        { "512", 32768, kUnbufferedFlags },
        { "2048", 32768, kUnbufferedFlags },
        { "3000", 30000, kUnbufferedFlags },
        { "65536", 32768, FILE_ATTRIBUTE_NORMAL }, // no block fits: through the cache
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector);
        setenv("SUITE_SECTOR_SIZE", c.sector, 1);
        CSplitFile file(TRUE);
        ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
        EXPECT_EQ(file.GetBlockSize(), c.blockSize);
        EXPECT_EQ(file.GetFlags(), c.flags);
        // Reads stay right even where the disk wants another alignment.
        EXPECT_EQ(ReadAt(file, 29990, 40020), StreamBytes(29990, 40010));
    }
}

TEST_F(SplitFileTest, ReadModeAndTheConstructorChooseTheMode)
{
    WritePart("clip.mpg", 0, 100);
    {
        CSplitFile file(TRUE);
        EXPECT_EQ(file.GetFlags(), FILE_FLAG_NO_BUFFERING);
        CSplitFile cached(FALSE);
        EXPECT_EQ(cached.GetFlags(), 0u);
        ASSERT_TRUE(cached.Open(dir.Wide("clip.mpg")));
        EXPECT_EQ(cached.GetFlags(), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    }
    // Written before the constructor runs, which already settles the mode: GetFlags is 0 before
    // Open, and the TRUE argument does not bring unbuffered reading back.
    ASSERT_TRUE(CAppProfile::Current().WriteProfileInt(u"Output", u"ReadMode", 0));
    CSplitFile file(TRUE);
    EXPECT_EQ(file.GetFlags(), 0u);
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    EXPECT_EQ(file.GetFlags(), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ReadAt(file, 50, 100), StreamBytes(50, 50));
}

TEST_F(SplitFileTest, FirstPartTimeIsPartZerosLastWrite)
{
    WritePart("clip.mpg", 0, 10);
    WritePart("clip.mpg.000", 10, 10);
    // Access time comes first, then last write. Only this last write has a fraction, 1234500 ns or
    // 12345 units of 100 ns, so the wrong time or the wrong part shows.
    const timespec part0[2] = { { 1577836800, 0 }, { 1577836800, 1234500 } }; // 2020-01-01 UTC
    const timespec part1[2] = { { 1600000000, 0 }, { 1600000000, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Narrow("clip.mpg").c_str(), part0, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, dir.Narrow("clip.mpg.000").c_str(), part1, 0), 0);

    CSplitFile file(FALSE);
    FILETIME time;
    time.dwLowDateTime = 7;
    file.GetFirstPartTime(time);
    EXPECT_EQ(time.dwLowDateTime, 7u); // no part 0 yet: untouched
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    file.GetFirstPartTime(time);
    // FILETIME counts units of 100 ns since 1601, hence the seconds times 10,000,000 plus the
    // distance from 1601 to 1970.
    EXPECT_EQ(FileTimeToUInt64(time), 1577836800ull * 10'000'000 + 12345 + 116'444'736'000'000'000ull);
}

TEST_F(SplitFileTest, ReadCallbackSeeksAndReadsForTheParser)
{
    char buffer[8] = "intact";
    // Without a file in the last argument the callback reports 0 bytes and leaves the buffer
    // alone.
    EXPECT_EQ(SplitFileReadCallback(nullptr, 0, buffer, sizeof buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, "intact");

    WritePart("clip.mpg", 0, 100);
    WritePart("clip.mpg.000", 100, 100);
    CSplitFile file(FALSE);
    ASSERT_TRUE(file.Open(dir.Wide("clip.mpg")));
    char out[64];
    EXPECT_EQ(SplitFileReadCallback(nullptr, 90, out, 20, &file), 20u);
    EXPECT_EQ(std::string(out, 20), StreamBytes(90, 20));
    EXPECT_EQ(SplitFileReadCallback(nullptr, 180, out, sizeof out, &file), 20u);
    EXPECT_EQ(SplitFileReadCallback(nullptr, 500, out, sizeof out, &file), 0u);
}
