// The engine end to end: titles from generated movies and edit-list
// projects go through the source model, an edit engine and the author into
// a VIDEO_TS folder that libdvdread reads back.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvEdit.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/tests/DwjProjectText.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/calvex/Calvex.h"
#include "makerlibs/flowkit/Flowkit.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/CException.h"
#include "platform/ui/MessageBox.h"

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Receives the author's callbacks while the test thread polls the counters, which is why those are
// atomic. The value of done tells the end: 0 still running, 1 finished, 2 failed or cancelled.
class CWaitingNotify : public IDvdvNotify {
public:
    BOOL OnStart() override { return TRUE; }
    void OnDone() override { done = 1; }
    void OnError(CException* exception) override
    {
        if (exception != nullptr)
            message = ExceptionText(exception);
        // Set after the message, so a thread that sees 2 can read the complete text.
        done = 2;
    }
    BOOL OnProgress(const DvdvProgress*) override
    {
        ++progress;
        // Returning TRUE lets the build go on; the tests stop it through the author's Cancel
        // instead.
        return TRUE;
    }
    std::atomic<int> done { 0 };
    std::atomic<int> progress { 0 };
    CString message;
};

// What libdvdread reads of one title.
struct CTitleRead {
    int chapters { 0 };
    double seconds { 0 };
    // Stays -1 when no audio stream was read, which matches none of the expected codings.
    int audioCoding { -1 }; // the title set's first audio stream: 0 AC-3, 2 MPEG, 4 LPCM
    bool pal { false };
};

// Converts a DVD playback time, whose fields are binary-coded decimal, to seconds. The top two
// bits of frame_u give the frame rate and the other six the frame count: 0 h, 1 min, 0x15 s and
// frame_u 0xD2 mean 60 + 15 + 12 / 29.97, about 75.4 s.
double BcdSeconds(const dvd_time_t& time)
{
    const auto bcd = [](uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); };
    const double fps = ((time.frame_u & 0xC0) >> 6) == 1 ? 25.0 : 29.97;
    return bcd(time.hour) * 3600.0 + bcd(time.minute) * 60.0 + bcd(time.second) + bcd(time.frame_u & 0x3F) / fps;
}

// Lists the titles in the order of the disc's title table. A disc that cannot be opened gives an
// empty list, so callers notice it by the number of titles.
std::vector<CTitleRead> ReadDisc(const fs::path& folder)
{
    std::vector<CTitleRead> titles;
    dvd_reader_t* dvd = DVDOpen(folder.c_str());
    if (dvd == nullptr)
        return titles;
    // IFO number 0 is the disc's own menu and title table; title sets are numbered from 1.
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    if (vmg != nullptr && vmg->tt_srpt != nullptr) {
        for (int i = 0; i < vmg->tt_srpt->nr_of_srpts; ++i) {
            const title_info_t& info = vmg->tt_srpt->title[i];
            CTitleRead read;
            read.chapters = info.nr_of_ptts;
            // If the title set does not open, the title is still listed with its default length
            // and audio, so the count stays right and the later checks fail on the values.
            if (ifo_handle_t* vts = ifoOpen(dvd, info.title_set_nr)) {
                // Only the first program chain is timed.
                if (vts->vts_pgcit != nullptr && vts->vts_pgcit->nr_of_pgci_srp > 0)
                    read.seconds = BcdSeconds(vts->vts_pgcit->pgci_srp[0].pgc->playback_time);
                if (vts->vtsi_mat != nullptr) {
                    read.pal = vts->vtsi_mat->vts_video_attr.video_format == 1;
                    if (vts->vtsi_mat->nr_of_vts_audio_streams > 0)
                        read.audioCoding = vts->vtsi_mat->vts_audio_attr[0].audio_format;
                }
                ifoClose(vts);
            }
            titles.push_back(read);
        }
    }
    // IFO handles are closed before the reader they were opened from.
    if (vmg != nullptr)
        ifoClose(vmg);
    DVDClose(dvd);
    return titles;
}

