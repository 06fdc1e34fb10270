// The calls themselves: handles checked by kind and instance, malformed
// sequences refused with a status, each kind of stop returning its status
// and leaving no VIDEO_TS, progress records in order, and the module entries.

#include "makerlibs/calvex/tests/CalvexTestSupport.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

namespace {

// The two stop statuses are ruled out by name, so a build that was merely stopped cannot pass for
// one that failed, whatever bits its status carries.
bool IsFailure(DWORD status) { return (status & DVDV_FAILURE_BIT) != 0 && status != DVDV_S_PROGRESS_STOPPED
        && status != DVDV_S_READ_STOPPED; }

// Each test gets its own instance in m_instance, and TearDown ends whatever handle that field
// holds by then. A test that replaces the instance must therefore store the new handle there, as
// BadStreamsFail does.
class CalvexCallTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Dvdv_Initialize(&m_instance), DVDV_OK); }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed fatally; the handle is then still 0 and
        // there is nothing to end.
        if (m_instance != 0) {
            // This is also a check on every test of the fixture: after refused calls and stopped
            // or failed builds the instance must still end normally.
            EXPECT_EQ(Dvdv_Terminate(m_instance), DVDV_OK);
        }
    }

    // The calls take UTF-16 paths, so the UTF-8 path is converted. The folder is only named here,
    // not created.
    std::u16string Folder(const std::string& name) const
    {
        std::u16string folder;
        Utf8ToUtf16((m_temp.Path() / name).string(), folder);
        return folder;
    }

    // One title of video and audio, the streams given.
    void AddTitle(CTestStream& video, CTestStream* audio)
    {
        const DvdvVtsAttributes attributes = TitleAttributes(false, false, audio != nullptr ? "mp2" : "none", false);
        DVDVHANDLE vts = 0, vob = 0, title = 0, pgc = 0;
        // A failed ASSERT in this helper leaves the helper alone; the test that called it runs on
        // with a half-built title.
        ASSERT_EQ(Dvdv_AddVts(m_instance, &attributes, &vts), DVDV_OK);
        ASSERT_EQ(DvdvVts_AddVob(vts, &vob), DVDV_OK);
        const DvdvVideoDescription description = VideoDescription(false, false);
        // The VOB is handed the address of the caller's stream, and the reads come later, during
        // Dvdv_Build. The stream must stay alive at that address until the last build is over.
        ASSERT_EQ(DvdvVob_SetVideoStream(vob, &CTestStream::Read, &video, &description), DVDV_OK);
        if (audio != nullptr) {
            const DvdvAudioDescription audioDescription = AudioDescription("mp2");
            ASSERT_EQ(DvdvVob_AddAudioStream(vob, &CTestStream::Read, audio, &audioDescription, FALSE), DVDV_OK);
        }
        ASSERT_EQ(DvdvVts_AddTitle(vts, &title), DVDV_OK);
        ASSERT_EQ(DvdvTitle_AddPgc(title, &pgc), DVDV_OK);
        ASSERT_EQ(DvdvPgc_AddPrograms(pgc, vob), DVDV_OK);
    }

    CTestMedia Media(int frames)
    {
        CTestMedia media;
        media.folder = m_temp.Path();
        media.frames = frames;
        return media;
    }

    CTempDir m_temp;
    DVDVHANDLE m_instance { 0 };
};

