// Damaged input and misuse: the parser and the demultiplexer must neither
// crash nor hang, and must say no where they cannot answer.

#include "makerlibs/flowkit/tests/FlowkitTestSupport.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

// Makes one program stream and one transport stream for the whole suite, as each takes an ffmpeg
// run. The tests share both strings, so they must damage or cut copies only.
class FlowkitDamageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<CTempDir>();
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 25;
        options.closedGop = false;
        s_dvd = ReadWholeFile(MakeTestMedia(s_folder->Path(), "damage.mpg", options));
        // Only the container changes, so both streams hold the same 25 frames in open GOPs.
        options.container = TestContainer::Transport;
        s_ts = ReadWholeFile(MakeTestMedia(s_folder->Path(), "damage.ts", options));
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    // Parses and demultiplexes `bytes` whatever they hold; what the parser
    // says must stay within the stream.
    static void Survive(const std::string& bytes, MpegStreamType type)
    {
        CMemoryStream stream { bytes };
        CParsedStream parsed(stream);
        if (parsed.Ok() && parsed.hasVideo) {
            EXPECT_LE(parsed.sequenceHeader.size(), bytes.size());
            // Runs past the end on purpose: 25 frames give the targets 0, 5, ... 25, and the last
            // frame is 24. A refused seek is accepted, an offset outside the bytes is not.
            for (LONGLONG frame = 0; frame < parsed.Frames() + 2; frame += 5) {
                MpegSeekRecord record;
                if (parsed.Seek(frame, record)) {
                    EXPECT_LT(record.demuxOffset, bytes.size());
                }
            }
        }
        // Runs even when the parser refused the bytes. 999 is no multiple of the 188-byte TS
        // packet, so packets get split between calls.
        DemuxAll(type, bytes, { 999 });
    }

    static std::unique_ptr<CTempDir> s_folder;
    static std::string s_dvd;
    static std::string s_ts;
};

std::unique_ptr<CTempDir> FlowkitDamageTest::s_folder;
std::string FlowkitDamageTest::s_dvd;
std::string FlowkitDamageTest::s_ts;

TEST_F(FlowkitDamageTest, ATruncatedStreamGivesTheGopsItHolds)
{
    CMemoryStream whole { s_dvd };
    CParsedStream full(whole);
    ASSERT_TRUE(full.Ok());
    // One cut near the start, one at an odd place past the middle, and one that loses just the
    // last byte. With DVD packs of 2048 bytes, 5000 falls 904 bytes into the third pack.
    for (const size_t cut : { size_t { 5000 }, s_dvd.size() / 2 + 777, s_dvd.size() - 1 }) {
        CMemoryStream stream { s_dvd.substr(0, cut) };
        CParsedStream parsed(stream);
        ASSERT_TRUE(parsed.Ok()) << cut;
        EXPECT_EQ(parsed.type, MPEG_STREAM_PROGRAM);
        EXPECT_LE(parsed.Frames(), full.Frames());
        MpegSeekRecord cutRecord, fullRecord;
        // The shortest cut may leave no complete video to seek in, so the offsets are compared
        // only when frames were counted.
        if (parsed.hasVideo && parsed.Frames() > 0) {
            // The GOPs that are there are where they were.
            ASSERT_TRUE(parsed.Seek(0, cutRecord));
            ASSERT_TRUE(full.Seek(0, fullRecord));
            EXPECT_EQ(cutRecord.demuxOffset, fullRecord.demuxOffset);
        }
        Survive(stream.bytes, MPEG_STREAM_PROGRAM);
    }
    // The cut transport streams need only be survived; whether they still parse is left open.
    for (const size_t cut : { size_t { 1000 }, s_ts.size() / 3 + 5 })
        Survive(s_ts.substr(0, cut), MPEG_STREAM_TRANSPORT);
}

