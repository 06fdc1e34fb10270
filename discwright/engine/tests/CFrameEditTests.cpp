// The frame-accurate edit engine against a Splicewell double registered
// under "Splicewell.dll": what the engine hands over (source list, segments,
// chapters, init record) and how it runs the conversion and reports it.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CFrameEdit.h"
#include "discwright/engine/DvdCompliance.h"
#include "discwright/engine/tests/DwjProjectText.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/engine/tests/ThrownException.h"
#include "makerlibs/splicewell/Splicewell.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"
#include "platform/ui/MessageBox.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/AppProfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A set of Double functions stands in for the library's entry points, playing back what g_script
// prescribes and noting there what the engine passed in. A test sets the script through Script,
// prepares and runs a CFrameEdit, then checks the init record, the copy from Seen and the calls
// kept by CRecordingListener. DoubleInit makes a session that remembers the engine's init record,
// and DoubleStartConvert calls the engine back through that record. The engine's worker and the
// test thread share the script and the sessions under g_lock, and g_changed announces each step
// one of them waits for. SetUp clears both for each test.
struct CSplicewellSession {
    bool stopped { false }; // latched by StopConvert
    // Set before a conversion returns FALSE, and read afterwards through DoubleGetLastError.
    LONG lastError { 0 };
    // Points at the engine's own record, not at a copy, so the record must stay valid until
    // StartConvert has returned.
    SplicewellInitParams* params { nullptr };
};

namespace {

// What the double plays and what it saw.
struct CSplicewellScript {
    // Played
    LONG initError { 0 };                      // non-zero: Init fails with it
    LONG convertError { 0 };                   // non-zero: StartConvert fails with it
    std::vector<std::string> progressPieces;   // an empty piece goes as a null data pointer
    std::vector<std::pair<BYTE, std::string>> units; // stream id, data
    // Whether the units are followed by the null unit that marks the end of the stream.
    bool endUnit { true };
    bool query { false };
    bool blockUntilStop { false };
    bool gateInit { false };                   // Init waits until the test opens the gate
    // What DoubleGetCurrentInfo reports, which should reach the listener as the encoder kind.
    LONG encoderKindInUse { 0 };
    std::vector<std::string> softwareEncoders;
    // Written over the isMpeg2 flag by DoubleGetMpegVideoInfo; 0 makes the base movie look like
    // something other than MPEG-2.
    LONG mpeg2FlagAfterInfo { 1 };

    // Seen
    SplicewellInitParams init;
    // A copy of the record Init's argument pointed to, valid only if hadVideo is set.
    VideoEncodeParams video;
    bool hadVideo { false };
    int initCalls { 0 };
    int startCalls { 0 };
    int stopCalls { 0 };
    int deInitCalls { 0 };
    // Set when a wait in the double ran into its 10 second limit. A run that is never released
    // then ends and can be reported, instead of hanging the tests.
    bool timedOut { false };
    // With gateInit, inInit tells the test that the worker has arrived in Init, and gateOpen lets
    // the worker go on.
    bool inInit { false };
    bool gateOpen { false };
    std::u16string videoInfoFile;
};

// Guards the script, the list of sessions and the stopped and lastError fields of each session. It
// is not recursive, so nothing that takes it may be called while it is held.
std::mutex g_lock;
// Shared by all waits, for the gate, for arrival in Init and for a stop. Each waiter therefore
// checks its own predicate, and notifiers wake everyone.
std::condition_variable g_changed;
CSplicewellScript g_script;
// Sessions stay here until the next SetUp. DeInit frees nothing, so a handle remains valid memory
// however late the engine uses it.
std::vector<std::unique_ptr<CSplicewellSession>> g_sessions;

// Only kind 1, the software encoders, has entries; other kinds report none.
LONG DoubleGetEncoderCount(LONG kind)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return kind == 1 ? static_cast<LONG>(g_script.softwareEncoders.size()) : 0;
}

BOOL DoubleGetEncoderDescription(LONG kind, LONG index, char* description)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    if (kind != 1 || index < 0 || static_cast<size_t>(index) >= g_script.softwareEncoders.size())
        return FALSE;
    const std::string& text = g_script.softwareEncoders[static_cast<size_t>(index)];
    // The buffer is cleared and at most one byte less than its size is copied, so the text always
    // ends in a zero.
    std::memset(description, 0, kSplicewellDescriptionBytes);
    text.copy(description, kSplicewellDescriptionBytes - 1);
    return TRUE;
}

BOOL DoubleGetMpegVideoInfo(LONG, const char16_t* fileName, VideoEncodeParams* video)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    g_script.videoInfoFile = fileName;
    video->width = 720;
    video->height = 480;
    video->bitrate = 2000000;
    // The mpeg2 record is optional. Changing its flag lets a test see how the engine reacts when
    // the file turns out not to be MPEG-2.
    if (video->mpeg2 != nullptr)
        video->mpeg2->isMpeg2 = g_script.mpeg2FlagAfterInfo;
    return TRUE;
}

