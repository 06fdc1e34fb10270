/*
 * Tests the index that maps spans of stream time to byte offsets, and the cache file that keeps it
 * beside the source. Add teaches the index a span, Lookup answers from it or fails so that the
 * caller asks the parser, and changes mark it modified until they are saved. CEseSeekCache writes
 * the index with a build cursor and the source's size and time. On loading it refuses the whole
 * file if anything disagrees, leaving the caller's index and cursor as they were.
 */
#include "discwright/engine/CMpegSeekInfo.h"
#include "discwright/engine/EseSeekCache.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace fs = std::filesystem;

#include <cstring>
#include <limits>

namespace {

// The entries are held through pointers, so comparing them directly would compare addresses. The
// tuples compare start, end and offset by value.
std::vector<std::tuple<LONGLONG, LONGLONG, ULONGLONG>> Spans(const CMpegSeekInfo& index)
{
    std::vector<std::tuple<LONGLONG, LONGLONG, ULONGLONG>> out;
    for (const auto& e : index.Entries())
        out.emplace_back(e->start, e->end, e->offset);
    return out;
}

} // namespace

TEST(SeekIndex, LooksUpKnownSpansAndLearnsNewOnes)
{
    CMpegSeekInfo index;
    LONGLONG start = 0;
    ULONGLONG offset = 0;
    EXPECT_FALSE(index.Lookup(100, start, offset));
    index.Add(0, 3002, 0);
    index.Add(15015, 18017, 500000);
    EXPECT_TRUE(index.IsModified());
    ASSERT_TRUE(index.Lookup(2000, start, offset));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(offset, 0u);
    EXPECT_FALSE(index.Lookup(9000, start, offset)); // between the spans: ask the parser
    // The end of a span belongs to it: 18017 is the very last key of the second entry.
    ASSERT_TRUE(index.Lookup(18017, start, offset));
    EXPECT_EQ(offset, 500000u);

    // The same GOP answering a later target widens its entry.
    index.Add(15015, 20000, 500000);
    EXPECT_EQ(index.Entries().size(), 2u);
    // 19999 lies past the old end 18017, so only the widened entry can answer it.
    EXPECT_TRUE(index.Lookup(19999, start, offset));
    // An earlier target of a GOP already known changes nothing, from
    // either side of the interpolated starting point.
    index.Add(15015, 16000, 500000);
    index.Add(0, 1000, 0);
    EXPECT_EQ(index.Entries().size(), 2u);
    // Answers arrive in any order and stay sorted.
    index.Add(6006, 9009, 200000);
    index.Add(30030, 31000, 900000);
    index.Add(3003, 4000, 100000);
    // The span at 15015 still ends at 20000, though 16000 was added after it, and the three late
    // answers stand in order of start.
    const std::vector<std::tuple<LONGLONG, LONGLONG, ULONGLONG>> expected = {
        { 0, 3002, 0 }, { 3003, 4000, 100000 }, { 6006, 9009, 200000 }, { 15015, 20000, 500000 },
        { 30030, 31000, 900000 } };
    EXPECT_EQ(Spans(index), expected);
    // The same target found nothing earlier; it now falls in the span 6006 to 9009.
    ASSERT_TRUE(index.Lookup(9000, start, offset));
    EXPECT_EQ(start, 6006);
    EXPECT_EQ(index.GetLargestKey(), 31000);

    // A 4-byte count and 24 bytes for each entry, three values of 8 bytes: 4 + 5 * 24 = 124.
    EXPECT_EQ(index.Store().size(), 4u + 5 * 24);
    EXPECT_TRUE(index.IsModified()); // until the file is written
    index.MarkSaved();
    EXPECT_FALSE(index.IsModified());
    index.Clear();
    EXPECT_TRUE(index.Entries().empty());
    // An empty index gives 0 too, which is then no valid position; callers have to check for
    // entries first.
    EXPECT_EQ(index.FindNearest(5000), 0u);
}

