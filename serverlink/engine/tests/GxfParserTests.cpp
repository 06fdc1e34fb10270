// The GXF parser over clips of ffmpeg's GXF muxer (checked with ffprobe)
// and of the test writer: the open with its leading packets and tail
// scan, the map, UMF and movie text in the members and format objects,
// the packet pump, and damaged clips that must be refused or passed over.

#include "serverlink/engine/GxfParserLight.h"
#include "serverlink/engine/ResultCodes.h"
#include "serverlink/engine/tests/GxfParserTestSupport.h"

#include "platform/kernel/SystemTime.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace GxfTest;

// Keeps one parser and its stream alive between Open and the checks, because the tests read the
// parser's members and go on pumping after the open. The folder is declared first and so destroyed
// last, after the parser and the stream that use the clip in it.
class GxfParserTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterVekCoreModule(); }

    // A fresh parser opened on `bytes`; the result in m_hr.
    CGxfParserLight& Open(const std::string& bytes, bool seekable = true)
    {
        // The former parser is destroyed here, so a reference from an earlier Open must not be
        // used once this has run again.
        m_parser = std::make_unique<CGxfParserLight>();
        m_stream = StreamOver(m_folder, bytes, seekable);
        m_hr = m_parser->Open(m_stream);
        return *m_parser;
    }

    CTempDir m_folder;
    std::unique_ptr<CGxfParserLight> m_parser;
    boost::shared_ptr<CByteStream> m_stream;
    HRESULT m_hr { E_UNEXPECTED };
};

Track MpegTrack(uint8_t type, const std::string& auxiliary)
{
    Track track;
    track.mediaType = type;
    track.name = "ES.M0";
    track.mpegAuxiliary = auxiliary;
    return track;
}

Track TimecodeTrack(const std::string& auxiliary)
{
    Track track;
    track.mediaType = kTimecode525;
    track.number = 9;
    track.name = "ES.T0";
    track.auxiliary = auxiliary;
    track.umfType = 0;
    return track;
}

