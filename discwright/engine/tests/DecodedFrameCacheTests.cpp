/*
 * Exercises a cache of decoded pictures that holds at most 15 entries and copies the planes it is
 * given. Each test adds small pictures filled with values derived from their frame number, then
 * looks them up by frame and inspects the entries. The frame added last is the reference for
 * choosing what to evict, so the order of the adds decides the outcome of most checks. Entries and
 * their buffers are reused until everything is freed.
 */
#include "discwright/engine/DecodedFrameCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A tiny picture whose planes carry the frame number, so copies can be told apart.
struct CTestPicture {
    // Chroma is halved in both directions: the default 4 by 2 picture has 8 luma bytes and 2 bytes
    // in each chroma plane. Fill values are cut to a byte, so they repeat every 256 frames.
    explicit CTestPicture(DWORD frame, LONG width = 4, LONG rows = 2)
        : y(static_cast<size_t>(width * rows), static_cast<BYTE>(frame))
        , u(static_cast<size_t>(width / 2 * rows / 2), static_cast<BYTE>(frame + 1))
        , v(static_cast<size_t>(width / 2 * rows / 2), static_cast<BYTE>(frame + 2))
    {
        picture.width = width;
        picture.height = rows;
        picture.lumaPitch = width;
        picture.lumaRows = rows;
        picture.chromaPitch = width / 2;
        picture.chromaRows = rows / 2;
        picture.pictureIndex = static_cast<LONG>(frame);
    }
    // The pointers lead into this object's vectors and are valid only while it lives unchanged.
    PicdecPlanes Planes() const { return PicdecPlanes { y.data(), u.data(), v.data() }; }

    std::vector<BYTE> y, u, v;
    PicdecPicture picture;
};

void Add(CDecodedFrameCache& cache, DWORD frame)
{
    // The picture dies when this helper returns, so later reads through the cache work only if the
    // planes were copied.
    const CTestPicture p(frame);
    cache.Add(frame, p.picture, p.Planes());
}

} // namespace

TEST(DecodedFrameCacheTest, KeepsCopiesOfThePlanes)
{
    CDecodedFrameCache cache;
    Add(cache, 7);
    const tagMvdCacheData* entry = cache.Find(7);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->frame, 7u);
    EXPECT_EQ(entry->picture.pictureIndex, 7);
    EXPECT_GE(entry->capacity, 8u + 2 * 2u);
    const PicdecPlanes planes = CDecodedFrameCache::PlanesOf(*entry);
    EXPECT_EQ(std::vector<BYTE>(planes.y, planes.y + 8), std::vector<BYTE>(8, 7));
    EXPECT_EQ(std::vector<BYTE>(planes.u, planes.u + 2), std::vector<BYTE>(2, 8));
    EXPECT_EQ(std::vector<BYTE>(planes.v, planes.v + 2), std::vector<BYTE>(2, 9));
    EXPECT_EQ(cache.Find(8), nullptr);

    // Already cached: the copy stays, and it is not "added last".
    Add(cache, 9);
    const CTestPicture other(200);
    cache.Add(7, other.picture, other.Planes());
    // The second add for frame 7 carried planes filled with 200; a 7 here shows that they were not
    // taken.
    EXPECT_EQ(CDecodedFrameCache::PlanesOf(*cache.Find(7)).y[0], 7);
    EXPECT_EQ(cache.ReferenceFrame(), 9u);
    EXPECT_EQ(cache.Entries().size(), 2u);
}

TEST(DecodedFrameCacheTest, AFullCacheGivesUpThePictureFarthestFromTheLastAdded)
{
    CDecodedFrameCache cache;
    for (DWORD frame = 100; frame <= 114; ++frame)
        Add(cache, frame);
    ASSERT_EQ(cache.Entries().size(), 15u);
    ASSERT_EQ(cache.ReferenceFrame(), 114u);
    // Kept to compare addresses after the entry has been given to another frame.
    const tagMvdCacheData* oldest = cache.Find(100);

    Add(cache, 115);
    EXPECT_EQ(cache.Entries().size(), 15u);
    EXPECT_EQ(cache.Find(100), nullptr);
    EXPECT_EQ(cache.Find(115), oldest); // the same entry, reused
    for (DWORD frame = 101; frame <= 115; ++frame)
        EXPECT_NE(cache.Find(frame), nullptr) << frame;

    // Stepping back: from 115, frame 101 is farthest; then, from 90, 115.
    Add(cache, 90);
    // Distance counts from the frame added before, not from the new one. Measured from 90, frame
    // 115 would have gone here; measured from 115, frame 101 is 14 away and goes.
    EXPECT_EQ(cache.Find(101), nullptr);
    Add(cache, 91);
    EXPECT_EQ(cache.Find(115), nullptr);
    EXPECT_NE(cache.Find(90), nullptr);
}

TEST(DecodedFrameCacheTest, TiesGoToTheFirstEntryAndFreeEntriesGoFirst)
{
    CDecodedFrameCache cache;
    // Reference 50 after these: 43 and 57 are both 7 away; 43 came first.
    for (const DWORD frame : { 43u, 57u, 44u, 45u, 46u, 47u, 48u, 49u, 51u, 52u, 53u, 54u, 55u, 56u, 50u })
        Add(cache, frame);
    Add(cache, 60);
    EXPECT_EQ(cache.Find(43), nullptr);
    EXPECT_NE(cache.Find(57), nullptr);

    cache.Invalidate();
    for (const DWORD frame : { 57u, 60u, 50u })
        EXPECT_EQ(cache.Find(frame), nullptr);
    // Invalidating makes the frames unfindable but keeps all 15 entries, and the next add shows
    // that the buffers stay too.
    EXPECT_EQ(cache.Entries().size(), 15u);
    const BYTE* firstBuffer = cache.Entries().front().buffer.get();
    Add(cache, 1000);
    EXPECT_EQ(cache.Find(1000), &cache.Entries().front()); // first free entry, its buffer reused
    EXPECT_EQ(cache.Entries().front().buffer.get(), firstBuffer);

    // A bigger picture needs a bigger buffer in its entry.
    const CTestPicture big(1001, 16, 8);
    cache.Add(1001, big.picture, big.Planes());
    const tagMvdCacheData* entry = cache.Find(1001);
    ASSERT_NE(entry, nullptr);
    EXPECT_GE(entry->capacity, 16u * 8 + 2 * 8 * 4);
    // The chroma planes hold 8 by 4 bytes, so index 31 is the last byte of v. Its fill value is
    // 1001 + 2, cut to a byte: 235.
    EXPECT_EQ(CDecodedFrameCache::PlanesOf(*entry).v[31], static_cast<BYTE>(1003));

    cache.FreeAll();
    EXPECT_TRUE(cache.Entries().empty());
    EXPECT_EQ(cache.Find(1001), nullptr);
}

TEST(DecodedFrameCacheTest, IgnoresPicturesWithoutSaneSizes)
{
    CDecodedFrameCache cache;
    CTestPicture p(3);
    p.picture.lumaPitch = -4;
    cache.Add(3, p.picture, p.Planes());
    // The product of these two is close to 2 to the 62nd and does not fit 32 bits. The source
    // planes hold only a few bytes, so the sizes must be refused before anything is copied.
    p.picture.lumaPitch = 0x7FFFFFFF;
    p.picture.lumaRows = 0x7FFFFFFF;
    cache.Add(3, p.picture, p.Planes());
    EXPECT_EQ(cache.Find(3), nullptr);
    // Refusing may leave no entry at all or an unused one; both are accepted.
    EXPECT_TRUE(cache.Entries().empty() || !cache.Entries().front().inUse);
}