// Records the request first, before the gate and before any failure, so a test can inspect it
// however Init ends.
HSPLICEWELL DoubleInit(SplicewellInitParams* params)
{
    std::unique_lock<std::mutex> lock(g_lock);
    ++g_script.initCalls;
    g_script.init = *params;
    g_script.hadVideo = params->videoParams != nullptr;
    if (params->videoParams != nullptr)
        g_script.video = *params->videoParams;
    if (g_script.gateInit) {
        g_script.inInit = true;
        g_changed.notify_all();
        // Waiting releases g_lock, which lets the test see inInit and open the gate through
        // Script.
        if (!g_changed.wait_for(lock, 10s, [] { return g_script.gateOpen; }))
            g_script.timedOut = true;
    }
    if (g_script.initError != 0) {
        // There is no session to ask when Init fails, so the code travels back in the caller's
        // record.
        params->errorCode = g_script.initError;
        return nullptr;
    }
    g_sessions.push_back(std::make_unique<CSplicewellSession>());
    g_sessions.back()->params = params;
    return g_sessions.back().get();
}

// Takes g_lock itself, so it is for code that does not hold it. The places in DoubleStartConvert
// that do hold it set lastError directly.
BOOL Fail(CSplicewellSession* session, LONG code)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    session->lastError = code;
    return FALSE;
}

// Plays the script in a fixed order: progress pieces, units, the end unit, the query, the wait for
// a stop, and last the scripted error. Any callback that answers FALSE ends it as cancelled.
BOOL DoubleStartConvert(HSPLICEWELL session, LONG)
{
    // Works from a copy so that g_lock is free during the callbacks. Those may lead back into
    // DoubleGetCurrentInfo or DoubleStopConvert, which take the lock.
    CSplicewellScript script;
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        ++g_script.startCalls;
        // A stop that came between Init and this call is latched in the session and must cancel
        // the conversion before anything is played.
        if (session->stopped) {
            session->lastError = SPLICEWELL_E_CANCELLED;
            return FALSE;
        }
        script = g_script;
    }
    SplicewellInitParams& init = *session->params;
    for (const std::string& piece : script.progressPieces) {
        // The engine sets no progress callback when the listener wants units, so the pieces are
        // then skipped.
        if (init.progressCallback == nullptr)
            break;
        const SplicewellProgress pair { piece.empty() ? nullptr : reinterpret_cast<const BYTE*>(piece.data()),
            static_cast<DWORD>(piece.size()) };
        if (!init.progressCallback(init.progressUser, &pair))
            return Fail(session, SPLICEWELL_E_CANCELLED);
    }
    // Units are stamped 1000, 4003, 7006 and so on, 3003 ticks or one NTSC picture apart. The
    // decode stamp is one picture earlier, so the first is -2003.
    LONGLONG stamp = 1000;
    for (const auto& [streamId, data] : script.units) {
        SplicewellUnit unit;
        unit.pts = stamp;
        unit.dts = stamp - 3003;
        unit.streamId = streamId;
        unit.subStreamId = static_cast<BYTE>(streamId == 0xBD ? 0x80 : 0);
        // Points into the local script copy, so the bytes are good only while the callback runs.
        unit.data = reinterpret_cast<const BYTE*>(data.data());
        unit.length = static_cast<DWORD>(data.size());
        stamp += 3003;
        if (!init.unitCallback(init.unitUser, &unit))
            return Fail(session, SPLICEWELL_E_CANCELLED);
    }
    if (script.endUnit && !init.unitCallback(init.unitUser, nullptr))
        return Fail(session, SPLICEWELL_E_CANCELLED);
    if (script.query && !init.queryCallback(init.queryUser, 3, 4))
        return Fail(session, SPLICEWELL_E_CANCELLED);
    if (script.blockUntilStop) {
        std::unique_lock<std::mutex> lock(g_lock);
        // The predicate also covers a stop that came before the wait began. Cancelled is returned
        // after a timeout too, so only timedOut tells the two apart.
        if (!g_changed.wait_for(lock, 10s, [&] { return session->stopped; }))
            g_script.timedOut = true;
        session->lastError = SPLICEWELL_E_CANCELLED;
        return FALSE;
    }
    if (script.convertError != 0)
        return Fail(session, script.convertError);
    return TRUE;
}

LONG DoubleGetLastError(HSPLICEWELL session)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return session->lastError;
}

BOOL DoubleGetCurrentInfo(HSPLICEWELL, SplicewellCurrentInfo* info)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    info->encoderKind = g_script.encoderKindInUse;
    return TRUE;
}

void DoubleStopConvert(HSPLICEWELL session)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    ++g_script.stopCalls;
    // Never cleared again, so a stop holds for the whole life of the session, whether or not a
    // conversion is running yet.
    session->stopped = true;
    g_changed.notify_all();
}

void DoubleDeInit(HSPLICEWELL)
{
    const std::lock_guard<std::mutex> lock(g_lock);
    ++g_script.deInitCalls;
}