// A cache file may bring keys from both ends of the range: the
// interpolation must neither overflow nor leave the entries.
TEST(SeekIndex, KeysAtBothEndsOfTheRangeStillLookUpAndLearn)
{
    constexpr LONGLONG kLeast = std::numeric_limits<LONGLONG>::min();
    constexpr LONGLONG kMost = std::numeric_limits<LONGLONG>::max();
    CMpegSeekInfo index;
    // The distance from the first key to the last is 2^64 - 1, more than a signed 64-bit value
    // holds, so a plain subtraction in the interpolation would overflow.
    index.Load({ { kLeast, kLeast + 10, 0 }, { 0, 3002, 4096 }, { kMost - 10, kMost, 8192 } });
    for (const LONGLONG key : { kLeast, LONGLONG { -1 }, LONGLONG { 0 }, kMost })
        EXPECT_LT(index.FindNearest(key), index.Entries().size()) << key;
    LONGLONG start = 0;
    ULONGLONG offset = 0;
    ASSERT_TRUE(index.Lookup(kMost, start, offset));
    EXPECT_EQ(offset, 8192u);
    ASSERT_TRUE(index.Lookup(kLeast + 5, start, offset));
    EXPECT_EQ(start, kLeast);
    // Lands between the first two entries, right after the lowest key, where a position estimated
    // from the distances is easily off.
    index.Add(kLeast + 100, kLeast + 200, 16);
    index.Add(5000, 6000, 12288);
    EXPECT_EQ(index.Entries().size(), 5u);
    ASSERT_TRUE(index.Lookup(kLeast + 150, start, offset));
    EXPECT_EQ(offset, 16u);
}

struct SeekCacheTest : ::testing::Test {
    CTempDir dir;
    CString source;
    FILETIME time { 0x11223344, 0x01D90000 };
    CMpegSeekInfo index;
    void SetUp() override
    {
        // The size matters: Save and Load are given 1000000 as the source's size, and an offset
        // has to lie below it.
        WriteWholeFile(dir.Path() / "clip.mpg", std::string(1000000, 'x'));
        source = CString(dir.Wide("clip.mpg"));
        index.Add(0, 3002, 0);
        index.Add(3003, 6005, 40960);
    }
    std::string CacheBytes() const { return ReadWholeFile(dir.Path() / "clip.mpg.ese"); }
    void Rewrite(const std::string& bytes) const { WriteWholeFile(dir.Path() / "clip.mpg.ese", bytes); }
};

TEST_F(SeekCacheTest, RoundTripsByteForByte)
{
    ASSERT_TRUE(CEseSeekCache::Save(source, 6006, 1000000, time, index));
    const std::string bytes = CacheBytes();
    // A header of 36 bytes and two entries of 24 each, 84 bytes in all.
    ASSERT_EQ(bytes.size(), 36u + 48u);
    // The magic, then version 1 with its lowest byte first. The explicit length keeps the zero
    // bytes, at which a plain literal would end.
    EXPECT_EQ(bytes.substr(0, 8), std::string("KSPM\x01\0\0\0", 8));
    // 6006 is 0x1776, stored as 76 17 and six zero bytes.
    EXPECT_EQ(bytes.substr(8, 8), std::string("\x76\x17\0\0\0\0\0\0", 8)); // cursor 6006
    // The low half of the time comes first: 0x11223344 as 44 33 22 11, then 0x01D90000 as 00 00 D9
    // 01.
    EXPECT_EQ(bytes.substr(24, 8), std::string("\x44\x33\x22\x11\0\0\xD9\x01", 8));

    CMpegSeekInfo loaded;
    LONGLONG cursor = 0;
    ASSERT_TRUE(CEseSeekCache::Load(source, 1000000, time, 900900, loaded, cursor));
    EXPECT_EQ(cursor, 6006);
    EXPECT_EQ(Spans(loaded), Spans(index));
    EXPECT_EQ(loaded.GetSmallestKey(), 0);
    EXPECT_EQ(loaded.GetLargestKey(), 6005);
}

