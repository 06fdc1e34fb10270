/*
 * Checks how MPEG packets are gathered and passed to Picdec and how the pictures it returns become
 * bitmaps. MpvBindingTest registers a fake Picdec.dll that records its calls, while MpvDecodeTest
 * runs the real decoder on generated streams and compares the frames with ffmpeg's. In both, the
 * hooks and the module come first, then OpenMpvDecoder ties a slot of the decode state to a
 * context. Packets enter through the demultiplexer callbacks, and the picture callback fills the
 * cache and the context's bitmap. The fake keeps its records in static members, so Register must
 * clear them before each test.
 */
#include "discwright/engine/CMPVDecoder.h"

#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/MakerLibraries.h"
#include "platform/base/WinError.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A Picdec that records what the binding hands it.
struct CFakePicdec {
    // The bytes are copied because the caller's memory need not outlive the call; the string in
    // Packet, for one, is gone when Packet returns.
    struct CDecodeCall {
        HPICDEC handle;
        std::string bytes;
        LONGLONG timeStamp;
    };
    // The records are static because the fake's entry points are plain functions that get no
    // object to store them in.
    static inline std::vector<PicdecOpenParams> opens;
    static inline std::vector<HPICDEC> closes;
    static inline std::vector<CDecodeCall> decodes;
    static inline std::vector<HPICDEC> ends;
    static inline std::vector<PicdecConvertParams> converts;
    static inline LONG convertResult = PICDEC_OK;
    static inline bool decodeThrows = false;

    static HPICDEC Open(const PicdecOpenParams* params)
    {
        opens.push_back(*params);
        // The call is recorded first, so the handles run 0x1001, 0x1002 and so on: never null, and
        // different for each open so that tests can tell decoders apart.
        return reinterpret_cast<HPICDEC>(static_cast<ULONG_PTR>(0x1000 + opens.size()));
    }
    static void Close(HPICDEC handle) { closes.push_back(handle); }
    static LONG Decode(HPICDEC handle, const BYTE* data, DWORD length, LONGLONG timeStamp)
    {
        // Throws before anything is recorded, so a failed decode does not appear in decodes.
        if (decodeThrows)
            ThrowOsException(ERROR_INVALID_DATA);
        decodes.push_back({ handle, std::string(reinterpret_cast<const char*>(data), length), timeStamp });
        return PICDEC_OK;
    }
    static LONG EndOfStream(HPICDEC handle)
    {
        ends.push_back(handle);
        return PICDEC_OK;
    }
    static LONG Convert(HPICDEC, const PicdecConvertParams* params)
    {
        converts.push_back(*params);
        if (convertResult == PICDEC_OK) {
            // Fills only the 3 * width bytes of pixels in each row and leaves the padding up to
            // the pitch alone. When a failure is set, nothing is written.
            for (LONG row = 0; row < params->height; ++row)
                std::memset(params->destination + row * params->destinationPitch, 0x42, 3 * params->width);
        }
        return convertResult;
    }

    // Puts the records and the two switches back to their defaults, so nothing carries over from
    // the test before, and then registers the functions as Picdec.dll.
    static void Register()
    {
        opens.clear();
        closes.clear();
        decodes.clear();
        ends.clear();
        converts.clear();
        convertResult = PICDEC_OK;
        decodeThrows = false;
        // The name is null, so these functions can be found by their ordinal only.
        const auto entry = [](WORD ordinal, auto function) {
            return CModuleExport { nullptr, ordinal, EntryAddress(function) };
        };
        RegisterModule({ u"Picdec.dll", GetProgramFolder(),
            { entry(2, &Open), entry(3, &Close), entry(5, &Decode), entry(7, &EndOfStream), entry(10, &Convert) } });
    }
};

// The two functions differ only in their answer to query 30, and that alone decides whether the
// decode state reports SSE2.
DWORD_PTR NoSse2(int query) { return query == 28 || query == 29 ? 1 : 0; }
DWORD_PTR WithSse2(int query) { return query >= 28 && query <= 30 ? 1 : 0; }

class MpvBindingTest : public ::testing::Test {
protected:
    // The hooks and the fake module must be in place before the first call into Picdec, which
    // OpenMpvDecoder makes. Each test therefore starts with a decoder in slot 0 and one entry in
    // opens.
    void SetUp() override
    {
        InstallDelayLoadHooks();
        CFakePicdec::Register();
        m_context.owner = &m_state;
        OpenMpvDecoder(m_state, 0, m_context, nullptr, 0, &MpvFramePictureCallback);
    }
    // Also runs after tests that made no picture, when the context's bitmap is still null.
    void TearDown() override { FreeMpvBitmap(m_context); }