// Every refused call has just one thing wrong with it: the kind of the object, its instance, its
// owner or its lifetime. The accepted calls in between show that a refusal leaves the objects
// usable.
TEST_F(CalvexCallTest, HandlesAreCheckedByKindAndInstance)
{
    DVDVHANDLE vts = 0, title = 0, pgc = 0, other = 0, otherVts = 0;
    const DvdvVtsAttributes attributes;
    ASSERT_EQ(Dvdv_AddVts(m_instance, &attributes, &vts), DVDV_OK);
    ASSERT_EQ(DvdvVts_AddTitle(vts, &title), DVDV_OK);
    EXPECT_EQ(DvdvVts_AddTitle(title, &pgc), DVDV_E_INVALID_HANDLE);      // a title is no VTS
    EXPECT_EQ(DvdvTitle_AddPgc(m_instance, &pgc), DVDV_E_INVALID_HANDLE); // nor is the instance
    EXPECT_EQ(DvdvTitle_AddPgc(0, &pgc), DVDV_E_INVALID_HANDLE);
    // Only a title set and a title exist so far, so a number 100 higher has the right instance but
    // names no object.
    EXPECT_EQ(DvdvTitle_AddPgc(title + 100, &pgc), DVDV_E_INVALID_HANDLE);
    EXPECT_EQ(Dvdv_AddVts(vts, &attributes, &other), DVDV_E_INVALID_HANDLE);
    ASSERT_EQ(DvdvTitle_AddPgc(title, &pgc), DVDV_OK);

    // A VOB of another instance, or of a menu, cannot feed a title PGC.
    ASSERT_EQ(Dvdv_Initialize(&other), DVDV_OK);
    DVDVHANDLE foreignVob = 0, menu = 0, menuVob = 0;
    ASSERT_EQ(Dvdv_AddVts(other, &attributes, &otherVts), DVDV_OK);
    ASSERT_EQ(DvdvVts_AddVob(otherVts, &foreignVob), DVDV_OK);
    // The kind is right and the other instance is still alive, so only the check on the owning
    // instance can refuse this VOB.
    EXPECT_EQ(DvdvPgc_AddPrograms(pgc, foreignVob), DVDV_E_INVALID_HANDLE);
    ASSERT_EQ(Dvdv_CreateMenu(m_instance, nullptr, &menu), DVDV_OK);
    ASSERT_EQ(DvdvMenu_AddVob(menu, &menuVob), DVDV_OK);
    // Here instance and kind both fit; what rules the VOB out is that a menu owns it and not a
    // title set.
    EXPECT_EQ(DvdvPgc_AddPrograms(pgc, menuVob), DVDV_E_INVALID_HANDLE);
    EXPECT_EQ(Dvdv_Terminate(other), DVDV_OK);
    EXPECT_EQ(DvdvVts_AddVob(otherVts, &foreignVob), DVDV_E_INVALID_HANDLE); // gone with its instance
    EXPECT_EQ(Dvdv_Terminate(other), DVDV_E_INVALID_HANDLE);
}

