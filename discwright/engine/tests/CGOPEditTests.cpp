// The GOP edit engine over the real Trimwell on streams ffmpeg makes: the
// requests it builds from the kept stretches, the frame mapping, the
// pictures of what it produces (decoded by ffmpeg) and how a run ends.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CGOPEdit.h"
#include "discwright/engine/CMovieItem.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/tests/DwjProjectText.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/trimwell/Trimwell.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// One decoded yuv420p picture: 720 x 480 = 345600 luma bytes plus two quarter-size chroma planes
// of 86400 each, 518400 in all. Frames() cuts the decoder's raw output at this size, so the media
// has to stay 720x480.
constexpr size_t kPictureBytes = 720 * 480 * 3 / 2; // yuv420p

// Keeps what a run reports so a test can check it afterwards. The callbacks can arrive while the
// test thread waits, so they write under m_lock and signal m_changed. Tests read the fields
// directly once the run has ended.
class CRecordingListener : public IMpegEditCallback {
public:
    BOOL OnProgress(const BYTE* data, DWORD length, LONG progress, LONG encoderKind) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // A call may carry no data; it still counts as a call and its progress is kept.
        if (data != nullptr)
            m_output.append(reinterpret_cast<const char*>(data), length);
        m_progress.push_back(progress);
        m_encoderKind = encoderKind;
        ++m_calls;
        m_changed.notify_all();
        // wait_for gives up the lock while it sleeps, which is what lets Release() get in and
        // clear m_hold. The 20 seconds bound the block, so a test that fails before Release() does
        // not hang the run.
        if (m_hold)
            m_changed.wait_for(lock, 20s, [&] { return !m_hold; });
        return m_answer;
    }
    BOOL OnStart() override { return TRUE; }
    void OnComplete() override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        ++m_completes;
        m_changed.notify_all();
    }
    void OnError(CException* exception) override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        ++m_errors;
        // The cast gives null both for a null exception and for one of another type, so m_errorId
        // is 0 in either case; m_errorWasNull tells the two apart.
        const auto* pino = dynamic_cast<CPinoException*>(exception);
        m_errorId = pino != nullptr ? pino->GetStringId() : 0;
        m_errorWasNull = exception == nullptr;
        m_changed.notify_all();
    }

    // Until the engine told the end (a Wait before would stop the run).
    bool WaitForEnd()
    {
        // An error counts as an end as much as a completion does, so callers still have to check
        // which one came. False means that neither arrived within 60 seconds.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, 60s, [&] { return m_completes + m_errors > 0; });
    }

    void Release()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_hold = false;
        m_changed.notify_all();
    }
    bool WaitForCall()
    {
        // OnProgress counts the call before it blocks on m_hold, so this returns while a held
        // callback is still inside the engine's run.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, 20s, [&] { return m_calls > 0; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    // Set before Start, so that the very first OnProgress call blocks.
    bool m_hold { false };
    BOOL m_answer { TRUE };
    int m_calls { 0 };
    std::string m_output;
    std::vector<LONG> m_progress;
    // Starts at -1, so a check for 0 also proves that OnProgress was called.
    LONG m_encoderKind { -1 };
    int m_completes { 0 };
    int m_errors { 0 };
    UINT m_errorId { 0 };
    bool m_errorWasNull { false };
};

// One movie of a project. Marks alternate between in and out points; an odd last one opens a
// stretch that runs to the movie's end.
struct CMovieMarks {
    fs::path path;
    std::vector<int> marks;
};

// The part of an edit entry the tests compare. Frames count within the entry's own movie and the
// end is exclusive. In the expected values inGop is 0 when the in point is frame 0 itself and
// outGop is 0 when the stretch runs to the movie's end; otherwise they are 1.
struct CEntryShape {
    DWORD start;
    DWORD end;
    LONG inGop;
    LONG outGop;
    bool operator==(const CEntryShape&) const = default;
};

// Lets gtest print a readable range when two lists of shapes differ.
std::ostream& operator<<(std::ostream& out, const CEntryShape& e)
{
    return out << "[" << e.start << ", " << e.end << ") in " << e.inGop << " out " << e.outGop;
}

class GopEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        RegisterTrimwellModule();
    }

    fs::path Media(const std::string& name, int gopSize, bool closed)
    {
        TestMediaOptions options = NtscDvdMedia();
        // The expected values rest on these lengths: 90 is the end in the "to the end" case, 72
        // the end of the second movie in the two-movie test.
        options.frames = gopSize == 15 ? 90 : 72;
        options.gopSize = gopSize;
        options.closedGop = closed;
        return MakeTestMedia(m_environment.Folder(), name, options);
    }

    // Writes the movies and marks as project text and loads it, so the model is filled the way a
    // project file fills it. Mark sections are named by movie and mark, as in MOVIE0_MARK1.
    void Load(CPinoDocModel& model, const std::vector<CMovieMarks>& movies)
    {
        std::string text = "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=" + std::to_string(movies.size()) + "\n";
        for (size_t m = 0; m < movies.size(); ++m) {
            const std::string section = "MOVIE" + std::to_string(m);
            text += "[" + section + "]\nPATHNAME=" + movies[m].path.string()
                + "\nMARKCOUNT=" + std::to_string(movies[m].marks.size()) + "\n";
            for (size_t k = 0; k < movies[m].marks.size(); ++k)
                text += DwjMarkSection(section + "_MARK" + std::to_string(k), movies[m].marks[k], 90000);
        }
        // The counter gives each load its own file name, since one test loads several projects
        // into the same folder.
        LoadDwjProjectText(model, m_environment.Folder() / ("title" + std::to_string(m_projects++) + ".dwj"), text);
        ASSERT_EQ(model.GetMovieList().size(), movies.size());
    }

    static std::vector<CEntryShape> Shapes(const CGOPEdit& edit)
    {
        std::vector<CEntryShape> shapes;
        for (const auto& entry : edit.GetEntries())
            shapes.push_back({ entry->startFrame, entry->endFrame, entry->request.inGop, entry->request.outGop });
        return shapes;
    }

    std::vector<std::string> Frames(const fs::path& media) const
    {
        const std::string frames = DecodeReferenceFrames(m_environment.Folder(), media, "yuv420p");
        std::vector<std::string> pictures;
        // A trailing piece shorter than a picture is dropped, and empty output gives an empty
        // list.
        for (size_t at = 0; at + kPictureBytes <= frames.size(); at += kPictureBytes)
            pictures.push_back(frames.substr(at, kPictureBytes));
        return pictures;
    }

    // A whole run of the title, to its one completion.
    static void RunToTheEnd(CGOPEdit& edit, CRecordingListener& listener)
    {
        // The order matters: Prepare, Start, then the listener's end, and only then Wait, which
        // would cut a running edit short. A run that fails also passes WaitForEnd, so the
        // completion count is what proves success.
        ASSERT_TRUE(edit.Prepare(-1));
        edit.Start(&listener);
        ASSERT_TRUE(listener.WaitForEnd());
        edit.Wait();
        ASSERT_EQ(listener.m_completes, 1);
    }

    CHostTestEnvironment m_environment;
    int m_projects { 0 };
};

} // namespace