// Runs clips from a real muxer through open and pump. Expected sizes and the audio count come from
// ffprobe, packet starts and the first audio track from a walk over the bytes, and the rest from
// the table and its options, so the parser is not measured against itself.
TEST_F(GxfParserTest, FfmpegClipsOpenWithWhatTheyWereMadeWith)
{
    // The time code is held as decimal digits in hex: 10:20:30:12 becomes 0x10203012. Drop frame
    // adds 0x40 to the frames, so the 04 of 01:02:03;04 becomes 0x44.
    struct CCase {
        const char* what;
        TestClipOptions options;
        DWORD videoType;
        const char* fourCC;
        DWORD timecode;
        LONG fieldOrder;
    } const cases[] = {
        { "NTSC MPEG-2", { TestClipVideo::Mpeg2LongGop, false, 6, 2, "01:02:03;04" }, 11, "RKWA", 0x01020344, 0 },
        { "PAL MPEG-2", { TestClipVideo::Mpeg2Intra, true, 4, 2, "10:20:30:12" }, 12, "RKWA", 0x10203012, 0 },
        // The muxer marks 625-line DV25 (4:2:0) as DVCAM in the UMF; the tail
        // scan's map then gives the DVCAM code. No time code: mark in 0.
        { "PAL DV25", { TestClipVideo::Dv25, true, 3, 0, "" }, 14, "RJQZ", 0, 1 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path media = MakeGxfTestMedia(m_folder.Path(), "ffmpeg.gxf", c.options);
        const TestMediaProbe probe = ProbeTestMedia(m_folder.Path(), media);
        const std::string bytes = ReadWholeFile(media);
        CGxfParserLight& parser = Open(bytes);
        ASSERT_EQ(m_hr, S_OK);
        EXPECT_EQ(parser.m_videoType, c.videoType);
        const SeenVideo video = SeenVideoOf(parser);
        EXPECT_EQ(video.fourCC, GxfFourCC(reinterpret_cast<const char(&)[5]>(*c.fourCC)));
        EXPECT_EQ(video.width, probe.width);
        EXPECT_EQ(video.height, probe.height);
        EXPECT_EQ(video.rate, c.options.pal ? "25/1" : "30000/1001");
        if (c.videoType != 14) {
            EXPECT_EQ(video.aspect, "4:3");
        }
        EXPECT_EQ(video.fieldOrder, c.fieldOrder);
        EXPECT_EQ(video.bits, 24);
        EXPECT_EQ(video.timecode, c.timecode);
        EXPECT_EQ(video.frames, c.options.frames);

        const SeenAudio audio = SeenAudioOf(parser);
        const long pcm = std::count(probe.codecs.begin(), probe.codecs.end(), "pcm_s16le");
        EXPECT_EQ(audio.channels, pcm);
        if (pcm > 0) {
            EXPECT_EQ(audio.name, u"16-bit PCM");
            EXPECT_EQ(audio.bits, 16);
            EXPECT_EQ(audio.rate, 48000u);
            EXPECT_EQ(parser.m_audioType, 10u);
            EXPECT_EQ(parser.m_audioBits[0], 16);
            EXPECT_EQ(parser.m_audioBits[1], 16);
            EXPECT_EQ(parser.m_firstAudioTrack, FirstAudioTrackOf(bytes));
        } else {
            EXPECT_EQ(parser.m_firstAudioTrack, 0x7FFFFFFFu);
        }

        // Every media packet in file order, then the end.
        const std::vector<uint64_t> expected = MediaPacketStarts(bytes);
        ASSERT_FALSE(expected.empty());
        std::vector<uint64_t> pumped;
        CComPtr<IGxfMediaPacket> packet;
        HRESULT hr;
        // Starts are absolute positions in the file, so this also shows that the pump resumes at
        // the first media packet after the tail scan has moved the stream.
        while ((hr = parser.GetNextMediaPacket(&packet)) == S_OK) {
            pumped.push_back(GxfMediaPacketOf(packet)->info.start);
            parser.ReturnMediaPacket(packet);
            packet.Release();
        }
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(parser.m_lastResult, S_FALSE);
        EXPECT_EQ(pumped, expected);
    }
}

// Follows what Open accepts at the front of a clip and which map it ends up with. The maps differ
// in their last field, and the frame count, half the fields here, tells which one was used: 10
// gives 5, 30 would give 15, 40 gives 20.
TEST_F(GxfParserTest, LeadingPacketsAndTheTailScan)
{
    CWriter writer;
    writer.tracks = { MpegTrack(kMpeg2_525, "Ver 1\nnl16 30\n") };
    writer.lastField = 10;
    const std::string map = writer.MapPacket();

    Open(writer.Build());
    EXPECT_EQ(m_hr, S_OK) << "map, field locator table and UMF";

    MediaPacket picture;
    picture.payload = "frame";
    // Open refuses a clip that begins with media and leaves both packet lists empty, so a failed
    // open has no buffers to give out.
    Open(MediaPacketBytes(picture) + writer.Build());
    EXPECT_EQ(m_hr, SL_E_NO_REPLY_OR_BAD_LEADER) << "a media packet first";
    EXPECT_TRUE(m_parser->m_allPackets.empty());
    EXPECT_TRUE(m_parser->m_freePackets.empty());

    // Nothing follows the map, so the leading packets end with the data and the result is S_FALSE;
    // with a seekable stream the tail scan finds the map and makes it S_OK.
    Open(map, false);
    EXPECT_EQ(m_hr, S_FALSE) << "a map alone, not seekable";
    EXPECT_EQ(SeenVideoOf(*m_parser).frames, 5);
    Open(map);
    EXPECT_EQ(m_hr, S_OK) << "a map alone, found again by the tail scan";

    // Only the last MiB is scanned, and its last map wins over the leading
    // one; a map before it is not seen. A file under 1 MiB is scanned from
    // its start (the map alone above).
    CWriter middle = writer;
    middle.lastField = 30;
    CWriter last = writer;
    last.lastField = 40;
    MediaPacket filler;
    filler.payload = std::string(200000, '\x11');
    std::string clip = writer.Build();
    clip.resize(clip.size() - 16); // no end of stream yet
    clip += middle.MapPacket();
    // Eight payloads of 200000 bytes are 1600000, more than the 1048576 that are scanned, so the
    // middle map falls before the scanned part.
    for (int i = 0; i < 8; ++i)
        clip += MediaPacketBytes(filler);
    clip += last.MapPacket() + Packet(0xFB, {});
    ASSERT_GT(clip.size() - clip.rfind(middle.MapPacket()), 1048576u);
    CGxfParserLight& parser = Open(clip);
    EXPECT_EQ(m_hr, S_OK);
    EXPECT_EQ(SeenVideoOf(parser).frames, 20);
    // The pump goes on where the leading packets ended.
    CComPtr<IGxfMediaPacket> packet;
    EXPECT_EQ(parser.GetNextMediaPacket(&packet), S_OK);
    // The middle map stands between the leading packets and the filler, so the pump has to pass
    // over it to reach this start.
    EXPECT_EQ(GxfMediaPacketOf(packet)->info.start, clip.find(MediaPacketBytes(filler)));
    parser.ReturnMediaPacket(packet);

    Open(clip, false);
    EXPECT_EQ(m_hr, S_OK);
    EXPECT_EQ(SeenVideoOf(*m_parser).frames, 5) << "a stream that cannot seek keeps the leading map";
}

// Checks how type, auxiliary text, lines, rate and fields per frame of the map turn into a video
// format. The 12 fields make 6 frames, or 12 where the field order is 2, which goes with one field
// a frame.
TEST_F(GxfParserTest, VideoTypesOfTheMap)
{
    struct CCase {
        const char* what;
        Track track;
        const char* fourCC;
        LONG width, height;
        const char* rate;
        const char* aspect;
        LONG fieldOrder;
    };
    // With no auxiliary text, no lines item and 0xFFFFFFFE as rate, the type alone decides:
    // 720x480 at 30000/1001.
    Track bare = MpegTrack(kMpeg2_525, "");
    bare.linesItem = false;
    bare.frameRateCode = 0xFFFFFFFE;
    Track lines = MpegTrack(kMpeg2_625, "");
    lines.linesPerFrame = 608;
    lines.frameRateCode = kRate25;
    Track progressive = MpegTrack(kMpeg2_525, "Ver 1\nBr 50000000\nnl16 30\n");
    progressive.fieldsPerFrame = 1;
    progressive.frameRateCode = kRate5994;
    // For the HD type nl16 selects the size: 45 gives 1280x720 (45 x 16 = 720), 68 gives 1920x1080
    // although 68 x 16 = 1088, and 30 gives 720x480. The texts differ in having a version line or
    // a final newline, so neither is required.
    Track hd720 = MpegTrack(kMpeg2Hd, "Ver 1\nnl16 45\n");
    hd720.frameRateCode = kRate60;
    hd720.fieldsPerFrame = 1;
    Track hd1080 = MpegTrack(kMpeg2Hd, "nl16 68\nf1 1\n");
    Track hd480 = MpegTrack(kMpeg2Hd, "nl16 30");
    hd480.frameRateCode = 0;
    Track dv25 = MpegTrack(kDv25_525, "");
    Track dv50 = MpegTrack(kDv50_625, "");
    dv50.frameRateCode = kRate25;
    dv50.fieldsPerFrame = 1;
    // This type leaves code, size and aspect at zero but still gets a rate, and with field order 2
    // its 12 fields count as 12 frames.
    Track jpeg = MpegTrack(3, "");
    const CCase cases[] = {
        { "JPEG: only the code and the field order", jpeg, "\0\0\0\0", 0, 0, "30000/1001", "0:0", 2 },
        { "525 MPEG-2 without nl16 and lines", bare, "RKWA", 720, 480, "30000/1001", "4:3", 0 },
        { "625 MPEG-2 of 608 lines", lines, "RKWA", 720, 608, "25/1", "4:3", 0 },
        { "525 MPEG-2, one field a frame", progressive, "RKWA", 720, 480, "60000/1001", "4:3", 2 },
        { "HD nl16 45", hd720, "RKWA", 1280, 720, "60/1", "16:9", 2 },
        { "HD nl16 68", hd1080, "RKWA", 1920, 1080, "30000/1001", "16:9", 0 },
        { "HD nl16 30", hd480, "RKWA", 720, 480, "30000/1001", "16:9", 0 },
        { "DV25 525", dv25, "RJQA", 720, 480, "30000/1001", "0:0", 1 },
        { "DV50 625", dv50, "RJQ5", 720, 576, "25/1", "0:0", 2 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CWriter writer;
        writer.tracks = { c.track };
        writer.lastField = 12;
        CGxfParserLight& parser = Open(writer.Build());
        ASSERT_EQ(m_hr, S_OK);
        EXPECT_EQ(parser.m_videoType, c.track.mediaType);
        const SeenVideo video = SeenVideoOf(parser);
        EXPECT_EQ(video.fourCC, GxfFourCC(reinterpret_cast<const char(&)[5]>(*c.fourCC)));
        EXPECT_EQ(video.width, c.width);
        EXPECT_EQ(video.height, c.height);
        EXPECT_EQ(video.rate, c.rate);
        EXPECT_EQ(video.aspect, c.aspect);
        EXPECT_EQ(video.fieldOrder, c.fieldOrder);
        EXPECT_EQ(video.frames, c.fieldOrder == 2 ? 12 : 6);
    }
    // The FourCC is the four characters in memory order.
    const DWORD fourCC = GxfFourCC("RKWA");
    EXPECT_EQ(std::memcmp(&fourCC, "RKWA", 4), 0);
}

// The map stands before the UMF, so the DVCAM mark is not yet known when the map first sets the
// FourCC. In a seekable clip the tail scan reads the same map once more, now with m_dvcam set, and
// the code becomes RJQZ; a forward-only clip keeps RJQA.
TEST_F(GxfParserTest, DvcamMarkOfTheUmfReachesTheFourCCThroughALaterMap)
{
    CWriter writer;
    Track dv = MpegTrack(kDv25_625, "");
    dv.frameRateCode = kRate25;
    dv.umfType = 5;
    dv.umfTypeSpecific = std::string("\xA0", 1); // DVCAM, 16:9
    writer.tracks = { dv };
    writer.lastField = 4;
    const std::string clip = writer.Build();

    CGxfParserLight& local = Open(clip);
    ASSERT_EQ(m_hr, S_OK);
    EXPECT_EQ(local.m_dvcam, 1);
    EXPECT_EQ(SeenVideoOf(local).fourCC, GxfFourCC("RJQZ")) << "the tail scan met the map again";
    EXPECT_EQ(SeenVideoOf(local).aspect, "16:9");

    // This replaces the parser behind `local`, so the checks on it have to stand above.
    CGxfParserLight& forward = Open(clip, false);
    ASSERT_EQ(m_hr, S_OK);
    EXPECT_EQ(forward.m_dvcam, 1);
    EXPECT_EQ(SeenVideoOf(forward).fourCC, GxfFourCC("RJQA"));
}

// The auxiliary bytes are fields, seconds, minutes and hour, with flags in the hour byte. In the
// first row 42 fields are 21 frames, and drop frame (0x20) adds 0x40, which makes 0x61. Flag 0x40
// in 0x4A sets 0x80 beside hour 10. Flag 0x80 makes the time code invalid, and the UMF's mark in
// is taken: 10 fields are 5 frames, 0x45 with drop frame.
TEST_F(GxfParserTest, TimecodeFromTheMapOrTheUmfsMarkIn)
{
    struct CCase {
        const char* what;
        std::string auxiliary;
        DWORD timecode;
    } const cases[] = {
        { "42 fields, 30 s, 59 min, hour 1, drop frame", std::string("\x2A\x1E\x3B\x21\0\0\0\0", 8), 0x01593061 },
        { "colour frame", std::string("\x00\x00\x00\x4A\0\0\0\0", 8), 0x10000080 },
        { "invalid", std::string("\x2A\x1E\x3B\xA1\0\0\0\0", 8), 0x02040345 },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CWriter writer;
        writer.tracks = { MpegTrack(kMpeg2_525, "nl16 30\n"), TimecodeTrack(c.auxiliary) };
        // 10 fields, 3 s, 4 min, hour 2 with drop frame.
        const uint8_t markIn[4] = { 10, 3, 4, 0x22 };
        std::memcpy(writer.markInTimecode, markIn, 4);
        CGxfParserLight& parser = Open(writer.Build(), false);
        ASSERT_EQ(m_hr, S_OK);
        EXPECT_EQ(parser.m_timecodeType, kTimecode525);
        EXPECT_EQ(SeenVideoOf(parser).timecode, c.timecode);
    }
}

TEST_F(GxfParserTest, AudioTracksAndTheirBits)
{
    CWriter writer;
    // The higher number comes first in the map, so the first track is shown to be the lowest
    // number and not the first one met.
    writer.tracks = { MpegTrack(kMpeg2_525, "nl16 30\n"), AudioTrack(kPcm24, 3), AudioTrack(kPcm24, 2) };
    CGxfParserLight& two = Open(writer.Build());
    ASSERT_EQ(m_hr, S_OK);
    EXPECT_EQ(two.m_firstAudioTrack, 2u);
    EXPECT_EQ(two.m_audioType, kPcm24);
    EXPECT_EQ(two.m_audioBits[0], 24);
    EXPECT_EQ(two.m_audioBits[1], 24);
    SeenAudio audio = SeenAudioOf(two);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.bits, 24);
    EXPECT_EQ(audio.rate, 48000u);
    EXPECT_EQ(audio.name, u"24-bit PCM");

    // A number the map lacks has no bits; the last track names the format.
    writer.tracks = { AudioTrack(kPcm16, 4), AudioTrack(kPcm24, 6), AudioTrack(kAc3, 5) };
    CGxfParserLight& gap = Open(writer.Build());
    ASSERT_EQ(m_hr, S_OK);
    // Entries count from the lowest number, 4: track 4 has 16 bits, 5 is the AC-3 track with 16, 6
    // has 24, and 7 is not in the map.
    EXPECT_EQ(std::vector<int>(gap.m_audioBits, gap.m_audioBits + 4), (std::vector<int> { 16, 16, 24, 0 }));
    audio = SeenAudioOf(gap);
    EXPECT_EQ(audio.name, u"AC-3 16-bit Audio");
    EXPECT_EQ(audio.bits, 16) << "the first entry's";

    // More tracks than the parser keeps bits for: 48 entries, no more.
    writer.tracks.clear();
    for (uint8_t number = 0; number < 60; ++number)
        writer.tracks.push_back(AudioTrack(kPcm24, number));
    writer.fieldLocator = false;
    CGxfParserLight& many = Open(writer.Build());
    ASSERT_EQ(m_hr, S_OK);
    EXPECT_EQ(SeenAudioOf(many).channels, 60);
    EXPECT_EQ(std::count(std::begin(many.m_audioBits), std::end(many.m_audioBits), 24), 48);
    EXPECT_EQ(many.m_firstAudioTrack, 0u);
}

// The UMF data may come in several packets, and the same values must result whatever the piece
// size. The movie text stands last in the data, so reading it shows that the pieces were put
// together to the end.
TEST_F(GxfParserTest, UmfInPiecesAndTheMovieText)
{
    CWriter writer;
    Track video = MpegTrack(kMpeg2_525, "nl16 30\n");
    video.umfType = 4;
    // Read as little-endian words from byte 12 on: 1, 4 and 10, the I, P and B picture counts
    // checked below.
    video.umfTypeSpecific = std::string("\0\0\0\0" "\0\0\0\0" "\0\0\0\0" "\x01\0\0\0" "\x04\0\0\0" "\x0A\0\0\0", 24);
    writer.tracks = { video };
    writer.userData = { "first entry", std::string(40, 'u') };
    writer.movieText = u"<XML><Data><Movie MovieId=\"0123456789abcdefFEDCBA9876543210\"><Attributes "
                       u"Construction=\"copyconstruction\"/></Movie></Data></XML>";
    writer.lastField = 8;
    for (const size_t piece : { size_t { 0 }, size_t { 200 }, size_t { 97 } }) {
        SCOPED_TRACE(piece);
        writer.umfPiece = piece;
        CGxfParserLight& parser = Open(writer.Build());
        ASSERT_EQ(m_hr, S_OK);
        EXPECT_EQ(parser.m_growing, 1);
        // The first 8 digits are Data1, the next two groups of 4 are Data2 and Data3, and the last
        // 16 are the eight bytes in text order.
        const GUID id { 0x01234567, 0x89AB, 0xCDEF, { 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10 } };
        EXPECT_EQ(parser.m_movieId, id);
        EXPECT_EQ(parser.m_iPictures, 1);
        EXPECT_EQ(parser.m_pPictures, 4);
        EXPECT_EQ(parser.m_bPictures, 10);
    }

    // The words for copy, restore and codec construction mean a clip in the making; copy is met in
    // two spellings, so case does not count. Done and unknown words do not mean it. Attribute
    // 0x00800000 outweighs a done text, and 0x20000000 counts when the text is no markup. A text
    // that does not parse leaves the open at S_OK.
    struct CCase {
        const char* what;
        std::u16string text;
        uint32_t attributes;
        BYTE growing;
    } const cases[] = {
        { "done", u"<XML><Data><Movie><Attributes Construction=\"DONECONSTRUCTION\"/></Movie></Data></XML>", 0, 0 },
        { "done, but the attributes say in the making",
            u"<XML><Data><Movie><Attributes Construction=\"DoneConstruction\"/></Movie></Data></XML>", 0x00800000, 1 },
        { "restore", u"<XML><Data><Movie><Attributes Construction=\"RestoreConstruction\"/></Movie></Data></XML>", 0, 1 },
        { "codec", u"<XML><Data><Movie><Attributes Construction=\"CodecConstruction\"/></Movie></Data></XML>", 0, 1 },
        { "other", u"<XML><Data><Movie><Attributes Construction=\"Elsewhere\"/></Movie></Data></XML>", 0, 0 },
        { "not well-formed", u"<XML><Data>", 0, 0 },
        { "no markup", u"Construction", 0x20000000, 1 },
    };
    writer.umfPiece = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        writer.movieText = c.text;
        writer.materialAttributes = c.attributes;
        CGxfParserLight& parser = Open(writer.Build());
        EXPECT_EQ(m_hr, S_OK);
        EXPECT_EQ(parser.m_growing, c.growing);
        EXPECT_EQ(parser.m_movieId, GUID {});
    }
}

