// The menu editor document's work on the titles' sources: the output
// parameters for DVD-Video, the size estimate and bitrate fitting, the
// default audio, the TV-system check, the questions about source files,
// and the chapters of the editor's contents, on movies made by ffmpeg and
// with the editor peer.

#include "discwright/common/IDvdEncodeParamEditor.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/DvdCompliance.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/menu/CDvdMenuDocument.h"
#include "discwright/menu/CDvdMenuPage.h"
#include "discwright/menu/CDvdMenuTitleInfo.h"
#include "discwright/menu/tests/CanvasOwnerDouble.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "peers/kavel/EditorPeer.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// The string of the CPinoException that `action` throws; 0 when none.
template <typename Action>
UINT RefusalOf(Action action)
{
    try {
        action();
    } catch (CPinoException* e) {
        // The string ID is copied out first, because Delete disposes of the exception and the
        // pointer must not be used after it. Exceptions of other types are not caught here and
        // fail the test that runs the action.
        const UINT id = e->GetStringId();
        e->Delete();
        return id;
    }
    return 0;
}

// The movies are made once per suite and shared through the static map, while m_doc is new for
// each test. MenuDocumentEditorTest inherits both suite functions, so googletest runs them again
// for that suite: the map is deleted with the first suite and built anew for the second. Tests
// therefore must not change the files or the map.
class MenuDocumentTitlesTest : public CMenuModelFixture {
protected:
    static void SetUpTestSuite()
    {
        CMenuModelFixture::SetUpTestSuite();
        s_movies = new std::map<std::string, std::filesystem::path>();
        const std::filesystem::path folder = s_environment->Folder() / "movies";
        auto make = [&](const std::string& name, TestMediaOptions options) {
            // The options come in by value, so the length set here stays out of the caller's copy.
            // Six frames are about 0.2 s at 29.97 frames/s and 0.24 s at 25, which keeps the sizes
            // in the estimates below small.
            options.frames = 6;
            (*s_movies)[name] = MakeTestMedia(folder, name, options);
        };
        TestMediaOptions ntsc = NtscDvdMedia();
        ntsc.container = TestContainer::DvdProgram;
        ntsc.audio = TestAudio::Ac3;
        make("ntsc.mpg", ntsc);
        TestMediaOptions pal = PalDvdMedia();
        pal.container = TestContainer::DvdProgram;
        pal.audio = TestAudio::MpegLayer2;
        pal.wide = true;
        make("pal.mpg", pal);
        TestMediaOptions mpeg1 = NtscDvdMedia();
        mpeg1.container = TestContainer::Mpeg1System;
        mpeg1.mpegVersion = 1;
        mpeg1.width = 352;
        mpeg1.height = 240;
        mpeg1.audio = TestAudio::MpegLayer2;
        make("mpeg1.mpg", mpeg1);
        make("pal-plain.mpg", PalDvdMedia());
    }
    static void TearDownTestSuite()
    {
        delete s_movies;
        CMenuModelFixture::TearDownTestSuite();
    }

    static CString Movie(const std::string& name) { return WidePath(s_movies->at(name)); }

    CDvdMenuModel& Model() { return m_doc.GetModel(); }
    CPinoDocModel* Source(int title) { return Model().GetTitle(title)->GetSourceModel(); }

    // A title from the movie as the application adds one.
    CPinoDocModel* Add(const std::string& name)
    {
        // Two steps: AddTitleFromFile opens and checks the file, and AddTitle puts the result into
        // the model. A refusal is thrown in the first step, while the argument is still being
        // evaluated, so the model is not touched. The new title is then taken from the end of the
        // list.
        Model().AddTitle(m_doc.AddTitleFromFile(Movie(name)));
        return Source(Model().GetTitleCount() - 1);
    }

    inline static std::map<std::string, std::filesystem::path>* s_movies = nullptr;
    CDvdMenuDocument m_doc;
};

