// The source document model on movies made by ffmpeg.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/HostLink.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/engine/tests/ThrownException.h"
#include "makerlibs/picdec/Picdec.h"
#include "makerlibs/stalwick/Stalwick.h"
#include "peers/kavel/EditorPeer.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so every test below starts with its own
// m_environment and writes its movies and projects under that environment's folder. The tests
// build real media and project text there and check what CPinoDocModel makes of them.
class DocModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        // A fatal assertion in SetUp keeps the test body from running, so no test goes on without
        // its resources.
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        // Taking the records also empties them, so the exact box counts in the tests do not
        // include boxes left by an earlier test.
        CHeadlessMessageBoxes::Take();
    }

    fs::path Make(const fs::path& folder, const std::string& name, TestMediaOptions options)
    {
        fs::create_directories(folder);
        return MakeTestMedia(folder, name, options);
    }

    // Projects go into the "projects" folder, which decides what counts as "beside the project"
    // when a stored movie path no longer exists.
    CString WriteProject(const std::string& name, const std::string& text)
    {
        const fs::path path = m_environment.Folder() / "projects" / name;
        fs::create_directories(path.parent_path());
        WriteWholeFile(path, text);
        return WidePath(path);
    }

    // The extra text follows PATHNAME directly, so leading keys such as MARKCOUNT still belong to
    // this movie's section. It has to end with a newline, because callers append the next section
    // header straight after it.
    static std::string Movie(int index, const std::string& path, const std::string& extra = "")
    {
        return "[MOVIE" + std::to_string(index) + "]\nPATHNAME=" + path + "\n" + extra;
    }

    CHostTestEnvironment m_environment;
};

TEST_F(DocModelTest, ProjectsFindTheirMovies)
{
    TestMediaOptions ntsc = NtscDvdMedia();
    ntsc.frames = 12;
    const fs::path here = m_environment.Folder() / "projects";
    Make(here, "beside.mpg", ntsc);
    const fs::path kept = Make(m_environment.Folder() / "kept", "kept.mpg", ntsc);

    // A project written on Windows: its movies are looked for beside it; a
    // missing one the user does not search for is skipped.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    // Each movie takes a different way: MOVIE0 exists at its stored path, MOVIE1 exists nowhere
    // and uses up the queued "no", and MOVIE2 has a dead path whose file name is found in the
    // project's folder.
    const CString project = WriteProject("three.dwj",
        "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=3\n" + Movie(0, kept.string())
            + Movie(1, "D:\\gone\\missing.mpg") + Movie(2, "C:\\video\\beside.mpg"));
    CPinoDocModel model;
    model.LoadDwjProject(project);
    // The list closes up over the skipped movie, so index 1 in the model is the project's MOVIE2.
    ASSERT_EQ(model.GetMovieList().size(), 2u);
    EXPECT_EQ(model.GetMovie(0)->m_strPath, WidePath(kept));
    EXPECT_EQ(model.GetMovie(1)->m_strPath, WidePath(here / "beside.mpg"));
    EXPECT_TRUE(model.IsRelocated());
    EXPECT_TRUE(model.IsModified());
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, CString(u"\"D:\\gone\\missing.mpg\" does not exist.\nDo you wish to search for it?"));
    // A movie without marks keeps all of itself.
    EXPECT_EQ(model.GetTotalFrames(), 24);
    EXPECT_EQ(model.GetSegmentCount(), 2);

    // Names from the file that could reach elsewhere are never joined to a folder.
    const CString escaping = WriteProject("escape.dwj",
        "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n" + Movie(0, "C:\\x\\.."));
    // The last part of this stored path is "..", which joined to the project's folder would name
    // its parent, a folder that does exist. The entry has to be dropped without a question; no
    // answer is queued for one.
    CPinoDocModel other;
    other.LoadDwjProject(escaping);
    EXPECT_TRUE(other.GetMovieList().empty());
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // A missing project, and a folder.
    EXPECT_EQ(ThrownPinoId([&] { model.LoadDwjProject(WidePath(here / "none.dwj")); }), 11218u);
    // The two movies of the first load are gone although this load threw: a failed load leaves the
    // model empty, not with its former list.
    EXPECT_TRUE(model.GetMovieList().empty());
    EXPECT_EQ(ThrownPinoId([&] { model.LoadDwjProject(WidePath(here)); }), 11219u);
}