TEST_F(GopEditTest, StretchesBecomeGopAlignedRequestsAndOverlapsMerge)
{
    // Closed GOPs of one length L (ffmpeg makes 13 frames of -g 15 with two
    // B pictures): they start at 0, L, 2L, ...
    const fs::path media = Media("closed.mpg", 15, true);
    // The GOP length is read from a model loaded without marks rather than assumed, and the cases
    // below are written in terms of it.
    DWORD length = 0;
    {
        CPinoDocModel probe;
        Load(probe, { { media, {} } });
        length = static_cast<DWORD>(probe.GetMovie(0)->m_nGopLength);
    }
    // The cases use offsets up to 10 and marks up to at(4, 5). These bounds keep them within the
    // 90 frames; with L = 13, six GOPs take 78.
    ASSERT_GE(length, 10u);
    ASSERT_LE(length * 6, 90u);
    const auto at = [&](DWORD gop, DWORD offset) { return static_cast<int>(gop * length + offset); };
    const DWORD L = length;
    struct Case {
        const char* what;
        std::vector<int> marks;
        bool excludeIn;
        bool includeOut;
        std::vector<CEntryShape> expected;
    };
    // An in point goes back to its GOP's start, or on to the next one when excluded; an out point
    // goes back to its GOP's start, or on to the next when included. With L = 13, marks 18 and 44
    // with the out point included give [13, 52). In the overlapping case the stretches round to
    // [0, L) and [L, 2L), which only touch, and they still become one entry.
    for (const Case& c : {
             // Both ends in the GOP at 0: the end moves to the next GOP start.
             Case { "inside one GOP", { at(0, 5), at(0, 10) }, false, false, { { 0, L, 1, 1 } } },
             Case { "the in point excluded", { at(1, 5), at(4, 0) }, true, false, { { 2 * L, 4 * L, 1, 1 } } },
             Case { "the out point included", { at(1, 5), at(3, 5) }, false, true, { { L, 4 * L, 1, 1 } } },
             Case { "overlapping GOPs", { at(0, 5), at(1, 5), at(1, 8), at(2, 5) }, false, false, { { 0, 2 * L, 1, 1 } } },
             Case { "apart", { 0, at(1, 0), at(3, 5), at(4, 5) }, false, false,
                 { { 0, L, 0, 1 }, { 3 * L, 4 * L, 1, 1 } } },
             Case { "to the end", { at(2, 1) }, false, false, { { 2 * L, 90, 1, 0 } } },
         }) {
        SCOPED_TRACE(c.what);
        CPinoDocModel model;
        Load(model, { { media, c.marks } });
        model.GetWriteMovieParam().m_bGopExcludeInPoint = c.excludeIn ? 1 : 0;
        model.GetWriteMovieParam().m_bGopIncludeOutPoint = c.includeOut ? 1 : 0;
        CGOPEdit edit(&model);
        ASSERT_TRUE(edit.Prepare(-1));
        EXPECT_EQ(edit.Result(), 0); // the list is built by the run
        // Builds the entries without a run, so no listener is needed here.
        ASSERT_TRUE(edit.BuildList());
        EXPECT_EQ(Shapes(edit), c.expected);
        // On closed GOPs Result is the plain sum of the entry lengths. Open GOPs can give less, as
        // the next test shows.
        LONG total = 0;
        for (const CEntryShape& shape : c.expected)
            total += static_cast<LONG>(shape.end - shape.start);
        EXPECT_EQ(edit.Result(), total);
    }
}