void RegisterSplicewellDouble()
{
    // Pairs a function with the exported name of its entry, looked up by index, so the engine
    // finds the double under the library's own names.
    const auto entry = [](SplicewellEntry which, auto function) {
        return CModuleExport { kSplicewellEntryNames[which], 0,
            EntryAddress(function) };
    };
    RegisterModule(CModuleDefinition { kSplicewellModuleName, GetProgramFolder(),
        {
            entry(SPLICEWELL_GET_ENCODER_COUNT, &DoubleGetEncoderCount),
            entry(SPLICEWELL_GET_ENCODER_DESCRIPTION, &DoubleGetEncoderDescription),
            entry(SPLICEWELL_GET_MPEG_VIDEO_INFO, &DoubleGetMpegVideoInfo),
            entry(SPLICEWELL_INIT, &DoubleInit),
            entry(SPLICEWELL_START_CONVERT, &DoubleStartConvert),
            entry(SPLICEWELL_GET_LAST_ERROR, &DoubleGetLastError),
            entry(SPLICEWELL_GET_CURRENT_INFO, &DoubleGetCurrentInfo),
            entry(SPLICEWELL_STOP_CONVERT, &DoubleStopConvert),
            entry(SPLICEWELL_DEINIT, &DoubleDeInit),
        } });
}

// Returns a copy taken under the lock, so a test can look at it while the worker is still changing
// the original.
CSplicewellScript Seen()
{
    const std::lock_guard<std::mutex> lock(g_lock);
    return g_script;
}

// One OnUnit call as it was received, with the bytes copied because the pointer does not outlast
// the call.
struct CUnitCall {
    std::string data;
    LONGLONG pts { 0 };
    BYTE streamId { 0 };
    LONG pictures { 0 };
    LONG encoderKind { 0 };
    bool null { false };
};

// Keeps every call without a lock of its own. The tests read it only after Run or Stop has
// returned, when the worker has finished.
class CRecordingListener : public IMpegEditCallback {
public:
    BOOL OnProgress(const BYTE* data, DWORD length, LONG progress, LONG encoderKind) override
    {
        // Builds a string straight from the pointer, relying on the engine to hold back pieces
        // without data.
        m_progress.emplace_back(std::string(reinterpret_cast<const char*>(data), length), progress);
        m_progressKind = encoderKind;
        return TRUE;
    }
    // FALSE makes the engine give up before it calls Init.
    BOOL OnStart() override { return m_startAnswer; }
    void OnComplete() override { ++m_completes; }
    void OnError(CException* exception) override
    {
        ++m_errors;
        m_errorWasNull = exception == nullptr;
        if (exception == nullptr)
            return;
        // Tells the exception kinds apart by cast. A memory exception has no string id, so it
        // leaves the id at 0 and sets its own flag.
        const auto* pino = dynamic_cast<CPinoException*>(exception);
        m_errorId = pino != nullptr ? pino->GetStringId() : 0;
        m_errorIsMemory = dynamic_cast<CMemoryException*>(exception) != nullptr;
        // The text is fetched at once, so nothing of the exception is needed after the call.
        char16_t text[512] {};
        exception->GetErrorMessage(text, 512);
        m_errorText = text;
    }
    BOOL OnLibraryQuery(LONG a, LONG b) override
    {
        m_query = { a, b };
        return m_queryAnswer;
    }
    BOOL WantsUnits() override { return m_wantsUnits; }
    BOOL OnUnit(const BYTE* data, DWORD length, LONGLONG pts, LONGLONG, BYTE streamId, BYTE, LONG pictures,
        LONG encoderKind) override
    {
        // Thrown as a pointer, the way MFC exceptions are, from inside the engine's unit callback.
        // The engine has to catch it there and hand it to OnError.
        if (m_throwOnUnit)
            throw new CPinoException(CString(u"listener failed"));
        CUnitCall call;
        call.null = data == nullptr;
        if (data != nullptr)
            call.data.assign(reinterpret_cast<const char*>(data), length);
        call.pts = pts;
        call.streamId = streamId;
        call.pictures = pictures;
        call.encoderKind = encoderKind;
        m_units.push_back(call);
        return TRUE;
    }

    BOOL m_startAnswer { TRUE };
    BOOL m_queryAnswer { TRUE };
    BOOL m_wantsUnits { FALSE };
    bool m_throwOnUnit { false };

    int m_completes { 0 };
    int m_errors { 0 };
    bool m_errorWasNull { false };
    UINT m_errorId { 0 };
    bool m_errorIsMemory { false };
    CString m_errorText;
    std::vector<std::pair<std::string, LONG>> m_progress;
    LONG m_progressKind { -1 };
    std::vector<CUnitCall> m_units;
    std::pair<LONG, LONG> m_query { 0, 0 };
};