    // Sends one packet of equal bytes through the callback of the given slot. The data lives only
    // until the call returns, so bytes that wait for a later packet must have been copied by then.
    // The fill letter lets a test see which packets ended up in a decode call.
    void Packet(BYTE streamId, DWORD length, LONGLONG timeStamp, char fill, int slot = 0)
    {
        const std::string data(length, fill);
        MpegDemuxPacket packet;
        packet.streamId = streamId;
        packet.data = reinterpret_cast<const BYTE*>(data.data());
        packet.length = length;
        packet.timeStamp = timeStamp;
        packet.user = &m_state;
        // The slot is chosen by the function and not by a field of the packet; slot must be 0, 1
        // or 2, as the index is not checked.
        int (*const callbacks[])(void*, const MpegDemuxPacket*) = { MpvDemuxSlot0, MpvDemuxSlot1, MpvDemuxSlot2 };
        EXPECT_EQ(callbacks[slot](nullptr, &packet), 0);
    }

    // Declared before the context that points to it, so it is destroyed after that context.
    CMpvDecodeState m_state { &WithSse2 };
    MpvDecodeContext m_context;
};

// Describes a picture whose rows have no padding. The chroma planes have half the size, rounded
// up, so a width of 721 gives 361 chroma columns. The user field is left for the caller to set
// where the callback needs it.
PicdecPicture TestPicture(LONG width, LONG height)
{
    PicdecPicture picture;
    picture.width = width;
    picture.height = height;
    picture.lumaPitch = width;
    picture.lumaRows = height;
    picture.chromaPitch = (width + 1) / 2;
    picture.chromaRows = (height + 1) / 2;
    picture.chromaLayout = 0x77; // whatever the decoder says, passed through
    picture.timeStamp = 123456789012LL;
    picture.pictureType = PICDEC_PICTURE_P;
    return picture;
}

} // namespace

TEST_F(MpvBindingTest, PacketsGatherToAtLeast512BytesAndOnlyVideoReachesTheDecoder)
{
    // 200 + 200 = 400 < 512 waits; 400 + 200 goes as one piece, with the first stamp.
    Packet(0xE0, 200, 1000, 'a');
    // Packets of other streams between two video packets must neither add bytes nor push out what
    // is waiting.
    Packet(0xC0, 400, 1500, 'X');
    Packet(0xE0, 200, 2000, 'b');
    Packet(0xBD, 300, 2500, 'X');
    EXPECT_TRUE(CFakePicdec::decodes.empty());
    Packet(0xE0, 200, 3000, 'c');
    ASSERT_EQ(CFakePicdec::decodes.size(), 1u);
    EXPECT_EQ(CFakePicdec::decodes[0].bytes, std::string(200, 'a') + std::string(200, 'b') + std::string(200, 'c'));
    EXPECT_EQ(CFakePicdec::decodes[0].timeStamp, 1000);
    // The whole gathered piece was handed over, so the next packet starts afresh with its own time
    // stamp.
    EXPECT_EQ(m_state.slots[0].gatherLength, 0u);

    // Alone, with its own stamp.
    Packet(0xE0, 1000, 4000, 'd');
    ASSERT_EQ(CFakePicdec::decodes.size(), 2u);
    EXPECT_EQ(CFakePicdec::decodes[1].bytes, std::string(1000, 'd'));
    EXPECT_EQ(CFakePicdec::decodes[1].timeStamp, 4000);

    // 511 waits, 512 goes.
    Packet(0xE0, 311, 5000, 'e');
    Packet(0xE0, 200, 6000, 'f');
    EXPECT_EQ(CFakePicdec::decodes.size(), 2u);
    // 311 + 200 + 1 = 512, so this one byte completes the piece, which carries 5000, the stamp of
    // its first packet.
    Packet(0xE0, 1, 7000, 'g');
    ASSERT_EQ(CFakePicdec::decodes.size(), 3u);
    EXPECT_EQ(CFakePicdec::decodes[2].bytes.size(), 512u);
    EXPECT_EQ(CFakePicdec::decodes[2].timeStamp, 5000);

    // Other video streams and packets of no stream never count.
    Packet(0xE1, 2000, 8000, 'X');
    Packet(0xC0, 2000, 8000, 'X');
    EXPECT_EQ(CFakePicdec::decodes.size(), 3u);
    EXPECT_EQ(m_state.slots[0].gatherLength, 0u);
}

