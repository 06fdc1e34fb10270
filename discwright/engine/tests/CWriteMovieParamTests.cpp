/*
 * Tests the output settings record in its two stored forms, an INI section and a versioned binary
 * record, and also its copying and its loading from the application profile. A record filled by
 * hand is written, read back and compared field by field. Reading takes a list of movies, here a
 * fake one, from which the record fills what the stored form lacks. Other cases feed
 * contradictory, damaged or older input and check which value wins, or that the target stays as it
 * was.
 */
#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/CWriteMovieParam.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/tests/ThrownException.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/AppProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

namespace {

// A base movie that fills the video record as the movie item does.
class CFakeMovie : public IOutputParamMovie {
public:
    // The size, aspect, bitrates and GOP length differ from those in ManualRecord, 720 against 704
    // for the width, so a stored value that the base movie overwrites shows up in the comparison.
    // The storage type is optional, hence the null check.
    void FillEncoderParams(VideoEncodeParams& video, LONG* storageType) override
    {
        video.width = 720;
        video.height = 480;
        video.aspectCode = 2;
        video.frameRateCode = 4;
        video.vbvBufferSize = 229376;
        video.bitrate = 6000000;
        video.maxBitrate = 8000000;
        video.maxGopFrames = 15;
        video.ipDistance = 3;
        video.audio = nullptr;
        video.reserved = 0;
        if (storageType != nullptr)
            *storageType = 0;
        ++fills;
    }
    MpegAudioInfo GetAudioDescription() const override { return audio; }