// The movie count is the file's word: the movies end at the first section
// that is not there, so a count of two billion asks once and loads at once.
TEST_F(DocModelTest, AMovieCountNoFileHoldsEndsAtTheLastMovieSection)
{
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    const CString project = WriteProject("count.dwj",
        "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=2000000000\n" + Movie(0, "D:\\gone\\missing.mpg"));
    CPinoDocModel model;
    model.LoadDwjProject(project);
    EXPECT_TRUE(model.GetMovieList().empty());
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 1u);
}

// A movie whose section is missing is left out and the others load; marks
// and chapters given by frame only (as in the one-movie projects) get the
// movie's time stamps, one time line for both.
TEST_F(DocModelTest, AMissingMovieSectionSkipsThatMovieAndFrameOnlyMarksGetStamps)
{
    TestMediaOptions ntsc = NtscDvdMedia();
    ntsc.frames = 30;
    const fs::path movie = Make(m_environment.Folder() / "media", "second.mpg", ntsc);
    // MOVIE0 has no section while the count says two, so the loader must get past the gap to reach
    // MOVIE1. A change to the loop's end has to satisfy this as well as the two billion count
    // above.
    const CString project = WriteProject("gap.dwj",
        "[PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nMOVIECOUNT=2\n"
            + Movie(1, movie.string(), "MARKCOUNT=2\nCHAPTERCOUNT=1\n")
            + "[MOVIE1_MARK0]\nFRAME=3\n[MOVIE1_MARK1]\nFRAME=27\n[MOVIE1_CHAPTER0]\nFRAME=15\n");
    CPinoDocModel model;
    model.LoadDwjProject(project);
    // The movie becomes index 0 in the model, yet its marks and chapter are still read from
    // sections numbered by the project's index, MOVIE1.
    ASSERT_EQ(model.GetMovieList().size(), 1u);
    const CMovieItem& item = *model.GetMovie(0);
    EXPECT_EQ(item.m_strPath, WidePath(movie));
    ASSERT_EQ(item.GetMarks().size(), 2u);
    ASSERT_EQ(item.GetChapters().size(), 1u);
    // Only differences from this first stamp are compared, as the absolute value depends on where
    // the stream's clock starts.
    const LONGLONG in = item.GetMarks()[0]->m_llPts;
    EXPECT_NE(in, 0);
    // A frame at 29.97 per second lasts 3003 ticks of the 90 kHz clock. Marks 3 and 27 are 24
    // frames apart, or 72072 ticks; the chapter at 15 lies 12 frames, or 36036 ticks, after the
    // first mark.
    EXPECT_EQ(item.GetMarks()[1]->m_llPts - in, 24 * 3003);
    EXPECT_EQ(item.GetChapters()[0]->m_llPts - in, 12 * 3003);
}

TEST_F(DocModelTest, ASearchedFolderServesTheNextMissingMovie)
{
    TestMediaOptions ntsc = NtscDvdMedia();
    ntsc.frames = 12;
    const fs::path moved = m_environment.Folder() / "moved";
    Make(moved, "one.mpg", ntsc);
    Make(moved, "two.mpg", ntsc);
    const CString project = WriteProject("moved.dwj",
        "[PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nMOVIECOUNT=2\n" + Movie(0, "/old/place/one.mpg")
            + Movie(1, "/old/place/two.mpg"));
    // Yes, then the file dialog: the chosen file in another folder, OK.
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    // The timer callback must convert to a plain function pointer, so its lambda cannot capture; a
    // static can be used without capture. It is assigned separately because an initializer would
    // run only once if the test were repeated in one process.
    static fs::path s_choice;
    s_choice = moved / "one.mpg";
    // The timer has to be running before the load, which blocks inside the file dialog; the
    // dialog's message loop is what delivers the ticks. Ticks that come before the dialog exists
    // simply return.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        const HWND dialog = FindWindowW(u"AfxFileDialog", nullptr);
        if (dialog == nullptr)
            return;
        // Stopped before the click, so that no further tick can drive the dialog while OK is being
        // handled.
        KillTimer(nullptr, id);
        SetWindowTextW(GetDlgItem(dialog, kFileDialogName), WidePath(s_choice));
        SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    CPinoDocModel model;
    model.LoadDwjProject(project);
    // Covers the case where the dialog never appeared and the callback did not stop the timer
    // itself.
    KillTimer(nullptr, timer);
    ASSERT_EQ(model.GetMovieList().size(), 2u);
    EXPECT_EQ(model.GetMovie(0)->m_strPath, WidePath(moved / "one.mpg"));
    EXPECT_EQ(model.GetMovie(1)->m_strPath, WidePath(moved / "two.mpg"));
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 1u); // one question for both
}