class FrameEditTest : public ::testing::Test {
protected:
    // The script and the sessions are globals that outlive a fixture, so they are reset here, or
    // one test's settings would leak into the next.
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        RegisterSplicewellDouble();
        const std::lock_guard<std::mutex> lock(g_lock);
        g_script = CSplicewellScript {};
        g_sessions.clear();
    }

    // Changes only what the function touches; the rest of the script stays as earlier steps of the
    // same test left it.
    static void Script(const std::function<void(CSplicewellScript&)>& change)
    {
        const std::lock_guard<std::mutex> lock(g_lock);
        change(g_script);
    }

    static void Profile(LPCWSTR entry, int value) { CAppProfile::Current().WriteProfileInt(u"Profiles", entry, value); }

    // Runs a prepared engine to its end with the listener.
    static void Run(CFrameEdit& edit, CRecordingListener& listener)
    {
        edit.Start(&listener);
        edit.Wait();
    }

    // The two-movie title: the first keeps 100-199 and 300-349 with chapters
    // at 120 and 250, the second keeps 0-49.
    void LoadTwoMovieTitle(const std::string& output = "")
    {
        // The kept stretches are 100 + 50 pictures of the first movie and 50 of the second, 200 in
        // all. Chapter 250 falls on purpose into the gap between 200 and 300.
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 400;
        m_first = MakeTestMedia(m_environment.Folder(), "first.mpg", options);
        options.frames = 60;
        m_second = MakeTestMedia(m_environment.Folder(), "second.mpg", options);
        const auto mark = [](const std::string& section, int frame, const std::string& extra = "") {
            return DwjMarkSection(section, frame, 90000, extra);
        };
        // The offsets, level and crop are set on the first movie only, so the second shows what
        // the lists hold without them.
        const std::string text = "[PROJECT]\nMAJORVERSION=2\nMINORVERSION=0\nMOVIECOUNT=2\n"
            "[MOVIE0]\nPATHNAME=" + m_first.string() + "\nMARKCOUNT=4\nCHAPTERCOUNT=2\nAUDIO_OFFSET_FILE=3\nAUDIO_LEVEL=50\n"
            + mark("MOVIE0_MARK0", 100, "AUDIO_OFFSET_MARK=2\n") + mark("MOVIE0_MARK1", 200)
            + mark("MOVIE0_MARK2", 300, "CROP_MARK_TOP=8\n") + mark("MOVIE0_MARK3", 350)
            + mark("MOVIE0_CHAPTER0", 120) + mark("MOVIE0_CHAPTER1", 250)
            + "[MOVIE1]\nPATHNAME=" + m_second.string() + "\nMARKCOUNT=2\n" + mark("MOVIE1_MARK0", 0)
            + mark("MOVIE1_MARK1", 50) + output;
        LoadDwjProjectText(m_model, m_environment.Folder() / "title.dwj", text);
        ASSERT_EQ(m_model.GetMovieList().size(), 2u);
    }

    CHostTestEnvironment m_environment;
    CPinoDocModel m_model;
    fs::path m_first;
    fs::path m_second;
};

TEST_F(FrameEditTest, EncoderLibraryAndQualityComeFromTheProfile)
{
    struct Case {
        int softEncoder; // -1: unset
        const char16_t* library;
    };
    // The unset case has to come first, because a value written to the profile stays for the rest
    // of the test. 0 and the unknown 7 both fall back to Pressa3.dll.
    for (const Case& c : { Case { -1, u"Pressa3.dll" }, Case { 0, u"Pressa3.dll" }, Case { 7, u"Pressa3.dll" },
             Case { 1, u"Pressa.dll" }, Case { 2, u"Pressa2.dll" } }) {
        if (c.softEncoder >= 0)
            Profile(u"SoftEncoder", c.softEncoder);
        CFrameEdit edit(&m_model);
        // Prepare fails on an empty title but still fills the init record, which is all these
        // checks need.
        EXPECT_FALSE(edit.Prepare(-1)); // nothing to produce in an empty title
        EXPECT_EQ(std::u16string(edit.GetInitRecord().params.encoderLibrary), std::u16string(c.library))
            << "SoftEncoder " << c.softEncoder;
    }

    struct QualityCase {
        LONG encodeQuality;
        LPCWSTR entry; // null: nothing stored
        int stored;
        LONG quality;
    };
    // The cases without an entry come first, before anything is stored. A stored value outside 0
    // to 100 is not clamped but replaced by 75: both 150 and -1 give 75, not 100, 0 or the unset
    // default of 63.
    for (const QualityCase& c : { QualityCase { 0, nullptr, 0, 63 }, QualityCase { 1, nullptr, 0, 75 },
             QualityCase { 2, nullptr, 0, 87 }, QualityCase { 0, u"QualitySpeed", 150, 75 },
             QualityCase { 0, u"QualitySpeed", -1, 75 }, QualityCase { 1, u"QualityNormal", 40, 40 },
             QualityCase { 2, u"QualityQuality", 100, 100 } }) {
        if (c.entry != nullptr)
            Profile(c.entry, c.stored);
        m_model.GetWriteMovieParam().m_nEncodeQuality = c.encodeQuality;
        CFrameEdit edit(&m_model);
        edit.Prepare(-1);
        EXPECT_EQ(edit.GetInitRecord().params.quality, c.quality) << "encode quality " << c.encodeQuality;
    }

    // VBV buffer control unless the profile turns it off.
    CFrameEdit edit(&m_model);
    edit.Prepare(-1);
    EXPECT_EQ(edit.GetInitRecord().params.flags & SPLICEWELL_FLAG_VBV_CONTROL, SPLICEWELL_FLAG_VBV_CONTROL);
    Profile(u"DisableVbvBufferControl", 1);
    // The same engine is prepared again, which shows that Prepare reads the profile afresh each
    // time.
    edit.Prepare(-1);
    EXPECT_EQ(edit.GetInitRecord().params.flags & SPLICEWELL_FLAG_VBV_CONTROL, 0u);
}