// Gives each test its own environment and models, and the helpers that build a disc and read it
// back. Members are destroyed in reverse order, so the models go before the environment whose
// folder holds their movies.
class DvdBuildTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        // A fatal failure here keeps the test body from running without its resources.
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        RegisterFlowkitModule();
        RegisterSplicewellModule();
        RegisterTrimwellModule();
        RegisterCalvexModule();
    }

    CPinoDocModel& AddModel()
    {
        // Authors are given the address of a model. Holding each one by pointer keeps that address
        // valid when the vector grows.
        m_models.push_back(std::make_unique<CPinoDocModel>());
        return *m_models.back();
    }

    // An edit-list title over two movies: [10, 60) and [80, 120) of the
    // first with a chapter at 100, [15, 75) of the second.
    CPinoDocModel& AddCutTitle(const fs::path& first, const fs::path& second)
    {
        const auto mark = [](const std::string& section, int frame) { return DwjMarkSection(section, frame, 45000); };
        const std::string text = "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=2\n[MOVIE0]\nPATHNAME="
            + first.string() + "\nMARKCOUNT=4\nCHAPTERCOUNT=1\n" + mark("MOVIE0_MARK0", 10) + mark("MOVIE0_MARK1", 60)
            + mark("MOVIE0_MARK2", 80) + mark("MOVIE0_MARK3", 120) + mark("MOVIE0_CHAPTER0", 100)
            + "[MOVIE1]\nPATHNAME=" + second.string() + "\nMARKCOUNT=2\n" + mark("MOVIE1_MARK0", 15)
            + mark("MOVIE1_MARK1", 75);
        // The number of models so far makes the name unique: cuts0.dwj, cuts1.dwj and so on. It
        // has to be taken before AddModel raises it.
        const fs::path project = m_environment.Folder() / ("cuts" + std::to_string(m_models.size()) + ".dwj");
        CPinoDocModel& model = AddModel();
        LoadDwjProjectText(model, project, text);
        return model;
    }

    // Builds the author's disc into a folder of its own and reads it back.
    std::vector<CTitleRead> Build(CDvdvAuthor& author, const std::string& name)
    {
        const fs::path output = m_environment.Folder() / name;
        fs::create_directories(output);
        CWaitingNotify notify;
        author.m_pNotify = &notify;
        author.m_strOutputFolder = WidePath(output);
        author.StartBuildThread();
        // The limit keeps a stuck build from hanging the test run. Cancel is then called in either
        // case, before the local notify object goes out of scope.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (notify.done == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        author.Cancel();
        std::string message;
        notify.message.ToUtf8(message);
        // The message is empty unless the build reported an error, and then it explains the
        // failure.
        EXPECT_EQ(notify.done, 1) << "build failed: " << message;
        EXPECT_GT(notify.progress, 0);
        return ReadDisc(output);
    }

    CHostTestEnvironment m_environment;
    std::vector<std::unique_ptr<CPinoDocModel>> m_models;
};

// Writes a generated movie in a DVD program stream, with groups of about half a second in either
// standard: 12 frames at 25 per second are 0.48 s, 15 frames at 29.97 are 0.5 s.
fs::path MakeMovie(const fs::path& folder, const std::string& name, bool pal, TestAudio audio, int frames)
{
    TestMediaOptions options = pal ? PalDvdMedia() : NtscDvdMedia();
    options.container = TestContainer::DvdProgram;
    options.frames = frames;
    options.audio = audio;
    options.gopSize = pal ? 12 : 15;
    return MakeTestMedia(folder, name, options);
}