TEST_F(SeekCacheTest, RefusesFilesThatDoNotMatchOrAreDamaged)
{
    ASSERT_TRUE(CEseSeekCache::Save(source, CEseSeekCache::kBuildNotStarted, 1000000, time, index));
    const std::string good = CacheBytes();
    // Overwrites as many bytes as the patch has, so the file keeps its length and each case fails
    // on the patched field, not on the size.
    auto with = [&](size_t at, std::string patch) {
        std::string bytes = good;
        bytes.replace(at, patch.size(), patch);
        return bytes;
    };
    const FILETIME newer { time.dwLowDateTime + 1, time.dwHighDateTime };
    // Entries start at 36, each holding start, end and offset. So 36 + 8 is the first entry's end,
    // set to the least 64-bit value, below its start 0. At 36 + 24 + 16 lies the second entry's
    // offset, set to 0x0F4240 = 1000000, the first byte past the source. The out-of-order case
    // moves the first entry to 0x2710 = 10000, behind the second at 3003. The cursor case writes
    // 0x10000000, far beyond the 900900 given to Load.
    struct Case {
        const char* what;
        std::string bytes;
        ULONGLONG size;
        FILETIME time;
    } cases[] = {
        { "source re-rendered: same size, newer time", good, 1000000, newer },
        { "source of another size", good, 999999, time },
        { "another magic", with(0, "XXXX"), 1000000, time },
        { "another version", with(4, std::string("\x02", 1)), 1000000, time },
        { "count beyond the bytes", with(32, std::string("\xFF\xFF\xFF\x0F", 4)), 1000000, time },
        { "trailing bytes", good + "junk", 1000000, time },
        { "cut short", good.substr(0, good.size() - 5), 1000000, time },
        { "entries out of order", with(36, std::string("\x10\x27\0\0\0\0\0\0\x10\x27\0\0\0\0\0\0", 16)), 1000000, time },
        { "start after end", with(36 + 8, std::string("\0\0\0\0\0\0\0\x80", 8)), 1000000, time },
        { "offset outside the source", with(36 + 24 + 16, std::string("\x40\x42\x0F\0\0\0\0\0", 8)), 1000000, time },
        { "cursor beyond the stream", with(8, std::string("\0\0\0\x10\0\0\0\0", 8)), 1000000, time },
        { "empty file", "", 1000000, time },
    };
    for (const auto& c : cases) {
        Rewrite(c.bytes);
        CMpegSeekInfo loaded;
        // This entry and the cursor 42 are marks: both must still be there after a refusal.
        loaded.Add(7, 8, 9);
        LONGLONG cursor = 42;
        EXPECT_FALSE(CEseSeekCache::Load(source, c.size, c.time, 900900, loaded, cursor)) << c.what;
        EXPECT_EQ(cursor, 42) << c.what;
        EXPECT_EQ(loaded.Entries().size(), 1u) << c.what; // nothing replaced
    }
    // The unpatched bytes load, which shows that the refusals above came from the changes and not
    // from the file as such.
    Rewrite(good);
    CMpegSeekInfo loaded;
    LONGLONG cursor = 0;
    EXPECT_TRUE(CEseSeekCache::Load(source, 1000000, time, 900900, loaded, cursor));
    EXPECT_EQ(cursor, CEseSeekCache::kBuildNotStarted);
}

// The cache's name is outside input: a link there is replaced, never
// followed; a FIFO there is refused at once; a save that fails keeps the
// index modified, so that it is tried again.
TEST_F(SeekCacheTest, TheCacheNameIsReplacedNeverFollowedOrWaitedOn)
{
    const fs::path cache = dir.Path() / "clip.mpg.ese";
    const fs::path victim = dir.Path() / "victim.txt";
    WriteWholeFile(victim, "keep me");
    fs::create_symlink(victim, cache);
    ASSERT_TRUE(index.IsModified());
    ASSERT_TRUE(CEseSeekCache::Save(source, 6006, 1000000, time, index));
    // Save itself clears the mark once the file is written; the test does not call MarkSaved.
    EXPECT_FALSE(index.IsModified());
    EXPECT_EQ(ReadWholeFile(victim), "keep me");
    EXPECT_FALSE(fs::is_symlink(cache));
    EXPECT_EQ(CacheBytes().size(), 36u + 48u);

    fs::remove(cache);
    // Opening a FIFO for reading normally waits for a writer, and none will come here. A load that
    // waited would hang the test.
    ASSERT_EQ(mkfifo(cache.c_str(), 0600), 0);
    CMpegSeekInfo loaded;
    LONGLONG cursor = 0;
    EXPECT_FALSE(CEseSeekCache::Load(source, 1000000, time, 900900, loaded, cursor));

    // A folder at the name: the save fails and leaves nothing behind.
    fs::remove(cache);
    // The folder is not empty, so neither a rename over it nor a plain remove can clear the name.
    fs::create_directories(cache / "inside");
    // The successful save cleared the mark, so a new span is needed to see that the failed one
    // keeps it set.
    index.Add(9009, 9100, 80000);
    EXPECT_FALSE(CEseSeekCache::Save(source, 6006, 1000000, time, index));
    EXPECT_TRUE(index.IsModified());
    size_t files = 0;
    // Counts regular files only, which leaves out the folder at the cache's name. A temporary file
    // left by the failed save would make three.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u); // the source and the victim

    // Entries the caller's stream does not confirm refuse the whole file.
    fs::remove_all(cache);
    ASSERT_TRUE(CEseSeekCache::Save(source, 6006, 1000000, time, index));
    // The check rejects just the second of three entries, yet nothing may be loaded: a partly
    // confirmed file is no use.
    EXPECT_FALSE(CEseSeekCache::Load(source, 1000000, time, 900900, loaded, cursor,
        [](const tagSEEK_INFO& entry) { return entry.offset != 40960; }));
    EXPECT_TRUE(loaded.Entries().empty());
    EXPECT_TRUE(CEseSeekCache::Load(source, 1000000, time, 900900, loaded, cursor,
        [](const tagSEEK_INFO&) { return true; }));
    EXPECT_EQ(loaded.Entries().size(), 3u);
}