TEST_F(MenuDocumentTitlesTest, PreparationDecidesWhetherASourceGoesOnTheDiscAsItIs)
{
    // `asIs` is what the caller asks for and `compliant` is what PrepareEncodeParams returns. The
    // two are independent: mode 0 needs both, and either one being FALSE gives mode 1. The fourth
    // row shows the difference, a compliant file that is re-encoded on request and still returns
    // TRUE.
    struct Case {
        const char* movie;
        LONG headerBitrate; // 0: the file's own
        BOOL asIs;
        BOOL compliant;
        LONG mode;
        LONG height;
        LONG aspectCode;
    };
    // The rows at 8,000,000 and 9,500,000 lie on either side of what is accepted for the same
    // file, so the bitrate alone turns the result. The 352x240 MPEG-1 file is not compliant and
    // its output becomes 720x480. The wide PAL file is the one with aspect code 3.
    const Case cases[] = {
        { "ntsc.mpg", 0, TRUE, TRUE, 0, 480, 2 },
        { "ntsc.mpg", 8000000, TRUE, TRUE, 0, 480, 2 },
        { "ntsc.mpg", 9500000, TRUE, FALSE, 1, 480, 2 },
        { "ntsc.mpg", 0, FALSE, TRUE, 1, 480, 2 },
        { "pal.mpg", 0, TRUE, TRUE, 0, 576, 3 },
        { "mpeg1.mpg", 0, TRUE, FALSE, 1, 480, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie) + " at " + std::to_string(c.headerBitrate));
        // Each row opens the movie again, since the header bitrate is overwritten below and the
        // preparation fills the source's own record. A shared source would carry both into the
        // next row.
        std::unique_ptr<CPinoDocModel> source = CDvdMenuModel::CreateSourceModel(Movie(c.movie));
        if (c.headerBitrate != 0)
            source->GetFirstMovie()->m_video.bitrate = c.headerBitrate;
        EXPECT_EQ(m_doc.PrepareEncodeParams(source.get(), c.asIs, TRUE), c.compliant);
        const CWriteMovieParam& p = source->GetWriteMovieParam();
        EXPECT_EQ(p.m_nMode, c.mode);
        EXPECT_EQ(p.m_bManualSetting, c.mode == 1 ? 1 : 0);
        EXPECT_EQ(p.m_bOriginalSize, 1);
        EXPECT_EQ(p.m_video.width, 720);
        EXPECT_EQ(p.m_video.height, c.height);
        EXPECT_EQ(p.m_video.aspectCode, c.aspectCode);
        EXPECT_EQ(p.m_video.vbvBufferSize, 0x38000);
        EXPECT_EQ(p.m_video.ipDistance, 3);
        EXPECT_EQ(p.m_video.maxGopFrames, 15);
        EXPECT_EQ(p.m_video.flags & VIDEO_FLAG_CLOSED_GOP, 0u);
        // The pointer must lead to the MPEG-2 block inside this same record. A member-by-member
        // copy of a record would keep the address of the other record's block, so code that copies
        // records has to set the pointer again.
        EXPECT_EQ(p.m_video.mpeg2, &p.m_mpeg2);
        EXPECT_EQ(p.m_mpeg2.isMpeg2, 1);
        EXPECT_EQ(p.m_mpeg2.profile, PROFILE_MAIN);
        EXPECT_EQ(p.m_mpeg2.level, LEVEL_MAIN);
        EXPECT_EQ(p.m_nStorageType, 0);
    }
}

TEST_F(MenuDocumentTitlesTest, OutputLinesFollowTheTvSystemOfTheFrameRate)
{
    // Files of the other rates are refused when they are opened; the
    // stream's frame period decides the rate code the record is filled with.
    // The film rates are NTSC's on DVD, 50 frames/s is PAL's.
    const std::pair<LONG, LONG> cases[] = {
        { 3753, 480 }, { 3750, 480 }, { 3600, 576 }, { 3003, 480 }, { 3000, 480 }, { 1800, 576 }, { 1501, 480 },
        { 1500, 480 },
    };
    // The periods count a 90,000 Hz clock: 90000 / 3600 is 25 frames/s and 90000 / 1800 is 50, the
    // two PAL rates with 576 lines. 3003 gives 29.97. 3753 and 1501 are the whole parts of 3753.75
    // and 1501.5, the periods of 23.976 and 59.94, so the rate has to be recognised from a
    // truncated value.
    for (const auto& [ticks, height] : cases) {
        SCOPED_TRACE(ticks);
        std::unique_ptr<CPinoDocModel> source = CDvdMenuModel::CreateSourceModel(Movie("ntsc.mpg"));
        source->GetFirstMovie()->m_video.frameTicks = ticks;
        m_doc.PrepareEncodeParams(source.get(), TRUE, TRUE);
        EXPECT_EQ(source->GetWriteMovieParam().m_video.height, height);
    }
}

TEST_F(MenuDocumentTitlesTest, PreparationTakesTheMoviesAudioOrKeepsTheChosenOne)
{
    std::unique_ptr<CPinoDocModel> source = CDvdMenuModel::CreateSourceModel(Movie("ntsc.mpg"));
    // This is a reference to the source's own record, not a copy. The values written to it below
    // are what the second PrepareEncodeParams call finds there.
    CWriteMovieParam& p = source->GetWriteMovieParam();
    m_doc.PrepareEncodeParams(source.get(), TRUE, TRUE);
    EXPECT_EQ(p.m_bAudioReencode, 0);
    EXPECT_EQ(p.m_audio.format, AUDIO_AC3);
    EXPECT_EQ(p.m_audio.channels, 2);
    EXPECT_EQ(p.m_audio.channelMode, 2);

    // Not taking the movie's audio keeps what the record holds, to be
    // re-encoded; a re-encoded source keeps its bitrates.
    p.m_audio.format = AUDIO_MPEG;
    p.m_audio.channels = 1;
    p.m_audio.samplingRate = 44100;
    p.m_video.bitrate = 4000000;
    m_doc.PrepareEncodeParams(source.get(), FALSE, FALSE);
    EXPECT_EQ(p.m_bAudioReencode, 1);
    EXPECT_EQ(p.m_bAudioManualSetting, 1);
    EXPECT_EQ(p.m_audio.samplingRate, 44100);
    // The channel mode is worked out again from the format and the channel count. The first call
    // left 2, for AC-3 stereo; with MPEG audio and one channel it becomes 3, the single-channel
    // mode of an MPEG audio header. MPEG stereo gives 0, as the PAL file shows below.
    EXPECT_EQ(p.m_audio.channelMode, 3);
    EXPECT_EQ(p.m_video.bitrate, 4000000);

    std::unique_ptr<CPinoDocModel> pal = CDvdMenuModel::CreateSourceModel(Movie("pal.mpg"));
    m_doc.PrepareEncodeParams(pal.get(), TRUE, TRUE);
    EXPECT_EQ(pal->GetWriteMovieParam().m_audio.format, AUDIO_MPEG);
    EXPECT_EQ(pal->GetWriteMovieParam().m_audio.channelMode, 0);
}