// Parts start at fixed places, 0, 8, 12 and then each two digits from 16, whatever the part before
// held. In 12G45678-9AB00010x the G ends the first part at 0x12, the hyphen at place 8 makes the
// second 0, places 12 to 15 give 1, and the 0 at 16 gives a zero byte.
TEST(GxfMovieId, DigitsOfEachPart)
{
    struct CCase {
        const char16_t* text;
        GUID id;
    } const cases[] = {
        { u"00112233445566778899AABBCCDDEEFF",
            { 0x00112233, 0x4455, 0x6677, { 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF } } },
        { u"FFFFFFFFffff0000", { 0xFFFFFFFF, 0xFFFF, 0, {} } },
        // A digit that is none ends its part; the next part starts at its place.
        { u"12G45678-9AB00010x", { 0x12, 0, 0x1, {} } },
        { u"  12345678", { 0, 0x78, 0, {} } },
        { u"abc", { 0xABC, 0, 0, {} } },
        { u"", {} },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.text[0]));
        EXPECT_EQ(ReadGxfMovieId(CString(c.text)), c.id);
    }
}

// One clip takes the pump through an empty pool, the end-of-stream packet, the media behind it and
// the end of the file; a second clip is for the abort. Each packet taken has to be given back with
// ReturnMediaPacket, or the pool would stay short of it.
TEST_F(GxfParserTest, PumpEndsSearchesOnWaitsAndAborts)
{
    CWriter writer;
    writer.tracks = { MpegTrack(kMpeg2_525, "nl16 30\n") };
    MediaPacket picture;
    picture.payload = std::string(100, 'p');
    // Steps of 2 up to 138 make 70 pictures, more than the 64 packets of the pool, so the pool
    // runs dry before the clip does.
    for (uint32_t field = 0; field < 140; field += 2) {
        picture.field = field;
        writer.packets.push_back(picture);
    }
    MediaPacket after = picture;
    after.field = 1000;
    const std::string clip = writer.Build() + MediaPacketBytes(after);

    CGxfParserLight& parser = Open(clip);
    ASSERT_EQ(m_hr, S_OK);
    std::vector<CComPtr<IGxfMediaPacket>> held;
    for (size_t i = 0; i < CGxfParserLight::kPacketCount; ++i) {
        CComPtr<IGxfMediaPacket> packet;
        ASSERT_EQ(parser.GetNextMediaPacket(&packet), S_OK);
        held.push_back(packet);
    }
    CComPtr<IGxfMediaPacket> packet;
    // With no packet free the call waits about a second for one to come back and then fails; the
    // upper bound leaves half a second of slack.
    const DWORD start = timeGetTime();
    EXPECT_EQ(parser.GetNextMediaPacket(&packet), SL_E_NO_FREE_BUFFER);
    const DWORD waited = timeGetTime() - start;
    EXPECT_GE(waited, 1000u);
    EXPECT_LT(waited, 1500u);
    EXPECT_EQ(parser.m_lastResult, SL_E_NO_FREE_BUFFER);
    EXPECT_FALSE(packet);
    for (CComPtr<IGxfMediaPacket>& p : held)
        parser.ReturnMediaPacket(p);
    held.clear();

    // The wait took nothing from the stream: the next packet is the 65th.
    std::vector<DWORD> fields;
    while (parser.GetNextMediaPacket(&packet) == S_OK) {
        fields.push_back(GxfMediaPacketOf(packet)->mediaFieldNumber);
        parser.ReturnMediaPacket(packet);
        packet.Release();
    }
    ASSERT_EQ(fields.size(), 70u - 64u);
    // The 65th picture has index 64, and 64 x 2 = 128.
    EXPECT_EQ(fields.front(), 128u);
    EXPECT_EQ(parser.m_lastResult, S_FALSE);
    EXPECT_EQ(parser.m_endSeen, 1) << "the end-of-stream packet";
    // A further call searches on behind it.
    ASSERT_EQ(parser.GetNextMediaPacket(&packet), S_OK);
    EXPECT_EQ(GxfMediaPacketOf(packet)->mediaFieldNumber, 1000u);
    parser.ReturnMediaPacket(packet);
    packet.Release();
    EXPECT_EQ(parser.GetNextMediaPacket(&packet), S_FALSE);
    EXPECT_EQ(parser.m_freePackets.size(), CGxfParserLight::kPacketCount);

    // Abort while the pump passes over packets that are no media.
    std::string skipping = writer.Build();
    const size_t firstMedia = skipping.find(MediaPacketBytes(writer.packets[0]));
    // Each inserted packet is 16 + 64 = 80 bytes. m_abort stays set, and each of the three calls
    // takes one packet from the stream before it reports the abort: the two inserted ones end at
    // 80 and 160, and the picture stands right behind them.
    skipping.insert(firstMedia, Packet(0xFC, std::string(64, 'f')) + Packet(0xFC, std::string(64, 'f')));
    CGxfParserLight& aborted = Open(skipping);
    ASSERT_EQ(m_hr, S_OK);
    aborted.m_abort = true;
    EXPECT_EQ(aborted.GetNextMediaPacket(&packet), SL_E_ABORTED);
    EXPECT_FALSE(packet);
    EXPECT_EQ(aborted.m_lastResult, SL_E_ABORTED);
    EXPECT_EQ(m_stream->GetPosition(), firstMedia + 64 + 16) << "seen at the next packet";
    EXPECT_EQ(aborted.GetNextMediaPacket(&packet), SL_E_ABORTED);
    // A media packet read when the abort is seen goes back to the pool.
    EXPECT_EQ(aborted.GetNextMediaPacket(&packet), SL_E_ABORTED);
    EXPECT_FALSE(packet);
    EXPECT_EQ(m_stream->GetPosition(), firstMedia + 160 + MediaPacketBytes(writer.packets[0]).size());
    // The picture was read into a pool packet but not handed out, so that packet must be back for
    // the count to be full.
    EXPECT_EQ(aborted.m_freePackets.size(), CGxfParserLight::kPacketCount);
}