TEST_F(MpvBindingTest, EachSlotGathersForItsOwnDecoder)
{
    // A second decoder on the same state, but with its own slot and context.
    MpvDecodeContext other;
    other.owner = &m_state;
    OpenMpvDecoder(m_state, 2, other, nullptr, 0, &MpvFramePictureCallback);
    Packet(0xE0, 300, 1, 'a', 2);
    Packet(0xE0, 300, 2, 'b', 0);
    EXPECT_EQ(m_state.slots[2].gatherLength, 300u);
    EXPECT_EQ(m_state.slots[0].gatherLength, 300u);
    // Slot 2 now holds 300 + 300 = 600 bytes and decodes them. The 300 bytes in slot 0 stay below
    // 512 and must keep waiting.
    Packet(0xE0, 300, 3, 'c', 2);
    ASSERT_EQ(CFakePicdec::decodes.size(), 1u);
    EXPECT_EQ(CFakePicdec::decodes[0].handle, m_state.decoders[2].m_hDecoder);
    EXPECT_EQ(CFakePicdec::decodes[0].bytes, std::string(300, 'a') + std::string(300, 'c'));
    EXPECT_EQ(m_state.slots[0].gatherLength, 300u);
}

TEST_F(MpvBindingTest, FlushDecodesWhatIsGatheredThenEndsTheStream)
{
    Packet(0xE0, 300, 77, 'a');
    // 300 bytes would wait for more, so without the flush the tail of a stream would never reach
    // the decoder.
    FlushMpvSlot0(m_state);
    ASSERT_EQ(CFakePicdec::decodes.size(), 1u);
    EXPECT_EQ(CFakePicdec::decodes[0].bytes, std::string(300, 'a'));
    EXPECT_EQ(CFakePicdec::decodes[0].timeStamp, 77);
    ASSERT_EQ(CFakePicdec::ends.size(), 1u);
    EXPECT_EQ(m_state.slots[0].gatherLength, 0u);

    // After an error the gathered bytes are not decoded, and they do not
    // linger into the next stream either.
    Packet(0xE0, 300, 88, 'b');
    m_state.slots[0].error = TRUE;
    FlushMpvSlot0(m_state);
    EXPECT_EQ(CFakePicdec::decodes.size(), 1u);
    // The end of the stream is still reported to the decoder after an error; only the decoding is
    // skipped.
    EXPECT_EQ(CFakePicdec::ends.size(), 2u);
    EXPECT_EQ(m_state.slots[0].gatherLength, 0u);
}

TEST_F(MpvBindingTest, AnExceptionWhileDecodingMarksTheSlotAndPassesOn)
{
    Packet(0xE0, 300, 1, 'a');
    CFakePicdec::decodeThrows = true;
    const std::string data(300, 'b');
    try {
        // The 300 bytes waiting and these 300 pass the limit of 512, so this call is the one that
        // decodes and meets the exception.
        GatherMpvPacket(m_state, 0, reinterpret_cast<const BYTE*>(data.data()), 300, 2);
        FAIL() << "no exception";
    } catch (COsException* e) {
        // The exception is thrown as a pointer, so the handler that ends it must release it with
        // Delete.
        e->Delete();
    }
    EXPECT_TRUE(m_state.slots[0].error);
    // The bytes that failed are dropped, so a later packet does not send them to the decoder
    // again.
    EXPECT_EQ(m_state.slots[0].gatherLength, 0u);
}