TEST_F(MenuDocumentTitlesTest, ASourceOfTheOtherTvSystemIsRefusedAndTheProjectStays)
{
    Add("ntsc.mpg");
    Add("mpeg1.mpg"); // 29.97 as well
    // Both steps run inside the lambda, yet the count below stays 2: the exception leaves
    // AddTitleFromFile before AddTitle is called.
    EXPECT_EQ(RefusalOf([&] { Model().AddTitle(m_doc.AddTitleFromFile(Movie("pal.mpg"))); }), IDS_TV_SYSTEM_DIFFERS);
    EXPECT_EQ(Model().GetTitleCount(), 2);

    CDvdMenuDocument palProject;
    // The first title of an empty project has nothing to differ from, so a PAL movie is accepted
    // here. From then on it sets the TV system, and the same mpeg1.mpg that joined the NTSC
    // project above is refused.
    palProject.GetModel().AddTitle(palProject.AddTitleFromFile(Movie("pal.mpg")));
    EXPECT_EQ(RefusalOf([&] { palProject.AddTitleFromFile(Movie("mpeg1.mpg")); }), IDS_TV_SYSTEM_DIFFERS);
    EXPECT_NE(palProject.AddTitleFromFile(Movie("pal-plain.mpg")), nullptr);
}

TEST_F(MenuDocumentTitlesTest, TheEstimateAddsEachTitlesMultiplexedSize)
{
    CPinoDocModel* asIs = Add("ntsc.mpg");
    CPinoDocModel* reencoded = Add("mpeg1.mpg");
    reencoded->GetWriteMovieParam().m_video.bitrate = 5000000;
    LONGLONG duration = 0;
    const LONGLONG size = m_doc.EstimateOutputSize(&duration);
    EXPECT_EQ(duration, asIs->GetTotalDuration() + reencoded->GetTotalDuration());

    LONGLONG expected = 0;
    for (CPinoDocModel* source : { asIs, reencoded }) {
        CWriteMovieParam& p = source->GetWriteMovieParam();
        // A re-encoded title counts with the bitrate of its record, a title kept as it is with the
        // bitrate of its file. Using the record for both would estimate the first title from a
        // rate that is not applied to it.
        const LONG video = p.m_nMode == 1 ? p.m_video.bitrate : source->GetFirstMovie()->m_video.bitrate;
        AudioEncodeParams audio {};
        source->GetOutputAudioInfo(audio, &p);
        // Durations are in units of 100 ns, so the factor 1e-7 gives seconds, and dividing the
        // multiplex rate by 8 gives bytes. A title of 2,000,000 units at 6,000,000 bit/s takes 0.2
        // s x 750,000 = 150,000 bytes. Each title is cut to whole bytes before it is added;
        // cutting only the sum could differ by a byte.
        expected += static_cast<LONGLONG>(
            static_cast<double>(source->GetTotalDuration()) * (CalcDvdMuxRate(video, audio, FALSE) / 8.0) * 1e-7);
    }
    EXPECT_EQ(size, expected);
    EXPECT_GT(size, 0);

    CDvdMenuDocument empty;
    // `duration` still holds the total of the two titles, so the check after this one shows that
    // an empty project writes 0 to it instead of leaving it alone.
    EXPECT_EQ(empty.EstimateOutputSize(&duration), 0);
    EXPECT_EQ(duration, 0);
}

TEST_F(MenuDocumentTitlesTest, BitrateScalingAndItsLimits)
{
    CPinoDocModel* source = Add("mpeg1.mpg");
    CWriteMovieParam& p = source->GetWriteMovieParam();
    p.m_video.bitrate = 6000000;
    // With 0 as the second argument the first is a factor on the current rate: 6,000,000 x 0.9 =
    // 5,400,000. A second argument other than 0 is the wanted rate itself, and the calls with 0.0
    // and 1.0 below then follow that rate. Each scaling starts from the result of the call before,
    // so the order of the calls matters.
    m_doc.SetEncodeBitrate(0.9, 0);
    EXPECT_EQ(p.m_nMode, 1);
    EXPECT_EQ(p.m_video.bitrate, 5400000);
    EXPECT_EQ(p.m_video.rate8, 2500000);

    m_doc.SetEncodeBitrate(0.0, 9000000); // automatic video: at most 8,000,000
    EXPECT_EQ(p.m_video.bitrate, 8000000);
    EXPECT_EQ(p.m_video.maxBitrate, 8000000);

    // The current rate is 8,000,000 from the call above, so the factor asks for 800,000 and the
    // lower limit lifts it to 2,500,000.
    m_doc.SetEncodeBitrate(0.1, 0); // never below 2,500,000
    EXPECT_EQ(p.m_video.bitrate, 2500000);

    // Without automatic video the chosen rate is capped only by the disc.
    Model().m_bAutoEncode = FALSE;
    // The project and the title each have their own switch for automatic encoding. Both are turned
    // off here, so that the limit of 8,000,000 gives way to the one CalcDvdMaxVideoBitrate finds
    // for this audio.
    p.m_nVideoAutoEncode = 0;
    m_doc.SetEncodeBitrate(1.0, 9500000);
    const LONG highest = CalcDvdMaxVideoBitrate(0, 0, p.m_audio, p.m_bConvertLpcm);
    EXPECT_EQ(p.m_video.maxBitrate, highest);
    EXPECT_EQ(p.m_video.bitrate, std::min<LONG>(9500000, highest));
}

