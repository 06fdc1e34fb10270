// The DVD-Video author, its menu domains and its VOB sources against a
// Calvex double registered under "Calvex.dll": the tree and the commands
// handed over, the build thread's notifications, cancelling, and what the
// read callbacks give.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CDvdvAuthor.h"
#include "discwright/engine/CDvdvEdit.h"
#include "discwright/engine/CDvdvMenuPage.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/CException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// ---- the double ---------------------------------------------------------------

struct CPgcSeen {
    // The double gives menus non-zero handles, so 0 is free to mark a PGC added to a title; the
    // helpers that sort PGCs for the tests depend on this.
    DWORD menu { 0 };     // 0 for a title's PGC
    DWORD menuType { 0 };
    DWORD number { 0 };   // within its menu, from 1
    // A later call for the same slot replaces these commands instead of adding to them, so a test
    // sees the last list handed over.
    std::vector<DvdvCommand> pre;
    std::vector<DvdvCommand> post;
    std::vector<BYTE> palette;
    int programs { 0 };
    int spstCalls { 0 };
    std::vector<DWORD> stillTimes;
};

// A read callback and its context, stored as a pair because the double's build must hand the same
// context back in the read record.
struct CStreamSeen {
    DvdvReadCallback callback { nullptr };
    void* user { nullptr };
};

// The double's whole memory. The entry points fill it, possibly on the build thread, so access
// goes through g_lock; a test works on a copy taken by Seen().
struct CCalvexSeen {
    int calls { 0 };
    // Handles only go up, so walking a map keyed by handle visits objects in creation order. The
    // tests rely on this to tell title 1's objects from title 2's.
    DWORD nextHandle { 100 };
    std::map<DWORD, DWORD> unitOfMenuType; // menu unit -> type
    std::map<DWORD, DWORD> menuOfHandle;   // language unit / menu unit -> menu
    // Counted per menu and not per menu unit, so numbering runs on across units: if a menu's first
    // unit gets one PGC and its second unit another, they are numbered 1 and 2.
    std::map<DWORD, int> pgcsOfMenu;
    std::map<DWORD, CPgcSeen> pgcs;
    // Together with cellPgc this leads from a cell back to its PGC, because the still time call
    // names just the cell.
    std::map<DWORD, DWORD> programPgc;
    std::map<DWORD, DWORD> cellPgc;
    std::vector<DvdvMenuAttributes> menuAttributes;
    std::vector<DvdvVtsAttributes> vts;
    std::vector<DvdvCommand> firstPlay;
    std::vector<CStreamSeen> streams;
    std::vector<std::vector<LONGLONG>> cells;
    // Dvdv_Build: the status, or keep asking for progress until stopped.
    DWORD buildStatus { DVDV_OK };
    // Makes the build last until the progress callback refuses, which gives a test time to cancel
    // it.
    bool progressUntilStopped { false };
    bool readStreams { false };
    int progressCalls { 0 };
    std::vector<std::pair<DWORD, LONGLONG>> units; // size, pts of what the reads gave
    std::vector<DvdvVideoDescription> videos;
    std::vector<DvdvSubPictureDescription> subPictures;
    std::vector<void*> subPictureUsers;
    std::vector<DvdvHighlightInfo> highlights;
};

// Guards g_seen, since the build thread writes it while a test thread reads it. The mutex is not
// recursive, so a function that holds it must not call another that takes it.
std::mutex g_lock;
CCalvexSeen g_seen;

// The caller must already hold g_lock; this function does not take it. It also raises the call
// count, which is how a test can tell that the library was left alone.
DWORD NewHandle()
{
    ++g_seen.calls;
    return g_seen.nextHandle++;
}

// Splits a flat byte run into commands of 8 bytes: command 2 comes from bytes 16 to 23. The bytes
// are copied, so the caller's buffer may go afterwards, and a count of 0 gives an empty list
// without touching the pointer.
std::vector<DvdvCommand> Commands(DWORD count, const BYTE* bytes)
{
    std::vector<DvdvCommand> commands(count);
    for (DWORD i = 0; i < count; ++i)
        std::copy(bytes + 8 * i, bytes + 8 * i + 8, commands[i].begin());
    return commands;
}