// UMF words are little-endian, while packet lengths, map items and the length inside a UMF packet
// are big-endian, so the two helpers are not interchangeable.
std::string Le32(uint32_t v) { return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) }; }

std::string Be32(uint32_t v) { return std::string { char(v >> 24), char(v >> 16), char(v >> 8), char(v) }; }

// A UMF packet of `data` with its flag and the length it declares.
std::string UmfPacket(uint8_t flag, const std::string& data, int64_t declared = -1)
{
    // A negative `declared` stands for the true size; another value lets the packet announce more
    // than it carries. Flag 1 is the first piece, 2 the last, and 3 both in one.
    return Packet(0xFD, std::string(1, char(flag)) + Be32(declared >= 0 ? uint32_t(declared) : uint32_t(data.size())) + data);
}

// `word` counts 32-bit words, so word 6 is byte 24. `data` comes by value, and the caller's copy
// stays whole.
std::string WithWord(std::string data, size_t word, uint32_t value)
{
    data.replace(4 * word, 4, Le32(value));
    return data;
}

TEST_F(GxfParserTest, DamagedUmfIsRefusedWithinItsBuffer)
{
    CWriter writer;
    writer.tracks = { MpegTrack(kMpeg2_525, "nl16 30\n"), AudioTrack(kPcm16, 1) };
    writer.userData = { "entry" };
    writer.movieText = u"<XML><Data><Movie><Attributes Construction=\"CopyConstruction\"/></Movie></Data></XML>";
    const std::string map = writer.MapPacket();
    const std::string data = writer.UmfData();
    const uint32_t userOffset = Le32(0).size() == 4 ? uint32_t(uint8_t(data[32]) | uint8_t(data[33]) << 8) : 0;
    // Two kinds of failure are kept apart. Pieces that do not fit together, the total or the cap
    // end in SL_E_UMF_OR_EXPORT_BEGIN; offsets, counts and sizes that lead outside the assembled
    // data end in E_FAIL, as does a total too small for the preamble. The entry size 0xFFFFFFF0
    // would wrap when added to its offset in 32 bits, so a plain sum could look valid.
    struct CCase {
        const char* what;
        std::string umf;
        HRESULT hr;
    } const cases[] = {
        { "whole", UmfPacket(3, data), S_OK },
        { "in two", UmfPacket(1, data.substr(0, 100)) + UmfPacket(2, data.substr(100)), S_OK },
        { "a total below the preamble", UmfPacket(3, WithWord(data, 0, 47)), E_FAIL },
        { "a total above the cap", UmfPacket(3, WithWord(data, 0, kGxfMaxUmfData + 1)), SL_E_UMF_OR_EXPORT_BEGIN },
        { "longer than its total", UmfPacket(3, data + "0123456789"), SL_E_UMF_OR_EXPORT_BEGIN },
        { "longer in its second packet",
            UmfPacket(1, data.substr(0, 100)) + UmfPacket(2, data.substr(100) + std::string(5000, 'x')),
            SL_E_UMF_OR_EXPORT_BEGIN },
        { "no first packet", UmfPacket(2, data), SL_E_UMF_OR_EXPORT_BEGIN },
        { "no last packet", UmfPacket(1, data.substr(0, 100)), SL_E_UMF_OR_EXPORT_BEGIN },
        { "a first packet too short for the total", UmfPacket(3, data.substr(0, 2)), SL_E_UMF_OR_EXPORT_BEGIN },
        { "cut short by the end of the file", UmfPacket(3, data.substr(0, 300), data.size()), SL_E_UMF_OR_EXPORT_BEGIN },
        { "media descriptions behind the material", UmfPacket(3, WithWord(data, 6, 40)), E_FAIL },
        { "more media descriptions than data", UmfPacket(3, WithWord(data, 2, 0xFFFFFFFF)), E_FAIL },
        { "a user data entry below its header", UmfPacket(3, data.substr(0, userOffset) + Le32(15) + data.substr(userOffset + 4)),
            E_FAIL },
        { "a user data entry past the data",
            UmfPacket(3, data.substr(0, userOffset) + Le32(0xFFFFFFF0) + data.substr(userOffset + 4)), E_FAIL },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        CGxfParserLight& parser = Open(map + c.umf);
        EXPECT_EQ(m_hr, c.hr);
        EXPECT_EQ(parser.m_allPackets.empty(), FAILED(c.hr));
        if (c.hr == S_OK) {
            EXPECT_EQ(parser.m_growing, 1) << "the movie text at the end was read";
        }
    }

    // A movie text that declares more than the data holds is not read; one
    // without NUL ends with the data.
    std::string tooLong = data;
    const size_t text = data.size() - 2 * writer.movieText.size() - 8;
    // The size written counts from the text's own 8-byte header to the end of the data, more than
    // can follow that header. The text is passed over, so its Construction word is not seen, and
    // the open still succeeds.
    tooLong.replace(text, 4, Le32(uint32_t(data.size() - text)));
    CGxfParserLight& parser = Open(map + UmfPacket(3, tooLong));
    EXPECT_EQ(m_hr, S_OK);
    EXPECT_EQ(parser.m_growing, 0);
}