TEST_F(MenuDocumentTitlesTest, ACompliantTitleNotForcedStaysAsItIs)
{
    CPinoDocModel* source = Add("ntsc.mpg");
    m_doc.SetEncodeBitrate(0.0, 5000000);
    EXPECT_EQ(source->GetWriteMovieParam().m_nMode, 0);
    // A wanted rate leaves the compliant file alone, but a factor asks for a smaller output, which
    // only re-encoding can give. The same title therefore goes from mode 0 to mode 1.
    m_doc.SetEncodeBitrate(0.9, 0);
    EXPECT_EQ(source->GetWriteMovieParam().m_nMode, 1);
}

TEST_F(MenuDocumentTitlesTest, FittingTheDiscLowersTheRateUntilTheEstimateFits)
{
    Add("mpeg1.mpg");
    CPinoDocModel* source = Add("mpeg1.mpg");
    const LONGLONG duration = 2 * source->GetTotalDuration();

    // Room for about 5 Mbit/s in all.
    const LONGLONG capacity = static_cast<LONGLONG>(duration * 1e-7 * 5000000 / 8 * 100 / 97);
    ASSERT_TRUE(m_doc.FitBitrateToDisc(capacity));
    const LONG fitted = source->GetWriteMovieParam().m_video.bitrate;
    EXPECT_LT(m_doc.EstimateOutputSize(), capacity * 97 / 100);
    EXPECT_GT(fitted, 2500000);
    EXPECT_EQ(fitted % 1000, 0);
    // One step higher would not have fitted.
    m_doc.SetEncodeBitrate(0.0, static_cast<LONG>(static_cast<LONGLONG>(fitted) * 100 / 99 / 1000 * 1000 + 1000));
    EXPECT_GE(m_doc.EstimateOutputSize(), capacity * 97 / 100);

    // A disc that cannot hold the titles stops at the lowest rate.
    ASSERT_TRUE(m_doc.FitBitrateToDisc(1000));
    EXPECT_EQ(source->GetWriteMovieParam().m_video.bitrate, 2500000);
}

TEST_F(MenuDocumentTitlesTest, DefaultAudioFollowsTheTvSystem)
{
    CDvdMenuDocument pal;
    pal.GetModel().AddTitle(pal.AddTitleFromFile(Movie("pal.mpg")));
    CPinoDocModel* ntsc = Add("ntsc.mpg");
    ASSERT_TRUE(pal.ResetEncodeParams());
    ASSERT_TRUE(m_doc.ResetEncodeParams());
    const AudioEncodeParams& mpeg = pal.GetModel().GetTitle(0)->GetSourceModel()->GetWriteMovieParam().m_audio;
    // `mpeg` and `ac3` refer to the live records. The last check of this test reads `ac3` again
    // and sees the changes made in between.
    const AudioEncodeParams& ac3 = ntsc->GetWriteMovieParam().m_audio;
    EXPECT_EQ(ntsc->GetWriteMovieParam().m_bAudioReencode, 1);
    EXPECT_EQ(ntsc->GetWriteMovieParam().m_bAudioManualSetting, 1);
    // A pointer to member names the field, so one loop compares the same field in both records.
    // The two systems differ in format, layer and channel mode; the remaining rows have equal
    // values.
    struct Row {
        LONG AudioEncodeParams::*field;
        LONG mpegValue, ac3Value;
    };
    for (const Row& row : { Row { &AudioEncodeParams::format, AUDIO_MPEG, AUDIO_AC3 },
             Row { &AudioEncodeParams::samplingRate, 48000, 48000 }, Row { &AudioEncodeParams::channels, 2, 2 },
             Row { &AudioEncodeParams::bitrate, 256000, 256000 }, Row { &AudioEncodeParams::layer, 2, 4 },
             Row { &AudioEncodeParams::channelMode, 0, 2 }, Row { &AudioEncodeParams::bitsPerSample, 16, 16 },
             Row { &AudioEncodeParams::emphasis, 0, 0 } }) {
        EXPECT_EQ(mpeg.*row.field, row.mpegValue);
        EXPECT_EQ(ac3.*row.field, row.ac3Value);
    }
    EXPECT_EQ(mpeg.channelLayout, 0);
    EXPECT_EQ(ac3.channelLayout, 2);

    // Neither the project nor the title encodes audio by itself: untouched.
    Model().m_bAutoEncode = FALSE;
    ntsc->GetWriteMovieParam().m_nAudioAutoEncode = 0;
    // A bitrate other than the default of 256,000, so that a reset which ignored the two switches
    // would show.
    ntsc->GetWriteMovieParam().m_audio.bitrate = 192000;
    m_doc.ResetEncodeParams();
    EXPECT_EQ(ac3.bitrate, 192000);
}