DWORD DoubleInitialize(DVDVHANDLE* instance)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *instance = NewHandle();
    return DVDV_OK;
}
DWORD DoubleTerminate(DVDVHANDLE) { return DVDV_OK; }
DWORD DoubleCreateMenu(DVDVHANDLE, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    // The struct is copied, so the record stays valid whatever the author does with its own
    // attributes later.
    g_seen.menuAttributes.push_back(*attributes);
    *menu = NewHandle();
    return DVDV_OK;
}
DWORD DoubleMenuAddMenuLu(DVDVHANDLE menu, DWORD, DVDVHANDLE* unit)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *unit = NewHandle();
    // Remembers the parent menu, so that units added below this language unit, and then their
    // PGCs, can be traced back to it.
    g_seen.menuOfHandle[*unit] = menu;
    return DVDV_OK;
}
DWORD DoubleMenuLuAddMenuUnit(DVDVHANDLE languageUnit, DWORD type, DVDVHANDLE* unit)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *unit = NewHandle();
    // Passes the menu on from language unit to menu unit. An unknown language unit would read as
    // menu 0, and its PGCs would then look like title PGCs.
    g_seen.menuOfHandle[*unit] = g_seen.menuOfHandle[languageUnit];
    g_seen.unitOfMenuType[*unit] = type;
    return DVDV_OK;
}
DWORD DoubleMenuUnitAddPgc(DVDVHANDLE unit, DVDVHANDLE* pgc)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *pgc = NewHandle();
    CPgcSeen& seen = g_seen.pgcs[*pgc];
    seen.menu = g_seen.menuOfHandle[unit];
    seen.menuType = g_seen.unitOfMenuType[unit];
    // The count is raised before it is stored, so the first PGC of a menu gets number 1, the
    // number that DoublePgcGetPgcn later reports to the author.
    seen.number = static_cast<DWORD>(++g_seen.pgcsOfMenu[seen.menu]);
    return DVDV_OK;
}
DWORD DoublePgcGetPgcn(DVDVHANDLE pgc, DWORD* number)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *number = g_seen.pgcs[pgc].number;
    return DVDV_OK;
}
DWORD DoubleAddVts(DVDVHANDLE, const DvdvVtsAttributes* attributes, DVDVHANDLE* vts)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.vts.push_back(*attributes);
    *vts = NewHandle();
    return DVDV_OK;
}
// Serves several entry points that take a parent and return a child. It keeps no link between the
// two, so titles and VOBs cannot be traced to their parents in the record.
DWORD DoubleHandleOut(DVDVHANDLE, DVDVHANDLE* out)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *out = NewHandle();
    return DVDV_OK;
}
DWORD DoubleVtsCreateMenu(DVDVHANDLE vts, const DvdvMenuAttributes* attributes, DVDVHANDLE* menu)
{
    // Takes no lock here because DoubleCreateMenu takes it. VTS menus therefore land in the same
    // attribute list as the VMG menu, in creation order.
    return DoubleCreateMenu(vts, attributes, menu);
}
DWORD DoubleTitleAddPgc(DVDVHANDLE, DVDVHANDLE* pgc)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *pgc = NewHandle();
    // The default record leaves menu at 0, which is what marks this PGC as belonging to a title.
    g_seen.pgcs[*pgc] = CPgcSeen {};
    return DVDV_OK;
}
// For calls whose arguments no test looks at; they still count as library calls.
DWORD DoubleOk2(DVDVHANDLE, DVDVHANDLE)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    ++g_seen.calls;
    return DVDV_OK;
}
DWORD DoublePgcSetNvCmd(DVDVHANDLE pgc, DWORD which, DWORD count, const BYTE* commands)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    // Command calls hand out no handle, so they are counted here rather than in NewHandle. In the
    // statement below, any selector other than DVDV_PRE_COMMANDS goes to the post list.
    ++g_seen.calls;
    (which == DVDV_PRE_COMMANDS ? g_seen.pgcs[pgc].pre : g_seen.pgcs[pgc].post) = Commands(count, commands);
    return DVDV_OK;
}
DWORD DoubleSetFirstPlayCmd(DVDVHANDLE, DWORD, DWORD count, const BYTE* commands)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.firstPlay = Commands(count, commands);
    return DVDV_OK;
}
DWORD DoubleSetCellPosition(DVDVHANDLE, DWORD count, const LONGLONG* starts)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    // Copies the start times out of the caller's array, one list per call.
    g_seen.cells.emplace_back(starts, starts + count);
    return DVDV_OK;
}
DWORD DoubleSetVideoStream(DVDVHANDLE, DvdvReadCallback callback, void* user, const DvdvVideoDescription* video)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.streams.push_back({ callback, user });
    g_seen.videos.push_back(*video);
    return DVDV_OK;
}
DWORD DoubleAddAudioStream(DVDVHANDLE, DvdvReadCallback callback, void* user, const DvdvAudioDescription*, BOOL)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.streams.push_back({ callback, user });
    return DVDV_OK;
}
DWORD DoubleSetSystemStream(DVDVHANDLE, DWORD, DvdvReadCallback callback, void* user, const DvdvVideoDescription*,
    const DvdvAudioDescription*, BOOL)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.streams.push_back({ callback, user });
    return DVDV_OK;
}
DWORD DoubleAddSubPicture(DVDVHANDLE, DvdvSubPictureReadCallback, void* user,
    const DvdvSubPictureDescription* description)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.subPictures.push_back(*description);
    // The callback is dropped and its context kept, because the tests check which page and display
    // mode each sub-picture stream was registered for.
    g_seen.subPictureUsers.push_back(user);
    return DVDV_OK;
}
DWORD DoubleAddHighlight(DVDVHANDLE, const DvdvHighlightInfo* highlight)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.highlights.push_back(*highlight);
    return DVDV_OK;
}
DWORD DoubleSetPalette(DVDVHANDLE pgc, const BYTE* palette)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    // Reads exactly 64 bytes, 16 entries of 4, so the caller must supply a full palette.
    g_seen.pgcs[pgc].palette.assign(palette, palette + 64);
    return DVDV_OK;
}
DWORD DoubleAddProgram(DVDVHANDLE pgc, DVDVHANDLE* program)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *program = NewHandle();
    g_seen.pgcs[pgc].programs += 1;
    g_seen.programPgc[*program] = pgc;
    return DVDV_OK;
}
DWORD DoubleAddCellInfo(DVDVHANDLE program, DVDVHANDLE, DWORD, DVDVHANDLE* cell)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    *cell = NewHandle();
    // The program must have come from DoubleAddProgram; that is where its PGC was noted.
    g_seen.cellPgc[*cell] = g_seen.programPgc[program];
    return DVDV_OK;
}
DWORD DoubleSetStillTime(DVDVHANDLE cell, DWORD seconds)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    // Two lookups, cell to PGC and then PGC to record, collect the still times of a PGC in the
    // order they were set.
    g_seen.pgcs[g_seen.cellPgc[cell]].stillTimes.push_back(seconds);
    return DVDV_OK;
}
DWORD DoubleSetSpstCtl(DVDVHANDLE pgc, DWORD, LONG, LONG, LONG, LONG)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    g_seen.pgcs[pgc].spstCalls += 1;
    return DVDV_OK;
}
// Stands in for the library's build: optionally pulls the streams dry, then reports progress at
// least once, then returns the status the test asked for. A callback that answers FALSE ends it
// early with the matching stop status.
DWORD DoubleBuild(DVDVHANDLE, LPCWSTR, DvdvProgressCallback progress, void* user)
{
    bool untilStopped = false;
    bool read = false;
    std::vector<CStreamSeen> streams;
    DWORD status = DVDV_OK;
    {
        // Settings and streams are copied out and the lock released before any callback runs.
        // Holding it through the callbacks would block a test thread in Seen() and deadlock if a
        // callback reached another entry point.
        const std::lock_guard<std::mutex> guard(g_lock);
        untilStopped = g_seen.progressUntilStopped;
        read = g_seen.readStreams;
        streams = g_seen.streams;
        status = g_seen.buildStatus;
    }
    DvdvProgress record;
    record.user = user;
    if (read) {
        for (const CStreamSeen& stream : streams) {
            // Reads one stream to its end before starting the next. A unit of size 0 means the
            // end, while a FALSE answer abandons the whole build.
            for (;;) {
                DvdvReadRecord unit;
                unit.user = stream.user;
                if (!stream.callback(&unit))
                    return DVDV_S_READ_STOPPED;
                if (unit.size == 0)
                    break;
                // Locked for the single append and released at the end of the pass, so the next
                // callback again runs without the lock.
                const std::lock_guard<std::mutex> guard(g_lock);
                g_seen.units.emplace_back(unit.size, unit.pts);
            }
        }
    }
    // An upper limit for the endless mode, so a cancel that never gets through makes a test fail
    // instead of hang.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The condition is tested last, so an ordinary build makes exactly one progress call and then
    // leaves with the configured status.
    do {
        {
            const std::lock_guard<std::mutex> guard(g_lock);
            ++g_seen.progressCalls;
        }
        if (!progress(&record))
            return DVDV_S_PROGRESS_STOPPED;
        // The pause keeps the endless mode from spinning; a refusal is noticed at the next call,
        // about 5 ms later.
        if (untilStopped)
            std::this_thread::sleep_for(5ms);
    } while (untilStopped && std::chrono::steady_clock::now() < deadline);
    return status;
}

