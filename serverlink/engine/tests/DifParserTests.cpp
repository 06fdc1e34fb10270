// The DIF frame parser over frames of ffmpeg's DV encoder, and over those
// frames with packs edited.

#include "serverlink/engine/DifParser.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Frame = std::vector<BYTE>;

// The first character goes into the lowest byte, so "RJQA" becomes 0x41514A52. The cast to BYTE
// comes before the widening, so a character above 0x7F would not spread its sign over the higher
// bytes.
int32_t FourCC(const char* text)
{
    return static_cast<int32_t>(uint32_t { BYTE(text[0]) } | uint32_t { BYTE(text[1]) } << 8
        | uint32_t { BYTE(text[2]) } << 16 | uint32_t { BYTE(text[3]) } << 24);
}

// The last four members are passed to ffmpeg as they stand. The name serves as the file name and
// as the key for Get.
struct Variant {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixelFormat;
    const char* aspect;
};

// Several rows differ in one argument only: the two 4:3 frames of 25 Mbit at 625 lines differ in
// pixel format, and the two at 525 lines in aspect.
const Variant kVariants[] = {
    { "dv25-525", "720x480", "30000/1001", "yuv411p", "4:3" },
    { "dv25-525-wide", "720x480", "30000/1001", "yuv411p", "16:9" },
    { "dv25-625", "720x576", "25", "yuv420p", "4:3" },
    { "dvcpro25-625", "720x576", "25", "yuv411p", "4:3" },
    { "dv50-525", "720x480", "30000/1001", "yuv422p", "4:3" },
    { "dv50-625", "720x576", "25", "yuv422p", "16:9" },
    { "hd1080-525", "1280x1080", "30000/1001", "yuv422p", "16:9" },
    { "hd1080-625", "1440x1080", "25", "yuv422p", "16:9" },
    { "hd720", "960x720", "60000/1001", "yuv422p", "16:9" },
};

// One frame of each variant, made once for the suite.
class DifParserTest : public ::testing::Test {
protected:
    // Running ffmpeg nine times is slow, so the frames are made once and shared by the tests,
    // which work on copies.
    static void SetUpTestSuite()
    {
        folder = new CTempDir();
        frames = new std::map<std::string, Frame>();
        for (const Variant& v : kVariants) {
            const std::filesystem::path out = folder->Path() / (std::string(v.name) + ".dv");
            // The rawvideo format writes the encoder's bytes without a container, so the file is
            // exactly one DIF frame.
            RunTestProgram({ "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                               std::string("testsrc2=size=") + v.size + ":rate=" + v.rate, "-frames:v", "1", "-c:v",
                               "dvvideo", "-pix_fmt", v.pixelFormat, "-aspect", v.aspect, "-f", "rawvideo",
                               out.string() },
                folder->Path() / "ffmpeg.log");
            const std::string bytes = ReadWholeFile(out);
            (*frames)[v.name] = Frame(bytes.begin(), bytes.end());
        }
    }
    static void TearDownTestSuite()
    {
        delete frames;
        delete folder;
    }
    // Returns a copy, so a test can edit its frame without changing it for the tests that follow.
    // An unknown name throws from at().
    static Frame Get(const char* name) { return frames->at(name); }

    static inline CTempDir* folder = nullptr;
    static inline std::map<std::string, Frame>* frames = nullptr;
};

// Every pack position of the layout, sequence by sequence.
std::vector<size_t> PackOffsets(size_t length)
{
    std::vector<size_t> offsets;
    // A sequence is 150 blocks of 80 bytes, 12000 in all. A remainder shorter than that is left
    // out, so each offset lies within the given length.
    for (size_t base = 0; base + 12000 <= length; base += 12000) {
        // The nine audio blocks stand 16 blocks (1280 bytes) apart, each with one pack after its
        // three ID bytes. The first is block 6: 6 * 80 + 3 = 483.
        for (size_t k = 0; k < 9; ++k)
            offsets.push_back(base + 483 + 1280 * k);
        // Three VAUX blocks from block 3 on hold 15 packs of five bytes each. Pack 16, for
        // example, is the second of the second block: 243 + 80 + 5 = 328.
        for (size_t j = 0; j < 45; ++j)
            offsets.push_back(base + 243 + 80 * (j / 15) + 5 * (j % 15));
        // Two subcode blocks hold six packs each, one every eight bytes, as three bytes of ID
        // stand before each pack.
        for (size_t j = 0; j < 12; ++j)
            offsets.push_back(base + 86 + 80 * (j / 6) + 8 * (j % 6));
    }
    return offsets;
}

