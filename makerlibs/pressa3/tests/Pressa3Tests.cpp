// The still encoder: pictures coded from what the frame callback fills,
// decoded back with libavcodec, their sequence headers read, the VBV
// bound kept for a picture of noise, and what it refuses.

#include "makerlibs/pressa3/Pressa3.h"
#include "platform/kernel/Modules.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// State of the Fill callback, which finds it through the handle's `user`; a test must set that
// pointer before it encodes.
struct CFill {
    int calls { 0 };
    int deliver { 1 };     // frames answered with a picture
    bool noise { false };
};

// Draws either a horizontal luma ramp from 16 to 234 or noise from 16 to 235, over flat Cb (90)
// and Cr (200). Rows are reached through the pitch, which may be larger than the width. The seed
// is fixed, so every run sees the same noise.
BOOL Fill(MveHandle* handle, MveFrame* frame)
{
    auto* fill = static_cast<CFill*>(handle->user);
    // Counts the refused call too: with `deliver` at 2 the third call returns FALSE and leaves
    // `calls` at 3.
    if (fill->calls++ >= fill->deliver)
        return FALSE;
    std::mt19937 random(7);
    for (DWORD y = 0; y < frame->height; ++y)
        for (DWORD x = 0; x < frame->width; ++x)
            frame->planes[0][y * frame->pitches[0] + x] =
                static_cast<BYTE>(fill->noise ? random() % 220 + 16 : 16 + (x * 219) / frame->width);
    for (int plane = 1; plane < 3; ++plane)
        for (DWORD y = 0; y < frame->height / 2; ++y)
            std::memset(frame->planes[plane] + y * frame->pitches[plane], plane == 1 ? 90 : 200, frame->width / 2);
    return TRUE;
}

// What Decode found. Size, aspect and luma are those of the last picture, while allIntra covers
// all of them. It stays true when nothing was decoded, so `pictures` has to be checked with it.
struct CDecoded {
    int pictures { 0 };
    int width { 0 };
    int height { 0 };
    AVRational displayAspect {};
    bool allIntra { true };
    int centreLuma { 0 };
};

// Decodes a whole stream in memory: the parser cuts it into pictures, the decoder turns them into
// frames, and the frames are collected first and measured afterwards.
CDecoded Decode(const BYTE* data, DWORD size)
{
    CDecoded decoded;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_open2(context, codec, nullptr);
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_MPEG2VIDEO);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<AVFrame*> frames;
    // Each frame is cloned because the next receive call reuses `frame`. The loop stops at any
    // non-zero status, whether the decoder wants more input or has ended.
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) == 0)
            frames.push_back(av_frame_clone(frame));
    };
    // The parser holds the last picture until it is flushed with no data.
    for (DWORD offset = 0; offset <= size;) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, data + offset,
            static_cast<int>(size - offset), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (outSize > 0) {
            // The bytes are copied into a packet of its own, which av_new_packet allocates with
            // the padding that libavcodec's decoders expect after the data.
            av_new_packet(packet, outSize);
            std::memcpy(packet->data, out, static_cast<size_t>(outSize));
            avcodec_send_packet(context, packet);
            av_packet_unref(packet);
            drain();
        }
        // This round passed zero bytes and so flushed the parser. The offset would not move any
        // more, so the loop has to end here.
        if (offset == size)
            break;
        offset += static_cast<DWORD>(used);
    }
    // A null packet makes the decoder give out the frames it still holds back for reordering.
    avcodec_send_packet(context, nullptr);
    drain();
    av_parser_close(parser);
    for (AVFrame* f : frames) {
        av_frame_unref(frame);
        // Moves the clone's reference into `frame`, which must be empty for that, so that only the
        // clone's shell is left to free.
        av_frame_move_ref(frame, f);
        av_frame_free(&f);
        ++decoded.pictures;
        decoded.width = frame->width;
        decoded.height = frame->height;
        // Display aspect is the pixel aspect times width over height: 8:9 pixels at 720x480 give
        // 5760:4320, reduced to 4:3.
        av_reduce(&decoded.displayAspect.num, &decoded.displayAspect.den,
            static_cast<int64_t>(frame->sample_aspect_ratio.num) * frame->width,
            static_cast<int64_t>(frame->sample_aspect_ratio.den) * frame->height, 100);
        decoded.allIntra = decoded.allIntra && frame->pict_type == AV_PICTURE_TYPE_I;
        decoded.centreLuma = frame->data[0][frame->height / 2 * frame->linesize[0] + frame->width / 2];
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return decoded;
}