void RegisterCalvexDouble()
{
    // Builds one export from an index into the entry name table and a function pointer, so the
    // double uses the names the author's own library loader knows.
    const auto entry = [](CalvexEntry which, auto function) {
        return CModuleExport { kCalvexEntryNames[which], 0,
            EntryAddress(function) };
    };
    // Must run before an author looks the library up, which is why the fixture's SetUp does it. An
    // entry point the author starts to use needs a line in this table as well.
    RegisterModule(CModuleDefinition { kCalvexModuleName, GetProgramFolder(),
        {
            entry(CALVEX_INITIALIZE, &DoubleInitialize),
            entry(CALVEX_TERMINATE, &DoubleTerminate),
            entry(CALVEX_CREATE_MENU, &DoubleCreateMenu),
            entry(CALVEX_VTS_CREATE_MENU, &DoubleVtsCreateMenu),
            entry(CALVEX_MENU_ADD_MENU_LU, &DoubleMenuAddMenuLu),
            entry(CALVEX_MENU_LU_ADD_MENU_UNIT, &DoubleMenuLuAddMenuUnit),
            entry(CALVEX_MENU_UNIT_ADD_PGC, &DoubleMenuUnitAddPgc),
            entry(CALVEX_PGC_GET_PGCN, &DoublePgcGetPgcn),
            entry(CALVEX_ADD_VTS, &DoubleAddVts),
            entry(CALVEX_VTS_ADD_TITLE, &DoubleHandleOut),
            entry(CALVEX_TITLE_ADD_PGC, &DoubleTitleAddPgc),
            entry(CALVEX_PGC_ADD_PROGRAMS, &DoubleOk2),
            entry(CALVEX_PGC_SET_NV_CMD, &DoublePgcSetNvCmd),
            entry(CALVEX_SET_FIRST_PLAY_CMD, &DoubleSetFirstPlayCmd),
            entry(CALVEX_VTS_ADD_VOB, &DoubleHandleOut),
            entry(CALVEX_MENU_ADD_VOB, &DoubleHandleOut),
            entry(CALVEX_VOB_SET_CELL_POSITION, &DoubleSetCellPosition),
            entry(CALVEX_VOB_SET_VIDEO_STREAM, &DoubleSetVideoStream),
            entry(CALVEX_VOB_ADD_AUDIO_STREAM, &DoubleAddAudioStream),
            entry(CALVEX_VOB_SET_SYSTEM_STREAM, &DoubleSetSystemStream),
            entry(CALVEX_VOB_ADD_SUB_PICTURE_STREAM, &DoubleAddSubPicture),
            entry(CALVEX_VOB_ADD_HIGHLIGHT_INFO, &DoubleAddHighlight),
            entry(CALVEX_PGC_SET_COLOR_PALETTE, &DoubleSetPalette),
            entry(CALVEX_PGC_ADD_PROGRAM, &DoubleAddProgram),
            entry(CALVEX_PG_ADD_CELL_INFO, &DoubleAddCellInfo),
            entry(CALVEX_CELL_SET_STILL_TIME, &DoubleSetStillTime),
            entry(CALVEX_PGC_SET_SPST_CTL, &DoubleSetSpstCtl),
            entry(CALVEX_BUILD, &DoubleBuild),
        } });
}