    MpegAudioInfo audio;
    int fills { 0 };
};

class CFakeMovies : public IOutputParamMovies {
public:
    IOutputParamMovie* GetMovie(int index) override
    {
        // An unknown index gives null, which the case with movie 9 relies on. Pointers into a
        // std::map stay valid when other entries are added.
        const auto it = movies.find(index);
        return it == movies.end() ? nullptr : &it->second;
    }
    std::map<int, CFakeMovie> movies;
};

// A record that already meets the invariants, with both sub-records set by hand.
CWriteMovieParam ManualRecord()
{
    CWriteMovieParam p;
    p.m_strFileName = u"/video/out/title1.mpg";
    p.m_nMode = -2; // written as its unsigned form
    p.m_nParamMovieIndex = 1;
    p.m_nEncoderType = 3;
    p.m_strEncoderName = u"Splicewell MPEG-2";
    p.m_nEncodeQuality = 2;
    p.SetAccord(6, 0);
    p.m_bManualSetting = 1;
    p.m_mpeg2.isMpeg2 = 1;
    p.m_mpeg2.profile = PROFILE_MAIN;
    p.m_mpeg2.level = LEVEL_MAIN;
    p.m_nStorageType = 4;
    p.m_video.width = 704;
    p.m_video.height = 576;
    p.m_video.aspectCode = 3;
    p.m_video.bitrate = 5000000;
    p.m_video.maxBitrate = 7000000;
    p.m_video.maxGopFrames = 12;
    p.m_video.ipDistance = 3;
    p.m_video.flags = VIDEO_FLAG_CLOSED_GOP;
    p.m_bGopRepack = 1;
    p.m_bSplitFile = 1;
    p.m_nDvdFormatType = 2;
    p.m_bAudioReencode = 1;
    p.m_bAudioManualSetting = 1;
    p.m_audio.format = AUDIO_MPEG;
    p.m_audio.layer = 2;
    p.m_audio.samplingRate = 48000;
    p.m_audio.bitrate = 224000;
    p.m_audio.bitsPerSample = 16;
    p.m_audio.channelMode = 1;
    p.m_audio.channels = 2;
    p.m_audio.protection = 1;
    p.m_audio.original = 1;
    p.m_nAudioParamMovieIndex = 2;
    p.m_nAudioOffsetAll = -100;
    p.m_bKeyFrame = 1;
    p.m_nAudioAutoEncode = 0;
    return p;
}

// The fields both forms store.
void ExpectSameStored(const CWriteMovieParam& a, const CWriteMovieParam& b)
{
    // Compared one by one, so a newly stored member has to be added here or its loss goes
    // unnoticed.
    EXPECT_EQ(a.m_strFileName, b.m_strFileName);
    EXPECT_EQ(a.m_nMode, b.m_nMode);
    EXPECT_EQ(a.m_nParamMovieIndex, b.m_nParamMovieIndex);
    EXPECT_EQ(a.m_nEncoderType, b.m_nEncoderType);
    EXPECT_EQ(a.m_strEncoderName, b.m_strEncoderName);
    EXPECT_EQ(a.m_nEncodeQuality, b.m_nEncodeQuality);
    for (int word : { 6, 7, 11 })
        EXPECT_EQ(a.GetAccord(word), b.GetAccord(word)) << word;
    EXPECT_EQ(a.m_bManualSetting, b.m_bManualSetting);
    EXPECT_EQ(a.m_mpeg2.isMpeg2, b.m_mpeg2.isMpeg2);
    EXPECT_EQ(a.m_mpeg2.profile, b.m_mpeg2.profile);
    EXPECT_EQ(a.m_mpeg2.level, b.m_mpeg2.level);
    EXPECT_EQ(a.m_nStorageType, b.m_nStorageType);
    EXPECT_EQ(a.m_video.width, b.m_video.width);
    EXPECT_EQ(a.m_video.height, b.m_video.height);
    EXPECT_EQ(a.m_video.aspectCode, b.m_video.aspectCode);
    EXPECT_EQ(a.m_video.bitrate, b.m_video.bitrate);
    EXPECT_EQ(a.m_video.maxBitrate, b.m_video.maxBitrate);
    EXPECT_EQ(a.m_video.maxGopFrames, b.m_video.maxGopFrames);
    EXPECT_EQ(a.m_video.ipDistance, b.m_video.ipDistance);
    EXPECT_EQ(a.m_video.flags & VIDEO_FLAG_CLOSED_GOP, b.m_video.flags & VIDEO_FLAG_CLOSED_GOP);
    EXPECT_EQ(a.m_bGopRepack, b.m_bGopRepack);
    EXPECT_EQ(a.m_bSplitFile, b.m_bSplitFile);
    EXPECT_EQ(a.m_nDvdFormatType, b.m_nDvdFormatType);
    EXPECT_EQ(a.m_bAudioReencode, b.m_bAudioReencode);
    EXPECT_EQ(a.m_bAudioManualSetting, b.m_bAudioManualSetting);
    EXPECT_EQ(a.m_audio.format, b.m_audio.format);
    EXPECT_EQ(a.m_audio.layer, b.m_audio.layer);
    EXPECT_EQ(a.m_audio.samplingRate, b.m_audio.samplingRate);
    EXPECT_EQ(a.m_audio.bitrate, b.m_audio.bitrate);
    EXPECT_EQ(a.m_audio.bitsPerSample, b.m_audio.bitsPerSample);
    EXPECT_EQ(a.m_audio.channelMode, b.m_audio.channelMode);
    EXPECT_EQ(a.m_audio.channels, b.m_audio.channels);
    EXPECT_EQ(a.m_audio.protection, b.m_audio.protection);
    EXPECT_EQ(a.m_audio.original, b.m_audio.original);
    EXPECT_EQ(a.m_nAudioParamMovieIndex, b.m_nAudioParamMovieIndex);
    EXPECT_EQ(a.m_nAudioOffsetAll, b.m_nAudioOffsetAll);
    EXPECT_EQ(a.m_bKeyFrame, b.m_bKeyFrame);
    EXPECT_EQ(a.m_nVideoAutoEncode, b.m_nVideoAutoEncode);
    EXPECT_EQ(a.m_nAudioAutoEncode, b.m_nAudioAutoEncode);
}

struct WriteMovieParamTest : ::testing::Test {
    CTempDir dir;
    CFakeMovies movies;
    void SetUp() override
    {
        ASSERT_TRUE(RegisterDiscwrightResources());
        // Naming the key is enough to create movie 1 with default audio. Movie 2 gets AC-3, so
        // that audio taken from it differs from the AUDIO_NONE of a record read without keys.
        movies.movies[1];
        movies.movies[2].audio.format = AUDIO_AC3;
    }
    CString Path() const { return CString(dir.Wide("project.qmp")); }
};

} // namespace