TEST_F(FrameEditTest, EncoderIsMatchedByItsDescription)
{
    // The third name is not ASCII, so it matches only if the library's byte text is converted
    // properly before the comparison.
    Script([](CSplicewellScript& s) { s.softwareEncoders = { "Soft A", "Soft Encoder B", "エンコーダ" }; });
    CWriteMovieParam& parameters = m_model.GetWriteMovieParam();
    // Encode quality 0 gives 63 without a match, while a match gives 87, so the quality shows
    // which path was taken.
    parameters.m_nEncodeQuality = 0;
    struct Case {
        LONG type;
        const char16_t* name;
        LONG kind;
        LONG index;
        LONG quality;
    };
    // Only type 1 with the full name in the same case matches. "soft a" differs in case and "Soft"
    // is only a beginning, so both fall back to kind 0 and index 0.
    const Case cases[] = { { 1, u"Soft Encoder B", 1, 1, 87 }, { 1, u"エンコーダ", 1, 2, 87 }, { 1, u"soft a", 0, 0, 63 },
        { 1, u"Soft", 0, 0, 63 }, { 1, u"", 0, 0, 63 }, { 2, u"Soft A", 0, 0, 63 }, { 0, u"Soft A", 0, 0, 63 } };
    for (const Case& c : cases) {
        parameters.m_nEncoderType = c.type;
        parameters.m_strEncoderName = c.name;
        CFrameEdit edit(&m_model);
        edit.Prepare(-1);
        const SplicewellInitParams& init = edit.GetInitRecord().params;
        EXPECT_EQ(init.encoderKind, c.kind) << "case " << (&c - cases);
        EXPECT_EQ(init.encoderIndex, c.index);
        EXPECT_EQ(init.quality, c.quality);
    }
    // A match takes QualityQuality, held to 0..100 like the others.
    Profile(u"QualityQuality", 101);
    parameters.m_nEncoderType = 1;
    parameters.m_strEncoderName = u"Soft A";
    CFrameEdit edit(&m_model);
    edit.Prepare(-1);
    // 101 is out of range and becomes 75, not 87 or 100.
    EXPECT_EQ(edit.GetInitRecord().params.quality, 75);
}

TEST_F(FrameEditTest, TwoMovieTitleMapsFramesListsChaptersAndPreparesParts)
{
    LoadTwoMovieTitle();
    CMovieItem* first = m_model.GetMovie(0);
    CMovieItem* second = m_model.GetMovie(1);
    CFrameEdit edit(&m_model);
    ASSERT_TRUE(edit.Prepare(-1));
    EXPECT_EQ(edit.Result(), 200);

    struct MapCase {
        LONG frame;
        CMovieItem* movie;
        LONG source;
    };
    // The stretches start at output pictures 0, 100 and 150. Picture 120 is therefore 20 into the
    // second, frame 320. Picture 500 lies past the end and is held at the last stretch's out
    // frame, 50.
    for (const MapCase& c : { MapCase { 0, first, 100 }, MapCase { 99, first, 199 }, MapCase { 100, first, 300 },
             MapCase { 120, first, 320 }, MapCase { 149, first, 349 }, MapCase { 150, second, 0 },
             MapCase { 160, second, 10 }, MapCase { 500, second, 50 } }) {
        CMovieItem* movie = nullptr;
        LONG source = -1;
        LONG mode = -1;
        edit.MapFrame(c.frame, &movie, &source, &mode);
        EXPECT_EQ(movie, c.movie) << "frame " << c.frame;
        EXPECT_EQ(source, c.source) << "frame " << c.frame;
        EXPECT_EQ(mode, MPEG_EDIT_SEGMENT_ENCODE) << "frame " << c.frame;
    }

    // The lists as Splicewell walks them.
    const SplicewellInitParams& init = edit.GetInitRecord().params;
    const SplicewellSource* source = init.sources;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(CString(source->fileName), WidePath(m_first));
    EXPECT_EQ(source->item, first);
    EXPECT_FALSE(source->keepsNothing);
    const SplicewellSegment* segment = source->segments;
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->inFrame, 100);
    EXPECT_EQ(segment->outFrame, 200);
    EXPECT_EQ(segment->startTime, first->GetFramePeriod() * 100);
    // The end time is the start of the last kept picture, 199, although outFrame is 200.
    EXPECT_EQ(segment->endTime, first->GetFramePeriod() * 199);
    EXPECT_EQ(segment->startTimeStamp, 90000 + 100 * 3003);
    // The end stamp follows the same rule: 90000 + 199 * 3003 = 687597, one picture before the
    // stamp of the out mark.
    EXPECT_EQ(segment->endTimeStamp, 90000 + 200 * 3003 - 3003);
    EXPECT_EQ(segment->kind, SPLICEWELL_SEGMENT_COPY);
    // The movie's offset of 3 ms and the mark's 2 ms add up, and 90 ticks a millisecond make it
    // 450.
    EXPECT_EQ(segment->audioOffset, (3 + 2) * 90);
    // The level is optional: 50 percent arrives as 0.5, and a movie without a level has a null
    // pointer, as checked for the second one below.
    ASSERT_NE(segment->audioLevel, nullptr);
    EXPECT_FLOAT_EQ(*segment->audioLevel, 0.5f);
    const SplicewellSegment* cropped = segment->next;
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped->kind, SPLICEWELL_SEGMENT_ENCODE); // its in mark changes the crop
    ASSERT_NE(cropped->crop, nullptr);
    EXPECT_EQ(cropped->crop->top, 8);
    EXPECT_EQ(cropped->next, nullptr);
    // Only the chapter inside a kept stretch.
    ASSERT_NE(source->chapters, nullptr);
    // Chapter 120 gets 90000 + 120 * 3003 = 450360. Chapter 250 lies in no kept stretch and must
    // be absent.
    EXPECT_EQ(source->chapters->timeStamp, 90000 + 120 * 3003);
    EXPECT_EQ(source->chapters->next, nullptr);
    ASSERT_NE(source->next, nullptr);
    EXPECT_EQ(source->next->item, second);
    EXPECT_EQ(source->next->segments->audioLevel, nullptr);
    EXPECT_EQ(source->next->next, nullptr);

    // Copy path without audio conversion: the base movie's position, no video record.
    EXPECT_EQ(init.videoParams, nullptr);
    EXPECT_EQ(init.baseMoviePosition, 0);

    // The second stretch of the first movie alone.
    ASSERT_TRUE(edit.Prepare(1));
    EXPECT_EQ(edit.Result(), 50);
    const SplicewellSource* part = edit.GetInitRecord().params.sources;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->item, first);
    EXPECT_EQ(part->next, nullptr);
    ASSERT_NE(part->segments, nullptr);
    EXPECT_EQ(part->segments->inFrame, 300);
    EXPECT_EQ(part->segments->next, nullptr);
    EXPECT_EQ(part->chapters, nullptr);
    CMovieItem* movie = nullptr;
    LONG frame = -1;
    edit.MapFrame(10, &movie, &frame, nullptr);
    EXPECT_EQ(movie, first);
    // The part is numbered from its own start, so picture 10 is frame 310.
    EXPECT_EQ(frame, 310);
    // Past the title's stretches there is nothing to produce.
    EXPECT_FALSE(edit.Prepare(3));
    // A failed Prepare also drops the lists of the one before, so no stale sources remain in the
    // record.
    EXPECT_EQ(edit.GetInitRecord().params.sources, nullptr);
}