// Returns a copy made under the lock, so a test can walk the maps while a build thread is still
// writing. References into the result last only as long as the copy is kept.
CCalvexSeen Seen()
{
    const std::lock_guard<std::mutex> guard(g_lock);
    return g_seen;
}

// Forgets what the double saw; the next build ends with `buildStatus`.
void ResetSeen(DWORD buildStatus = DVDV_OK)
{
    const std::lock_guard<std::mutex> guard(g_lock);
    // Handles start at 100 again too, so an author from before the reset must not go on using its
    // old ones: they would collide with new objects.
    g_seen = CCalvexSeen {};
    g_seen.buildStatus = buildStatus;
}

// ---- doubles of the menu engine and the dialog ---------------------------------

class CPageDouble : public IDvdvMenuPage {
public:
    // The smallest page that works: it asks the owner's library for a VOB and adds no streams.
    // Tests use it where the number of pages matters and their content does not.
    DVDVHANDLE CreateVob(CDvdvMenu& owner, DVDVHANDLE menu) override
    {
        DVDVHANDLE vob = 0;
        CheckCalvex(owner.GetAuthor()->Library().MenuAddVob(menu, &vob));
        return vob;
    }
};

class CDocumentDouble : public IDvdvMenuDocument {
public:
    explicit CDocumentDouble(BOOL wide) : m_bWide(wide) { }
    BOOL IsWide() const override { return m_bWide; }
    // Renders nothing; the document is here for its aspect alone.
    HBITMAP RenderPageBitmap(int, int, int, int, BOOL, BOOL) override { return nullptr; }
    BOOL m_bWide;
};

// Counts the notifications. They arrive on the build thread while the test thread polls, hence the
// atomic counters.
class CNotifyDouble : public IDvdvNotify {
public:
    BOOL OnStart() override
    {
        ++starts;
        return startAnswer;
    }
    void OnDone() override { ++dones; }
    void OnError(CException* exception) override
    {
        ++errors;
        // Written after the counter goes up and not atomic, so a raised error count alone does not
        // mean this value is ready. The tests read it once the author has been destroyed or Cancel
        // has returned.
        errorWasNull = exception == nullptr;
    }
    BOOL OnProgress(const DvdvProgress*) override
    {
        ++progress;
        return TRUE;
    }
    // Set it before the build thread starts; FALSE refuses the build.
    BOOL startAnswer { TRUE };
    std::atomic<int> starts { 0 };
    std::atomic<int> dones { 0 };
    std::atomic<int> errors { 0 };
    std::atomic<int> progress { 0 };
    bool errorWasNull { false };
};

// Each test drives a real CDvdvAuthor against the registered double and then checks a copy of what
// the double recorded.
class DvdvAuthorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterMovieLibraries();
        RegisterCalvexDouble();
        // g_seen is global and outlives a test, so it is cleared here. Tests that loop over cases
        // must also clear it between cases.
        ResetSeen();
    }

    // An author of `count` titles over empty models.
    void AddTitles(CDvdvAuthor& author, int count)
    {
        for (int i = 0; i < count; ++i) {
            // The author receives a plain pointer while the fixture keeps ownership. Growth of the
            // vector moves the owning pointers and not the models, so pointers already handed out
            // stay valid.
            m_models.push_back(std::make_unique<CPinoDocModel>());
            author.AddTitle(m_models.back().get());
        }
    }

    // The PGCs of the VMG menu, by number.
    static std::map<DWORD, CPgcSeen> VmgPgcs(const CCalvexSeen& seen)
    {
        std::map<DWORD, CPgcSeen> found;
        // Takes the lowest menu handle as the VMG menu. This holds as long as the author creates
        // that menu before those of the titles, because handles ascend.
        DWORD vmg = 0;
        for (const auto& [handle, pgc] : seen.pgcs) {
            if (pgc.menu != 0 && (vmg == 0 || pgc.menu < vmg))
                vmg = pgc.menu;
        }
        for (const auto& [handle, pgc] : seen.pgcs) {
            if (pgc.menu == vmg)
                found[pgc.number] = pgc;
        }
        return found;
    }

    // The titles' own PGCs, in creation order.
    static std::vector<CPgcSeen> TitlePgcs(const CCalvexSeen& seen)
    {
        std::vector<CPgcSeen> found;
        for (const auto& [handle, pgc] : seen.pgcs) {
            // A title PGC that never received pre commands is left out, so comparing the result's
            // size with the title count also catches a title whose commands went missing.
            if (pgc.menu == 0 && !pgc.pre.empty())
                found.push_back(pgc);
        }
        return found;
    }

    CHostTestEnvironment m_environment;
    // Fixture members outlive the authors, which are locals of the test bodies, so a model is
    // still there while its author is being destroyed.
    std::vector<std::unique_ptr<CPinoDocModel>> m_models;
};