TEST_F(WriteMovieParamTest, IniFormRoundTripsAndLeavesTheArchiveOnItsSection)
{
    const CWriteMovieParam written = ManualRecord();
    CIniArchive out(Path());
    out.SetSection(u"TITLE0");
    written.WriteIni(out);
    // WriteIni adds _OUTPUT to the section it finds and stays there, so a caller must set its
    // section again before writing more of its own. The mode -2 appears below as 4294967294, which
    // is 4294967296 - 2.
    EXPECT_EQ(out.GetSection(), u"TITLE0_OUTPUT");
    EXPECT_EQ(out.GetString(u"MODE"), u"4294967294");

    CWriteMovieParam read;
    CIniArchive in(Path());
    in.SetSection(u"TITLE0");
    read.ReadIni(in, &movies);
    EXPECT_EQ(in.GetSection(), u"TITLE0_OUTPUT");
    ExpectSameStored(written, read);
    // The base movie filled what the sub-record does not hold.
    EXPECT_EQ(movies.movies[1].fills, 1);
    // ManualRecord does not set this field, so the 4 shows that CFakeMovie supplied it.
    EXPECT_EQ(read.m_video.frameRateCode, 4);
    EXPECT_EQ(read.m_video.mpeg2, &read.m_mpeg2);
    EXPECT_EQ(read.m_video.audio, &read.m_audio);

    CIniArchive bare(Path());
    CWriteMovieParam plain;
    plain.WriteIni(bare);
    EXPECT_EQ(bare.GetSection(), u"OUTPUT");
}