TEST_F(MpvBindingTest, OpenPassesTheContextHeaderAndSse2FlagAndClosesTheDecoderBefore)
{
    ASSERT_EQ(CFakePicdec::opens.size(), 1u);
    EXPECT_EQ(CFakePicdec::opens[0].flags, PICDEC_FLAG_SSE2);
    // Kept now, because opening slot 0 again below replaces this handle.
    const HPICDEC first = m_state.decoders[0].m_hDecoder;

    // A processor with SSE but without SSE2.
    CMpvDecodeState noSse2(&NoSse2);
    EXPECT_FALSE(noSse2.sse2);
    MpvDecodeContext context;
    context.owner = &noSse2;
    const BYTE header[] = { 0, 0, 1, 0xB3, 1, 2, 3, 4 };
    OpenMpvDecoder(noSse2, 0, context, header, sizeof header, &MpvFramePictureCallback);
    ASSERT_EQ(CFakePicdec::opens.size(), 2u);
    const PicdecOpenParams& params = CFakePicdec::opens[1];
    EXPECT_EQ(params.flags, 0u);
    // The context is passed as the user value, which a picture later brings back to the callback.
    EXPECT_EQ(params.user, &context);
    EXPECT_EQ(params.callback, &MpvFramePictureCallback);
    EXPECT_EQ(params.sequenceHeader, header);
    EXPECT_EQ(params.sequenceHeaderLength, sizeof header);
    // Opening a decoder on another state leaves the one in m_state alone.
    EXPECT_TRUE(CFakePicdec::closes.empty());

    OpenMpvDecoder(m_state, 0, m_context, nullptr, 0, &MpvFramePictureCallback);
    EXPECT_EQ(CFakePicdec::closes, std::vector<HPICDEC> { first });
    {
        CMPVDecoder holder;
        // The handle is set by hand, and leaving the block destroys the holder, which must close
        // it.
        holder.m_hDecoder = reinterpret_cast<HPICDEC>(0x99);
    }
    EXPECT_EQ(CFakePicdec::closes.back(), reinterpret_cast<HPICDEC>(0x99));
    CMPVDecoder closed; // a closed holder closes nothing
}

TEST_F(MpvBindingTest, PicturesBecomeTopDown24BitPackedDibs)
{
    // Rows are padded to a multiple of four bytes. 720 * 3 = 2160 already is one, while 721 * 3 =
    // 2163 grows to 2164.
    for (const auto& [width, pitch] : { std::pair { 720, 2160u }, std::pair { 721, 2164u } }) {
        SCOPED_TRACE(width);
        // Clears the found mark of the first round; with it still set, the second width would not
        // be converted.
        m_state.slots[0] = MpvDecodeSlot();
        const PicdecPicture picture = TestPicture(width, 3);
        // The chroma planes are sized for the wider case, 361 columns by 2 rows, which also covers
        // the 360 columns of the other.
        const std::vector<BYTE> y(width * 3), u(361 * 2), v(361 * 2);
        const PicdecPlanes planes { y.data(), u.data(), v.data() };
        MpvPictureToBitmap(picture, m_state, planes, m_context, 0, true);

        ASSERT_NE(m_context.bitmap, nullptr);
        EXPECT_TRUE(m_state.slots[0].found);
        EXPECT_EQ(m_state.slots[0].lastPictureType, PICDEC_PICTURE_P);
        EXPECT_EQ(m_context.timeStamp, picture.timeStamp);
        BITMAPINFOHEADER header;
        // Copied out because the bitmap is a plain run of bytes, header first and pixels after it.
        std::memcpy(&header, m_context.bitmap, sizeof header);
        EXPECT_EQ(header.biSize, 40u);
        EXPECT_EQ(header.biWidth, width);
        // A negative height marks a top-down bitmap, so row 0 comes first in memory.
        EXPECT_EQ(header.biHeight, -3);
        EXPECT_EQ(header.biPlanes, 1);
        EXPECT_EQ(header.biBitCount, 24);
        EXPECT_EQ(header.biCompression, BI_RGB);
        EXPECT_EQ(header.biSizeImage, pitch * 3);
        EXPECT_EQ(header.biXPelsPerMeter | header.biYPelsPerMeter | header.biClrUsed | header.biClrImportant, 0u);
        EXPECT_EQ(DibScanLine(header, PackedDibBits(&header), 0), PackedDibBits(&header));

        const PicdecConvertParams& params = CFakePicdec::converts.back();
        EXPECT_EQ(params.version, 4u);
        // A 24-bit bitmap without a colour table has its pixels right after the 40 bytes of
        // header.
        EXPECT_EQ(params.destination, m_context.bitmap + 40);
        EXPECT_EQ(params.destinationPitch, static_cast<LONG>(pitch));
        EXPECT_EQ(params.outputFormat, 2);
        EXPECT_EQ(params.chromaLayout, 0x77u);
        EXPECT_EQ(params.y, y.data());
        EXPECT_EQ(params.u, u.data());
        EXPECT_EQ(params.v, v.data());
        EXPECT_EQ(params.lumaPitch, width);
        EXPECT_EQ(params.chromaPitch, (width + 1) / 2);
        EXPECT_EQ(params.width, width);
        EXPECT_EQ(params.height, 3);
        // For width 720 this is byte 40 + 4320 + 2160 - 1 = 6519, the last of the 6520 in the
        // block, so a conversion that stopped a row or a pixel early would show.
        EXPECT_EQ(m_context.bitmap[40 + 2 * pitch + 3 * width - 1], 0x42); // the last pixel of the last row

        // Found already: nothing more happens.
        const size_t converts = CFakePicdec::converts.size();
        // The type is changed so that a slot updated by mistake would be noticed.
        PicdecPicture later = picture;
        later.pictureType = PICDEC_PICTURE_B;
        MpvPictureToBitmap(later, m_state, planes, m_context, 0, true);
        EXPECT_EQ(CFakePicdec::converts.size(), converts);
        EXPECT_EQ(m_state.slots[0].lastPictureType, PICDEC_PICTURE_P);
    }
}

