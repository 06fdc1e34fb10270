/*
 * Tests the decoder through its public entries, with generated MPEG-1 and MPEG-2 streams and
 * ffmpeg's own decoding of them as the reference. The fixture makes a stream together with its
 * layout and reference frames; CDecoder feeds it in pieces, and CCollector copies what the
 * callback hands out, so that the planes can be compared byte by byte afterwards. Around this, the
 * tests cover picture indices, time stamps, priming with a sequence header, exceptions from the
 * callback, broken input, the conversion to BGR rows and the lookup of the entries by ordinal.
 */
#include "makerlibs/picdec/Picdec.h"

#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

// A copy of one delivered picture. The planes are copied because the callback's pointers are valid
// only while it runs.
struct CDelivered {
    LONG index { 0 };
    BYTE type { 0 };
    LONGLONG timeStamp { 0 };
    PicdecPicture picture;
    std::string y, u, v; // tightly packed planes
};

// Copies `width` bytes from each row and leaves out the padding up to `pitch`, so the result can
// be compared with ffmpeg's raw output, which has none.
std::string Plane(const BYTE* plane, LONG pitch, LONG width, LONG rows)
{
    std::string packed;
    for (LONG row = 0; row < rows; ++row)
        packed.append(reinterpret_cast<const char*>(plane) + static_cast<size_t>(row) * pitch, width);
    return packed;
}

// Collects what a decoder delivers; can be told to throw at one picture.
struct CCollector {
    std::vector<CDelivered> pictures;
    // Number of pictures collected before the throw; -1 never matches a count, so nothing is
    // thrown.
    int throwAt { -1 };

    static int Callback(void*, const PicdecPicture* picture, const PicdecPlanes* planes)
    {
        auto* self = static_cast<CCollector*>(picture->user);
        // Switched off before the throw. The failed picture is not added, so the count stays the
        // same, and every later picture would throw as well.
        if (static_cast<int>(self->pictures.size()) == self->throwAt) {
            self->throwAt = -1;
            throw std::runtime_error("callback failed");
        }
        CDelivered d;
        d.index = picture->pictureIndex;
        d.type = picture->pictureType;
        d.timeStamp = picture->timeStamp;
        d.picture = *picture;
        // Half the width, rounded up, which fits the 4:2:0 streams used here; a 4:4:4 picture
        // would lose half of each chroma row.
        const LONG chromaWidth = (picture->width + 1) / 2;
        d.y = Plane(planes->y, picture->lumaPitch, picture->width, picture->lumaRows);
        d.u = Plane(planes->u, picture->chromaPitch, chromaWidth, picture->chromaRows);
        d.v = Plane(planes->v, picture->chromaPitch, chromaWidth, picture->chromaRows);
        self->pictures.push_back(std::move(d));
        return 0;
    }
};

// Owns a handle for the length of a test. The collector is passed on as the `user` pointer, so it
// must outlive this object; the tests declare it first.
class CDecoder {
public:
    CDecoder(CCollector& collector, const std::string& sequenceHeader)
    {
        PicdecOpenParams params;
        params.user = &collector;
        params.callback = &CCollector::Callback;
        // An empty string gives a valid pointer with length 0, which opens the decoder without
        // priming it.
        params.sequenceHeader = reinterpret_cast<const BYTE*>(sequenceHeader.data());
        params.sequenceHeaderLength = static_cast<DWORD>(sequenceHeader.size());
        m_handle = PicdecOpen(&params);
    }
    // Also runs when opening failed; PicdecClose accepts the null handle.
    ~CDecoder() { PicdecClose(m_handle); }
    CDecoder(const CDecoder&) = delete;
    CDecoder& operator=(const CDecoder&) = delete;
    HPICDEC Get() const { return m_handle; }