constexpr DvdvCommand Cmd(BYTE a, BYTE b, BYTE c, BYTE d, BYTE e, BYTE f, BYTE g, BYTE h)
{
    return { a, b, c, d, e, f, g, h };
}

// Without a menu page titles go on through the chain. With pages they return to the menu, except
// the last title, which takes the chain, and except when play-next is set, which chains them all.
TEST_F(DvdvAuthorTest, TitlesReturnToTheMenuOrChainOnAsThePagesAndFlagsSay)
{
    struct CCase {
        int titles;
        bool menuPages;
        bool playNext;
        // The expected single post command of each title, in title order.
        std::vector<DvdvCommand> posts;
    };
    const DvdvCommand chain = DvdvCommands::kCallTitleChain;
    const DvdvCommand menu = DvdvCommands::kCallTitleMenu;
    const CCase cases[] = {
        { 1, false, false, { chain } },
        { 3, true, false, { menu, menu, chain } },
        { 3, true, true, { chain, chain, chain } },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(testing::Message() << test.titles << " titles, pages " << test.menuPages);
        ResetSeen();
        CDvdvAuthor author;
        AddTitles(author, test.titles);
        if (test.menuPages)
            author.m_vmgMenu.m_pages.push_back(std::make_unique<CPageDouble>());
        for (const auto& title : author.m_titles)
            title->m_bPlayNext = test.playNext;
        author.Initialize();
        const CCalvexSeen seen = Seen();
        const std::vector<CPgcSeen> titles = TitlePgcs(seen);
        ASSERT_EQ(titles.size(), static_cast<size_t>(test.titles));
        for (size_t i = 0; i < titles.size(); ++i) {
            EXPECT_EQ(titles[i].pre, std::vector<DvdvCommand> { Cmd(0x61, 0, 0, 0, 0, 0x84, 0, 0) });
            EXPECT_EQ(titles[i].post, std::vector<DvdvCommand> { test.posts[i] }) << "title " << i + 1;
        }
        // First play jumps to PGC 2 of the VMG menu, and the commands there decide what the disc
        // does first.
        EXPECT_EQ(seen.firstPlay, std::vector<DvdvCommand> { Cmd(0x30, 0x06, 0, 0x02, 0, 0xC0, 0, 0) });
        const auto vmg = VmgPgcs(seen);
        ASSERT_TRUE(vmg.count(1));
        if (!test.menuPages) {
            // With no page to show, PGC 1 holds a command; with pages it holds one program for
            // each page, as the other branch checks.
            EXPECT_EQ(vmg.at(1).pre, std::vector<DvdvCommand> { Cmd(0x30, 0x06, 0, 0x01, 0x01, 0x83, 0, 0) });
        } else {
            EXPECT_EQ(vmg.at(1).programs, 1);
            // 255 is the DVD value for a still that lasts until the viewer acts.
            EXPECT_EQ(vmg.at(1).stillTimes, std::vector<DWORD> { 255 });
        }
    }
}

// The chain needs two commands per title and one to finish: 63 titles give 2 x 63 + 1 = 127, while
// 64 would give 129, more than the 128 commands a PGC can hold. From there on the pairs move into
// PGCs 4 and 5.
TEST_F(DvdvAuthorTest, TheTitleChainSplitsAboveSixtyThreeTitles)
{
    struct CCase {
        int titles;
        size_t chainCommands;
        size_t firstHalf;  // pairs in PGC 4, 0 when there is none
        size_t secondHalf;
    };
    // The last count that fits, the first that does not, and an odd one: 99 halves to 49, and the
    // second part takes the remaining 50.
    for (const CCase test : { CCase { 63, 127, 0, 0 }, CCase { 64, 5, 32, 32 }, CCase { 99, 5, 49, 50 } }) {
        SCOPED_TRACE(test.titles);
        ResetSeen();
        // The previous case's author has already been destroyed, so nothing refers to these models
        // any more.
        m_models.clear();
        CDvdvAuthor author;
        AddTitles(author, test.titles);
        author.m_nAfterLastTitle = DVDV_AFTER_LAST_FIRST_TITLE;
        author.Initialize();
        const auto vmg = VmgPgcs(Seen());
        ASSERT_TRUE(vmg.count(3));
        const std::vector<DvdvCommand>& chain = vmg.at(3).pre;
        ASSERT_EQ(chain.size(), test.chainCommands);
        EXPECT_EQ(chain.back(), Cmd(0x30, 0x02, 0, 0, 0, 0x01, 0, 0)); // JumpTT 1 after the last
        if (test.firstHalf == 0) {
            // A pair compares with the title's number less one and jumps to the title: value 0
            // goes with title 1, so after title n the chain continues at n + 1.
            EXPECT_EQ(chain[0], Cmd(0x71, 0, 0, 0x01, 0, 0, 0, 0));
            EXPECT_EQ(chain[1], Cmd(0x30, 0x22, 0, 0, 0, 1, 0, 0x01));
            // The jump of pair 63 sits at index 2 x 62 + 1 = 125, which leaves index 126 for the
            // closing command.
            EXPECT_EQ(chain[125], Cmd(0x30, 0x22, 0, 0, 0, 63, 0, 0x01));
            EXPECT_FALSE(vmg.count(4));
            continue;
        }
        ASSERT_TRUE(vmg.count(4) && vmg.count(5));
        EXPECT_EQ(vmg.at(4).pre.size(), 2 * test.firstHalf);
        EXPECT_EQ(vmg.at(5).pre.size(), 2 * test.secondHalf);
        // The second part carries on where the first stopped: with 64 titles its first pair
        // compares with 32 and so leads to title 33.
        EXPECT_EQ(vmg.at(5).pre.front(), Cmd(0x71, 0, 0, 0x01, 0, static_cast<BYTE>(test.firstHalf), 0, 0));
        EXPECT_EQ(chain[0], Cmd(0x71, 0, 0, 0x01, 0, static_cast<BYTE>(test.firstHalf), 0, 0));
        EXPECT_EQ(chain[1], Cmd(0x30, 0x76, 0, 4, 0, 0xC0, 0, 0x01));
        // The second test uses the full title count, so the value left by the last title matches
        // neither test and falls through to the closing command.
        EXPECT_EQ(chain[2], Cmd(0x71, 0, 0, 0x01, 0, static_cast<BYTE>(test.titles), 0, 0));
        EXPECT_EQ(chain[3], Cmd(0x30, 0x76, 0, 5, 0, 0xC0, 0, 0x01));
    }
}