TEST_F(GopEditTest, TwoMoviesAreCopiedGopByGopAndMapped)
{
    // ffmpeg's open GOPs with two B pictures (M = 3): GOPs show from 0, 10,
    // 22, 34, ...; each after the first has two B pictures before its I.
    const fs::path first = Media("first.mpg", 12, false);
    const fs::path second = Media("second.mpg", 12, false);
    CPinoDocModel model;
    // Frame 30 lies in the GOP that shows from 22 to 33. As an out point it cuts the first movie
    // at 22; as an in point it starts the second movie at 22.
    Load(model, { { first, { 0, 30 } }, { second, { 30 } } });
    CMovieItem* firstMovie = model.GetMovie(0);
    CMovieItem* secondMovie = model.GetMovie(1);
    // An anchor distance of 3 means two B pictures before each anchor; the result of 70 and the
    // mapping of 22 to 24 depend on it.
    ASSERT_EQ(secondMovie->m_nAnchorDistance, 3);

    CGOPEdit edit(&model);
    CRecordingListener listener;
    RunToTheEnd(edit, listener);
    EXPECT_EQ(listener.m_errors, 0);
    EXPECT_EQ(listener.m_encoderKind, 0);
    ASSERT_EQ(Shapes(edit), (std::vector<CEntryShape> { { 0, 22, 0, 1 }, { 22, 72, 1, 0 } }));
    // 22 pictures from the first movie and 72 - 22 = 50 from the second, less the two: 22 + 50 - 2
    // = 70.
    EXPECT_EQ(edit.Result(), 70); // the second movie's two leading B pictures are not written

    struct MapCase {
        LONG frame;
        CMovieItem* movie;
        LONG source;
    };
    // Output frame 22 is the second movie's frame 24, so 69 maps to 24 + (69 - 22) = 71. A frame
    // past the end, such as 500, gives the last movie and its end, 72.
    for (const MapCase& c : { MapCase { 0, firstMovie, 0 }, MapCase { 21, firstMovie, 21 },
             MapCase { 22, secondMovie, 24 }, MapCase { 69, secondMovie, 71 }, MapCase { 500, secondMovie, 72 } }) {
        CMovieItem* movie = nullptr;
        LONG source = -1;
        LONG mode = -1;
        edit.MapFrame(c.frame, &movie, &source, &mode);
        EXPECT_EQ(movie, c.movie) << "frame " << c.frame;
        EXPECT_EQ(source, c.source) << "frame " << c.frame;
        EXPECT_EQ(mode, MPEG_EDIT_GOP_BLOCKS);
    }

    // What came out: the first movie's frames 0-21, the second's from its
    // I picture at 24 to its last frame.
    const fs::path produced = m_environment.Folder() / "produced.mpg";
    WriteWholeFile(produced, listener.m_output);
    const std::vector<std::string> frames = Frames(produced);
    const std::vector<std::string> firstFrames = Frames(first);
    const std::vector<std::string> secondFrames = Frames(second);
    // Pointers avoid copying half a megabyte per picture; firstFrames and secondFrames must stay
    // unchanged while they are in use.
    std::vector<const std::string*> expected;
    for (size_t f = 0; f < 22; ++f)
        expected.push_back(&firstFrames.at(f));
    for (size_t f = 24; f < 72; ++f)
        expected.push_back(&secondFrames.at(f));
    ASSERT_EQ(frames.size(), expected.size());
    // The GOPs are copied, so the decoded pictures must match byte for byte. EXPECT_TRUE on the
    // comparison keeps a mismatch from printing whole pictures.
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(frames[i] == *expected[i]) << "output frame " << i;
    EXPECT_EQ(listener.m_progress.back(), 70);
}

TEST_F(GopEditTest, RunsEndWithTheirFailureOrWithoutAMessageWhenStopped)
{
    const fs::path media = Media("stop.mpg", 12, false);
    {
        SCOPED_TRACE("nothing kept");
        CPinoDocModel model;
        Load(model, {});
        CGOPEdit edit(&model);
        edit.Prepare(-1);
        CRecordingListener listener;
        edit.Start(&listener);
        ASSERT_TRUE(listener.WaitForEnd());
        edit.Wait();
        EXPECT_EQ(listener.m_errors, 1);
        EXPECT_EQ(listener.m_errorId, 11250u);
    }
    {
        SCOPED_TRACE("a listener that answers no");
        CPinoDocModel model;
        Load(model, { { media, { 0 } } });
        CGOPEdit edit(&model);
        edit.Prepare(-1);
        CRecordingListener listener;
        // Answering FALSE to the first call ends the run there: no second call comes, and the end
        // is told as an error with a null exception, which sets a stop apart from a failure with a
        // message.
        listener.m_answer = FALSE;
        edit.Start(&listener);
        ASSERT_TRUE(listener.WaitForEnd());
        edit.Wait();
        EXPECT_EQ(listener.m_calls, 1);
        EXPECT_EQ(listener.m_errors, 1);
        EXPECT_TRUE(listener.m_errorWasNull);
    }
    {
        // Wait while the first of two requests runs: the run ends after it.
        SCOPED_TRACE("Wait during a run");
        CPinoDocModel model;
        // Two movies give two requests, 0 to 22 and 22 to the end, so there is a second one left
        // to skip.
        Load(model, { { media, { 0, 30 } }, { media, { 30 } } });
        CGOPEdit edit(&model);
        edit.Prepare(-1);
        CRecordingListener listener;
        listener.m_hold = true;
        edit.Start(&listener);
        ASSERT_TRUE(listener.WaitForCall());
        // Wait blocks until the run ends, so it needs its own thread while this one releases the
        // listener. The 200 ms timeout shows that it is blocked, and gives it time to ask for the
        // stop before the first request goes on.
        auto waiter = std::async(std::launch::async, [&] { edit.Wait(); });
        EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout);
        listener.Release();
        ASSERT_EQ(waiter.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(listener.m_completes, 0);
        EXPECT_EQ(listener.m_errors, 1);
        EXPECT_TRUE(listener.m_errorWasNull);
        EXPECT_EQ(listener.m_progress.back(), 22); // the first request's pictures only
    }
}