TEST_F(DocModelTest, RefusesMoviesThatDoNotGoTogether)
{
    const fs::path folder = m_environment.Folder() / "movies";
    TestMediaOptions ntsc = NtscDvdMedia();
    ntsc.frames = 12;
    TestMediaOptions pal = PalDvdMedia();
    pal.frames = 12;
    TestMediaOptions ac3 = NtscDvdMedia();
    ac3.frames = 12;
    ac3.audio = TestAudio::Ac3;
    TestMediaOptions es;
    es.mpegVersion = 1;
    es.frames = 12;
    const CString mp2 = WidePath(Make(folder, "mp2.mpg", ntsc));
    const CString wrongRate = WidePath(Make(folder, "pal.mpg", pal));
    const CString dolby = WidePath(Make(folder, "ac3.mpg", ac3));
    const CString elementary = WidePath(Make(folder, "video.m1v", es));

    CPinoDocModel model;
    // The first movie sets what later ones must match. The PAL movie is refused for its frame
    // rate, and mp2.mpg, made with the same options except for its audio, for the audio alone.
    // Neither refusal may leave an entry in the list.
    ASSERT_NE(model.AddMovieFile(dolby), nullptr);
    EXPECT_EQ(ThrownPinoId([&] { model.AddMovieFile(wrongRate); }), 11244u);
    EXPECT_EQ(ThrownPinoId([&] { model.AddMovieFile(mp2); }), 11296u);
    EXPECT_EQ(model.GetMovieList().size(), 1u);
    EXPECT_EQ(ThrownPinoText([&] { model.AddMovieFile(elementary); }), CString(u"Can not read \"") + elementary + u"\"");

    // Joined as they are, and by the DVD rules.
    CPinoDocModel twice;
    twice.AddMovieFile(mp2);
    twice.AddMovieFile(mp2);
    EXPECT_TRUE(twice.AreMoviesJoinable());
    EXPECT_TRUE(twice.IsDvdCompliant(FALSE));
    // A Video CD picture is 352 pixels wide, so a movie 720 wide cannot comply.
    EXPECT_FALSE(twice.IsVideoCdCompliant());
    MpegVideoInfo video {};
    ASSERT_TRUE(twice.GetOutputVideoInfo(video, nullptr));
    EXPECT_EQ(video.width, 720);
    // Durations are in units of 100 ns. One frame is 1001/30000 s, or 333666.67 units, cut to
    // 333666 before it is multiplied: 24 frames give 7 times fewer surprises as 8007984 than as
    // the exact 8008000.
    EXPECT_EQ(twice.GetTotalDuration(), 24 * 333666LL);
    // Reloading replaces the first movie.
    EXPECT_TRUE(twice.ReloadSource(mp2));
    EXPECT_EQ(twice.GetMovieList().size(), 2u);
    CPinoDocModel empty;
    EXPECT_TRUE(empty.ReloadSource(mp2)); // nothing to remove first: no crash
    EXPECT_EQ(empty.GetMovieList().size(), 1u);
}