// Three statuses are told apart: DVDV_E_SEQUENCE for a call made too early or twice,
// DVDV_E_INVALID_PARAMETER for a bad argument and DVDV_E_TOO_LARGE for a full table. The steps
// build on one another, so their order matters.
TEST_F(CalvexCallTest, MalformedSequencesAreRefused)
{
    DVDVHANDLE menu = 0, again = 0, lu = 0, unit = 0, vts = 0;
    const DvdvVtsAttributes attributes;
    ASSERT_EQ(Dvdv_CreateMenu(m_instance, nullptr, &menu), DVDV_OK);
    EXPECT_EQ(Dvdv_CreateMenu(m_instance, nullptr, &again), DVDV_E_SEQUENCE);
    ASSERT_EQ(DvdvMenu_AddMenuLu(menu, DVDV_LANGUAGE_DEFAULT, &lu), DVDV_OK);
    EXPECT_EQ(DvdvMenuLu_AddMenuUnit(lu, DVDV_MENU_CHAPTER, &unit), DVDV_E_INVALID_PARAMETER); // not in the VMG
    ASSERT_EQ(DvdvMenuLu_AddMenuUnit(lu, DVDV_MENU_TITLE, &unit), DVDV_OK);
    EXPECT_EQ(DvdvMenuLu_AddMenuUnit(lu, DVDV_MENU_TITLE, &again), DVDV_E_SEQUENCE);
    DVDVHANDLE pgc = 0;
    ASSERT_EQ(DvdvMenuUnit_AddPgc(unit, &pgc), DVDV_OK);

    // A command takes 8 bytes, so this buffer covers the largest count passed below, 129 commands
    // or 1032 bytes.
    std::vector<BYTE> commands(129 * 8, 0x00);
    EXPECT_EQ(DvdvPgc_SetNvCmd(pgc, DVDV_PRE_COMMANDS, 129, commands.data()), DVDV_E_TOO_LARGE);
    // The limit of 128 is shared by the pre and post lists: after 100 pre commands, 29 post
    // commands would make 129 and are refused, while 28 make exactly 128. That these 100 fit also
    // shows that the refused 129 were not kept.
    ASSERT_EQ(DvdvPgc_SetNvCmd(pgc, DVDV_PRE_COMMANDS, 100, commands.data()), DVDV_OK);
    EXPECT_EQ(DvdvPgc_SetNvCmd(pgc, DVDV_POST_COMMANDS, 29, commands.data()), DVDV_E_TOO_LARGE);
    EXPECT_EQ(DvdvPgc_SetNvCmd(pgc, DVDV_POST_COMMANDS, 28, commands.data()), DVDV_OK);
    EXPECT_EQ(DvdvPgc_SetNvCmd(pgc, 2, 1, commands.data()), DVDV_E_INVALID_PARAMETER);
    EXPECT_EQ(DvdvPgc_SetNvCmd(pgc, DVDV_PRE_COMMANDS, 1, nullptr), DVDV_E_INVALID_PARAMETER);
    // A PGC has 32 sub-picture streams, numbered 0 to 31, so 32 is the first number out of range.
    EXPECT_EQ(DvdvPgc_SetSpstCtl(pgc, 32, 0, 0, 0, 0), DVDV_E_INVALID_PARAMETER);

    // A build with no title set, then one whose title has no cells.
    EXPECT_EQ(Dvdv_Build(m_instance, Folder("none").c_str(), nullptr, nullptr), DVDV_E_SEQUENCE);
    DVDVHANDLE title = 0, titlePgc = 0, vob = 0;
    ASSERT_EQ(Dvdv_AddVts(m_instance, &attributes, &vts), DVDV_OK);
    ASSERT_EQ(DvdvVts_AddTitle(vts, &title), DVDV_OK);
    ASSERT_EQ(DvdvTitle_AddPgc(title, &titlePgc), DVDV_OK);
    // The title now has a PGC, but no programs have been added to it.
    EXPECT_EQ(Dvdv_Build(m_instance, Folder("empty").c_str(), nullptr, nullptr), DVDV_E_SEQUENCE);
    ASSERT_EQ(DvdvVts_AddVob(vts, &vob), DVDV_OK);
    ASSERT_EQ(DvdvPgc_AddPrograms(titlePgc, vob), DVDV_OK);
    EXPECT_EQ(DvdvPgc_AddPrograms(titlePgc, vob), DVDV_E_SEQUENCE);
    // The PGC has its VOB now, and what holds the build back is that the VOB was given no video
    // stream.
    EXPECT_EQ(Dvdv_Build(m_instance, Folder("no-streams").c_str(), nullptr, nullptr), DVDV_E_SEQUENCE);
    // Cell positions must rise; the third one falls back from 900900 to 10.
    const LONGLONG backwards[] = { 0, 900900, 10 };
    EXPECT_EQ(DvdvVob_SetCellPosition(vob, 3, backwards), DVDV_E_INVALID_PARAMETER);
    // The instance still cannot be built, as the DVDV_E_SEQUENCE above shows, so this status means
    // the folder argument is checked before the state of the disc.
    EXPECT_EQ(Dvdv_Build(m_instance, nullptr, nullptr, nullptr), DVDV_E_INVALID_PARAMETER);
    EXPECT_TRUE(NoVideoTsLeft(m_temp.Path() / "none"));
}