// The start codes of the coded stream, in order.
std::vector<BYTE> StartCodes(const BYTE* data, DWORD size)
{
    // Only sequence (B3), GOP (B8), picture (00) and sequence end (B7) codes are kept; slices and
    // extensions are passed over. Writing the bound as i + 3 < size avoids the unsigned wrap that
    // size - 3 would have on very short data.
    std::vector<BYTE> codes;
    for (DWORD i = 0; i + 3 < size; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] == 0xB3 || data[i + 3] == 0xB8
                || data[i + 3] == 0x00 || data[i + 3] == 0xB7))
            codes.push_back(data[i + 3]);
    return codes;
}

// One size and its header codes, with the display aspect the decoder has to arrive at from them.
struct CStillCase {
    const char* name;
    DWORD height;
    DWORD aspectCode;
    DWORD frameRateCode;
    AVRational aspect;
};

class Pressa3Still : public ::testing::TestWithParam<CStillCase> { };

TEST_P(Pressa3Still, OnePictureWithItsSequenceHeader)
{
    const CStillCase& c = GetParam();
    CFill fill;
    MveOptions options;
    MveParams params;
    params.options = &options;
    params.height = c.height;
    params.aspectCode = c.aspectCode;
    params.frameRateCode = c.frameRateCode;
    params.frameCallback = &Fill;
    MveHandle* handle = Mve_Initialize(&params);
    ASSERT_NE(handle, nullptr);
    handle->user = &fill;
    ASSERT_EQ(Mve_Encode(handle), MVE_OK);
    ASSERT_NE(handle->resultData, nullptr);
    const BYTE* data = handle->resultData;
    const DWORD size = handle->resultSize;
    // Sequence header: 720 x height, the aspect and rate codes, 8 Mbit/s
    // in 400-bit units, the VBV buffer in 16 KiB-bit units (112).
    ASSERT_GT(size, 12u);
    EXPECT_EQ(std::vector<BYTE>(data, data + 4), (std::vector<BYTE> { 0, 0, 1, 0xB3 }));
    // The two 12-bit sizes share the middle byte: 720 is 0x2D0 and 480 is 0x1E0, so data[4] to
    // data[6] are 2D 01 E0.
    EXPECT_EQ((data[4] << 4) | (data[5] >> 4), 720);
    EXPECT_EQ(((data[5] & 0x0F) << 8) | data[6], static_cast<int>(c.height));
    EXPECT_EQ(data[7] >> 4, static_cast<int>(c.aspectCode));
    EXPECT_EQ(data[7] & 0x0F, static_cast<int>(c.frameRateCode));
    // The bitrate takes 18 bits and ends in the top two of data[10]; 8000000 / 400 is 20000.
    EXPECT_EQ((data[8] << 10) | (data[9] << 2) | (data[10] >> 6), 8000000 / 400);
    // The mask 0x1F skips the rest of the bitrate and the marker bit, leaving the upper five of
    // the ten VBV bits.
    EXPECT_EQ(((data[10] & 0x1F) << 5) | (data[11] >> 3), 229376 * 8 / 16384);
    // Exactly one of each and no B7 at the end, as EncodePicture cuts a sequence end code off.
    EXPECT_EQ(StartCodes(data, size), (std::vector<BYTE> { 0xB3, 0xB8, 0x00 }));
    const CDecoded decoded = Decode(data, size);
    EXPECT_EQ(decoded.pictures, 1);
    EXPECT_TRUE(decoded.allIntra);
    EXPECT_EQ(decoded.width, 720);
    EXPECT_EQ(decoded.height, static_cast<int>(c.height));
    EXPECT_EQ(decoded.displayAspect.num, c.aspect.num);
    EXPECT_EQ(decoded.displayAspect.den, c.aspect.den);
    // The ramp at x = 360 is 16 + 360 * 219 / 720 = 125; the tolerance of 4 leaves room for
    // quantisation loss.
    EXPECT_NEAR(decoded.centreLuma, 16 + 219 / 2, 4);
    // One picture asked for, one call.
    EXPECT_EQ(fill.calls, 1);
    Mve_Deinitialize(handle);
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sizes, Pressa3Still,
    ::testing::Values(CStillCase { "Ntsc4x3", 480, 2, 4, { 4, 3 } }, CStillCase { "Ntsc16x9", 480, 3, 4, { 16, 9 } },
        CStillCase { "Pal4x3", 576, 2, 3, { 4, 3 } }, CStillCase { "Pal16x9", 576, 3, 3, { 16, 9 } }),
    [](const auto& info) { return std::string(info.param.name); });