TEST_F(FrameEditTest, EncodingAndAudioRulesFillTheParameterRecords)
{
    LoadTwoMovieTitle();
    CWriteMovieParam& parameters = m_model.GetWriteMovieParam();
    parameters.m_nMode = 1;
    parameters.m_bOriginalSize = 1;
    parameters.m_nStorageType = 4;
    {
        CFrameEdit edit(&m_model);
        ASSERT_TRUE(edit.Prepare(-1));
        const CFrameEditInit& record = edit.GetInitRecord();
        // The parameters point at records inside the same CFrameEditInit, so that object has to
        // stay in place while the pointers are in use.
        ASSERT_EQ(record.params.videoParams, &record.video);
        EXPECT_EQ(record.video.flags & SPLICEWELL_VIDEO_ENCODE, SPLICEWELL_VIDEO_ENCODE);
        EXPECT_EQ(record.video.width, 720);
        EXPECT_EQ(record.video.mpeg2, &record.mpeg2);
        EXPECT_EQ(record.mpeg2.isMpeg2, 1);
        EXPECT_EQ(record.video.audio, &record.audio);
        EXPECT_GE(record.video.maxBitrate, record.video.bitrate);
        EXPECT_EQ(record.params.outputKind, SPLICEWELL_OUTPUT_STORAGE4);
        EXPECT_TRUE(record.params.sources->keepOriginalSize);
        EXPECT_EQ(record.params.sources->segments->kind, SPLICEWELL_SEGMENT_ENCODE);
    }

    // Copying under the strict rule: audio the rule refuses is forced and
    // re-encoded, the video record comes from the base movie's file.
    parameters.m_nMode = 0;
    parameters.m_nStorageType = 0;
    // Makes the second movie the base, so the file name checked below tells which movie was asked
    // about.
    parameters.m_nParamMovieIndex = 1;
    Script([](CSplicewellScript& s) { s.mpeg2FlagAfterInfo = 0; });
    CFrameEdit edit(&m_model);
    // The rule has to be set before Prepare, which applies it.
    edit.m_nAudioRuleMode = FRAME_EDIT_AUDIO_RULE_STRICT;
    ASSERT_TRUE(edit.Prepare(1)); // the rules always take the whole title
    EXPECT_EQ(edit.Result(), 200);
    const CFrameEditInit& record = edit.GetInitRecord();
    // In copy mode the video record is filled from a file, and it must be the base movie's, not
    // the first in the list.
    EXPECT_EQ(Seen().videoInfoFile, WidePath(m_second).Str());
    ASSERT_EQ(record.params.videoParams, &record.video);
    EXPECT_EQ(record.video.mpeg2, nullptr); // not MPEG-2 after all
    EXPECT_EQ(record.video.flags & SPLICEWELL_VIDEO_ENCODE, SPLICEWELL_VIDEO_ENCODE);
    EXPECT_TRUE(CheckDvdAudioStrict(record.audio));
    AudioEncodeParams given;
    m_model.GetOutputAudioInfo(given, &parameters);
    // The expected flag is worked out from the audio settings the model gives before the rule is
    // applied: re-encoding is due exactly when those fail the strict check.
    EXPECT_EQ((record.params.flags & SPLICEWELL_FLAG_REENCODE_AUDIO) != 0, !CheckDvdAudioStrict(given));
    // The original size option is still on from above, but it counts only when the mode is to
    // encode.
    EXPECT_FALSE(record.params.sources->keepOriginalSize);
    EXPECT_EQ(record.params.outputKind, SPLICEWELL_OUTPUT_PROGRAM);
}