TEST_F(DocModelTest, ChaptersAreASecondApartAndFramesComeFromTheirMovie)
{
    TestMediaOptions ntsc = NtscDvdMedia();
    ntsc.frames = 80;
    const fs::path movie = Make(m_environment.Folder() / "movies", "long.mpg", ntsc);
    // A single mark opens a range that runs to the movie's end, so the first movie keeps all 80
    // frames. The second keeps 30 up to but not including 50, which is 20 frames.
    const CString project = WriteProject("chapters.dwj",
        "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=2\n"
            + Movie(0, movie.string(), "MARKCOUNT=1\nCHAPTERCOUNT=4\n")
            + "[MOVIE0_MARK0]\nFRAME=0\n[MOVIE0_CHAPTER0]\nFRAME=10\n[MOVIE0_CHAPTER1]\nFRAME=20\n"
              "[MOVIE0_CHAPTER2]\nFRAME=40\n[MOVIE0_CHAPTER3]\nFRAME=70\n"
            + Movie(1, movie.string(), "MARKCOUNT=2\n") + "[MOVIE1_MARK0]\nFRAME=30\n[MOVIE1_MARK1]\nFRAME=50\n");
    CPinoDocModel model;
    model.LoadDwjProject(project);
    ASSERT_EQ(model.GetMovieList().size(), 2u);
    DWORD frames[kMaxChapters] {};
    // A second is about 30 frames. Chapters 10 and 20 lie too close to the start and are dropped,
    // 40 stays, and 70 stays because it is exactly 30 after 40. The third entry is the one ahead
    // of 40.
    ASSERT_EQ(model.GetChapterFrames(frames), 3);
    EXPECT_EQ(frames[1], 40u);
    EXPECT_EQ(frames[2], 70u);
    EXPECT_EQ(model.GetChapterCount(), 3);
    EXPECT_NE(model.GetMovie(0)->GetChapters()[2]->m_llPts, 0); // the time stamps were filled in
    LONGLONG times[kMaxChapters] {};
    ASSERT_EQ(model.GetChapterTimes(times), 3);
    // Chapter times count a 27 MHz clock, 300 ticks for each 90 kHz tick, so frame 40 is at
    // 36036000.
    EXPECT_EQ(times[1], 40LL * 3003 * 300);

    // Edited frames: 80 of the first movie, then 20 from the second's frame 30.
    EXPECT_EQ(model.GetTotalFrames(), 100);
    LONG source = -1;
    // Edited frame 85 is 5 frames into the second movie, whose range opens at 30, which gives
    // source frame 35.
    EXPECT_EQ(model.FindMovieAtFrame(85, source), model.GetMovie(1));
    EXPECT_EQ(source, 35);
    const std::unique_ptr<BYTE[]> dib = model.GetFrameDib(85);
    ASSERT_NE(dib, nullptr);
    CMpegInfo reference;
    ASSERT_TRUE(reference.Open(WidePath(movie), TRUE));
    const std::unique_ptr<BYTE[]> expected = reference.GetFrameDib(35);
    ASSERT_NE(expected, nullptr);
    // Compares the 40-byte bitmap header and 720 x 480 pixels of 3 bytes with frame 35 decoded
    // straight from the file, so a picture one frame off would fail.
    EXPECT_EQ(std::memcmp(dib.get(), expected.get(), 40 + 720 * 480 * 3), 0);
    HBITMAP bitmap = model.CreateFrameBitmap(500); // past the end: frame 0 of the last movie
    EXPECT_NE(bitmap, nullptr);
    DeleteObject(bitmap);
}

TEST_F(DocModelTest, ASkipPointListAddsTheMovieItNames)
{
    TestMediaOptions ntsc = NtscDvdMedia();
    ntsc.frames = 12;
    const fs::path folder = m_environment.Folder() / "lists";
    Make(folder, "clip.mpg", ntsc);
    // The clip's stored path does not exist here; only its file name matches, and the movie is
    // found in the list's own folder.
    WriteWholeFile(folder / "clip.imc", "<PlayList><ClipList><Clip><Index>0</Index><Name>E:\\rec\\clip.mpg</Name>"
                                        "<Start>0</Start><Length>12</Length></Clip></ClipList><CMList/></PlayList>");
    WriteWholeFile(folder / "bad.imc", "not xml");
    CPinoDocModel model;
    CMovieItem* movie = model.LoadImcFile(WidePath(folder / "clip.imc"));
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->m_strPath, WidePath(folder / "clip.mpg"));
    EXPECT_EQ(ThrownPinoId([&] { model.LoadImcFile(WidePath(folder / "bad.imc")); }), 137u);
}

} // namespace