// No options are given, so the defaults apply: the search starts at quantiser 2 and gets coarser
// until the noise fits into 229376 bytes.
TEST(Pressa3, APictureOfNoiseStaysWithinTheBuffer)
{
    CFill fill;
    fill.noise = true;
    MveParams params;
    params.height = 576;
    params.frameRateCode = 3;
    params.frameCallback = &Fill;
    MveHandle* handle = Mve_Initialize(&params);
    ASSERT_NE(handle, nullptr);
    handle->user = &fill;
    ASSERT_EQ(Mve_Encode(handle), MVE_OK);
    EXPECT_LE(handle->resultSize, 229376u);
    EXPECT_GT(handle->resultSize, 100000u); // still a picture of detail, not a flat one
    EXPECT_EQ(Decode(handle->resultData, handle->resultSize).pictures, 1);
    Mve_Deinitialize(handle);
}

TEST(Pressa3, PicturesFollowUntilTheCallbackHasNoMore)
{
    CFill fill;
    fill.deliver = 2;
    MveParams params;
    params.pictures = 5;
    params.frameCallback = &Fill;
    MveHandle* handle = Mve_Initialize(&params);
    ASSERT_NE(handle, nullptr);
    handle->user = &fill;
    ASSERT_EQ(Mve_Encode(handle), MVE_OK);
    // Two pictures and the refusal that ends the run; the limit of five is not reached.
    EXPECT_EQ(fill.calls, 3);
    EXPECT_EQ(Decode(handle->resultData, handle->resultSize).pictures, 2);
    // A handle encodes once.
    EXPECT_EQ(Mve_Encode(handle), MVE_E_PARAMETER);
    Mve_Deinitialize(handle);

    // The same parameters with a callback that refuses at once: the handle's result fields keep
    // their initial null and zero.
    CFill none;
    none.deliver = 0;
    handle = Mve_Initialize(&params);
    handle->user = &none;
    EXPECT_EQ(Mve_Encode(handle), MVE_E_NO_PICTURE);
    EXPECT_EQ(handle->resultData, nullptr);
    EXPECT_EQ(handle->resultSize, 0u);
    Mve_Deinitialize(handle);
    EXPECT_EQ(Mve_Encode(nullptr), MVE_E_PARAMETER);
}

TEST(Pressa3, RefusesParametersItCannotEncodeWith)
{
    // Starts from parameters that are accepted and applies one change, so a refusal can only come
    // from that change. Deinitializing works for both outcomes, as null is allowed.
    const auto refused = [](auto change) {
        MveParams params;
        params.frameCallback = &Fill;
        change(params);
        MveHandle* handle = Mve_Initialize(&params);
        Mve_Deinitialize(handle);
        return handle == nullptr;
    };
    // The control case: unchanged parameters must give a handle, or the refusals below would prove
    // nothing.
    EXPECT_FALSE(refused([](MveParams&) { }));
    EXPECT_TRUE(refused([](MveParams& p) { p.identification = 0; }));
    EXPECT_TRUE(refused([](MveParams& p) { p.frameCallback = nullptr; }));
    // 721 lies within the allowed range and is refused only for being odd.
    EXPECT_TRUE(refused([](MveParams& p) { p.width = 721; }));
    EXPECT_TRUE(refused([](MveParams& p) { p.height = 0; }));
    EXPECT_TRUE(refused([](MveParams& p) { p.aspectCode = 5; }));
    EXPECT_TRUE(refused([](MveParams& p) { p.frameRateCode = 9; }));
    EXPECT_TRUE(refused([](MveParams& p) { p.vbvBytes = 0; }));
    EXPECT_EQ(Mve_Initialize(nullptr), nullptr);
}

TEST(Pressa3, TheModuleExportsTheThreeEntries)
{
    // Registration comes first, so that the module can be found by its name. The addresses are
    // then compared with the functions themselves, which shows that each exported name leads to
    // its own entry.
    RegisterPressa3Module();
    HMODULE module = LoadLibraryW(kPressa3ModuleName);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, kMveInitializeName), EntryAddress(&Mve_Initialize));
    EXPECT_EQ(GetProcAddress(module, kMveEncodeName), EntryAddress(&Mve_Encode));
    EXPECT_EQ(GetProcAddress(module, kMveDeinitializeName), EntryAddress(&Mve_Deinitialize));
    FreeLibrary(module);
}

} // namespace