TEST_F(DvdvAuthorTest, PlayOptionsPaletteAndWideMenusShapeTheMenuDomains)
{
    struct CCase {
        BOOL firstPlay;
        DWORD afterLast;
        BOOL wide;
        DvdvCommand entry;
        DvdvCommand end;
    };
    const CCase cases[] = {
        { TRUE, DVDV_AFTER_LAST_STOP, TRUE, Cmd(0x30, 0x06, 0, 0x03, 0, 0xC0, 0, 0x01), Cmd(0x30, 0x01, 0, 0, 0, 0, 0, 0) },
        { FALSE, DVDV_AFTER_LAST_TITLE_MENU, FALSE, Cmd(0x30, 0x06, 0, 0, 0, 0x42, 0, 0),
            Cmd(0x30, 0x06, 0, 0, 0, 0x42, 0, 0) },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.wide);
        ResetSeen();
        // Declared before the author, which holds a plain pointer to it, so it is destroyed after
        // the author.
        CDocumentDouble document(test.wide);
        CDvdvAuthor author;
        author.m_pMenuDocument = &document;
        AddTitles(author, 2);
        author.m_bFirstPlay = test.firstPlay;
        author.m_nAfterLastTitle = test.afterLast;
        author.m_vmgMenu.m_pages.push_back(std::make_unique<CPageDouble>());
        author.m_vmgMenu.m_pages.push_back(std::make_unique<CPageDouble>());
        // Only title 1 gets a chapter page, so one run covers a chapter menu with a page and one
        // without.
        author.m_titles[0]->m_vtsMenu.m_pages.push_back(std::make_unique<CPageDouble>());
        author.Initialize();
        const CCalvexSeen seen = Seen();
        const auto vmg = VmgPgcs(seen);
        EXPECT_EQ(vmg.at(2).pre, std::vector<DvdvCommand> { test.entry });
        EXPECT_EQ(vmg.at(3).pre.back(), test.end);
        EXPECT_EQ(vmg.at(1).programs, 2);
        EXPECT_EQ(vmg.at(1).spstCalls, test.wide ? 4 : 0);

        // The standard palette: black, then white at entry 15.
        ASSERT_EQ(vmg.at(1).palette.size(), 64u);
        // By the palette formula black gives Y = 0 + 16 and white Y = 219 + 16 = 235, both with
        // neutral chroma of 128. Entry 15 starts at byte 15 x 4 = 60.
        EXPECT_EQ(std::vector<BYTE>(vmg.at(1).palette.begin(), vmg.at(1).palette.begin() + 4),
            (std::vector<BYTE> { 16, 128, 128, 0 }));
        EXPECT_EQ(std::vector<BYTE>(vmg.at(1).palette.begin() + 60, vmg.at(1).palette.end()),
            (std::vector<BYTE> { 235, 128, 128, 0 }));

        // Menu attributes from the document: VMG first, then the two VTS menus.
        ASSERT_EQ(seen.menuAttributes.size(), 3u);
        for (const DvdvMenuAttributes& attributes : seen.menuAttributes) {
            EXPECT_EQ(attributes.video.mpeg2, 1u);
            EXPECT_EQ(attributes.video.pal, 0u);
            EXPECT_EQ(attributes.video.wide, test.wide ? 1u : 0u);
            EXPECT_EQ(attributes.video.permittedDisplay, test.wide ? 2u : 0u);
            EXPECT_EQ(attributes.subPictureCount, 1u);
        }

        // Title 1's VTS menu: the root jumps to the chapter menu, which has
        // the page; title 2's chapter menu plays the title.
        std::vector<CPgcSeen> roots;
        // Sorted out by menu type. Since the map runs in handle order, index 0 is title 1 and
        // index 1 is title 2.
        std::vector<CPgcSeen> chapters;
        for (const auto& [handle, pgc] : seen.pgcs) {
            if (pgc.menuType == DVDV_MENU_ROOT)
                roots.push_back(pgc);
            if (pgc.menuType == DVDV_MENU_CHAPTER)
                chapters.push_back(pgc);
        }
        ASSERT_EQ(roots.size(), 2u);
        ASSERT_EQ(chapters.size(), 2u);
        EXPECT_EQ(roots[0].pre, std::vector<DvdvCommand> { Cmd(0x30, 0x06, 0, 0x01, 0, 0x87, 0, 0) });
        EXPECT_EQ(chapters[0].programs, 1);
        EXPECT_EQ(chapters[1].pre, std::vector<DvdvCommand> { Cmd(0x30, 0x03, 0, 0, 0, 0x01, 0, 0) });
    }
    // Without a menu document the attributes stay all zero.
    ResetSeen();
    CDvdvAuthor author;
    AddTitles(author, 1);
    author.Initialize();
    const DvdvMenuAttributes zero {};
    ASSERT_FALSE(Seen().menuAttributes.empty());
    // Comparing the whole struct also covers the fields not named in the checks above. The
    // temporary copy lives to the end of the comparison, so the address into it stays valid.
    EXPECT_EQ(std::memcmp(&Seen().menuAttributes[0], &zero, sizeof zero), 0);
}