TEST_F(FrameEditTest, UnitsAndProgressReachTheListener)
{
    CFrameEdit edit(&m_model);
    // The title is empty, so the result is not checked. The double plays its script whatever the
    // sources are.
    edit.Prepare(-1);
    Script([](CSplicewellScript& s) {
        s.units = { { 0xE0, "v1" }, { 0xC0, "a1" }, { 0xE0, "v2" } };
        // Units and pieces are both scripted, so each run below shows which of them the engine
        // asked for.
        s.progressPieces = { "pack1", "", "pack2" };
        s.encoderKindInUse = 2;
    });

    CRecordingListener units;
    units.m_wantsUnits = TRUE;
    Run(edit, units);
    EXPECT_EQ(Seen().init.progressCallback, nullptr); // no program stream while units are wanted
    EXPECT_EQ(units.m_completes, 1);
    EXPECT_EQ(units.m_errors, 0);
    // Three scripted units and the closing null one.
    ASSERT_EQ(units.m_units.size(), 4u);
    EXPECT_EQ(units.m_units[0].data, "v1");
    EXPECT_EQ(units.m_units[0].pts, 1000);
    EXPECT_EQ(units.m_units[0].pictures, 1);
    EXPECT_EQ(units.m_units[1].streamId, 0xC0);
    // The count goes up with video units only, so the audio unit between the two pictures still
    // reports 1.
    EXPECT_EQ(units.m_units[1].pictures, 1);
    EXPECT_EQ(units.m_units[2].pictures, 2);
    EXPECT_EQ(units.m_units[2].encoderKind, 2);
    EXPECT_TRUE(units.m_units[3].null);
    // The closing unit carries the engine's prepared total, not the number of pictures counted so
    // far.
    EXPECT_EQ(units.m_units[3].pictures, edit.Result());
    EXPECT_TRUE(units.m_progress.empty());

    CRecordingListener stream;
    // The engine is run again without a new Prepare, and the callbacks follow the new listener's
    // wishes.
    Run(edit, stream);
    EXPECT_NE(Seen().init.progressCallback, nullptr);
    EXPECT_EQ(stream.m_completes, 1);
    ASSERT_EQ(stream.m_progress.size(), 2u); // the piece without data is not passed on
    EXPECT_EQ(stream.m_progress[0].first, "pack1");
    EXPECT_EQ(stream.m_progress[1].first, "pack2");
    EXPECT_EQ(stream.m_progressKind, 2);
    EXPECT_TRUE(stream.m_units.empty());
}

TEST_F(FrameEditTest, ErrorCodesBecomeTheirMessages)
{
    struct Case {
        LONG code;
        UINT id; // 0 with memory: a memory exception; 0 otherwise: no exception
        bool memory;
    };
    // 11251 is the general message, given for several codes and for 40, which lies beyond the
    // list. Code 5 becomes a memory exception, and 9 reports no exception, like a stopped run.
    const Case cases[] = { { 1, 11251, false }, { 2, 11305, false }, { 3, 11251, false }, { 4, 11306, false },
        { 5, 0, true }, { 6, 11307, false }, { 7, 11308, false }, { 8, 11251, false }, { 9, 0, false },
        { 10, 11251, false }, { 11, 149, false }, { 12, 151, false }, { 13, 11251, false }, { 40, 11251, false } };
    CFrameEdit edit(&m_model);
    edit.Prepare(-1);
    for (const Case& c : cases) {
        Script([&](CSplicewellScript& s) { s.convertError = c.code; });
        CRecordingListener listener;
        Run(edit, listener);
        EXPECT_EQ(listener.m_completes, 0) << "code " << c.code;
        ASSERT_EQ(listener.m_errors, 1) << "code " << c.code;
        EXPECT_EQ(listener.m_errorWasNull, c.id == 0 && !c.memory) << "code " << c.code;
        EXPECT_EQ(listener.m_errorId, c.id) << "code " << c.code;
        EXPECT_EQ(listener.m_errorIsMemory, c.memory) << "code " << c.code;
    }

    // The texts, and a failure of Init read from its record.
    Script([](CSplicewellScript& s) { s.convertError = 11; });
    CRecordingListener audio;
    Run(edit, audio);
    EXPECT_EQ(audio.m_errorText,
        CString(u"Audio format not supported.\nPlease enable \"Audio Re-encode\" and set the audio settings."));
    // The conversion error is cleared, so the message can come only from Init.
    Script([](CSplicewellScript& s) {
        s.convertError = 0;
        s.initError = 12;
    });
    const int startsBefore = Seen().startCalls;
    CRecordingListener init;
    Run(edit, init);
    EXPECT_EQ(init.m_errorId, 151u);
    EXPECT_EQ(init.m_errorText, CString(u"The frame rate does not match HDV/HD2 standards. Can not convert to HDV/HD2."));
    // After a failed Init the engine must not go on to StartConvert.
    EXPECT_EQ(Seen().startCalls, startsBefore);

    // Success, then a listener that cancels before anything happens.
    Script([](CSplicewellScript& s) { s.initError = 0; });
    CRecordingListener fine;
    Run(edit, fine);
    EXPECT_EQ(fine.m_completes, 1);
    EXPECT_EQ(fine.m_errors, 0);
    const int initsBefore = Seen().initCalls;
    CRecordingListener cancels;
    cancels.m_startAnswer = FALSE;
    Run(edit, cancels);
    EXPECT_EQ(Seen().initCalls, initsBefore);
    // A run refused in OnStart ends silently, with neither a completion nor an error.
    EXPECT_EQ(cancels.m_completes + cancels.m_errors, 0);
}

