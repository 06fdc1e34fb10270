// The frame-accurate edit engine with the real Splicewell: an edit-list
// title over two generated movies is cut and joined, and what comes out
// decodes to exactly the kept pictures, in order, with their sound.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CFrameEdit.h"
#include "discwright/engine/CMpegInfo.h"
#include "discwright/engine/tests/DwjProjectText.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/GdiObjects.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Each test writes small MPEG movies, loads a project text that names the frames to keep, and runs
// CFrameEdit from Prepare through Start to Wait or Stop. CUnitListener gathers the units the run
// delivers, video joined into one stream and audio unit by unit. The tests that run to the end
// write that stream to a file, decode it and compare the pictures with the source by content or by
// the numbers drawn in them. The stop test instead cuts a long run short and checks how the
// listener is told. The listener's counts are read only after Wait or Stop has returned.
constexpr int kWidth = 720;
constexpr int kHeight = 480;
// One decoded picture has no row padding, so picture n starts at n * 1036800 (720 * 480 * 3). The
// cast comes first so that the whole product is computed as size_t.
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3; // bgr24

// Takes every unit; can hold the first one until the owner has looked.
class CUnitListener : public IMpegEditCallback {
public:
    BOOL OnProgress(const BYTE*, DWORD, LONG, LONG) override { return TRUE; }
    BOOL OnStart() override { return TRUE; }
    void OnComplete() override { ++completes; }
    // A null exception is how the engine reports a stopped run, so the listener records whether it
    // was null as well as the call itself.
    void OnError(CException* exception) override
    {
        ++errors;
        errorWasNull = exception == nullptr;
    }
    BOOL WantsUnits() override { return TRUE; }
    // Runs under the lock, so a test that holds the lock keeps the run waiting at its next unit.
    // Returning TRUE lets the conversion go on.
    BOOL OnUnit(const BYTE* data, DWORD length, LONGLONG, LONGLONG, BYTE streamId, BYTE, LONG pictures, LONG) override
    {
        const std::lock_guard<std::mutex> guard(lock);
        // Null data marks the end of the run, and its picture count is the final total. It returns
        // before the code below, which would build a string from the null pointer, and it is not
        // counted in units.
        if (data == nullptr) {
            ++ends;
            finalPictures = pictures;
            return TRUE;
        }
        // 0xE0 is the first MPEG video stream id. The generated movies have one video stream, so
        // whatever carries another id is kept as audio.
        if (streamId == 0xE0)
            video.append(reinterpret_cast<const char*>(data), length);
        else
            audioUnits.emplace_back(reinterpret_cast<const char*>(data), length);
        // Only the first unit wakes the waiting test. The flag is set under the same lock the
        // waiter's predicate runs under, so the wake-up cannot be missed.
        if (units++ == 0) {
            firstUnit = true;
            changed.notify_all();
        }
        return TRUE;
    }

    std::mutex lock;
    std::condition_variable changed;
    bool firstUnit { false };
    int units { 0 };
    int completes { 0 };
    int errors { 0 };
    bool errorWasNull { false };
    int ends { 0 };
    LONG finalPictures { 0 };
    std::string video;
    std::vector<std::string> audioUnits;
};

// A stretch of a movie, with in kept and out not: { 0, 10, 50 } keeps frames 10 to 49 of movie 0,
// which is 40 pictures.
struct CKept {
    int movie;
    int in;
    int out;
};