// Uses the real page class, so the check runs from its buttons through to the structures the
// library receives.
TEST_F(DvdvAuthorTest, MenuPagesHandTheirStreamsAndHighlightsToCalvex)
{
    for (const BOOL wide : { FALSE, TRUE }) {
        SCOPED_TRACE(wide);
        ResetSeen();
        CDocumentDouble document(wide);
        CDvdvAuthor author;
        author.m_pMenuDocument = &document;
        AddTitles(author, 2);
        auto page = std::make_unique<CDvdvMenuPage>(&author.m_titles[0]->m_vtsMenu);
        // Three chapter buttons for each display mode: 3 for a 4:3 document, 6 for a wide one. The
        // top edge is 50 in the first mode and 110 in the second, which lets a later check tell
        // the modes apart.
        for (int mode = 0; mode < (wide ? 2 : 1); ++mode)
            for (DWORD chapter = 1; chapter <= 3; ++chapter)
                page->m_buttons.push_back(std::make_unique<CDvdvMenuButton>(page.get(),
                    RECT { 100 * static_cast<LONG>(chapter), 50 + 60 * mode, 100 * static_cast<LONG>(chapter) + 80, 90 },
                    DVDV_BUTTON_PLAY_CHAPTER | chapter));
        // Called after all buttons are in place, because a button's neighbours depend on the
        // others.
        page->SetButtonNeighbours();
        page->m_colours[0] = { 0x03020001, 0x00000000 };
        // The menu owns the page from here on and the local pointer is empty, so later checks
        // reach the page through the menu.
        author.m_titles[0]->m_vtsMenu.m_pages.push_back(std::move(page));
        author.Initialize();
        const CCalvexSeen seen = Seen();

        // The still: 56 bytes, MPEG-2, 720 x 480 (empty models count as
        // NTSC), 8 Mbit/s, 3003 ticks, the document's aspect, MP@ML, frames.
        ASSERT_FALSE(seen.videos.empty());
        const DvdvVideoDescription& still = seen.videos.front();
        EXPECT_EQ(still.size, 56u);
        EXPECT_EQ(still.mpegVersion, 2u);
        EXPECT_EQ(still.streamId, 0u);
        EXPECT_EQ(still.width, 720u);
        EXPECT_EQ(still.height, 480u);
        EXPECT_EQ(still.bitrate, 8000000u);
        // One NTSC frame on the 90 kHz clock: 90000 x 1001 / 30000 = 3003.
        EXPECT_EQ(still.frameTicks, 3003u);
        EXPECT_EQ(still.aspectX, wide ? 16u : 4u);
        EXPECT_EQ(still.aspectY, wide ? 9u : 3u);
        EXPECT_EQ(still.profile, 2u);
        EXPECT_EQ(still.level, 2u);
        EXPECT_EQ(still.fieldOrder, 1u);
        // One sub-picture stream per display mode, each its own context.
        ASSERT_EQ(seen.subPictures.size(), wide ? 2u : 1u);
        EXPECT_EQ(seen.subPictures[0].size, 8u);
        EXPECT_EQ(seen.subPictures[0].bufferSize, 81920u);
        const auto& pageSeen = static_cast<const CDvdvMenuPage&>(*author.m_titles[0]->m_vtsMenu.m_pages[0]);
        for (size_t i = 0; i < seen.subPictureUsers.size(); ++i) {
            const auto* context = static_cast<const CDvdvMenuPage::CSubPictureContext*>(seen.subPictureUsers[i]);
            EXPECT_EQ(context->page, &pageSeen);
            // Wide pages number their display modes 1 and 2; a 4:3 page has the single mode 0.
            EXPECT_EQ(context->displayMode, wide ? static_cast<LONG>(i + 1) : 0);
        }
        // The highlight: groups, display types, and a chapter button's command in a title's menu.
        ASSERT_EQ(seen.highlights.size(), 1u);
        const DvdvHighlightInfo& h = seen.highlights[0];
        EXPECT_EQ(h.groups, wide ? 2 : 1);
        EXPECT_EQ(h.buttonsPerGroup, 3);
        // Index 1 is the second button, so the command carries chapter 2 along with title 1.
        EXPECT_EQ(h.buttons[1].command, Cmd(0x30, 0x05, 0, 2, 0, 0x01, 0, 0));
        // Neighbours are button numbers counted from 1, and they wrap: up from the first of three
        // leads to the third.
        EXPECT_EQ(h.buttons[0].up, 3);
        if (wide) {
            EXPECT_EQ(h.displayType[0], 1);
            EXPECT_EQ(h.displayType[1], 2);
            // The second group starts at index 18, however few buttons the first one uses. Its top
            // of 110 = 50 + 60 shows that these are the second mode's buttons.
            EXPECT_EQ(h.buttons[18].top, 110u);
            EXPECT_EQ(h.buttons[18].up, 3);
            // Numbers start again in each group, so down from the third button of the second group
            // leads to 1 and not to 19.
            EXPECT_EQ(h.buttons[20].down, 1);
        }
    }
}