// Calls ReadGxfMap on bare payloads, without a packet header. The bounds nest: an item lies in its
// section or track, a track in the track section, a section in the packet. The helpers can declare
// sizes that differ from the real ones, and what was read before a broken bound is kept.
TEST(GxfMap, WalkStaysInsideItsItemsSectionsAndPacket)
{
    const auto item = [](uint8_t tag, const std::string& value) { return std::string { char(tag), char(value.size()) } + value; };
    const auto be16 = [](size_t v) { return std::string { char(v >> 8), char(v) }; };
    const auto track = [&](uint8_t type, uint8_t number, const std::string& items, int64_t declared = -1) {
        return std::string { char(0x80 + type), char(0xC0 + number) } + be16(declared >= 0 ? size_t(declared) : items.size())
            + items;
    };
    const std::string material = item(0x40, "name") + item(0x41, Be32(2)) + item(0x42, Be32(8));
    const auto payload = [&](const std::string& materialItems, const std::string& tracks, int64_t materialSize = -1,
                             int64_t trackSize = -1) {
        return std::string("\xE0\xFF", 2) + be16(materialSize >= 0 ? size_t(materialSize) : materialItems.size())
            + materialItems + be16(trackSize >= 0 ? size_t(trackSize) : tracks.size()) + tracks;
    };
    const auto walk = [](const std::string& bytes) { return ReadGxfMap(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()); };

    // A name without NUL ends with its item; the next item is read as one.
    const std::string video = item(0x4C, "ES.V0") + item(0x4F, "Ver 2\nnl16 45\nBr 99999999999\nSI 7") + item(0x50, Be32(3))
        + item(0x52, Be32(1));
    GxfMap map = walk(payload(material, track(kMpeg2Hd, 0, video) + track(kPcm24, 1, item(0x4C, std::string("A\0B", 3)))));
    ASSERT_EQ(map.tracks.size(), 2u);
    EXPECT_TRUE(map.hasFirstField && map.hasLastField);
    EXPECT_EQ(map.lastField - map.firstField, 6u);
    EXPECT_EQ(map.tracks[0].name, CString(u"ES.V0"));
    EXPECT_EQ(map.tracks[0].mpeg.nl16, 45);
    EXPECT_EQ(map.tracks[0].mpeg.version, 2);
    EXPECT_EQ(map.tracks[0].mpeg.bitRate, 99999999999ULL);
    EXPECT_EQ(map.tracks[0].mpeg.si, 7);
    EXPECT_EQ(map.tracks[0].frameRateCode, 3u);
    EXPECT_EQ(map.tracks[0].fieldsPerFrame, 1u);
    EXPECT_EQ(map.tracks[1].mediaType, kPcm24);
    EXPECT_EQ(map.tracks[1].number, 1u);
    EXPECT_EQ(map.tracks[1].name, CString(u"A"));

    // Sizes behind some rows: a first-field item takes 6 bytes and its section declares 5. The
    // name item takes 8 and its track declares 4, which ends the walk, so the track after it is
    // not counted either. A section of 6 holds one 4-byte track and half a header. In the cut to
    // 40 bytes the first track ends at byte 28 and the second's items start at 32, so the second
    // is dropped as incomplete.
    struct CCase {
        const char* what;
        std::string bytes;
        size_t tracks;
        bool fields;
    } const cases[] = {
        { "a material length past the packet", payload(material, track(kPcm16, 0, ""), 0xFFFF), 0, true },
        { "a material item past its section", payload(item(0x41, Be32(1)) + material, "", 5), 0, false },
        { "a track length past its section", payload(material, track(kPcm16, 0, "") + track(kPcm16, 1, "", 40)), 1, true },
        { "a track section past the packet", payload(material, track(kPcm16, 0, ""), -1, 0xFFFF), 1, true },
        { "an item past its track", payload(material, track(kPcm16, 0, item(0x4C, "abcdef"), 4) + track(kPcm16, 1, "")), 0,
            true },
        { "a track header cut by its section", payload(material, track(kPcm16, 0, "") + "\x8A\xC1", -1, 6), 1, true },
        { "cut inside the track section", payload(material, track(kPcm16, 0, "") + track(kPcm16, 1, video)).substr(0, 40),
            1, true },
        { "no first field", payload(item(0x42, Be32(8)), ""), 0, false },
        { "empty", std::string(), 0, false },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        map = walk(c.bytes);
        EXPECT_EQ(map.tracks.size(), c.tracks);
        EXPECT_EQ(map.hasFirstField && map.hasLastField, c.fields);
    }
}