namespace {

TEST_F(DocModelTest, OutputParametersRoundTripOnARealModel)
{
    TestMediaOptions ntsc = NtscDvdMedia();
    ntsc.frames = 12;
    const fs::path movie = Make(m_environment.Folder() / "movies", "clip.mpg", ntsc);
    const CString project = WriteProject("output.dwj",
        "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=1\n" + Movie(0, movie.string()));
    CWriteMovieParam written;
    written.m_strFileName = u"/video/out/title.mpg";
    written.m_nMode = 1;
    written.m_nParamMovieIndex = 0;
    written.m_bManualSetting = 1;
    written.m_mpeg2.isMpeg2 = 1;
    // The clip itself is 720 wide, so reading back 704 shows that the stored value won over the
    // base movie's.
    written.m_video.width = 704;
    written.m_video.height = 480;
    written.m_video.bitrate = 4000000;
    written.m_video.maxBitrate = 6000000;
    {
        // The inner block destroys the archive before the model opens the same project file.
        CIniArchive archive(project);
        written.WriteIni(archive);
    }
    CPinoDocModel model;
    model.LoadDwjProject(project);
    ASSERT_EQ(model.GetMovieList().size(), 1u);
    const CWriteMovieParam& read = model.GetWriteMovieParam();
    EXPECT_EQ(read.m_strFileName, written.m_strFileName);
    EXPECT_EQ(read.m_nMode, 1);
    EXPECT_EQ(read.m_video.width, 704); // set by hand
    // What the stored form leaves out comes from the base movie: its frame
    // rate (code 4, 29.97) and, not set by hand, its audio.
    EXPECT_EQ(read.m_video.frameRateCode, 4);
    EXPECT_EQ(read.m_audio.samplingRate, 48000);
    EXPECT_EQ(read.m_audio.format, AUDIO_MPEG);

    CBlobStream record;
    ASSERT_GT(read.SaveToBlob(&record, TRUE), 0u);
    CWriteMovieParam again;
    ASSERT_TRUE(again.LoadFromBlob(&record, &model));
    EXPECT_EQ(again.m_strFileName, written.m_strFileName);
    EXPECT_EQ(again.m_video.width, 704);
    EXPECT_EQ(again.m_video.frameRateCode, 4);
    EXPECT_EQ(again.m_nParamMovieIndex, 0);
}

TEST_F(DocModelTest, AnEditorTimelineGivesItsChaptersAndFramesFromTheEditor)
{
    CEditorPeer peer;
    ASSERT_TRUE(peer.Start());
    ASSERT_TRUE(peer.WaitReady());
    peer.Send("frames picture 16 8 0");
    // AddMovieFile takes this record in place of a path. Its width and height match the 16 and 8
    // given to the peer above.
    const CString record = u"Dummy: Width=16 Height=8 frame=300 inframe=0 outframe=299 Chapter=0 Chapter=60 "
                           u"Chapter=65 ID=\"00000001000000020000000300000004\" FileName=\"HEX:0061\"";
    CPinoDocModel model;
    ASSERT_NE(model.AddMovieFile(record), nullptr);
    EXPECT_TRUE(model.IsHostContent());
    ASSERT_NE(model.GetHostContent(), nullptr);
    DWORD frames[kMaxChapters] {};
    ASSERT_EQ(model.GetChapterFrames(frames), 2); // 65 is too close to 60
    EXPECT_EQ(frames[1], 60u);
    EXPECT_EQ(model.GetChapterCount(), 2);

    // The frame request needs the link, so the test waits until the peer reports the connection.
    ASSERT_TRUE(peer.WaitLine("connected").has_value());
    HostLinkFlags().FramesSynchronous = TRUE;
    const std::unique_ptr<BYTE[]> dib = model.GetFrameDib(7);
    // This flag is shared state outside the fixture. It is reset before the assertion on the
    // picture, since a failure there returns at once and would leave it set for later tests.
    HostLinkFlags().FramesSynchronous = FALSE;
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(reinterpret_cast<const BITMAPINFOHEADER*>(dib.get())->biBitCount, 32);
    const std::optional<CPeerRequest> asked = peer.WaitRequest(HOST_REQ_FRAME);
    ASSERT_TRUE(asked.has_value());
    // The request carries the frame number at byte 16 of its payload, and the first byte after the
    // 40-byte header must come from the peer's picture for that same frame 7.
    EXPECT_EQ(HostReadWord(asked->payload.data() + 16), 7u);
    EXPECT_EQ(dib[40], PeerPictureLuma(0, 0, 7));
}

} // namespace