// The input has red in its lowest byte, and an entry holds Y, Cr, Cb and a zero. Blue shows the
// truncation: .114 x 219 + 16 = 40.97 gives 40, where rounding would give 41.
TEST_F(DvdvAuthorTest, PaletteEntriesFollowTheColourFormula)
{
    struct CCase {
        DWORD rgb;
        std::array<BYTE, 4> entry;
    };
    // Y = (.299 R + .587 G + .114 B) x 219/255 + 16, and so on, truncated.
    const CCase cases[] = {
        { 0x0000FF, { 81, 240, 90, 0 } },  // red
        { 0x00FF00, { 144, 34, 53, 0 } },  // green
        { 0xFF0000, { 40, 109, 240, 0 } }, // blue
        { 0xC0C0C0, { 180, 128, 128, 0 } },
    };
    for (const CCase& test : cases)
        EXPECT_EQ(DvdvPaletteEntry(test.rgb), test.entry) << std::hex << test.rgb;
}

// The sink hears of a completed build through OnDone and of a stopped or failed one through
// OnError. A null exception tells a stop from a failure.
TEST_F(DvdvAuthorTest, TheBuildThreadTellsItsSinkHowTheBuildEnded)
{
    struct CCase {
        const char* name;
        BOOL startAnswer;
        DWORD status;
        int dones;
        int errors;
        bool nullError;
    };
    const CCase cases[] = {
        { "complete", TRUE, DVDV_OK, 1, 0, false },
        { "refused start", FALSE, DVDV_OK, 0, 0, false },
        { "a read stopped it", TRUE, DVDV_S_READ_STOPPED, 0, 1, true },
        { "a progress answer stopped it", TRUE, DVDV_S_PROGRESS_STOPPED, 0, 1, true },
        { "a failure", TRUE, DVDV_E_FAILED, 0, 1, false },
    };
    for (const CCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The stop statuses are simply returned by the double after a normal progress call; no
        // callback has to refuse for these cases.
        ResetSeen(test.status);
        // Outlives the author in the inner block, so the build thread never reports to a destroyed
        // sink.
        CNotifyDouble notify;
        notify.startAnswer = test.startAnswer;
        {
            CDvdvAuthor author;
            AddTitles(author, 1);
            author.m_pNotify = &notify;
            author.m_strOutputFolder = WidePath(m_environment.Folder());
            author.StartBuildThread();
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // A refused start brings neither a done nor an error, so that case waits for the start
            // alone; the others wait for an outcome as well.
            while ((notify.starts == 0 || (test.startAnswer && notify.dones + notify.errors == 0))
                && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(2ms);
        }
        EXPECT_EQ(notify.starts, 1);
        EXPECT_EQ(notify.dones, test.dones);
        EXPECT_EQ(notify.errors, test.errors);
        // Without an error the flag still has its initial value and says nothing.
        if (test.errors > 0) {
            EXPECT_EQ(notify.errorWasNull, test.nullError);
        }
        // A refused start makes no library call at all.
        EXPECT_EQ(Seen().calls == 0, !test.startAnswer);
    }
}

TEST_F(DvdvAuthorTest, ACancelDuringTheBuildEndsItWithoutAnException)
{
    {
        const std::lock_guard<std::mutex> guard(g_lock);
        // Must be set before the thread starts, because the double reads it once at the beginning
        // of its build.
        g_seen.progressUntilStopped = true;
    }
    CNotifyDouble notify;
    CDvdvAuthor author;
    AddTitles(author, 1);
    author.m_pNotify = &notify;
    author.StartBuildThread();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits for the first progress call, so the cancel arrives inside the library's build and not
    // before it.
    while (notify.progress == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_GT(notify.progress, 0);
    const auto asked = std::chrono::steady_clock::now();
    // The sink keeps answering TRUE, so the refusal that ends the build has to come from the
    // author. The counts are read with no further wait, so the error must have been delivered by
    // the time Cancel returns.
    author.Cancel();
    // Far below the double's own limit of 20 s, so a build that merely ran out of time would not
    // pass.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s);
    EXPECT_EQ(notify.dones, 0);
    EXPECT_EQ(notify.errors, 1);
    EXPECT_TRUE(notify.errorWasNull);
}

} // namespace