TEST_F(MpvBindingTest, AFailedConversionIsAnErrorNotAPicture)
{
    const PicdecPicture picture = TestPicture(16, 2);
    const std::vector<BYTE> plane(64);
    const PicdecPlanes planes { plane.data(), plane.data(), plane.data() };
    CFakePicdec::convertResult = PICDEC_E_CONVERT;
    // The caught pointer is released and replaced by a standard exception, which gives
    // EXPECT_THROW a type to check without losing the object.
    EXPECT_THROW(
        {
            try {
                MpvPictureToBitmap(picture, m_state, planes, m_context, 0, true);
            } catch (COsException* e) {
                e->Delete();
                throw std::runtime_error("thrown");
            }
        },
        std::runtime_error);
    // The failure leaves no half-made bitmap in the context, and the slot is marked as failed
    // instead of found.
    EXPECT_EQ(m_context.bitmap, nullptr);
    EXPECT_FALSE(m_state.slots[0].found);
    EXPECT_TRUE(m_state.slots[0].error);
}

TEST_F(MpvBindingTest, TheFrameCallbackCachesEveryPictureAndKeepsTheFirstAtTheTarget)
{
    // The frame number is the first frame of the GOP plus the index of the picture: 100 + 4 = 104.
    m_state.slots[0].gopStartFrame = 100;
    m_state.slots[0].targetFrame = 103;
    const std::vector<BYTE> plane(64, 9);
    const PicdecPlanes planes { plane.data(), plane.data(), plane.data() };
    for (const LONG index : { 0, 1, 2, 4, 5 }) { // 3 is never delivered
        PicdecPicture picture = TestPicture(8, 2);
        picture.user = &m_context;
        picture.pictureIndex = index;
        picture.timeStamp = 1000 + index;
        EXPECT_EQ(MpvFramePictureCallback(nullptr, &picture, &planes), 0);
    }
    EXPECT_TRUE(m_state.slots[0].found);
    EXPECT_EQ(m_context.timeStamp, 1004); // frame 104: the first at or after 103
    // Five pictures came in, but only one was converted: those before the target go to the cache
    // alone, and so does frame 105, since a picture has been found by then.
    EXPECT_EQ(CFakePicdec::converts.size(), 1u);
    for (const DWORD frame : { 100u, 101u, 102u, 104u, 105u })
        EXPECT_NE(m_state.cache.Find(frame), nullptr) << frame;
    EXPECT_EQ(m_state.cache.Find(103), nullptr);
}

namespace {

// Real decoding: Picdec on streams made by ffmpeg, against ffmpeg's own decode.
class MpvDecodeTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 720;
    static constexpr int kHeight = 480;
    // Larger than the gathering limit of 512, so a full packet is decoded at once. Only a short
    // last packet can be left waiting for the flush.
    static constexpr size_t kPacket = 2048;

    void SetUp() override
    {
        InstallDelayLoadHooks();
        RegisterPicdecModule();
    }