    // Feeds `bytes` in pieces of `piece` bytes, the stamp of piece k being
    // 1000 × (k + 1).
    void Feed(const std::string& bytes, size_t piece)
    {
        // 10000 bytes in pieces of 4096 go in as 4096, 4096 and 1808 bytes, stamped 1000, 2000 and
        // 3000. A failed assertion leaves this function only, not the test that called it.
        for (size_t offset = 0, k = 1; offset < bytes.size(); offset += piece, ++k) {
            const size_t length = std::min(piece, bytes.size() - offset);
            ASSERT_EQ(PicdecDecode(m_handle, reinterpret_cast<const BYTE*>(bytes.data()) + offset,
                          static_cast<DWORD>(length), static_cast<LONGLONG>(1000 * k)),
                PICDEC_OK);
        }
    }

private:
    HPICDEC m_handle { nullptr };
};

// Builds streams in a temporary directory that belongs to the single test.
class PicdecTest : public ::testing::Test {
protected:
    struct CStream {
        std::string bytes;
        TestVideoLayout layout;
        std::string reference; // yuv420p frames
        size_t frameSize { 0 };
    };

    CStream Make(const std::string& name, TestMediaOptions options)
    {
        CStream stream;
        const auto path = MakeTestMedia(m_dir.Path(), name, options);
        stream.bytes = ReadWholeFile(path);
        stream.layout = ReadTestVideoLayout(stream.bytes);
        stream.reference = DecodeReferenceFrames(m_dir.Path(), path, "yuv420p");
        // One frame of 4:2:0 is the luma plane plus two quarter-size chroma planes: 720 × 480 × 3
        // / 2 = 518400 bytes.
        stream.frameSize = static_cast<size_t>(options.width) * options.height * 3 / 2;
        return stream;
    }

    // The planes of a delivered picture are those of frame `frame` of the reference.
    static void ExpectFrame(const CStream& stream, const CDelivered& picture, int frame)
    {
        // Stops here if the reference is too short, since the substr below would otherwise throw
        // or return less than a frame.
        ASSERT_LE((frame + 1) * stream.frameSize, stream.reference.size());
        const size_t luma = picture.y.size();
        const std::string reference = stream.reference.substr(frame * stream.frameSize, stream.frameSize);
        // The planes follow one another as Y, U and V; with 345600 luma bytes, U starts at 345600
        // and V at 432000. Comparing inside EXPECT_TRUE keeps a failure from printing whole
        // planes.
        EXPECT_TRUE(picture.y == reference.substr(0, luma)) << "Y of frame " << frame;
        EXPECT_TRUE(picture.u == reference.substr(luma, luma / 4)) << "U of frame " << frame;
        EXPECT_TRUE(picture.v == reference.substr(luma + luma / 4, luma / 4)) << "V of frame " << frame;
    }

    CTempDir m_dir;
};

// Sets the two options that the tests vary and leaves the others at their defaults.
TestMediaOptions Video(int mpegVersion, bool closedGop)
{
    TestMediaOptions options;
    options.mpegVersion = mpegVersion;
    options.closedGop = closedGop;
    return options;
}

} // namespace