class FrameEditSplicewellTest : public ::testing::Test {
protected:
    // The profile is switched before anything else is registered or read. A fatal failure here
    // keeps the test body from running.
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        RegisterSplicewellModule();
    }

    // A title of the movies with the kept stretches and chapters; the
    // mark time stamps run 3003 ticks a frame from the movies' first picture.
    void LoadTitle(const std::vector<fs::path>& movies, const std::vector<CKept>& kept,
        const std::vector<std::pair<int, int>>& chapters, int mode)
    {
        // Marks and chapters are numbered anew within each movie, and their counts stand in the
        // movie's own section ahead of them. That is why the mark sections are gathered in
        // separate strings before the movie's section is written.
        std::string text = "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=" + std::to_string(movies.size()) + "\n";
        const auto mark = [](const std::string& section, int frame) { return DwjMarkSection(section, frame, 45000); };
        for (size_t m = 0; m < movies.size(); ++m) {
            const std::string name = "MOVIE" + std::to_string(m);
            std::string marks;
            int markCount = 0;
            // Each stretch becomes two marks, in then out, so even numbers open and odd numbers
            // close. In the two-movie test, movie 0 gets marks 10, 50, 61 and 80, and movie 1 gets
            // 5 and 70.
            for (const CKept& stretch : kept) {
                if (stretch.movie != static_cast<int>(m))
                    continue;
                marks += mark(name + "_MARK" + std::to_string(markCount++), stretch.in);
                marks += mark(name + "_MARK" + std::to_string(markCount++), stretch.out);
            }
            std::string chapterMarks;
            int chapterCount = 0;
            for (const auto& [movie, frame] : chapters) {
                if (movie == static_cast<int>(m))
                    chapterMarks += mark(name + "_CHAPTER" + std::to_string(chapterCount++), frame);
            }
            text += "[" + name + "]\nPATHNAME=" + movies[m].string() + "\nMARKCOUNT=" + std::to_string(markCount)
                + "\nCHAPTERCOUNT=" + std::to_string(chapterCount) + "\n" + marks + chapterMarks;
        }
        LoadDwjProjectText(m_model, m_environment.Folder() / "title.dwj", text);
        ASSERT_EQ(m_model.GetMovieList().size(), movies.size());
        // The project text has no key for the mode, so it is put into the model directly, after
        // the load so that loading cannot replace it.
        m_model.GetWriteMovieParam().m_nMode = mode;
    }

    // Declared before the model, so it is destroyed after it, and the folder that the loaded
    // project points into outlives the model.
    CHostTestEnvironment m_environment;
    CPinoDocModel m_model;
};

// Mean absolute difference of a decoded output picture and a bitmap of the
// program's own frame access.
double Difference(const std::string& decoded, size_t picture, const BITMAP& bits)
{
    const auto* pixels = static_cast<const BYTE*>(bits.bmBits);
    // The caller must have checked that the decoded data holds this picture, as there is no bounds
    // check here.
    const unsigned char* frame = reinterpret_cast<const unsigned char*>(decoded.data()) + picture * kFrameBytes;
    double sum = 0;
    int count = 0;
    // Every third pixel in both directions is enough to tell pictures apart: 160 rows of 240
    // pixels with 3 channels make 115200 samples.
    for (int y = 0; y < kHeight; y += 3) {
        for (int x = 0; x < kWidth; x += 3) {
            for (int c = 0; c < 3; ++c) {
                // The bitmap is addressed through its own row length and pixel size, as its rows
                // may be padded and its pixels wider than three bytes. The decoded picture is
                // packed. Both hold blue, green and red in that order.
                sum += std::abs(pixels[y * bits.bmWidthBytes + x * (bits.bmBitsPixel / 8) + c]
                    - frame[(static_cast<size_t>(y) * kWidth + x) * 3 + c]);
                ++count;
            }
        }
    }
    return sum / count;
}