TEST_F(FlowkitDamageTest, GarbageIsRefusedAndDamagedStreamsAreSurvived)
{
    // The fixed seed gives the same damage on each run, so a failing round can be repeated. Adding
    // or removing a `random()` call changes all the damage after it.
    std::mt19937 random(1234);
    std::string garbage(300000, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    CMemoryStream stream { garbage };
    CParsedStream parsed(stream);
    EXPECT_FALSE(parsed.Ok());
    // Counts through the enumerators, which needs the program stream first, the transport stream
    // last and no gaps between them.
    for (int type = MPEG_STREAM_PROGRAM; type <= MPEG_STREAM_TRANSPORT; ++type)
        DemuxAll(static_cast<MpegStreamType>(type), garbage, { 4096 });

    // Start codes and sync bytes everywhere, in both kinds of stream.
    for (const std::string* original : { &s_dvd, &s_ts }) {
        const MpegStreamType type = original == &s_dvd ? MPEG_STREAM_PROGRAM : MPEG_STREAM_TRANSPORT;
        for (int round = 0; round < 30; ++round) {
            std::string damaged = *original;
            const int hits = 1 + static_cast<int>(random() % 40);
            for (int i = 0; i < hits; ++i) {
                // The longest damage below writes 8 bytes from `at`, so staying 8 short of the end
                // keeps it inside the string.
                const size_t at = random() % (damaged.size() - 8);
                switch (random() % 4) {
                case 0:
                    // Writes a start code with a last byte from 0xB3 to 0xFF (0xB3 + 0x4C), a
                    // range that holds sequence headers, packs and audio and video packets. The
                    // explicit length 3 is needed because the literal begins with zero bytes.
                    damaged.replace(at, 4, std::string("\0\0\1", 3) + static_cast<char>(0xB3 + random() % 0x4D));
                    break;
                case 1:
                    // The transport stream's sync byte, at a place where no packet need begin.
                    damaged[at] = static_cast<char>(0x47);
                    break;
                case 2:
                    // Two bytes of ones look like the sync word of an MPEG audio frame.
                    damaged[at] = static_cast<char>(0xFF), damaged[at + 1] = static_cast<char>(0xFF);
                    break;
                default:
                    for (size_t k = 0; k < 8; ++k)
                        damaged[at + k] = static_cast<char>(random());
                    break;
                }
            }
            Survive(damaged, type);
        }
    }
}

// A reader may deliver less than asked; the parser asks again.
TEST_F(FlowkitDamageTest, ShortReadsGiveTheSameAnswers)
{
    CMemoryStream whole { s_dvd };
    CMemoryStream trickle { s_dvd, 1000 };
    CParsedStream a(whole), b(trickle);
    ASSERT_TRUE(a.Ok() && b.Ok());
    // Shows that the reads really came in pieces; otherwise the comparisons below would set two
    // equal runs against each other.
    EXPECT_GT(trickle.reads, whole.reads);
    EXPECT_EQ(a.duration, b.duration);
    EXPECT_EQ(a.sequenceHeader, b.sequenceHeader);
    for (const LONGLONG frame : { 0, 11, 24 }) {
        MpegSeekRecord ra, rb;
        ASSERT_TRUE(a.Seek(frame, ra) && b.Seek(frame, rb));
        EXPECT_EQ(ra.demuxOffset, rb.demuxOffset);
        EXPECT_EQ(ra.gopStartTime, rb.gopStartTime);
    }
}

TEST(FlowkitHandleTest, BadHandlesAndArgumentsAreRefused)
{
    // A value that no create call gave out. It is neither null nor `INVALID_HANDLE_VALUE`, so a
    // check for those two alone would let it through.
    const HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(0x1234));
    EXPECT_EQ(MpsCreateParserHandle(0, nullptr, 10), INVALID_HANDLE_VALUE);
    // The six stream types end at 5, so 6 is the first value out of range.
    EXPECT_EQ(MpsCreateDemux(static_cast<MpegStreamType>(6), [](void*, const MpegDemuxPacket*) { }),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(MpsCreateDemux(MPEG_STREAM_PROGRAM, nullptr), INVALID_HANDLE_VALUE);
    MpegStreamType type;
    LONGLONG duration = 0;
    MpegSeekRecord record;
    EXPECT_FALSE(MpsParseStream(bogus, nullptr));
    EXPECT_FALSE(MpsGetStreamInfo(INVALID_HANDLE_VALUE, &type, &duration));
    EXPECT_FALSE(MpsSeek(bogus, &record, 1, nullptr));
    EXPECT_FALSE(MpsDemux(bogus, nullptr, 0, nullptr));
    EXPECT_FALSE(MpsResetDemux(bogus));
    MpsCloseParser(bogus); // harmless
    MpsCloseDemux(bogus);

    // A parser that has not parsed yet, and an empty stream.
    CMemoryStream empty;
    // A size of zero is accepted here; it is the parse that fails.
    const HANDLE parser = MpsCreateParserHandle(0, &CMemoryStream::Read, 0);
    ASSERT_NE(parser, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(MpsGetStreamInfo(parser, &type, &duration));
    EXPECT_FALSE(MpsParseStream(parser, &empty));
    EXPECT_EQ(MpsGetVideoSequenceHeader(parser, nullptr, 0), 0u);
    MpsCloseParser(parser);
    EXPECT_FALSE(MpsSetFrameTimeMode(parser, 1)) << "a closed handle is gone";
}

} // namespace

// Targets at the ends of the range, in either time mode, land on the first
// and the last GOP; the difference to the first picture's time must not wrap.
TEST_F(FlowkitDamageTest, TargetsAtTheEndsOfTheRangeLandOnTheFirstAndLastGop)
{
    CMemoryStream stream { s_dvd };
    for (const bool frameTime : { true, false }) {
        CParsedStream parsed(stream, frameTime);
        ASSERT_TRUE(parsed.Ok());
        MpegSeekRecord last;
        // A frame far past the end gives the last GOP as the reference. It must not be GOP 0, or
        // the two ends could not be told apart.
        ASSERT_TRUE(parsed.Seek(parsed.Frames() * 4, last));
        ASSERT_GT(last.gopIndex, 0u);
        struct Case {
            LONGLONG target;
            // The smallest value minus a positive first time does not fit a LONGLONG. Wrapped, it
            // would turn into a huge positive distance and choose the last GOP instead of the
            // first.
            ULONGLONG gop;
        } cases[] = { { std::numeric_limits<LONGLONG>::min(), 0 }, { std::numeric_limits<LONGLONG>::min() + 1, 0 },
            { std::numeric_limits<LONGLONG>::max(), last.gopIndex } };
        for (const Case& c : cases) {
            MpegSeekRecord record;
            record.targetTime = c.target;
            // Calls the entry itself, because the helper's `Seek` takes a frame number and these
            // targets are raw times.
            ASSERT_TRUE(MpsSeek(parsed.Handle(), &record, 1, &stream)) << c.target;
            EXPECT_EQ(record.gopIndex, c.gop) << frameTime << " " << c.target;
        }
    }
}