    // Must run before DecodeFrame, which reads the stream, its layout and the reference frames
    // stored here. The size check ties the constants to the generated media: 36 frames of 720 *
    // 480 * 3 / 2 = 518400 bytes each.
    void Make(bool closedGop)
    {
        TestMediaOptions options;
        options.closedGop = closedGop;
        const auto path = MakeTestMedia(m_dir.Path(), "video.m2v", options);
        m_stream = ReadWholeFile(path);
        m_layout = ReadTestVideoLayout(m_stream);
        m_yuv = DecodeReferenceFrames(m_dir.Path(), path, "yuv420p");
        m_bgr = DecodeReferenceFrames(m_dir.Path(), path, "bgr24");
        ASSERT_EQ(m_layout.gops.size(), 4u);
        ASSERT_EQ(m_yuv.size(), 36u * kWidth * kHeight * 3 / 2);
    }

    // One decode run as the stream access makes it: from the GOP, through
    // the demultiplexer callback with audio packets in between, until the
    // picture is found (else to the end and the flush). Checks the result
    // is `expected` and gives the type of the picture delivered.
    BYTE DecodeFrame(size_t gopIndex, DWORD target, DWORD expected)
    {
        SCOPED_TRACE("GOP " + std::to_string(gopIndex) + ", frame " + std::to_string(target));
        const TestVideoGop& gop = m_layout.gops.at(gopIndex);
        // Each run gets its own state and context, so no cached frame or found mark from an
        // earlier run can satisfy this one.
        CMpvDecodeState state;
        MpvDecodeContext context;
        context.owner = &state;
        // Both numbers are needed before the first packet, because the picture callback works out
        // from them which frame it has and whether to keep it.
        state.slots[0].gopStartFrame = static_cast<DWORD>(gop.firstFrame);
        state.slots[0].targetFrame = target;
        // Decoding starts at the GOP header, so the sequence header is handed over when the
        // decoder is opened.
        OpenMpvDecoder(state, 0, context, reinterpret_cast<const BYTE*>(m_layout.sequenceHeader.data()),
            static_cast<DWORD>(m_layout.sequenceHeader.size()), &MpvFramePictureCallback);
        EXPECT_NE(state.decoders[0].m_hDecoder, nullptr);

        // The first eight bytes are MPEG start codes for a sequence and a picture, so audio that
        // leaked into the decoder would upset the decoding. The explicit length is needed because
        // the text contains zero bytes. At 608 bytes the packet is also long enough to be decoded
        // at once if it were taken for video.
        const std::string audio = std::string("\0\0\1\xB3\0\0\1\0", 8) + std::string(600, '\xFF');
        // The stamp grows by 3003 with each packet, so the stamp of a picture tells which packet
        // it came from.
        for (size_t offset = gop.headerOffset, k = 0; offset < m_stream.size() && !state.slots[0].found;
             offset += kPacket, ++k) {
            MpegDemuxPacket video;
            video.streamId = 0xE0;
            video.data = reinterpret_cast<const BYTE*>(m_stream.data()) + offset;
            video.length = static_cast<DWORD>(std::min(kPacket, m_stream.size() - offset));
            video.timeStamp = static_cast<LONGLONG>(3003 * k);
            video.user = &state;
            MpvDemuxSlot0(nullptr, &video);
            MpegDemuxPacket other = video;
            other.streamId = 0xC0;
            other.data = reinterpret_cast<const BYTE*>(audio.data());
            other.length = static_cast<DWORD>(audio.size());
            MpvDemuxSlot0(nullptr, &other);
        }
        // The target may still be in gathered bytes or held back by the decoder when the stream
        // runs out; the flush brings it out.
        if (!state.slots[0].found)
            FlushMpvSlot0(state);
        EXPECT_FALSE(state.slots[0].error);
        if (!state.slots[0].found || context.bitmap == nullptr) {
            ADD_FAILURE() << "no picture";
            return 0;
        }

        // The stamp is that of the packet the picture's header began in.
        for (const TestVideoPicture& picture : m_layout.pictures) {
            if (picture.frame == static_cast<int>(expected)) {
                // The division drops the remainder: a picture 5000 bytes past the GOP header began
                // in packet 5000 / 2048 = 2 and must carry 6006.
                EXPECT_EQ(context.timeStamp, static_cast<LONGLONG>(3003 * ((picture.offset - gop.headerOffset) / kPacket)));
            }
        }

        // Y exactly as ffmpeg decodes it, from the picture the cache kept.
        const tagMvdCacheData* cached = state.cache.Find(expected);
        EXPECT_NE(cached, nullptr);
        if (cached != nullptr) {
            const PicdecPlanes planes = CDecodedFrameCache::PlanesOf(*cached);
            const size_t frameSize = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
            bool same = true;
            // Compared row by row, because the decoder's rows may be longer than the picture,
            // while ffmpeg's frames are packed without gaps.
            for (int row = 0; row < kHeight && same; ++row)
                same = std::memcmp(planes.y + static_cast<size_t>(row) * cached->picture.lumaPitch,
                           m_yuv.data() + expected * frameSize + static_cast<size_t>(row) * kWidth, kWidth)
                    == 0;
            EXPECT_TRUE(same) << "Y plane differs from ffmpeg's frame " << expected;
        }

        // The DIB within one step of ffmpeg's bgr24.
        BITMAPINFOHEADER header;
        std::memcpy(&header, context.bitmap, sizeof header);
        EXPECT_EQ(header.biWidth, kWidth);
        EXPECT_EQ(header.biHeight, -kHeight);
        EXPECT_EQ(header.biSizeImage, 2160u * kHeight);
        // Holds the largest difference of any colour byte. Two converters may round differently by
        // one, so exact equality is not asked for. The pixels can be compared as one run because
        // rows of 2160 bytes need no padding and both images start with the top row.
        int worst = 0;
        const BYTE* pixels = context.bitmap + 40;
        const size_t bgrFrame = static_cast<size_t>(kWidth) * kHeight * 3;
        for (size_t i = 0; i < bgrFrame; ++i)
            worst = std::max(worst, std::abs(pixels[i] - static_cast<BYTE>(m_bgr[expected * bgrFrame + i])));
        EXPECT_LE(worst, 1);
        const BYTE type = state.slots[0].lastPictureType;
        // This context is local to the run and TearDown does not know it, so its bitmap is
        // released here.
        FreeMpvBitmap(context);
        return type;
    }