// The second movie has open GOPs and the stretches start and end at frames chosen without regard
// to GOP borders, so cuts fall inside GOPs of both kinds. Both modes must yield the same pictures.
TEST_F(FrameEditSplicewellTest, CutsOverTwoMoviesDecodeToTheKeptFramesInOrder)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 90;
    const fs::path first = MakeTestMedia(m_environment.Folder(), "first.mpg", options);
    options.closedGop = false;
    const fs::path second = MakeTestMedia(m_environment.Folder(), "second.mpg", options);
    const std::vector<CKept> kept { { 0, 10, 50 }, { 0, 61, 80 }, { 1, 5, 70 } };

    struct CCase {
        int mode;           // the output parameters' mode: 0 copy, 1 encode
        LONG editMode;      // what MapFrame then tells
    };
    for (const CCase test : { CCase { 0, MPEG_EDIT_SEGMENT_ENCODE }, CCase { 1, MPEG_EDIT_FULL_ENCODE } }) {
        SCOPED_TRACE(test.mode);
        LoadTitle({ first, second }, kept, { { 1, 30 } }, test.mode);
        CFrameEdit edit(&m_model);
        ASSERT_TRUE(edit.Prepare(-1));
        // The three stretches give 50 - 10, 80 - 61 and 70 - 5 pictures, 124 in all.
        const LONG total = 40 + 19 + 65;
        ASSERT_EQ(edit.Result(), total);
        CUnitListener listener;
        edit.Start(&listener);
        edit.Wait();
        // Fatal, because everything below needs the complete stream.
        ASSERT_EQ(listener.completes, 1);
        EXPECT_EQ(listener.errors, 0);
        EXPECT_EQ(listener.ends, 1);
        EXPECT_EQ(listener.finalPictures, total);
        LONG sourceFrame = -1;
        LONG editMode = -1;
        CMovieItem* movie = nullptr;
        edit.MapFrame(100, &movie, &sourceFrame, &editMode);
        EXPECT_EQ(movie, m_model.GetMovieList()[1].get());
        // The third stretch starts at output picture 40 + 19 = 59, so picture 100 is 41 pictures
        // into it, which is frame 46 of the second movie.
        EXPECT_EQ(sourceFrame, 5 + 100 - 59);
        EXPECT_EQ(editMode, test.editMode);

        const fs::path output = m_environment.Folder() / ("title" + std::to_string(test.mode) + ".m2v");
        WriteWholeFile(output, listener.video);
        const std::string decoded = DecodeReferenceFrames(m_environment.Folder(), output, "bgr24");
        // Fatal, because Difference reads at computed offsets and a short result would take it
        // past the end.
        ASSERT_EQ(decoded.size(), static_cast<size_t>(total) * kFrameBytes);

        // Each segment's first and last picture is its own source frame, as
        // the program's frame access shows it, rather than a neighbour.
        const fs::path paths[2] = { first, second };
        HDC dc = CreateCompatibleDC(nullptr);
        // The output picture at which the current stretch starts: 0, then 40, then 59.
        size_t at = 0;
        for (const CKept& stretch : kept) {
            CMpegInfo info;
            ASSERT_TRUE(info.Open(WidePath(paths[stretch.movie]), FALSE));
            const size_t length = static_cast<size_t>(stretch.out - stretch.in);
            // For the stretch from 10 to 50 the offsets are 0 and 39, so frames 10 and 49 are
            // compared with output pictures 0 and 39.
            for (const size_t offset : { size_t { 0 }, length - 1 }) {
                const DWORD frame = static_cast<DWORD>(stretch.in + static_cast<int>(offset));
                double own = 0;
                // The neighbours exist for these stretches: the lowest frame is 5 and the highest
                // looked at is 80 of 90. A stretch starting at frame 0 would make the unsigned
                // frame - 1 wrap.
                for (const DWORD candidate : { frame - 1, frame, frame + 1 }) {
                    HBITMAP bitmap = info.GetFrameBitmap(dc, candidate, kWidth, kHeight, nullptr);
                    ASSERT_NE(bitmap, nullptr);
                    BITMAP bits {};
                    ASSERT_NE(GetObjectW(bitmap, sizeof bits, &bits), 0);
                    const double difference = Difference(decoded, at + offset, bits);
                    // Deleted only after the comparison, since bits.bmBits points into the
                    // bitmap's own memory.
                    DeleteObject(bitmap);
                    if (candidate == frame) {
                        own = difference;
                        // Coding is lossy, so even the right picture differs a little. The limit
                        // is a mean of 6 levels out of 255.
                        EXPECT_LT(own, 6.0) << "movie " << stretch.movie << " frame " << frame;
                    } else {
                        EXPECT_GT(difference, own) << "movie " << stretch.movie << " frame " << frame << " against "
                                                   << candidate;
                    }
                }
            }
            info.Close();
            at += length;
        }
        DeleteDC(dc);

        // The sound lasts as long as the kept pictures, within a frame a segment.
        const fs::path sound = m_environment.Folder() / "title.mp2";
        std::string layer2;
        // The payloads joined in order of arrival form a plain audio stream that ffprobe can
        // measure.
        for (const std::string& unit : listener.audioUnits)
            layer2 += unit;
        WriteWholeFile(sound, layer2);
        const fs::path report = m_environment.Folder() / "duration.txt";
        RunTestProgram({ "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                           "default=nokey=1:noprint_wrappers=1", sound.string() },
            m_environment.Folder() / "ffprobe.log", report);
        // An empty report gives 0 seconds, which fails the check below.
        const double seconds = std::atof(ReadWholeFile(report).c_str());
        // 124 pictures at 30000/1001 a second last about 4.137 seconds. The tolerance is three
        // audio frames of 24 ms, 0.072 seconds, one for each stretch.
        EXPECT_NEAR(seconds, total * 1001.0 / 30000.0, 3 * 0.024);
    }
}