// All four builds run on the same instance and title, with only the streams reset in between, so
// the last one also shows that a stopped or failed build leaves the instance fit for another.
TEST_F(CalvexCallTest, EachStopReturnsItsStatusAndLeavesNoVideoTs)
{
    CTestMedia media = Media(45);
    CTestStream video, audio;
    video.units = MakeVideoUnits(media, "stops");
    audio.units = MakeAudioUnits(media, "stops-audio");
    AddTitle(video, &audio);
    // Assigning a fresh stream with the same units puts the read position, the stop setting and
    // the counters back to their defaults. The objects keep their addresses, which the VOB still
    // uses.
    const auto rewind = [&] {
        video = CTestStream { video.units };
        audio = CTestStream { audio.units };
    };

    // The progress callback stops at its third record.
    CProgressLog log;
    // The index counts from 0: records 0 and 1 pass and record 2 stops the build. A size of 3 then
    // shows that no record follows the stop.
    log.stopAt = 2;
    EXPECT_EQ(Dvdv_Build(m_instance, Folder("progress").c_str(), &CProgressLog::Record, &log), DVDV_S_PROGRESS_STOPPED);
    EXPECT_EQ(log.records.size(), 3u);
    EXPECT_TRUE(NoVideoTsLeft(m_temp.Path() / "progress"));

    rewind();
    // Only the audio stream stops while the video stream is whole; one stopped reader is enough to
    // end the build.
    audio.stopAtCall = 5;
    EXPECT_EQ(Dvdv_Build(m_instance, Folder("read").c_str(), nullptr, nullptr), DVDV_S_READ_STOPPED);
    EXPECT_TRUE(NoVideoTsLeft(m_temp.Path() / "read"));

    // The output folder is a file.
    rewind();
    // With a plain file at the output path no VIDEO_TS can be created below it, so the error comes
    // from the file system.
    WriteWholeFile(m_temp.Path() / "file", "x");
    const DWORD fileError = Dvdv_Build(m_instance, Folder("file").c_str(), nullptr, nullptr);
    EXPECT_NE(fileError, DVDV_OK);
    EXPECT_LT(fileError, 0x10000u); // a Win32 code

    // A build that succeeds once the streams are whole, replacing an older VIDEO_TS.
    std::filesystem::create_directories(m_temp.Path() / "good" / "VIDEO_TS");
    // The stray file tells a replaced folder from one merely written into: it would survive if the
    // build only added its own files.
    WriteWholeFile(m_temp.Path() / "good" / "VIDEO_TS" / "OLD.TXT", "old");
    rewind();
    // A new log drops the old records and the stopAt of the first build, which would otherwise
    // stop this one at its third record too.
    log = CProgressLog();
    ASSERT_EQ(Dvdv_Build(m_instance, Folder("good").c_str(), &CProgressLog::Record, &log), DVDV_OK);
    EXPECT_FALSE(std::filesystem::exists(m_temp.Path() / "good" / "VIDEO_TS" / "OLD.TXT"));
    EXPECT_TRUE(std::filesystem::exists(m_temp.Path() / "good" / "VIDEO_TS" / "VTS_01_1.VOB"));
    EXPECT_EQ(video.callsAfterEnd, 0); // size 0 ends a stream for good
    EXPECT_EQ(audio.callsAfterEnd, 0);

    // Progress: frames of title 1 rising, its navigation update, its IFO, then the disc's IFO.
    std::vector<DWORD> steps;
    DWORD lastFrame = 0;
    for (const DvdvProgress& record : log.records) {
        EXPECT_EQ(record.user, &log);
        // Runs of the same step shrink to one entry, so VOB, VOB, NAV becomes VOB, NAV. A return
        // to an earlier step would add an entry and fail the comparison below.
        if (steps.empty() || steps.back() != record.step)
            steps.push_back(record.step);
        if (record.step == DVDV_STEP_TITLE_VOB) {
            EXPECT_EQ(record.title, 1u);
            // The same frame may be reported twice, but the count must not fall.
            EXPECT_GE(record.value, lastFrame);
            lastFrame = record.value;
        }
        if (record.step == DVDV_STEP_TITLE_NAV) {
            EXPECT_LE(record.value, 100u);
        }
    }
    EXPECT_EQ(steps, (std::vector<DWORD> { DVDV_STEP_TITLE_VOB, DVDV_STEP_TITLE_NAV, DVDV_STEP_TITLE_IFO, DVDV_STEP_VMG_IFO }));
    // The last record of the VOB step reaches the full 45 frames given to Media, so progress does
    // not end short of the clip.
    EXPECT_EQ(lastFrame, 45u);
}