TEST_F(PicdecTest, DeliversEveryPictureInDisplayOrderAsFfmpegDecodesIt)
{
    struct Case {
        const char* name;
        TestMediaOptions options;
    };
    for (const Case& c : { Case { "closed.m2v", Video(2, true) }, Case { "open.m2v", Video(2, false) },
             Case { "mpeg1.m1v", Video(1, false) } }) {
        SCOPED_TRACE(c.name);
        const CStream stream = Make(c.name, c.options);
        // With several GOPs, the indices below also check that the count carries on from one GOP
        // to the next.
        ASSERT_GE(stream.layout.gops.size(), 3u);
        CCollector collector;
        CDecoder decoder(collector, stream.layout.sequenceHeader);
        ASSERT_NE(decoder.Get(), nullptr);
        decoder.Feed(stream.bytes, 4096);
        ASSERT_EQ(PicdecEndOfStream(decoder.Get()), PICDEC_OK);

        ASSERT_EQ(collector.pictures.size(), 36u);
        for (size_t i = 0; i < collector.pictures.size(); ++i) {
            const CDelivered& picture = collector.pictures[i];
            // The position in the collector is the order of delivery, so this checks both that
            // order and that no index is missing or given twice.
            ASSERT_EQ(picture.index, static_cast<LONG>(i));
            EXPECT_EQ(picture.picture.width, 720);
            EXPECT_EQ(picture.picture.height, 480);
            EXPECT_EQ(picture.picture.chromaLayout, PICDEC_CHROMA_420);
            EXPECT_EQ(picture.picture.chromaRows, 240);
            ExpectFrame(stream, picture, static_cast<int>(i));
        }
        // In display order the GOP begins I, B, B, P, although the P picture is decoded before the
        // two B pictures.
        EXPECT_EQ(collector.pictures[0].type, PICDEC_PICTURE_I);
        EXPECT_EQ(collector.pictures[1].type, PICDEC_PICTURE_B);
        EXPECT_EQ(collector.pictures[3].type, PICDEC_PICTURE_P);
    }
}

TEST_F(PicdecTest, ARunCountsFromItsFirstGopAndSkipsOnlyUndecodableLeadingPictures)
{
    // Open GOPs: the two B pictures in front of the second GOP's I picture
    // refer to a GOP this run never saw.
    for (const bool closed : { false, true }) {
        SCOPED_TRACE(closed ? "closed" : "open");
        const CStream stream = Make(closed ? "closed.m2v" : "open.m2v", Video(2, closed));
        const TestVideoGop& gop = stream.layout.gops.at(1);
        ASSERT_EQ(gop.closed, closed);
        CCollector collector;
        CDecoder decoder(collector, stream.layout.sequenceHeader);
        // Starts the run at the headers of the second GOP, so the decoder sees nothing of the
        // first.
        decoder.Feed(stream.bytes.substr(gop.headerOffset), 4096);
        PicdecEndOfStream(decoder.Get());

        // The skipped B pictures still take up indices 0 and 1, so in the open case the first
        // picture delivered has index 2.
        const int expectedFirst = closed ? 0 : 2;
        const int total = 36 - gop.firstFrame;
        ASSERT_EQ(static_cast<int>(collector.pictures.size()), total - expectedFirst);
        for (size_t i = 0; i < collector.pictures.size(); ++i) {
            const CDelivered& picture = collector.pictures[i];
            ASSERT_EQ(picture.index, expectedFirst + static_cast<LONG>(i));
            // Indices count from the run's first GOP, while the reference counts from the start of
            // the whole stream, so the GOP's first frame is added: were that 12, index 2 would be
            // frame 14.
            ExpectFrame(stream, picture, gop.firstFrame + picture.index);
        }
    }
}

TEST_F(PicdecTest, EachPictureCarriesTheStampOfThePieceItsHeaderBeganIn)
{
    const CStream stream = Make("open.m2v", Video(2, false));
    constexpr size_t kPiece = 777; // odd, so that start codes straddle pieces
    // Keyed by display frame, because the layout lists pictures by their place in the stream while
    // the decoder reports display indices.
    std::map<int, LONGLONG> expected;
    for (const TestVideoPicture& picture : stream.layout.pictures)
        expected[picture.frame] = static_cast<LONGLONG>(1000 * (picture.offset / kPiece + 1));

    CCollector collector;
    CDecoder decoder(collector, stream.layout.sequenceHeader);
    decoder.Feed(stream.bytes, kPiece);
    PicdecEndOfStream(decoder.Get());
    ASSERT_EQ(collector.pictures.size(), expected.size());
    // A picture starting at byte 776 expects 1000: its start code begins in the first piece, even
    // though it ends in the second. One at byte 1554 is in the third piece and expects 3000.
    for (const CDelivered& picture : collector.pictures)
        EXPECT_EQ(picture.timeStamp, expected.at(picture.index)) << "frame " << picture.index;
}