// Encodes all 300 frames and stops after the first unit, while most of the work is still ahead.
TEST_F(FrameEditSplicewellTest, AStopMidwayEndsTheRunPromptlyWithoutAMessage)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 300;
    const fs::path movie = MakeTestMedia(m_environment.Folder(), "long.mpg", options);
    LoadTitle({ movie }, { { 0, 0, 300 } }, {}, 1);
    CFrameEdit edit(&m_model);
    ASSERT_TRUE(edit.Prepare(-1));
    CUnitListener listener;
    edit.Start(&listener);
    {
        // The guard must be released before Stop. Stop waits for the worker, and a worker waiting
        // in OnUnit for this lock could never finish.
        std::unique_lock<std::mutex> guard(listener.lock);
        ASSERT_TRUE(listener.changed.wait_for(guard, 60s, [&] { return listener.firstUnit; }));
    }
    const auto asked = std::chrono::steady_clock::now();
    edit.Stop();
    // The time covers the whole of Stop, including its wait for the worker to end.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_EQ(listener.completes, 0);
    // A stopped run gives one OnError with a null exception, with neither OnComplete nor the
    // closing null unit.
    EXPECT_EQ(listener.errors, 1);
    EXPECT_TRUE(listener.errorWasNull);
    EXPECT_EQ(listener.ends, 0);
    EXPECT_LT(listener.units, 300);
}

} // namespace

// A one-movie project as the application writes it (FRAME keys only) over
// a movie whose first GOP is open and whose pictures show their numbers:
// copied or encoded, the title holds exactly the kept frames, and a GOP
// starts at the chapter's picture, where the DVD chapter goes.
TEST_F(FrameEditSplicewellTest, FrameOnlyProjectsKeepTheirFramesAndChaptersOnOpenGops)
{
    TestMediaOptions options = NtscDvdMedia();
    options.frames = 96;
    // The first picture of the movie need not show number 0. The helper tells which number it
    // shows, and the expected numbers are shifted by it.
    int firstNumber = 0;
    const fs::path movie = MakeOpenStartTestMedia(m_environment.Folder(), "numbered.mpg", options, &firstNumber);
    constexpr int kIn = 23;
    constexpr int kOut = 71;
    // Chapter frame 40 lies inside the kept 23 to 70, so it becomes output picture 17 of 48.
    constexpr int kChapter = 40;
    for (const int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        LoadDwjProjectText(m_model, m_environment.Folder() / "frames.dwj",
            "[PROJECT]\nMAJORVERSION=3\nMINORVERSION=0\nMOVIECOUNT=1\n[MOVIE0]\nPATHNAME=" + movie.string()
                + "\nMARKCOUNT=2\nCHAPTERCOUNT=1\n[MOVIE0_MARK0]\nFRAME=" + std::to_string(kIn)
                + "\n[MOVIE0_MARK1]\nFRAME=" + std::to_string(kOut) + "\n[MOVIE0_CHAPTER0]\nFRAME="
                + std::to_string(kChapter) + "\n");
        ASSERT_EQ(m_model.GetMovieList().size(), 1u);
        m_model.GetWriteMovieParam().m_nMode = mode;
        CFrameEdit edit(&m_model);
        ASSERT_TRUE(edit.Prepare(-1));
        ASSERT_EQ(edit.Result(), kOut - kIn);
        CUnitListener listener;
        edit.Start(&listener);
        edit.Wait();
        ASSERT_EQ(listener.completes, 1);
        EXPECT_EQ(listener.finalPictures, kOut - kIn);

        const fs::path output = m_environment.Folder() / ("frames" + std::to_string(mode) + ".m2v");
        WriteWholeFile(output, listener.video);
        const std::vector<int> numbers =
            ReadPictureNumbers(DecodeReferenceFrames(m_environment.Folder(), output, "yuv420p"), kWidth, kHeight);
        std::vector<int> expected;
        // kOut itself is not kept, so the last number expected is that of frame 70.
        for (int frame = kIn; frame < kOut; ++frame)
            expected.push_back(firstNumber + frame);
        EXPECT_EQ(numbers, expected);
        const TestVideoLayout layout = ReadTestVideoLayout(listener.video);
        // GOPs may start elsewhere too. All that is asked is that one of them starts at output
        // picture 17.
        EXPECT_TRUE(std::any_of(layout.gops.begin(), layout.gops.end(),
            [](const TestVideoGop& gop) { return gop.firstFrame == kChapter - kIn; }));
        // With a single stretch the mapping is a plain shift: output pictures 0, 17 and 47 come
        // from frames 23, 40 and 70.
        for (int frame : { 0, kChapter - kIn, kOut - kIn - 1 }) {
            LONG sourceFrame = -1;
            edit.MapFrame(frame, nullptr, &sourceFrame, nullptr);
            EXPECT_EQ(sourceFrame, kIn + frame);
        }
    }
}