// Edits every copy of pack `id` in the frame.
void EditPacks(Frame& frame, BYTE id, const std::function<void(BYTE*)>& edit)
{
    // A pack is known by its first byte alone. Each position is visited once, so an edit may
    // change that byte, as the tests that remove a pack do.
    for (size_t offset : PackOffsets(frame.size()))
        if (frame[offset] == id)
            edit(&frame[offset]);
}

// The values expected of the parser for one variant, in the order in which the table fills them.
struct Row {
    const char* variant;
    int32_t code, fieldRate, frameSize;
    const char* fourCC;
    int32_t rateNum, rateDen, displayWidth, width, height, fieldOrder, scan;
};

TEST_F(DifParserTest, EachVariantGivesItsRowOfTheTable)
{
    // Frame sizes follow from sequences of 12000 bytes: ten at 525 lines and twelve at 625 for
    // DV25, twice that for DV50. The display width gives the picture's shape and not the stored
    // width: 576 lines show as 768 for 4:3 and as 1024 for 16:9, while both store 720.
    const Row rows[] = {
        { "dv25-525", 0, 60, 120000, "RJQA", 30000, 1001, 648, 720, 480, 1, 1 },
        { "dv25-525-wide", 0, 60, 120000, "RJQA", 30000, 1001, 864, 720, 480, 1, 1 },
        { "dv25-625", 0, 50, 144000, "RJQA", 25, 1, 768, 720, 576, 1, 1 },
        // ffmpeg marks DVCPRO in the header's APT only; the subcode's
        // application ID, which the parse reads first, says 0.
        { "dvcpro25-625", 0, 50, 144000, "RJQA", 25, 1, 768, 720, 576, 1, 1 },
        { "dv50-525", 3, 60, 240000, "RJQ5", 30000, 1001, 648, 720, 480, 1, 1 },
        { "dv50-625", 3, 50, 288000, "RJQ5", 25, 1, 1024, 720, 576, 1, 1 },
        { "hd1080-525", 4, 60, 480000, "RJQW", 30000, 1001, 1920, 1280, 1080, 0, 1 },
        { "hd1080-625", 4, 50, 576000, "RJQW", 25, 1, 1920, 1440, 1080, 0, 1 },
        { "hd720", 6, 60, 240000, "RJQW", 60000, 1001, 1280, 960, 720, 2, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variant);
        const Frame frame = Get(row.variant);
        ASSERT_EQ(frame.size(), size_t(row.frameSize));
        CVekDifParser parser;
        // Success is the value 1 and not S_OK, so a caller must not compare the result with 0.
        ASSERT_EQ(parser.Parse(frame.data(), frame.size()), 1);
        const VekDifFormat& f = parser.format;
        EXPECT_EQ(f.variantCode, row.code);
        EXPECT_EQ(f.fieldRate, row.fieldRate);
        EXPECT_EQ(f.frameSize, row.frameSize);
        EXPECT_EQ(f.fourCC, FourCC(row.fourCC));
        EXPECT_EQ(f.rateNum, row.rateNum);
        EXPECT_EQ(f.rateDen, row.rateDen);
        EXPECT_EQ(f.displayWidth, row.displayWidth);
        EXPECT_EQ(f.codedWidth, row.width);
        EXPECT_EQ(f.storedWidth, row.width);
        EXPECT_EQ(f.height, row.height);
        EXPECT_EQ(f.fieldOrder, row.fieldOrder);
        EXPECT_EQ(f.scan, row.scan);
        // The content rate is the frame rate here and the phase is 15, the same values that remain
        // when a content rate pack fails its check.
        EXPECT_EQ(f.contentRateNum, row.rateNum);
        EXPECT_EQ(f.contentRateDen, row.rateDen);
        EXPECT_EQ(f.pulldownPhase, 15);
        // The pointers lie in the caller's frame.
        ASSERT_NE(parser.vauxSource, nullptr);
        // The parser keeps pointers instead of copies, so they are good only while the frame lives
        // and is not moved. The second check makes room for all five bytes of the pack.
        EXPECT_GE(parser.vauxSource, frame.data());
        EXPECT_LE(parser.vauxSource + 5, frame.data() + frame.size());
        EXPECT_EQ(parser.vauxSource[0], 0x60);
        EXPECT_EQ(parser.vauxSourceControl[0], 0x61);
        for (const VekDifTimecode& slot : parser.timecodes) {
            EXPECT_EQ(slot.state, 0);
            EXPECT_EQ(slot.value, -1);
        }
    }
}