TEST_F(PicdecTest, TheSequenceHeaderGivenAtOpenPrimesAStreamThatLacksOne)
{
    const CStream stream = Make("closed.m2v", Video(2, true));
    const TestVideoGop& gop = stream.layout.gops.at(1);
    // Makes sure that there are bytes in front of the GOP header for the cut below to leave out.
    ASSERT_LT(gop.headerOffset, gop.offset);
    // Ends before the headers of the third GOP, so that no later sequence header gets in and the
    // one given at open is all the decoder has.
    const std::string fromGop = stream.bytes.substr(gop.offset, stream.layout.gops.at(2).headerOffset - gop.offset);

    CCollector primed;
    CDecoder withHeader(primed, stream.layout.sequenceHeader);
    withHeader.Feed(fromGop, 4096);
    PicdecEndOfStream(withHeader.Get());
    ASSERT_EQ(primed.pictures.size(), static_cast<size_t>(gop.pictures));
    ExpectFrame(stream, primed.pictures.at(0), gop.firstFrame);

    CCollector unprimed;
    CDecoder withoutHeader(unprimed, std::string());
    // Opening without a header must succeed; the lack of one shows only in that no picture comes
    // out.
    ASSERT_NE(withoutHeader.Get(), nullptr);
    withoutHeader.Feed(fromGop, 4096);
    PicdecEndOfStream(withoutHeader.Get());
    EXPECT_TRUE(unprimed.pictures.empty());
}

TEST_F(PicdecTest, ACallbackExceptionReachesTheCallerAndDecodingGoesOn)
{
    const CStream stream = Make("open.m2v", Video(2, false));
    CCollector collector;
    // Lets five pictures through and throws at the sixth, frame 5.
    collector.throwAt = 5;
    CDecoder decoder(collector, stream.layout.sequenceHeader);
    bool thrown = false;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(stream.bytes.data());
    // Calls PicdecDecode directly, because each call needs its own try block: after the exception
    // the loop goes on with the next piece and does not send the failed one again.
    for (size_t offset = 0; offset < stream.bytes.size(); offset += 4096) {
        const DWORD length = static_cast<DWORD>(std::min<size_t>(4096, stream.bytes.size() - offset));
        try {
            PicdecDecode(decoder.Get(), bytes + offset, length, 0);
        } catch (const std::runtime_error&) {
            thrown = true;
        }
    }
    PicdecEndOfStream(decoder.Get());
    EXPECT_TRUE(thrown);
    // Only the picture whose callback threw is missing; the rest still match.
    ASSERT_EQ(collector.pictures.size(), 35u);
    // Positions 0 to 4 are frames 0 to 4; from position 5 on, one frame is missing, so position 5
    // holds frame 6.
    for (size_t i = 0; i < collector.pictures.size(); ++i) {
        const int frame = static_cast<int>(i < 5 ? i : i + 1);
        ASSERT_EQ(collector.pictures[i].index, frame);
        ExpectFrame(stream, collector.pictures[i], frame);
    }
}