TEST_F(FrameEditTest, StoppedRunsEndWithoutAMessage)
{
    // Stop while Splicewell runs.
    {
        Script([](CSplicewellScript& s) { s.blockUntilStop = true; });
        CFrameEdit edit(&m_model);
        edit.Prepare(-1);
        CRecordingListener listener;
        edit.Start(&listener);
        // Stop may overtake the worker before the conversion has begun. The latch in the session
        // covers that case, and the outcome has to be the same.
        edit.Stop();
        EXPECT_EQ(listener.m_errors, 1);
        EXPECT_TRUE(listener.m_errorWasNull);
        EXPECT_EQ(listener.m_completes, 0);
        // Shows that the stop released the conversion, not the 10 second limit.
        EXPECT_FALSE(Seen().timedOut);
    }

    // Stop asked while the worker is still in Init, before StartConvert begins.
    {
        Script([](CSplicewellScript& s) {
            // Starts from a fresh script, dropping what the block before set and saw, such as its
            // stop count.
            s = CSplicewellScript {};
            s.blockUntilStop = true;
            s.gateInit = true;
        });
        CFrameEdit edit(&m_model);
        edit.Prepare(-1);
        CRecordingListener listener;
        edit.Start(&listener);
        {
            std::unique_lock<std::mutex> lock(g_lock);
            // Holds the test until the worker is certainly inside Init, so the stop below falls
            // before StartConvert.
            ASSERT_TRUE(g_changed.wait_for(lock, 10s, [] { return g_script.inInit; }));
        }
        // Stop's flag is set before the worker leaves Init (Stop sets it
        // first too), then Stop waits for the worker the gate holds.
        edit.AskStop();
        // Stop needs a thread of its own, because it would block this one, which still has to open
        // the gate.
        std::thread stopper([&] { edit.Stop(); });
        Script([](CSplicewellScript& s) { s.gateOpen = true; });
        g_changed.notify_all();
        // Joined before the listener is read, as Stop returns only when the worker has finished.
        stopper.join();
        EXPECT_EQ(listener.m_errors, 1);
        EXPECT_TRUE(listener.m_errorWasNull);
        EXPECT_FALSE(Seen().timedOut);
    }

    // A query answered no stops the conversion too.
    {
        Script([](CSplicewellScript& s) {
            s = CSplicewellScript {};
            s.query = true;
        });
        CFrameEdit edit(&m_model);
        edit.Prepare(-1);
        CRecordingListener listener;
        // The refusal passes through the query callback back to the double, which then ends as
        // cancelled.
        listener.m_queryAnswer = FALSE;
        Run(edit, listener);
        EXPECT_EQ(listener.m_query, (std::pair<LONG, LONG> { 3, 4 }));
        EXPECT_EQ(listener.m_errors, 1);
        EXPECT_TRUE(listener.m_errorWasNull);
    }
}

TEST_F(FrameEditTest, AListenerThatThrowsIsReportedWithItsException)
{
    Script([](CSplicewellScript& s) {
        // Two units are scripted but the listener throws at the first, so a run that went on
        // regardless would throw twice.
        s.units = { { 0xE0, "v1" }, { 0xE0, "v2" } };
    });
    CFrameEdit edit(&m_model);
    edit.Prepare(-1);
    CRecordingListener listener;
    listener.m_wantsUnits = TRUE;
    listener.m_throwOnUnit = true;
    Run(edit, listener);
    EXPECT_EQ(listener.m_completes, 0);
    ASSERT_EQ(listener.m_errors, 1);
    // Unlike a stop, this failure has to arrive with the listener's own exception and text, not as
    // a plain cancellation.
    EXPECT_FALSE(listener.m_errorWasNull);
    EXPECT_EQ(listener.m_errorText, CString(u"listener failed"));
}

} // namespace