// Numbered pictures on closed GOPs, ffmpeg's open GOPs and an open first
// GOP, with in and out points on leading B pictures and GOP starts: what
// is written is exactly what Result and MapFrame tell, and it holds the
// kept frames the rounding to whole GOPs promises.
TEST_F(GopEditTest, WrittenPicturesAreWhatResultAndMapFrameTell)
{
    struct CKind {
        const char* name;
        bool closed;
        bool openStart;
    };
    for (const CKind& kind : { CKind { "closed.mpg", true, false }, CKind { "open.mpg", false, false },
             CKind { "openstart.mpg", false, true } }) {
        SCOPED_TRACE(kind.name);
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 96;
        options.closedGop = kind.closed;
        options.numbered = true;
        // The number shown by the source's frame 0. It stays 0 for ordinary media; the open-start
        // maker sets it, and every comparison below adds it to the source frame.
        int firstNumber = 0;
        const fs::path media = kind.openStart
            ? MakeOpenStartTestMedia(m_environment.Folder(), kind.name, options, &firstNumber)
            : MakeTestMedia(m_environment.Folder(), kind.name, options);
        for (const std::vector<int>& marks : { std::vector<int> { 17, 35 }, std::vector<int> { 5, 22, 46, 71 } }) {
            SCOPED_TRACE(marks[0]);
            CPinoDocModel model;
            Load(model, { { media, marks } });
            CGOPEdit edit(&model);
            CRecordingListener listener;
            RunToTheEnd(edit, listener);

            const fs::path produced = m_environment.Folder() / "numbered-out.mpg";
            WriteWholeFile(produced, listener.m_output);
            const std::vector<int> numbers =
                ReadPictureNumbers(DecodeReferenceFrames(m_environment.Folder(), produced, "yuv420p"), 720, 480);
            // Checked first, since the loop below maps exactly Result() frames and the two lists
            // are then compared one to one.
            ASSERT_EQ(static_cast<LONG>(numbers.size()), edit.Result());
            EXPECT_EQ(listener.m_progress.back(), edit.Result());
            std::vector<int> mapped;
            for (LONG frame = 0; frame < edit.Result(); ++frame) {
                LONG source = -1;
                // Null is passed for the outputs this test does not need, the movie and the mode.
                edit.MapFrame(frame, nullptr, &source, nullptr);
                mapped.push_back(firstNumber + source);
            }
            EXPECT_EQ(numbers, mapped);
            // Whole GOPs around each stretch: nothing from before the in
            // point's GOP (GOPs of 12 here) nor from the out point on, and
            // every stretch is there.
            for (const int number : numbers) {
                bool inside = false;
                // For marks 17 and 35 the numbers may run from 17 - 12 = 5 up to 34, counted from
                // firstNumber.
                for (size_t k = 0; k + 1 < marks.size(); k += 2)
                    inside = inside || (number >= firstNumber + marks[k] - 12 && number < firstNumber + marks[k + 1]);
                EXPECT_TRUE(inside) << number;
            }
            // The loop above would pass on an empty list; this one requires at least one picture
            // from between each pair of marks.
            for (size_t k = 0; k + 1 < marks.size(); k += 2)
                EXPECT_TRUE(std::any_of(numbers.begin(), numbers.end(), [&](int number) {
                    return number >= firstNumber + marks[k] && number < firstNumber + marks[k + 1];
                })) << "stretch " << marks[k];
        }
    }
}