TEST_F(PicdecTest, ForeignAndBrokenInputGivesNoPictureAndNoHarm)
{
    const CStream stream = Make("closed.m2v", Video(2, true));
    std::string noise(300000, '\0');
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same noise on
    // every run.
    unsigned state = 12345;
    for (char& c : noise) {
        state = state * 1103515245 + 12345;
        c = static_cast<char>(state >> 16);
    }
    // Noise with start codes in it, then a stream cut in the middle of a picture.
    for (size_t i = 0; i + 6 < noise.size(); i += 997)
        std::memcpy(&noise[i], "\0\0\1\0\xFF\xFF", 6);
    // The planted bytes read as a picture start code followed by temporal reference 1023 and
    // coding type 7, which is neither I, P nor B. The length is given to memcpy as a number
    // because the literal contains zero bytes.
    CCollector collector;
    CDecoder decoder(collector, stream.layout.sequenceHeader);
    decoder.Feed(noise, 4096);
    PicdecEndOfStream(decoder.Get());
    EXPECT_TRUE(collector.pictures.empty());

    // After the end of a stream the decoder takes a new one, counted afresh.
    const size_t cut = stream.layout.pictures.at(5).offset + 100;
    decoder.Feed(stream.bytes.substr(0, cut), 4096);
    PicdecEndOfStream(decoder.Get());
    ASSERT_FALSE(collector.pictures.empty());
    // The index is used directly as the frame number, so a count left over from the noise would
    // show up as a mismatch.
    for (const CDelivered& picture : collector.pictures) {
        if (picture.index != 3 && picture.index != 4) // B pictures predicted from the cut P picture
            ExpectFrame(stream, picture, picture.index);
    }

    // The handle is checked before the data, so a null handle is reported whatever else is passed.
    EXPECT_EQ(PicdecDecode(nullptr, nullptr, 0, 0), PICDEC_E_HANDLE);
    EXPECT_EQ(PicdecDecode(decoder.Get(), nullptr, 10, 0), PICDEC_E_PARAMETER);
    EXPECT_EQ(PicdecEndOfStream(nullptr), PICDEC_E_HANDLE);
    // All its fields keep their defaults, so the callback is null.
    PicdecOpenParams noCallback;
    EXPECT_EQ(PicdecOpen(&noCallback), nullptr);
    EXPECT_EQ(PicdecOpen(nullptr), nullptr);
}

TEST_F(PicdecTest, ConvertsToBgrRowsCloseToFfmpeg)
{
    TestMediaOptions options = Video(2, true);
    options.frames = 12;
    const CStream stream = Make("closed.m2v", options);
    const std::string bgr = DecodeReferenceFrames(m_dir.Path(), m_dir.Path() / "closed.m2v", "bgr24");
    CCollector collector;
    CDecoder decoder(collector, stream.layout.sequenceHeader);
    // Pieces of 1 MiB, so one call may complete many pictures.
    decoder.Feed(stream.bytes, 1 << 20);
    PicdecEndOfStream(decoder.Get());
    ASSERT_EQ(collector.pictures.size(), 12u);

    constexpr LONG kPitch = 720 * 3 + 8; // room after each row that must stay untouched
    for (const int frame : { 0, 4, 11 }) {
        const CDelivered& picture = collector.pictures.at(frame);
        // Filled with a marker value, so that a write into the 8 spare bytes of a row can be
        // noticed.
        std::vector<BYTE> pixels(kPitch * 480, 0xA5);
        PicdecConvertParams params;
        params.destination = pixels.data();
        params.destinationPitch = kPitch;
        params.chromaLayout = picture.picture.chromaLayout;
        params.y = reinterpret_cast<const BYTE*>(picture.y.data());
        // The collected planes are tightly packed, so their pitches are the plain widths and not
        // those the decoder reported.
        params.lumaPitch = 720;
        params.u = reinterpret_cast<const BYTE*>(picture.u.data());
        params.v = reinterpret_cast<const BYTE*>(picture.v.data());
        params.chromaPitch = 360;
        params.width = 720;
        params.height = 480;
        ASSERT_EQ(PicdecConvert(decoder.Get(), &params), PICDEC_OK);

        int worst = 0;
        for (int row = 0; row < 480; ++row) {
            for (int x = 0; x < 720 * 3; ++x) {
                const int ours = pixels[row * kPitch + x];
                // ffmpeg's rows have no spare bytes: row 10 of frame 4 starts at (4 × 480 + 10) ×
                // 2160. The cast to BYTE matters where char is signed; 200 would otherwise read as
                // -56.
                const int theirs = static_cast<BYTE>(bgr[(static_cast<size_t>(frame) * 480 + row) * 2160 + x]);
                worst = std::max(worst, std::abs(ours - theirs));
            }
            for (int x = 720 * 3; x < kPitch; ++x)
                ASSERT_EQ(pixels[row * kPitch + x], 0xA5);
        }
        EXPECT_LE(worst, 1) << "frame " << frame; // the same conversion as ffmpeg's; one step for rounding paths
    }
}