TEST_F(MenuDocumentTitlesTest, SourcesAreFoundInTheirFolderHoweverItIsSpelled)
{
    const std::filesystem::path folder = s_environment->Folder() / "work" / "clips";
    std::filesystem::create_directories(folder);
    // These folders lie in the suite's common folder, not in one of this test's own. copy_file
    // throws when the target already exists, so no other test of the suite may use the same names.
    std::filesystem::copy_file(s_movies->at("ntsc.mpg"), folder / "a.mpg");
    std::filesystem::create_directory_symlink(folder, s_environment->Folder() / "linked");
    // This folder has to exist, because one of the spellings below goes through it and back with
    // "..".
    std::filesystem::create_directories(s_environment->Folder() / "work" / "clipsmore");
    Model().AddTitle(m_doc.AddTitleFromFile(WidePath(folder / "a.mpg")));

    std::vector<CString> files;
    ASSERT_TRUE(m_doc.GetSourceFiles(files));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], WidePath(folder / "a.mpg"));

    const std::string root = s_environment->Folder().string();
    // The paths are compared folder by folder and not as text: "clip" is a prefix of "clips" and
    // "clips" one of "clipsmore", yet neither holds the source. A parent folder counts as holding
    // it, a link counts as its target, and an empty path matches nothing.
    const std::pair<std::string, BOOL> cases[] = {
        { root + "/work/clips", TRUE },
        { root + "/work/clips/", TRUE },
        { root + "/work//clips", TRUE },
        { root + "/work/clipsmore/../clips", TRUE },
        { root + "/work", TRUE },
        { root + "/linked", TRUE },
        { root + "/work/clip", FALSE },
        { root + "/work/clipsmore", FALSE },
        { root + "/movies", FALSE },
        { "", FALSE },
    };
    for (const auto& [text, found] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(m_doc.IsSourceInFolder(WidePath(text)), found);
    }
}

TEST_F(MenuDocumentTitlesTest, ProjectNameAndFirstTitleDuration)
{
    EXPECT_EQ(m_doc.GetProjectTitle(), CString(u"Untitled"));
    Model().m_strPath = u"/home/user/discs/Summer.qmp";
    // The title shown is the file name with its extension; without a path it is "Untitled".
    EXPECT_EQ(m_doc.GetProjectTitle(), CString(u"Summer.qmp"));
    EXPECT_EQ(m_doc.GetProjectPath(), CString(u"/home/user/discs/Summer.qmp"));

    LONGLONG length = 0;
    LONG mode = -1;
    EXPECT_FALSE(m_doc.GetFirstTitleDuration(&length, &mode));
    CPinoDocModel* source = Add("ntsc.mpg");
    ASSERT_TRUE(m_doc.GetFirstTitleDuration(&length, &mode));
    EXPECT_EQ(length, source->GetFirstMovie()->m_llDuration);
    EXPECT_EQ(mode, source->GetFirstMovie()->m_nTimecodeType);
}

// The editor's side: the peer runs for each test, and titles come from
// content records as the editor hands them over.
class MenuDocumentEditorTest : public MenuDocumentTitlesTest {
protected:
    using COwnerDouble = CChangeRecordingOwner;

    void SetUp() override
    {
        MenuDocumentTitlesTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so a test never waits for
        // a peer that did not start.
        ASSERT_TRUE(m_peer.Start());
        ASSERT_TRUE(m_peer.WaitReady());
        m_doc.SetOwner(&m_owner);
        Model().SetStyle(Style(u"Ocean_Grid.style"), FALSE);
    }

    static CString Number(DWORD value)
    {
        CString text;
        CString::FromUtf8(std::to_string(value), text);
        return text;
    }
    // Writes a content record as text. All records describe 900 frames, from 0 to 899, and the
    // chapter frames used in these tests stay inside that range. `id` must have a single digit: it
    // is put after seven zeros as the last of eight digits, and a longer number would lengthen the
    // ID.
    static CString Record(int id, const std::vector<DWORD>& chapters, const char16_t* name = u"Trip")
    {
        CString text = CString(u"Dummy: ContentName=\"") + EscapeRecordText(name)
            + u"\" Width=720 Height=480 fps=29.97 frame=900 inframe=0 outframe=899";
        for (DWORD frame : chapters)
            text += CString(u" Chapter=") + Number(frame);
        text += CString(u" ID=\"0000000") + Number(static_cast<DWORD>(id))
            + u"000000000000000000000000\" FileName=\"HEX:0061\"";
        return text;
    }
    // The ID is read back by parsing a record, so it has the same form as the one a title gets
    // from its own record. The chapter list plays no part in it and is left empty.
    static HostContentId Id(int id) { return CHostContent(Record(id, {})).m_info.m_id; }

    CDvdMenuTitleInfo* AddContent(int id, const std::vector<DWORD>& chapters)
    {
        return Model().AddTitle(m_doc.AddTitleFromFile(Record(id, chapters)));
    }
    static std::vector<DWORD> Chapters(const CDvdMenuTitleInfo* title)
    {
        std::vector<DWORD> frames;
        for (int c = 0; c < title->GetChapterCount(); ++c)
            frames.push_back(title->GetChapter(c)->m_dwFrame);
        return frames;
    }
    // The chapters are held twice, in the title's chapter objects and in the content of its
    // source. Chapters() reads the first and this function the second, and the tests compare both
    // because a change has to reach the two of them.
    static std::vector<DWORD> ContentChapters(const CDvdMenuTitleInfo* title)
    {
        std::vector<DWORD> frames;
        GetChapterFrames(*title->GetSourceModel()->GetHostContent(), frames);
        return frames;
    }

    CEditorPeer m_peer;
    COwnerDouble m_owner;
};

TEST_F(MenuDocumentEditorTest, AContentTitleGetsNeitherTheTvCheckNorThePreparation)
{
    // The project is PAL from here on. The content below has 29.97 frames/s, a rate that a movie
    // file would be refused for, and is accepted all the same.
    Add("pal.mpg");
    CDvdMenuTitleInfo* title = AddContent(1, { 0, 100, 200 });
    ASSERT_TRUE(title->GetSourceModel()->IsHostContent());
    EXPECT_EQ(Chapters(title), (std::vector<DWORD> { 0, 100, 200 }));
}