TEST_F(WriteMovieParamTest, IniReadingKeepsItsRules)
{
    // The keys are the body of the section, and check looks at the record that results.
    // Contradictions are settled, not refused: CONVERT_AC3 wins over CONVERT_LPCM, a quality of 7
    // becomes 1, a maximum of 4000000 below a bitrate of 6000000 is raised to 6000000, and a
    // picture distance of 3 in a profile without B pictures becomes 1.
    struct Case {
        const char* what;
        const char* keys;
        std::function<void(const CWriteMovieParam&)> check;
    } cases[] = {
        { "convert to AC-3 over MPEG audio",
            "AUDIO_MANUAL_SETTING=1\nAUDIO_STREAM_TYPE=0\nAUDIO_BITRATE=224000\nAUDIO_SAMPLING_RATE=44100\n"
            "AUDIO_CHANNEL=1\nCONVERT_AC3=1\n",
            [](const CWriteMovieParam& p) {
                // The conversion replaces the format set by hand: 44100 Hz at 224000 becomes 48000
                // Hz at 384000 with two channels, and re-encoding is switched on although no key
                // asks for it.
                EXPECT_EQ(p.m_audio.format, AUDIO_AC3);
                EXPECT_EQ(p.m_audio.channels, 2);
                EXPECT_EQ(p.m_audio.samplingRate, 48000);
                EXPECT_EQ(p.m_audio.bitrate, 384000);
                EXPECT_EQ(p.m_audio.channelLayout, 2);
                EXPECT_EQ(p.m_bAudioReencode, 1);
                EXPECT_EQ(p.m_bAudioManualSetting, 1);
            } },
        { "LPCM and AC-3 together give AC-3", "CONVERT_LPCM=1\nCONVERT_AC3=1\n",
            [](const CWriteMovieParam& p) { EXPECT_EQ(p.m_audio.format, AUDIO_AC3); } },
        { "LPCM alone", "CONVERT_LPCM=1\nAUDIO_MANUAL_SETTING=1\nAUDIO_STREAM_TYPE=0\n",
            [](const CWriteMovieParam& p) { EXPECT_EQ(p.m_audio.format, AUDIO_LPCM); } },
        { "quality out of range", "ENCODE_QUALITY=7\n",
            [](const CWriteMovieParam& p) { EXPECT_EQ(p.m_nEncodeQuality, 1); } },
        { "maximum below the bitrate",
            "MANUAL_SETTING=1\nPARAM_MOVIE_INDEX=1\nMPEG_VERSION=2\nVIDEO_BITRATE=6000000\nVIDEO_MAX_BITRATE=4000000\n",
            [](const CWriteMovieParam& p) { EXPECT_EQ(p.m_video.maxBitrate, 6000000); } },
        { "simple profile has no B pictures",
            "MANUAL_SETTING=1\nPARAM_MOVIE_INDEX=1\nMPEG_VERSION=2\nPROFILE=5\nIP_DISTANCE=3\n",
            [](const CWriteMovieParam& p) { EXPECT_EQ(p.m_video.ipDistance, 1); } },
        { "no base movie: not set by hand after all", "MANUAL_SETTING=1\nPARAM_MOVIE_INDEX=9\nWIDTH=352\n",
            [](const CWriteMovieParam& p) {
                // The list has no movie 9 to supply the remaining video fields, so the manual flag
                // is dropped, while the WIDTH that was read stays.
                EXPECT_EQ(p.m_bManualSetting, 0);
                EXPECT_EQ(p.m_video.width, 352);
            } },
        { "audio from the base audio movie", "AUDIO_PARAM_MOVIE_INDEX=2\n",
            [](const CWriteMovieParam& p) { EXPECT_EQ(p.m_audio.format, AUDIO_AC3); } },
        { "missing keys give the defaults", "",
            [](const CWriteMovieParam& p) {
                EXPECT_EQ(p.m_nEncodeQuality, 1);
                EXPECT_EQ(p.GetAccord(7), 1);
                EXPECT_EQ(p.m_nVideoAutoEncode, 1);
                EXPECT_EQ(p.m_nMode, 0);
                EXPECT_EQ(p.m_audio.format, AUDIO_NONE);
                EXPECT_EQ(p.m_video.audio, nullptr);
            } },
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "case" + std::to_string(n++) + ".ini";
        // Each case has a file of its own, so no key of an earlier one can fill a gap. The section
        // is T_OUTPUT because ReadIni adds the suffix to the T set below.
        WriteWholeFile(dir.Path() / name, std::string("[T_OUTPUT]\n") + c.keys);
        CIniArchive ar(CString(dir.Wide(name)));
        ar.SetSection(u"T");
        CWriteMovieParam p;
        p.ReadIni(ar, &movies);
        SCOPED_TRACE(c.what);
        c.check(p);
    }
}

TEST_F(WriteMovieParamTest, BinaryFormRoundTrips)
{
    const CWriteMovieParam written = ManualRecord();
    CBlobStream record;
    const DWORD bytes = written.SaveToBlob(&record, TRUE);
    ASSERT_GT(bytes, 0u);
    CBlobStream sizing;
    // With FALSE the call must return the same byte count as the storing call, so both have to go
    // through the same fields.
    EXPECT_EQ(written.SaveToBlob(&sizing, FALSE), bytes);

    CWriteMovieParam read;
    ASSERT_TRUE(read.LoadFromBlob(&record, &movies));
    ExpectSameStored(written, read);
    EXPECT_EQ(read.m_nAudioParamMovieIndex, 2); // as written
    EXPECT_EQ(read.m_video.mpeg2, &read.m_mpeg2);
    EXPECT_EQ(read.m_video.audio, &read.m_audio);
    EXPECT_EQ(read.m_mpeg2.encoder, written.m_mpeg2.encoder);

    EXPECT_FALSE(read.LoadFromBlob(nullptr, &movies));
    EXPECT_FALSE(read.LoadFromBlob(&record, nullptr));
}