    CTempDir m_dir;
    std::string m_stream;
    TestVideoLayout m_layout;
    // Holds all frames one after another in display order, so frame n starts at n times the size
    // of one frame; m_bgr is laid out the same way.
    std::string m_yuv;
    std::string m_bgr;
};

} // namespace

TEST_F(MpvDecodeTest, FramesOfClosedGopsMatchFfmpegFromAnyGop)
{
    Make(true);
    // Secures what the cases below rely on: frame 23 lies beyond the start of GOP 2, so decoding
    // it from GOP 1 has to cross into the next GOP.
    ASSERT_EQ(m_layout.gops[2].firstFrame, 20);
    struct Case {
        size_t gop;
        DWORD frame;
        BYTE type;
    };
    // The cases take the first frame of a GOP, frames inside one, a frame in the following GOP and
    // frame 35, the last of the 36.
    for (const Case c : { Case { 0, 0, PICDEC_PICTURE_I }, Case { 0, 5, PICDEC_PICTURE_B }, Case { 1, 10, PICDEC_PICTURE_I },
             Case { 1, 23, PICDEC_PICTURE_P }, Case { 3, 35, PICDEC_PICTURE_P } })
        EXPECT_EQ(DecodeFrame(c.gop, c.frame, c.frame), c.type) << c.frame;
}

TEST_F(MpvDecodeTest, FramesOfOpenGopsMatchFfmpegAcrossGops)
{
    Make(false);
    ASSERT_EQ(m_layout.gops[1].firstFrame, 10);
    ASSERT_EQ(m_layout.gops[2].firstFrame, 22);
    ASSERT_FALSE(m_layout.gops[1].closed);
    struct Case {
        size_t gop;
        DWORD frame;
        BYTE type;
    };
    // Frame 21 is reached from GOP 0 by decoding on into GOP 1, and frame 34 from GOP 1 in the
    // same way. Starting at GOP 1 itself, frame 12 is the first picture that can be decoded.
    for (const Case c : { Case { 0, 3, PICDEC_PICTURE_P }, Case { 0, 21, PICDEC_PICTURE_P }, Case { 1, 12, PICDEC_PICTURE_I },
             Case { 1, 34, PICDEC_PICTURE_B }, Case { 2, 32, PICDEC_PICTURE_B } })
        EXPECT_EQ(DecodeFrame(c.gop, c.frame, c.frame), c.type) << c.frame;

    // From the GOP itself its leading B pictures cannot be decoded: the
    // first picture at or after frame 10 is then the I picture, frame 12.
    EXPECT_EQ(DecodeFrame(1, 10, 12), PICDEC_PICTURE_I);
}