TEST_F(GxfParserTest, DamagedMapsAndPacketLengths)
{
    CWriter writer;
    writer.tracks = { MpegTrack(kMpeg2_525, "nl16 30\n"), AudioTrack(kPcm16, 1), AudioTrack(kPcm16, 2) };
    writer.firstField = 4;
    writer.lastField = 24;
    MediaPacket picture;
    picture.payload = std::string(40, 'v');
    writer.packets = { picture, picture };
    const std::string clip = writer.Build();
    const std::string map = writer.MapPacket();

    // A map packet shorter than its sections: the walk ends at its end, so
    // the last audio track and whatever follows are not map data.
    std::string cut = map;
    // The length at byte 6 is lowered by 10 while the bytes stay, so the last audio track runs
    // past the packet's end and is not counted. The 24 - 4 = 20 fields still make 10 frames.
    cut.replace(6, 4, Be32(uint32_t(map.size() - 10)));
    CGxfParserLight& parser = Open(cut + clip.substr(map.size()), false);
    EXPECT_EQ(m_hr, S_OK);
    EXPECT_EQ(SeenAudioOf(parser).channels, 1);
    EXPECT_EQ(SeenVideoOf(parser).frames, 10);

    // Frame count 0 without the first or last field, or with the last first.
    CWriter backwards = writer;
    backwards.firstField = 30;
    Open(backwards.Build());
    EXPECT_EQ(m_hr, S_OK);
    EXPECT_EQ(SeenVideoOf(*m_parser).frames, 0);

    // A length below the 16-byte header cannot step past its own packet, and one of 4 GiB leads
    // past the data. A media packet with either gives SL_E_MEDIA_PACKET_SHORT. An end packet of
    // length 0 still counts as an end, hence S_FALSE ahead of the two pictures in that row. A
    // picture here is 72 bytes, so size - 16 - 2 * 72 is where the first one starts, with the
    // 16-byte end packet behind both.
    struct CCase {
        const char* what;
        std::string bytes;
        HRESULT open;
        std::vector<HRESULT> pump;
        // Without the tail scan a clip whose leading packets end in a skip
        // past the data opens with 1.
        bool forwardOpensWith1 { false };
    } const cases[] = {
        { "a map of length 0 first", Packet(0xBC, "", 0) + clip, S_OK, { S_OK, S_OK, S_FALSE } },
        { "a map of length 8 first", Packet(0xBC, "", 8) + clip, S_OK, { S_OK, S_OK, S_FALSE } },
        { "a field locator table of length 8", map + Packet(0xFC, "", 8) + clip.substr(map.size()), S_OK,
            { S_OK, S_OK, S_FALSE } },
        { "a field locator table of 4 GiB", map + Packet(0xFC, "", 0xFFFFFFFF) + clip.substr(map.size()), S_OK,
            { S_FALSE }, true },
        { "packets of length 0 and 8 before the media", clip.substr(0, clip.size() - 16 - 2 * 72) + Packet(0xFB, "", 0)
                + Packet(0xE0, "", 8) + clip.substr(clip.size() - 16 - 2 * 72),
            S_OK, { S_FALSE, S_OK, S_OK, S_FALSE } },
        { "a media packet of length 8", clip.substr(0, clip.size() - 16) + Packet(0xBF, std::string(40, 'x'), 8), S_OK,
            { S_OK, S_OK, SL_E_MEDIA_PACKET_SHORT, S_FALSE } },
        { "a media packet of 4 GiB", clip.substr(0, clip.size() - 16) + Packet(0xBF, std::string(40, 'x'), 0xFFFFFFFF),
            S_OK, { S_OK, S_OK, SL_E_MEDIA_PACKET_SHORT } },
        { "a leading media packet", Packet(0xBF, "", 0) + clip, SL_E_NO_REPLY_OR_BAD_LEADER, {} },
    };
    for (const CCase& c : cases) {
        for (const bool seekable : { true, false }) {
            SCOPED_TRACE(testing::Message() << c.what << (seekable ? "" : ", forward only"));
            CGxfParserLight& opened = Open(c.bytes, seekable);
            EXPECT_EQ(m_hr, !seekable && c.forwardOpensWith1 ? S_FALSE : c.open);
            if (FAILED(m_hr))
                continue;
            std::vector<HRESULT> pumped;
            // The list sets the number of calls, so pumping goes on after S_FALSE or an error,
            // which shows what is found behind it.
            for (size_t i = 0; i < c.pump.size(); ++i) {
                CComPtr<IGxfMediaPacket> packet;
                pumped.push_back(opened.GetNextMediaPacket(&packet));
                if (packet)
                    opened.ReturnMediaPacket(packet);
            }
            EXPECT_EQ(pumped, c.pump);
        }
    }
}