TEST_F(WriteMovieParamTest, RefusedRecordsChangeNothing)
{
    CBlobStream record;
    const DWORD bytes = ManualRecord().SaveToBlob(&record, TRUE);
    const std::vector<BYTE> good(record.GetData(), record.GetData() + bytes);

    // Puts a length word in front of the bytes and returns the id of the exception that loading
    // throws. The length is taken from the bytes given, so the shortened record has a matching
    // frame and fails only because its own contents run out.
    auto load = [&](std::vector<BYTE> bytesToLoad, CWriteMovieParam& into) {
        std::vector<BYTE> framed(4);
        const DWORD n = static_cast<DWORD>(bytesToLoad.size());
        std::memcpy(framed.data(), &n, 4);
        framed.insert(framed.end(), bytesToLoad.begin(), bytesToLoad.end());
        CBlobStream s(TRUE);
        s.Attach(framed.data(), static_cast<DWORD>(framed.size()));
        return ThrownPinoId([&] { into.LoadFromBlob(&s, &movies); });
    };
    std::vector<BYTE> wrongTag = good;
    wrongTag[0] = 0x01;
    std::vector<BYTE> newerVersion = good;
    // The version follows the four-byte tag, low byte first: byte 4 holds 0x05, and 0x03 in byte 5
    // makes it 0x305.
    newerVersion[5] = 0x03; // 0x305
    std::vector<BYTE> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(bytes / 2));
    struct Case {
        std::vector<BYTE> bytes;
        UINT id;
    } cases[] = { { wrongTag, 11502 }, { newerVersion, 11503 }, { cut, 11502 } };
    for (auto& c : cases) {
        // The file name and the mode stand near the start of a record, so a load that wrote
        // straight into the target would have changed them before it reached the end of the cut
        // record.
        CWriteMovieParam target;
        target.m_strFileName = u"untouched";
        target.m_nMode = 5;
        EXPECT_EQ(load(c.bytes, target), c.id);
        EXPECT_EQ(target.m_strFileName, u"untouched");
        EXPECT_EQ(target.m_nMode, 5);
        EXPECT_EQ(target.m_bManualSetting, 0);
    }
}

TEST_F(WriteMovieParamTest, OlderRecordsKeepTheirAudioDepth)
{
    // A version 2.0 record: no encoder words, no audio layout, no automatic
    // re-encode words.
    CBlobStream record;
    CBlobStream::SaveRecord(&record, TRUE, [](CBlobStream& s) {
        // The words that follow carry no names, so their number and order must match what the
        // reader expects of version 0x200; one too few would shift all later fields.
        s.WriteHeader(0x1400, 0x200);
        s.WriteString(u"old.mpg");
        for (int i = 0; i < 8; ++i)
            s.WriteUInt(0); // mode .. base video movie index
        s.WriteUInt(0);     // encoder type
        s.WriteString(u"");
        s.WriteUInt(1);                                  // quality
        s.WriteUInt(1), s.WriteUInt(1), s.WriteUInt(1);  // accord
        s.WriteUInt(0);                                  // manual video
        for (int i = 0; i < 11; ++i)
            s.WriteUInt(0);
        s.WriteUInt(1); // manual audio
        s.WriteUInt(0); // base audio movie
        CBlobStream block(s.IsStoring());
        CBlobStream::SaveRecord(&block, s.IsStoring(), [](CBlobStream& b) {
            // 48000 samples of 16 bits in 2 channels give the 1536000 bits per second. The depth
            // of 16 has to survive the load, and the layout, which this version does not store,
            // comes out as 2.
            for (DWORD w : { 2u, 0u, 48000u, 1536000u, 16u, 0u, 2u, 0u, 0u, 0u, 0u, 0u })
                b.WriteUInt(w);
        });
        s.WriteBlock(block);
        s.WriteUInt(0); // audio offset
        s.WriteUInt(0); // key frame
    });
    CWriteMovieParam read;
    // Set to 0 because a record read without keys has 1 here; a load that reset the field to that
    // default would show.
    read.m_nVideoAutoEncode = 0;
    ASSERT_TRUE(read.LoadFromBlob(&record, &movies));
    EXPECT_EQ(read.m_audio.format, AUDIO_LPCM);
    EXPECT_EQ(read.m_audio.bitsPerSample, 16);
    EXPECT_EQ(read.m_audio.channelLayout, 2);
    EXPECT_EQ(read.m_nVideoAutoEncode, 0); // not in a 2.0 record: kept
    EXPECT_EQ(read.m_strFileName, u"old.mpg");
}