TEST_F(CalvexCallTest, BadStreamsFail)
{
    struct CCase {
        const char* name;
        std::vector<CTestUnit> units;
    };
    // The first stream ends before giving a byte. The second gives 5000 bytes without a single
    // zero, so no MPEG start code, which begins with two zero bytes, can be found in it.
    const CCase cases[] = {
        { "no picture", {} },
        { "no headers", { { std::string(5000, '\x55') } } },
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTestStream video;
        video.units = c.units;
        // Each case needs a disc of its own, since a second AddTitle on the same instance would
        // add a second title set. The new handle goes into m_instance so that TearDown ends it.
        DVDVHANDLE instance = m_instance;
        ASSERT_EQ(Dvdv_Terminate(instance), DVDV_OK);
        ASSERT_EQ(Dvdv_Initialize(&m_instance), DVDV_OK);
        AddTitle(video, nullptr);
        const DWORD status = Dvdv_Build(m_instance, Folder("bad").c_str(), nullptr, nullptr);
        EXPECT_TRUE(IsFailure(status)) << std::hex << status;
        EXPECT_TRUE(NoVideoTsLeft(m_temp.Path() / "bad"));
    }
}

// A callback that calls in while the build runs.
struct CReentry {
    DVDVHANDLE instance { 0 };
    DWORD terminate { 0 };
    DWORD build { 0 };
    // The statuses are stored for the test to compare once the outer build has returned.
    static BOOL Progress(DvdvProgress* progress)
    {
        auto* self = static_cast<CReentry*>(progress->user);
        self->terminate = Dvdv_Terminate(self->instance);
        // The nested build gets no callback, so it could not call back into this function even if
        // it were let through.
        self->build = Dvdv_Build(self->instance, u"/nonexistent", nullptr, nullptr);
        // FALSE stops the outer build at its first record, so the nested calls are made just once.
        return FALSE;
    }
};

TEST_F(CalvexCallTest, CallsIntoABuildingInstanceAreRefused)
{
    CTestStream video;
    video.units = MakeVideoUnits(Media(15), "reentry");
    AddTitle(video, nullptr);
    CReentry reentry;
    reentry.instance = m_instance;
    // The outer build still ends with the status of its own stop, so the refused calls have not
    // disturbed it. TearDown then shows that the instance can be ended again once the build is
    // over.
    EXPECT_EQ(Dvdv_Build(m_instance, Folder("reentry").c_str(), &CReentry::Progress, &reentry), DVDV_S_PROGRESS_STOPPED);
    EXPECT_EQ(reentry.terminate, DVDV_E_SEQUENCE);
    EXPECT_EQ(reentry.build, DVDV_E_SEQUENCE);
}