// The first VAUX position of sequence 0 holding neither source pack.
size_t FreeVauxOffset(const Frame& frame)
{
    // Walks the 45 VAUX positions with the same formula as PackOffsets. Writing over 0x60 or 0x61
    // would take away the packs that the format is read from.
    for (size_t j = 0; j < 45; ++j) {
        const size_t offset = 243 + 80 * (j / 15) + 5 * (j % 15);
        if (frame[offset] != 0x60 && frame[offset] != 0x61)
            return offset;
    }
    return 0;
}

TEST_F(DifParserTest, EditedPacksOfA525LineDv25Frame)
{
    // A result of -1 in code or width means that the format was not recognised. Channels 0 means
    // that the channel total is not checked for that case.
    struct Case {
        const char* name;
        std::function<void(Frame&)> edit;
        HRESULT result;
        int32_t code, displayWidth, channels;
    };
    // Builds an edit that sets the two low bits of byte 3 and the three low bits of byte 2, and
    // keeps the rest. Changing every copy means that it does not matter which one the parser
    // picks.
    const auto sourceControl = [](int bcsys, int disp) {
        return [=](Frame& f) {
            EditPacks(f, 0x61, [=](BYTE* p) {
                p[3] = BYTE((p[3] & ~3) | bcsys);
                p[2] = BYTE((p[2] & ~7) | disp);
            });
        };
    };
    // The ID sits in bits 4 to 6 of byte 203, in the second subcode block, and in the low three
    // bits of header byte 4. The value 7 in the subcode sends the parser on to the header, so 7
    // with header 1 gives the same variant as 1 in the subcode.
    const auto applicationId = [](int id, int header) {
        return [=](Frame& f) {
            f[203] = BYTE((f[203] & 0x8F) | id << 4);
            f[4] = BYTE((f[4] & ~7) | header);
        };
    };
    // An AAUX source pack of stereo 16-bit audio at 48 kHz in every half.
    const auto audio = [](bool locked, int frequency) {
        return [=](Frame& f) {
            // Goes through all sequences and fills the first and the fourth audio block, offsets
            // 483 and 4323, so both halves of the frame get the same pack.
            for (size_t offset : PackOffsets(f.size()))
                if (offset % 12000 == 483 + 1280 * 3 || offset % 12000 == 483) {
                    BYTE* p = &f[offset];
                    p[0] = 0x50;
                    // A clear top bit marks locked audio. The low six bits are the sample code,
                    // which stays at 20 except where a case sets it to 63.
                    p[1] = BYTE((locked ? 0 : 0x80) | 20);
                    p[2] = 0x00; // CHN 0, mode 0: one channel a half
                    p[3] = 0x00; // 525/60
                    // The frequency sits in bits 3 to 5: 0 is 48 kHz, 1 is 44.1 kHz and 2 is 32
                    // kHz. The low three bits are the quantisation and stay 0 for 16 bits.
                    p[4] = BYTE(frequency << 3);
                }
        };
    };
    // The variant depends on the audio too: locked sound at 48 or 32 kHz turns code 0 into 1,
    // while unlocked sound, or locked sound at 44.1 kHz, leaves it at 0. The last three cases take
    // away or spoil what the format is read from, so nothing of it is set.
    const Case cases[] = {
        { "as made", [](Frame&) {}, 1, 0, 648, 0 },
        { "BCSYS 0 DISP 0", sourceControl(0, 0), 1, 0, 648, 0 },
        { "BCSYS 0 DISP 2", sourceControl(0, 2), 1, 0, 864, 0 },
        { "BCSYS 0 DISP 3", sourceControl(0, 3), E_FAIL, -1, -1, 0 },
        { "BCSYS 1 DISP 7", sourceControl(1, 7), 1, 0, 864, 0 },
        { "BCSYS 2 DISP 1", sourceControl(2, 1), 1, 0, 864, 0 },
        { "application ID 1", applicationId(1, 0), 1, 2, 648, 0 },
        { "application ID 7, header 1", applicationId(7, 1), 1, 2, 648, 0 },
        { "locked 48 kHz", audio(true, 0), 1, 1, 648, 2 },
        { "locked 32 kHz", audio(true, 2), 1, 1, 648, 2 },
        { "unlocked 48 kHz", audio(false, 0), 1, 0, 648, 2 },
        { "locked 44.1 kHz", audio(true, 1), 1, 0, 648, 2 },
        // A record in error fails the parse; the format is still read.
        { "sample code 63", [&](Frame& f) { audio(false, 0)(f); EditPacks(f, 0x50, [](BYTE* p) { p[1] |= 63; }); },
            E_FAIL, 0, 648, 2 },
        { "quantisation 5", [&](Frame& f) { audio(false, 0)(f); EditPacks(f, 0x50, [](BYTE* p) { p[4] |= 5; }); },
            E_FAIL, 0, 648, 2 },
        { "no VAUX source pack", [](Frame& f) { EditPacks(f, 0x60, [](BYTE* p) { p[0] = 0xFF; }); }, E_FAIL, -1, -1, 0 },
        { "no source control pack", [](Frame& f) { EditPacks(f, 0x61, [](BYTE* p) { p[0] = 0xFF; }); }, E_FAIL, -1, -1, 0 },
        { "STYPE 0x01", [](Frame& f) { EditPacks(f, 0x60, [](BYTE* p) { p[3] = BYTE((p[3] & ~0x1F) | 1); }); }, E_FAIL, -1, -1, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame = Get("dv25-525");
        // All other cases start from a known 4:3 source control, so their result depends on their
        // own edit and not on what ffmpeg wrote. The first case shows the frame untouched.
        if (std::string(c.name) != "as made")
            sourceControl(0, 0)(frame);
        c.edit(frame);
        CVekDifParser parser;
        EXPECT_EQ(parser.Parse(frame.data(), frame.size()), c.result);
        EXPECT_EQ(parser.format.variantCode, c.code);
        EXPECT_EQ(parser.format.displayWidth, c.displayWidth);
        if (c.channels) {
            EXPECT_EQ(parser.audioChannelTotal, c.channels);
        }
    }
}

TEST_F(DifParserTest, FourteenToNineAt625LinesIsNotRecognised)
{
    Frame frame = Get("dv25-625");
    // BCSYS 1 with DISP 6 is a shape that the 625-line table lacks, so the whole format stays at
    // -1 and not just the display width.
    EditPacks(frame, 0x61, [](BYTE* p) {
        p[3] = BYTE((p[3] & ~3) | 1);
        p[2] = BYTE((p[2] & ~7) | 6);
    });
    CVekDifParser parser;
    EXPECT_EQ(parser.Parse(frame.data(), frame.size()), E_FAIL);
    EXPECT_EQ(parser.format.fourCC, -1);
    EXPECT_EQ(parser.format.height, -1);
}

TEST_F(DifParserTest, AudioPackOfTheOtherSystemGivesAZeroRecord)
{
    Frame frame = Get("dv25-625");
    for (size_t offset : PackOffsets(frame.size()))
        if (offset % 12000 == 483 + 1280 * 3 || offset % 12000 == 483) {
            BYTE* p = &frame[offset];
            p[0] = 0x50;
            p[1] = 20;
            p[2] = 0;
            // The system bits of the pack disagree with the frame it lies in.
            p[3] = 0x00; // 525/60 in a 625/50 frame
            p[4] = 0;
        }
    CVekDifParser parser;
    // Such a pack is not an error: the parse succeeds and the channel still counts, but its
    // records stay zero. A bad sample code in a pack of the right system fails the parse instead.
    EXPECT_EQ(parser.Parse(frame.data(), frame.size()), 1);
    EXPECT_EQ(parser.channelCount, 1);
    for (const VekDifAudio& record : parser.audio) {
        EXPECT_EQ(record.channels, 0);
        EXPECT_EQ(record.bitsPerSample, 0);
        EXPECT_EQ(record.sampleRate, 0);
        EXPECT_EQ(record.samples, 0);
    }
}

TEST_F(DifParserTest, LengthsOfNoWholeChannel)
{
    const Frame whole = Get("dv50-625");
    // Cut, and padded past the channels (a length of nine channels' worth
    // of 525 sequences reads no record and no channel past the fourth).
    for (size_t length : { size_t(144000 + 12000), size_t(288000 - 1), size_t(12000), size_t(11999), size_t(0) }) {
        // None of these lengths is a multiple of the 144000 bytes of one channel, so the channel
        // count is 0 for each. Length 0 hands over an empty vector, whose data() may be null.
        SCOPED_TRACE(length);
        Frame frame(whole.begin(), whole.begin() + std::min(length, whole.size()));
        frame.resize(length, 0xFF);
        CVekDifParser parser;
        const HRESULT hr = parser.Parse(frame.data(), frame.size());
        EXPECT_EQ(parser.channelCount, 0);
        // One whole sequence is enough to read the format, so 12000 bytes still give the DV50 code
        // although no audio is read. One byte less fails.
        if (length >= 12000) {
            for (const VekDifAudio& record : parser.audio)
                EXPECT_EQ(record.channels, 0);
            EXPECT_EQ(hr, 1);
            EXPECT_EQ(parser.format.fourCC, FourCC("RJQ5"));
        } else {
            EXPECT_EQ(hr, E_FAIL);
        }
    }
    // Five channels' worth is refused.
    Frame five(5 * 144000, 0xFF);
    std::copy(whole.begin(), whole.end(), five.begin());
    CVekDifParser parser;
    // 720000 bytes are a whole number of channels, yet one more than the four that a frame may
    // have, such as the 576000 of hd1080-625. The intact start of the frame does not help.
    EXPECT_EQ(parser.Parse(five.data(), five.size()), E_FAIL);
}

TEST_F(DifParserTest, ContentRateFromPack64)
{
    struct Case {
        const char* name;
        BYTE b1, b2, b3;
        bool rightCheck;
        int32_t num, den, pulldown, scan, fieldOrder;
    };
    // The second byte holds the rate as decimal digits: 0x24 is 24. Plain rates are taken over
    // 1001, so 24 gives 24000/1001, and bit 5 of the first byte (0xA0) gives 24/1. For interlaced
    // content the digits count fields, so 60 becomes 30000/1001. The third byte gives the pulldown
    // phase.
    const Case cases[] = {
        { "progressive 30000/1001", 0x80, 0x30, 0x02, true, 30000, 1001, 2, 0, 2 },
        { "interlaced 60 fields", 0x00, 0x60, 0x03, true, 30000, 1001, 3, 1, 1 },
        { "progressive 15000/1001", 0x80, 0x15, 0x00, true, 15000, 1001, 0, 6, 2 },
        { "progressive 24000/1001, bit 6", 0xC0, 0x24, 0x05, true, 24000, 1001, 5, 3, 1 },
        { "progressive 24/1", 0xA0, 0x24, 0x05, true, 24, 1, 5, 2, 1 },
        { "wrong check byte", 0x80, 0x24, 0x05, false, 30000, 1001, 15, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame = Get("dv25-525");
        // Copies already in the frame are blanked first, so the pack written below is the only one
        // that the parser can find.
        EditPacks(frame, 0x64, [](BYTE* p) { p[0] = 0xFF; });
        BYTE* p = &frame[FreeVauxOffset(frame)];
        p[0] = 0x64;
        p[1] = c.b1;
        p[2] = c.b2;
        p[3] = c.b3;
        // The check byte is the low byte of the sum, XORed with 0x55. In the first case 0x80 +
        // 0x30 + 0x02 = 0xB2, which gives 0xE7; adding 1 spoils it.
        p[4] = BYTE(((c.b1 + c.b2 + c.b3) ^ 0x55) + (c.rightCheck ? 0 : 1));
        CVekDifParser parser;
        ASSERT_EQ(parser.Parse(frame.data(), frame.size()), 1);
        // The pointer is set even when the check byte is wrong. Only the values of the pack are
        // dropped then, and the frame's own rate stands.
        EXPECT_EQ(parser.vauxContentRate, p);
        EXPECT_EQ(parser.format.contentRateNum, c.num);
        EXPECT_EQ(parser.format.contentRateDen, c.den);
        EXPECT_EQ(parser.format.pulldownPhase, c.pulldown);
        EXPECT_EQ(parser.format.scan, c.scan);
        EXPECT_EQ(parser.format.fieldOrder, c.fieldOrder);
    }
}

TEST_F(DifParserTest, AudioOfADvFileWithStereo48kHz)
{
    const std::filesystem::path media = MakeDvTestMedia(folder->Path(), "stereo.dv", false, true, 10);
    const std::string bytes = ReadWholeFile(media);
    ASSERT_EQ(bytes.size() % 120000, 0u);
    std::vector<int32_t> samples;
    for (size_t offset = 0; offset + 120000 <= bytes.size(); offset += 120000) {
        // Each frame gets a new parser that reads it in place, so nothing is carried over from the
        // frame before.
        const BYTE* frame = reinterpret_cast<const BYTE*>(bytes.data()) + offset;
        CVekDifParser parser;
        ASSERT_EQ(parser.Parse(frame, 120000), 1);
        EXPECT_EQ(parser.channelCount, 1);
        // The left channel in the first five sequences, the right in the others.
        for (int half = 0; half < 2; ++half) {
            // Each half of the frame carries one channel of the stereo pair, so a record says 1
            // and only the total says 2.
            EXPECT_EQ(parser.audio[half].channels, 1);
            EXPECT_EQ(parser.audio[half].bitsPerSample, 16);
            EXPECT_EQ(parser.audio[half].sampleRate, 48000);
            EXPECT_EQ(parser.audio[half].samples, parser.audio[0].samples);
        }
        EXPECT_EQ(parser.audioChannelTotal, 2);
        EXPECT_EQ(parser.audioChannelTotalEven, 2);
        EXPECT_EQ(parser.largestSampleCount, parser.audio[0].samples);
        // Records 0 and 1 belong to the single DV25 channel; the rest serve larger frames and must
        // stay empty.
        for (int record = 2; record < CVekDifParser::kAudioRecords; ++record)
            EXPECT_EQ(parser.audio[record].channels, 0);
        samples.push_back(parser.audio[0].samples);
    }
    // 48 kHz at 30000/1001: 8008 samples in every five frames.
    ASSERT_GE(samples.size(), 5u);
    int32_t sum = 0;
    for (size_t i = 0; i < 5; ++i) {
        // One frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so the encoder mixes two whole
        // counts: one frame of 1600 and four of 1602 make 8008.
        EXPECT_TRUE(samples[i] == 1600 || samples[i] == 1602) << samples[i];
        sum += samples[i];
    }
    EXPECT_EQ(sum, 8008);
}

TEST(DifFindPack, StaysWithinTheLength)
{
    // Filling with 0xFF makes sure that no other position looks like the pack searched for.
    Frame frame(12000, 0xFF);
    frame[243 + 5 * 14] = 0x64; // last pack of the first VAUX block
    EXPECT_EQ(CVekDifParser::FindPack(frame.data(), frame.size(), 0x64), &frame[243 + 70]);
    // The pack starts at 313 and needs five bytes, up to 318. With a length of 317 its last byte
    // lies outside, so it must not be found; with 318 it just fits.
    EXPECT_EQ(CVekDifParser::FindPack(frame.data(), 243 + 74, 0x64), nullptr);
    EXPECT_EQ(CVekDifParser::FindPack(frame.data(), 243 + 75, 0x64), &frame[243 + 70]);
    // A null frame gives no pack, even with a length that claims a whole sequence.
    EXPECT_EQ(CVekDifParser::FindPack(nullptr, 12000, 0x64), nullptr);
}

} // namespace