TEST_F(PicdecTest, ConvertRefusesRecordsItCannotHonour)
{
    std::vector<BYTE> y(16 * 16, 128), u(8 * 8, 128), v(8 * 8, 128), out(16 * 48, 0x5A);
    // Returns a fresh record that passes every check, so that each change below is the one reason
    // for its refusal.
    const auto valid = [&] {
        PicdecConvertParams p;
        p.destination = out.data();
        p.destinationPitch = 48;
        p.y = y.data();
        p.lumaPitch = 16;
        p.u = u.data();
        p.v = v.data();
        p.chromaPitch = 8;
        p.width = 16;
        p.height = 16;
        return p;
    };
    PicdecConvertParams good = valid();
    ASSERT_EQ(PicdecConvert(nullptr, &good), PICDEC_OK);
    // (128 - 16) × 255 / 219 is about 130.4. U and V at 128 mean no colour, so the blue byte
    // equals the grey value.
    EXPECT_EQ(out[0], 130); // video-range 128 is full-range 130
    // Restores the marker that the successful conversion overwrote, for the check at the end.
    std::fill(out.begin(), out.end(), 0x5A);

    using Change = void (*)(PicdecConvertParams&);
    // The pitches are each one below the least allowed for a width of 16: 48 for the output, 16
    // for luma and 8 for chroma.
    const Change changes[] = {
        [](PicdecConvertParams& p) { p.version = 3; },
        [](PicdecConvertParams& p) { p.outputFormat = 1; },
        [](PicdecConvertParams& p) { p.chromaLayout = 7; },
        [](PicdecConvertParams& p) { p.destinationPitch = 47; },
        [](PicdecConvertParams& p) { p.lumaPitch = 15; },
        [](PicdecConvertParams& p) { p.chromaPitch = 7; },
        [](PicdecConvertParams& p) { p.width = 0; },
        [](PicdecConvertParams& p) { p.height = -16; },
        [](PicdecConvertParams& p) { p.u = nullptr; },
        [](PicdecConvertParams& p) { p.destination = nullptr; },
    };
    for (const Change change : changes) {
        PicdecConvertParams p = valid();
        change(p);
        EXPECT_EQ(PicdecConvert(nullptr, &p), PICDEC_E_PARAMETER);
    }
    EXPECT_EQ(PicdecConvert(nullptr, nullptr), PICDEC_E_PARAMETER);
    // A refused call must not have written anything, not even a first row.
    EXPECT_EQ(out, std::vector<BYTE>(out.size(), 0x5A));
}

TEST(PicdecModuleTest, ExportsItsEntriesByOrdinalFromTheProgramFolder)
{
    // Has to come before LoadLibraryW, which finds the module by this registration.
    RegisterPicdecModule();
    const HMODULE module = LoadLibraryW(u"Picdec.dll");
    ASSERT_NE(module, nullptr);
    // The ordinals are written as plain numbers and not as the header's constants, so a change to
    // a constant makes the test fail.
    const std::pair<WORD, FARPROC> entries[] = {
        { 2, EntryAddress(&PicdecOpen) },
        { 3, EntryAddress(&PicdecClose) },
        { 5, EntryAddress(&PicdecDecode) },
        { 7, EntryAddress(&PicdecEndOfStream) },
        { 10, EntryAddress(&PicdecConvert) },
    };
    for (const auto& [ordinal, entry] : entries)
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), entry) << ordinal;
    // Ordinal 4 lies between two registered ones and must give null, not a neighbouring entry.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(4)), nullptr);
    FreeLibrary(module);
}