TEST(CalvexModuleTest, EveryEntryIsExportedByName)
{
    const HMODULE registered = RegisterCalvexModule();
    ASSERT_NE(registered, nullptr);
    const HMODULE module = LoadLibraryW(kCalvexModuleName);
    // Loading by name must give back the very handle that registration returned, not a second
    // module.
    ASSERT_EQ(module, registered);
    // The entry numbers index the name table, so the order of the two must match; a name that
    // cannot be found is printed.
    for (int i = 0; i < CALVEX_ENTRY_COUNT; ++i)
        EXPECT_NE(GetProcAddress(module, kCalvexEntryNames[i]), nullptr) << kCalvexEntryNames[i];
    const auto initialize = EntryAs<PfnDvdvInitialize>(GetProcAddress(module, kCalvexEntryNames[CALVEX_INITIALIZE]));
    const auto terminate = EntryAs<PfnDvdvTerminate>(GetProcAddress(module, kCalvexEntryNames[CALVEX_TERMINATE]));
    DVDVHANDLE instance = 0;
    ASSERT_EQ(initialize(&instance), DVDV_OK);
    EXPECT_EQ(terminate(instance), DVDV_OK);
    // The module is released last because the two function pointers lead into it.
    FreeLibrary(module);
}

} // namespace

// A handle keeps the object's index below the instance's slot bits: the
// object past 2^20 - 1 is refused, and the handles before it stay distinct.
TEST_F(CalvexCallTest, ObjectsPastTheHandleIndexAreRefused)
{
    const DvdvVtsAttributes attributes;
    DVDVHANDLE vts = 0, title = 0, vob = 0;
    ASSERT_EQ(Dvdv_AddVts(m_instance, &attributes, &vts), DVDV_OK);
    ASSERT_EQ(DvdvVts_AddTitle(vts, &title), DVDV_OK);
    ASSERT_EQ(DvdvVts_AddVob(vts, &vob), DVDV_OK);
    // With 20 bits there are 1,048,576 indexes, the highest being 0xFFFFF; one more would carry
    // into the bits that name the instance.
    constexpr DWORD kIndexBits = 20;
    DWORD status = DVDV_OK;
    DVDVHANDLE last = 0;
    // The title set, title and VOB above are the first three. The count also takes in the call
    // that is refused.
    size_t made = 3;
    // A full PGC adds 1 + 99 + 99 * 255 = 25,345 objects, so 41 of them make 1,039,145 and the
    // limit is met among the cells of the 42nd. All loops test status, so the first refusal ends
    // them together.
    while (status == DVDV_OK) {
        DVDVHANDLE pgc = 0;
        status = DvdvTitle_AddPgc(title, &pgc);
        ++made;
        for (int p = 0; status == DVDV_OK && p < 99; ++p) {
            DVDVHANDLE program = 0;
            status = DvdvPgc_AddProgram(pgc, &program);
            ++made;
            for (DWORD c = 1; status == DVDV_OK && c <= 255; ++c) {
                DVDVHANDLE cell = 0;
                status = DvdvPg_AddCellInfo(program, vob, 1, &cell);
                if (status == DVDV_OK) {
                    ASSERT_EQ(cell >> kIndexBits, m_instance >> kIndexBits) << "the slot bits changed";
                    // Only cells are recorded, so the check for the highest index holds only while
                    // the last object accepted is a cell. Keep that in mind when changing the loop
                    // bounds.
                    last = cell;
                }
                ++made;
            }
        }
        // Twice the expected limit, 2,097,152 objects, ends the test if no call is ever refused.
        // It is checked once per PGC.
        ASSERT_LT(made, size_t { 1 } << (kIndexBits + 1)) << "no limit";
    }
    EXPECT_EQ(status, DVDV_E_TOO_LARGE);
    EXPECT_EQ(last & ((1u << kIndexBits) - 1), (1u << kIndexBits) - 1);
    // The last handle handed out still reaches its object.
    DVDVHANDLE pgc = 0;
    EXPECT_EQ(DvdvCell_SetStillTime(last, 1), DVDV_OK);
    // The limit holds for the whole instance and not just for cells: a PGC is refused as well, and
    // goes on being refused.
    EXPECT_EQ(DvdvTitle_AddPgc(title, &pgc), DVDV_E_TOO_LARGE);
}