TEST_F(DvdBuildTest, MoviesOfEachFormatBecomeTitlesOfTheirLength)
{
    struct CCase {
        const char* name;
        bool pal;
        TestAudio audio;
        bool toLpcm;
        int coding; // as the title set tells it
    };
    const CCase cases[] = {
        { "NTSC, MPEG audio", false, TestAudio::MpegLayer2, false, 2 },
        { "PAL, AC-3", true, TestAudio::Ac3, false, 0 },
        { "NTSC, LPCM", false, TestAudio::Lpcm, false, 4 },
        { "NTSC, MPEG audio to LPCM", false, TestAudio::MpegLayer2, true, 4 },
    };
    // One disc per video standard: NTSC and PAL titles do not mix.
    for (const bool pal : { false, true }) {
        SCOPED_TRACE(pal ? "PAL disc" : "NTSC disc");
        CDvdvAuthor author;
        std::vector<const CCase*> built;
        // Cases of the other standard are skipped, and built records those that were added, so
        // that entry i describes title i of the finished disc.
        for (const CCase& test : cases) {
            if (test.pal != pal)
                continue;
            const fs::path movie = MakeMovie(m_environment.Folder(),
                "movie" + std::to_string(m_models.size()) + ".mpg", test.pal, test.audio, 90);
            CPinoDocModel& model = AddModel();
            model.AddMovieFile(WidePath(movie));
            model.GetWriteMovieParam().m_bConvertLpcm = test.toLpcm ? 1 : 0;
            // Called once the model has its movie and settings.
            author.AddTitle(&model);
            built.push_back(&test);
        }
        const std::vector<CTitleRead> titles = Build(author, pal ? "formats-pal" : "formats-ntsc");
        // Has to be fatal, because the loop below indexes built by title number.
        ASSERT_EQ(titles.size(), built.size());
        for (size_t i = 0; i < titles.size(); ++i) {
            SCOPED_TRACE(built[i]->name);
            EXPECT_EQ(titles[i].chapters, 1);
            // 90 frames last 3.6 s at 25 frames per second and about 3.0 s at 30000/1001, so the
            // 0.2 s tolerance still tells the two rates apart.
            EXPECT_NEAR(titles[i].seconds, 90 / (pal ? 25.0 : 30000.0 / 1001.0), 0.2);
            EXPECT_EQ(titles[i].pal, pal);
            // The last NTSC case starts from MPEG audio and expects coding 4, which shows that the
            // conversion to LPCM took place.
            EXPECT_EQ(titles[i].audioCoding, built[i]->coding);
        }
    }
}

TEST_F(DvdBuildTest, CutsOverTwoMoviesBuildThroughEachEditEngine)
{
    const fs::path first = MakeMovie(m_environment.Folder(), "first.mpg", false, TestAudio::MpegLayer2, 150);
    const fs::path second = MakeMovie(m_environment.Folder(), "second.mpg", false, TestAudio::MpegLayer2, 90);
    struct CCase {
        const char* name;
        LONG mode;
        BYTE reviseSample;
    };
    const CCase cases[] = {
        { "frame edit", 0, 0 },
        { "GOP edit", 2, 0 },
        { "GOP edit, demultiplexed", 2, 1 },
    };
    // All three cases become titles of one disc, in the order of the table.
    CDvdvAuthor author;
    for (const CCase& test : cases) {
        CPinoDocModel& model = AddCutTitle(first, second);
        model.GetWriteMovieParam().m_nMode = test.mode;
        model.GetWriteMovieParam().m_bGopReviseSample = test.reviseSample;
        CDvdvTitle* title = author.AddTitle(&model);
        // Created here only to see which class the settings select; it is released at the end of
        // the pass, before the build starts.
        const std::unique_ptr<CDvdvEdit> source = CreateDvdvEdit(title);
        if (test.mode == 2 && test.reviseSample)
            EXPECT_NE(dynamic_cast<CGopDemuxDvdvEdit*>(source.get()), nullptr) << test.name;
        else if (test.mode == 2)
            EXPECT_NE(dynamic_cast<CGopDvdvEdit*>(source.get()), nullptr) << test.name;
        else
            EXPECT_NE(dynamic_cast<CFrameDvdvEdit*>(source.get()), nullptr) << test.name;
    }
    const std::vector<CTitleRead> titles = Build(author, "cuts");
    ASSERT_EQ(titles.size(), std::size(cases));
    // The ranges exclude their end frame: 60 - 10, 120 - 80 and 75 - 15 keep 150 frames, or 5.005
    // s.
    const double kept = (50 + 40 + 60) * 1001.0 / 30000.0;
    for (size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(titles[i].chapters, 2); // the title's start and the chapter at 100
        // GOP edits keep whole GOPs, so they may run up to a GOP longer at each cut.
        EXPECT_NEAR(titles[i].seconds, kept, cases[i].mode == 2 ? 2.0 : 0.2);
    }
}