TEST_F(MenuDocumentEditorTest, MergingKeepsMovedChaptersAndAddsOrRemovesTheRest)
{
    struct Case {
        std::vector<DWORD> before, after, result;
    };
    // In the last row 310 is the closest frame to 300, but taking it would leave none for 400. So
    // 300 moves to 150, 400 moves to 310, and 100 is added as a new chapter.
    const Case cases[] = {
        { { 0, 100, 200 }, { 0, 110, 200 }, { 0, 110, 200 } },
        { { 0, 100 }, { 0, 90, 300 }, { 0, 90, 300 } },
        { { 0, 100, 200, 250 }, { 0, 210 }, { 0, 210 } },
        { { 0, 100, 200 }, { 0, 100, 200 }, { 0, 100, 200 } },
        { { 0, 100 }, { 0, 100, 400, 500 }, { 0, 100, 400, 500 } },
        { { 0, 300, 600 }, { 0 }, { 0 } },
        // 300 takes the closest new frame that leaves one for 400.
        { { 0, 300, 400 }, { 0, 100, 150, 310 }, { 0, 100, 150, 310 } },
    };
    // Every row gets a content of its own. The titles of earlier rows stay in the model, and with
    // a shared ID they would be merged again by the later rows.
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.before) + " to " + ::testing::PrintToString(c.after));
        CDvdMenuTitleInfo* first = AddContent(id, c.before);
        CDvdMenuTitleInfo* second = AddContent(id, c.before);
        ASSERT_EQ(Chapters(first), c.before);
        CDvdMenuChapterInfo* kept = first->GetChapter(1);
        m_doc.MergeChapterLists(Id(id), c.before, c.after);
        EXPECT_EQ(Chapters(first), c.result);
        EXPECT_EQ(Chapters(second), c.result);
        EXPECT_EQ(ContentChapters(first), c.result);
        // The chapter object must survive only if the new list is at least as long as the old one.
        // With a shorter list it may have been the one removed, as in { 0, 300, 600 } to { 0 },
        // and `kept` then no longer points to a chapter of the title.
        if (kept != nullptr && c.before.size() <= c.after.size()) {
            EXPECT_GE(first->IndexOfChapter(kept), 0); // moved, not made again
        }
        ++id;
    }
}

TEST_F(MenuDocumentEditorTest, ChapterChangesReachEveryTitleOfTheContentOnly)
{
    CDvdMenuTitleInfo* first = AddContent(1, { 0, 100, 200 });
    CDvdMenuTitleInfo* second = AddContent(1, { 0, 100, 200 });
    CDvdMenuTitleInfo* other = AddContent(2, { 0, 100, 200 });
    // -1 as the old frame adds a chapter and -1 as the new frame removes one; two frames move a
    // chapter. The list goes from 0, 100, 200 to 0, 100, 150, 200, then 150 becomes 170, and
    // removing 200 leaves 0, 100, 170.
    ASSERT_TRUE(m_doc.ChangeChapterFrame(Id(1), -1, 150));
    for (const CDvdMenuTitleInfo* title : { first, second }) {
        EXPECT_EQ(Chapters(title), (std::vector<DWORD> { 0, 100, 150, 200 }));
        EXPECT_EQ(ContentChapters(title), (std::vector<DWORD> { 0, 100, 150, 200 }));
    }
    // Later changes take their positions from the stored list.
    ASSERT_TRUE(m_doc.ChangeChapterFrame(Id(1), 150, 170));
    ASSERT_TRUE(m_doc.ChangeChapterFrame(Id(1), 200, -1));
    for (const CDvdMenuTitleInfo* title : { first, second })
        EXPECT_EQ(Chapters(title), (std::vector<DWORD> { 0, 100, 170 }));
    EXPECT_EQ(Chapters(other), (std::vector<DWORD> { 0, 100, 200 }));

    // A frame the list does not hold, or a chapter the title lacks: nothing.
    ASSERT_TRUE(m_doc.ChangeChapterFrame(Id(1), 555, 560));
    ASSERT_TRUE(m_doc.ChangeChapterFrame(Id(1), 555, -1));
    EXPECT_EQ(Chapters(first), (std::vector<DWORD> { 0, 100, 170 }));
    // Removes 170 from this title alone, while the stored list of the content keeps it. The next
    // change finds 170 there at position 2: the second title moves its chapter to 180, and the
    // first, which has nothing at that position, is left as it is.
    ASSERT_TRUE(first->RemoveChapter(2));
    ASSERT_TRUE(m_doc.ChangeChapterFrame(Id(1), 170, 180));
    EXPECT_EQ(Chapters(first), (std::vector<DWORD> { 0, 100 }));
    EXPECT_EQ(Chapters(second), (std::vector<DWORD> { 0, 100, 180 }));
}

TEST_F(MenuDocumentEditorTest, ExportsAreRequestedForEditorTitlesOnly)
{
    Add("ntsc.mpg");
    EXPECT_FALSE(m_doc.RequestTimelineExports(TRUE));
    AddContent(1, { 0 });
    EXPECT_TRUE(m_doc.RequestTimelineExports(FALSE));
    ASSERT_TRUE(m_peer.WaitLine("connected").has_value());
    EXPECT_TRUE(m_doc.RequestTimelineExports(TRUE));
    EXPECT_TRUE(m_peer.WaitRequest(2).has_value());
    ASSERT_TRUE(m_peer.Sync());
    // Sync comes first, so that a further request would have arrived by now. Two calls, with one
    // file title and one editor title in the project, led to a single request.
    EXPECT_FALSE(m_peer.WaitRequest(2, 200).has_value());
}