TEST_F(WriteMovieParamTest, CopiesDropTheRecordPointers)
{
    CWriteMovieParam original = ManualRecord();
    CBlobStream record;
    original.SaveToBlob(&record, TRUE);
    // Loading links m_video to the record's own m_mpeg2 and m_audio; without these links the null
    // checks on the copy would prove nothing.
    original.LoadFromBlob(&record, &movies);
    ASSERT_NE(original.m_video.mpeg2, nullptr);
    // Set directly, so m_audio is still MPEG in the original; it is the copying that turns it into
    // LPCM.
    original.m_bConvertLpcm = 1;
    const CWriteMovieParam copy(original);
    // A plainly copied pointer would lead into the original and dangle once that is destroyed.
    EXPECT_EQ(copy.m_video.mpeg2, nullptr);
    EXPECT_EQ(copy.m_video.audio, nullptr);
    EXPECT_EQ(copy.m_audio.format, AUDIO_LPCM); // the rules hold in the copy
    EXPECT_EQ(copy.m_strFileName, original.m_strFileName);
}

TEST_F(WriteMovieParamTest, ProfileDefaultsComeFromTheApplicationProfile)
{
    // Sends the profile to files in the test's own directory, so the first load below finds no
    // stored values and gives the defaults.
    setenv("SUITE_USER_REGISTRY", dir.Narrow("user.db").c_str(), 1);
    setenv("SUITE_MACHINE_REGISTRY", dir.Narrow("machine.db").c_str(), 1);
    CAppProfile& profile = CAppProfile::Current();
    profile.SetAppName(u"Discwright");
    profile.SetRegistryKey(u"ORVANE");

    CWriteMovieParam p;
    p.LoadProfileDefaults();
    EXPECT_EQ(p.m_nEncodeQuality, 1);
    EXPECT_EQ(p.GetAccord(11), 1);
    EXPECT_EQ(p.m_bKeyFrame, 0);

    profile.WriteProfileInt(u"Output", u"EncodeQuality", 9);
    profile.WriteProfileInt(u"Output", u"OutputMode", 2);
    profile.WriteProfileString(u"Output", u"EncoderName", u"Soft");
    profile.WriteProfileInt(u"GopEdit", u"Repack", 5);
    profile.WriteProfileInt(u"Accord", u"TopFieldFirst", 0);
    profile.WriteProfileInt(u"Output", u"ConvertAC3", 1);
    // Loads into the same record, so stored values must replace those of the first call. A quality
    // of 9 is out of range and gives 1 again, and a Repack of 5 is reduced to 1.
    p.LoadProfileDefaults();
    EXPECT_EQ(p.m_nEncodeQuality, 1);
    EXPECT_EQ(p.m_nMode, 2);
    EXPECT_EQ(p.m_strEncoderName, u"Soft");
    EXPECT_EQ(p.m_bGopRepack, 1);
    EXPECT_EQ(p.GetAccord(11), 0);
    EXPECT_EQ(p.m_bConvertAc3, 1);
    EXPECT_EQ(p.m_audio.format, AUDIO_NONE); // the audio rules are not applied here
}