// Nothing of a disc is left when its build is cancelled, an engine fails
// or a movie shrinks after it was loaded (the title would come out short).
TEST_F(DvdBuildTest, ACancelOrAFailingEngineLeavesNoDiscBehind)
{
    const fs::path movie = MakeMovie(m_environment.Folder(), "long.mpg", false, TestAudio::MpegLayer2, 300);
    const fs::path doomed = MakeMovie(m_environment.Folder(), "doomed.mpg", false, TestAudio::MpegLayer2, 60);
    // Stays whole throughout, since each shrinking case cuts down a copy of its own.
    const fs::path shrinking = MakeMovie(m_environment.Folder(), "shrinking.mpg", false, TestAudio::MpegLayer2, 240);
    enum class CEnd { Cancel, Failure, Shrunk };
    struct CCase {
        const char* name;
        CEnd end;
        LONG mode;
    };
    const CCase cases[] = {
        { "cancel", CEnd::Cancel, 1 }, // encode: slow enough to be cancelled midway
        { "engine failure", CEnd::Failure, 1 },
        { "shrunk, frame engine", CEnd::Shrunk, 0 },
        { "shrunk, GOP engine", CEnd::Shrunk, 2 },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        const bool cancel = test.end == CEnd::Cancel;
        const fs::path output = m_environment.Folder() / test.name;
        fs::create_directories(output);
        CDvdvAuthor author;
        CPinoDocModel& model = AddModel();
        // Only the failure case loses its file, so it works on the doomed movie and leaves the
        // long one for the cancel case.
        fs::path source = test.end == CEnd::Cancel ? movie : doomed;
        if (test.end == CEnd::Shrunk) {
            source = m_environment.Folder() / (std::to_string(test.mode) + "-shrunk.mpg");
            fs::copy_file(shrinking, source);
        }
        model.AddMovieFile(WidePath(source));
        model.GetWriteMovieParam().m_nMode = test.mode;
        author.AddTitle(&model);
        if (test.end == CEnd::Failure)
            fs::remove(doomed); // the engine cannot read it when the build starts
        // Must come after AddMovieFile. The model has then seen the full length, and the build
        // finds a quarter of the file; cut earlier, the movie would simply load as a shorter one.
        if (test.end == CEnd::Shrunk)
            fs::resize_file(source, fs::file_size(source) / 4);
        CWaitingNotify notify;
        author.m_pNotify = &notify;
        author.m_strOutputFolder = WidePath(output);
        author.StartBuildThread();
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // The cancel case also stops waiting after three progress calls, when work is under way
        // but the 300 frames are not yet encoded. The other cases wait for the build to end by
        // itself.
        while (notify.done == 0 && (!cancel || notify.progress < 3) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        const auto asked = std::chrono::steady_clock::now();
        author.Cancel();
        // Holds for each case: Cancel must return promptly whether the build is still running or
        // has already failed.
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
        // Read straight after Cancel with no further wait, so a cancelled build must have reported
        // its error by the time Cancel returns.
        EXPECT_EQ(notify.done, 2) << "the build does not count as done";
        EXPECT_FALSE(fs::exists(output / "VIDEO_TS"));
        size_t left = 0;
        // Counts whatever lies directly in the output folder, files and folders alike.
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(output))
            ++left;
        EXPECT_EQ(left, 0u) << "no work folder either";
        if (test.end == CEnd::Shrunk) {
            std::string message;
            notify.message.ToUtf8(message);
            // The message numbers titles from 1 and names the movie file without its folder.
            EXPECT_NE(message.find("title 1 (" + source.filename().string() + ") came out short"), std::string::npos)
                << message;
        }
        if (cancel) {
            // The cancel does not carry over: the next build on this author runs.
            model.GetWriteMovieParam().m_nMode = 0;
            // Reuses the same author and title with a new notify object and output folder. Mode 0
            // replaces the slow encode, and the one title must be on the disc.
            EXPECT_EQ(Build(author, "after-cancel").size(), 1u);
        }
    }
}

} // namespace