TEST_F(MenuDocumentEditorTest, AResumedProjectFollowsTheEditorsContents)
{
    Add("ntsc.mpg");
    AddContent(1, { 0, 100, 200 });
    AddContent(2, { 0, 300 });
    CBlobStream snapshot;
    ASSERT_GT(Model().SaveToBlob(&snapshot, TRUE), 0u);
    ASSERT_TRUE(m_peer.WaitLine("connected").has_value());

    // Content 2 was deleted; content 1 was renamed and its chapter moved.
    std::string record;
    Record(1, { 0, 110, 200 }, u"Journey").ToUtf8(record);
    m_peer.Send("heading My Film");
    m_peer.Send("content 1 " + record);
    // The new heading and content have to be in place before the resumed document asks for them;
    // without this wait it could still see the old state.
    ASSERT_TRUE(m_peer.Sync());

    CDvdMenuDocument resumed;
    resumed.SetOwner(&m_owner);
    BOOL changed = FALSE;
    ASSERT_TRUE(resumed.SyncWithHostContents(&snapshot, TRUE, FALSE, &changed));
    EXPECT_TRUE(changed);
    CDvdMenuModel& model = resumed.GetModel();
    // The snapshot held three titles. Content 2 is missing from the editor's list and goes, while
    // the movie file, which does not come from the editor, stays. Content 1 therefore remains at
    // index 1.
    ASSERT_EQ(model.GetTitleCount(), 2);
    CDvdMenuTitleInfo* title = model.GetTitle(1);
    EXPECT_EQ(Chapters(title), (std::vector<DWORD> { 0, 110, 200 }));
    EXPECT_EQ(title->GetSourceModel()->GetHostContent()->m_info.m_strContentName, CString(u"Journey"));
    // Where a title's name stands depends on the style: in a free text next to the button or in
    // the button itself. The free item is tried first.
    const CDvdMenuItem* label = model.FindTitleMenuItem(MENU_INDEX_FIRST + 1, MENU_ROLE_FREE);
    if (label == nullptr || label->GetKind() != MENU_ITEM_TEXT)
        label = model.FindTitleMenuItem(MENU_INDEX_FIRST + 1, MENU_ROLE_BUTTON);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetText(), CString(u"Journey"));
    const CDvdMenuPage* page = model.GetPage(-1, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->GetPageLabelItem(), nullptr);
    EXPECT_EQ(page->GetPageLabelItem()->GetText(), CString(u"My Film"));
    EXPECT_TRUE(model.m_bEnableTitleMenu);
    // The owner is told once about the titles and then once about the title menus. m_owner also
    // serves m_doc, so a change reported by m_doc earlier in this test would show up in this list
    // too.
    EXPECT_EQ(m_owner.changes, (std::vector<int> { MENU_CHANGE_TITLES, MENU_CHANGE_TITLE_MENUS }));

    // Without the editor's list only the snapshot comes back.
    CDvdMenuDocument alone;
    ASSERT_TRUE(alone.SyncWithHostContents(&snapshot, FALSE, FALSE, &changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(alone.GetModel().GetTitleCount(), 3);
    // Nothing was ever written to this blob, so there is no project to read and the call fails.
    CBlobStream damaged;
    EXPECT_FALSE(alone.SyncWithHostContents(&damaged, TRUE, FALSE, &changed));
}

TEST_F(MenuDocumentEditorTest, AContentTitleIsRenderedByTheEditorAtTheChosenRate)
{
    CPinoDocModel* file = Add("mpeg1.mpg");
    CDvdMenuTitleInfo* title = AddContent(1, { 0, 100 });
    CPinoDocModel* source = title->GetSourceModel();
    CWriteMovieParam& p = source->GetWriteMovieParam();
    p.m_video.bitrate = 6000000;
    m_doc.SetEncodeBitrate(0.9, 0);
    EXPECT_EQ(file->GetWriteMovieParam().m_nMode, 1);
    EXPECT_EQ(p.m_nMode, 0); // the editor renders it
    EXPECT_EQ(p.m_mpeg2.isMpeg2, 1);
    EXPECT_EQ(p.m_video.bitrate, 5400000);
    const CHostContent* content = source->GetHostContent();
    EXPECT_EQ(content->m_info.m_video.bitrate, 5400000);
    // The new rate has to be in the text of the record as well as in the parsed fields. Parsing
    // the text again proves it, and the check after this one shows that the source's own copy of
    // the text was renewed too.
    EXPECT_EQ(CHostContent(content->m_strRecord).m_info.m_video.bitrate, 5400000);
    EXPECT_EQ(source->m_strHostRecord, content->m_strRecord);
    EXPECT_EQ(p.m_video.aspectCode, 2);
}

TEST_F(MenuDocumentEditorTest, NamesChaptersAndThumbnailsOfEditorTitles)
{
    CDvdMenuTitleInfo* title = AddContent(1, { 0, 100 });
    CPinoDocModel* source = title->GetSourceModel();
    source->m_strHostRecord.Empty();
    ASSERT_TRUE(m_doc.RefreshTitleNames());
    EXPECT_EQ(source->m_strHostRecord, source->GetHostContent()->m_strRecord);

    // The exported file replaces the timeline; the chapters stay the editor's.
    ASSERT_TRUE(m_doc.ChangeChapterFrame(Id(1), -1, 300));
    // The record passed here lists only frame 0 and serves to find the content. The titles keep
    // the stored chapters 0, 100 and 300, although the exported movie has just six frames.
    ASSERT_TRUE(m_doc.ReloadChaptersForMovie(Movie("ntsc.mpg"), Record(1, { 0 })));
    EXPECT_EQ(source->GetFirstMovie()->m_strPath, Movie("ntsc.mpg"));
    DWORD frames[kMaxChapters] {};
    ASSERT_EQ(source->GetChapterFrames(frames), 3);
    EXPECT_EQ(frames[2], 300u);
    // The second argument names a movie file that no title here was made from. Nothing matches, so
    // the call succeeds and the source keeps the movie it had.
    ASSERT_TRUE(m_doc.ReloadChaptersForMovie(Movie("pal.mpg"), Movie("mpeg1.mpg")));
    EXPECT_EQ(source->GetFirstMovie()->m_strPath, Movie("ntsc.mpg"));
}

TEST_F(MenuDocumentEditorTest, TheEncodeDialogRunsThroughTheApplication)
{
    struct CEditorDouble : IDvdEncodeParamEditor {
        BOOL EditEncodeParameters(IPinoDocModel* source, HWND) override
        {
            edited = source;
            if (answer) {
                // As the dialog writes a bitrate chosen by hand.
                CWriteMovieParam& record = static_cast<CPinoDocModel*>(source)->GetWriteMovieParam();
                record.m_bManualSetting = 1;
                record.m_video.bitrate = 6000000;
            }
            return answer;
        }
        IPinoDocModel* edited { nullptr };
        BOOL answer { TRUE };
    } editor;
    CPinoDocModel* source = Add("ntsc.mpg");
    EXPECT_FALSE(m_doc.EditEncodeParameters(source, nullptr)); // no dialog given
    m_doc.SetEncodeParamEditor(&editor);
    editor.answer = FALSE;
    EXPECT_FALSE(m_doc.EditEncodeParameters(source, nullptr));
    EXPECT_EQ(editor.edited, source);
    EXPECT_FALSE(source->IsModified()) << "a cancelled dialog changes nothing";
    editor.answer = TRUE;
    EXPECT_TRUE(m_doc.EditEncodeParameters(source, nullptr));

    // The project keeps what the dialog set, for the next opening.
    const CString project = WidePath(s_environment->Folder() / "encoded.qmp");
    m_doc.GetModel().SaveProject(project);
    CDvdMenuDocument reopened;
    reopened.GetModel().OpenProject(project);
    ASSERT_EQ(reopened.GetModel().GetTitleCount(), 1);
    EXPECT_EQ(reopened.GetModel().GetTitle(0)->GetSourceModel()->GetWriteMovieParam().m_video.bitrate, 6000000);
}

TEST_F(MenuDocumentEditorTest, ThumbnailsOfAContentFrameRenderAgainOnEveryPage)
{
    AddContent(1, { 0, 100 });
    AddContent(2, { 0, 100 });
    m_doc.MovePage(1, FALSE, TRUE, FALSE);
    const int title = m_doc.GetCurrentTitle(), page = m_doc.GetCurrentPageIndex();
    std::vector<CDvdMenuItem*> pictures;
    // The walk ends when MovePage fails past the last page, which leaves the last page current.
    // The page is set back to 1 afterwards, so that the later checks can tell whether the refresh
    // keeps it.
    for (int p = 0; m_doc.MovePage(p, FALSE, TRUE, FALSE); ++p)
        for (int i = 0; i < m_doc.GetItemCount(); ++i)
            if (CDvdMenuItem* item = m_doc.GetItem(i); item->GetKind() == MENU_ITEM_PICTURE && item->GetRole() == MENU_ROLE_BUTTON) {
                item->SetThumbnailFrame(50);
                // The mark is cleared by hand after the frame is set, without drawing anything.
                // From here on only RefreshContentThumbnails can set it, and frame 60, which no
                // picture shows, must leave all of them clear.
                item->GetCachedImage(MENU_IMAGE_COMPOSED).SetDirty(FALSE);
                pictures.push_back(item);
            }
    m_doc.MovePage(1, FALSE, TRUE, FALSE);
    ASSERT_FALSE(pictures.empty());
    ASSERT_TRUE(m_doc.RefreshContentThumbnails(Id(1), 60));
    for (CDvdMenuItem* item : pictures)
        EXPECT_FALSE(item->GetCachedImage(MENU_IMAGE_COMPOSED).IsDirty());
    ASSERT_TRUE(m_doc.RefreshContentThumbnails(Id(1), 50));
    EXPECT_EQ(m_doc.GetCurrentTitle(), title);
    EXPECT_EQ(m_doc.GetCurrentPageIndex(), page);
    // Content 1's pictures only: title 0's button and its chapter menu's.
    int marked = 0;
    for (CDvdMenuItem* item : pictures)
        marked += item->GetCachedImage(MENU_IMAGE_COMPOSED).IsDirty() ? 1 : 0;
    // Some pictures must be marked, but not all: those of content 2 show frame 50 as well and have
    // to stay clear, so the frame number alone is not enough for a match.
    EXPECT_GT(marked, 0);
    EXPECT_LT(marked, static_cast<int>(pictures.size()));
}

} // namespace