// A local stream whose chosen operation fails as a broken file does.
class CFailingStream : public CByteStream {
public:
    enum class Fail { None, Seek, Skip, LargeRead };
    using CByteStream::CByteStream;
    void Seek(ULONGLONG position) override
    {
        if (fail == Fail::Seek)
            ThrowByteStreamException();
        CByteStream::Seek(position);
    }
    LONGLONG Skip(LONGLONG n) override
    {
        if (fail == Fail::Skip)
            ThrowByteStreamException();
        return CByteStream::Skip(n);
    }
    UINT Read(UINT n, const BYTE** data) override
    {
        // Reads of up to 200 bytes pass, which lets the packet headers and the short map through;
        // the first larger one in this clip is the UMF data.
        if (fail == Fail::LargeRead && n > 200)
            ThrowByteStreamException();
        return CByteStream::Read(n, data);
    }
    Fail fail { Fail::None };
};

// The same exception has to come out as a different code for each stage, so a caller can tell
// where the stream broke.
TEST_F(GxfParserTest, StreamErrorsOfEachStage)
{
    CWriter writer;
    writer.tracks = { MpegTrack(kMpeg2_525, "nl16 30\n") };
    writer.lastField = 6;
    MediaPacket picture;
    picture.payload = "picture";
    writer.packets = { picture };
    WriteWholeFile(m_folder.Path() / "clip.gxf", writer.Build());
    using Fail = CFailingStream::Fail;
    struct CCase {
        const char* what;
        Fail inOpen;
        HRESULT open;
        Fail inPump;
        HRESULT pump;
    } const cases[] = {
        { "leading packets", Fail::Skip, SL_E_NO_ICMP_OR_LEADER_READ, Fail::None, S_OK },
        { "UMF data", Fail::LargeRead, SL_E_UMF_READ, Fail::None, S_OK },
        { "tail scan", Fail::Seek, SL_E_TAIL_SCAN, Fail::None, S_OK },
        { "next packet", Fail::None, S_OK, Fail::Skip, SL_E_NEXT_PACKET },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto file = std::make_shared<CFile>();
        ASSERT_TRUE(file->Open((m_folder.Path() / "clip.gxf").u16string().c_str(), CFile::modeRead | CFile::shareDenyNone));
        auto stream = boost::make_shared<CFailingStream>(file);
        stream->fail = c.inOpen;
        CGxfParserLight parser;
        EXPECT_EQ(parser.Open(stream), c.open);
        EXPECT_EQ(parser.m_freePackets.size(), SUCCEEDED(c.open) ? CGxfParserLight::kPacketCount : 0u);
        if (FAILED(c.open))
            continue;
        // Armed after Open, because Open skips too and would fail with the first row's code.
        stream->fail = c.inPump;
        CComPtr<IGxfMediaPacket> packet;
        EXPECT_EQ(parser.GetNextMediaPacket(&packet), c.pump);
        EXPECT_EQ(parser.m_lastResult, c.pump);
        if (packet)
            parser.ReturnMediaPacket(packet);
    }
}

} // namespace
