// Whole-model snapshots on movies made by ffmpeg and the shipped styles:
// byte-for-byte round trips, old and damaged records, titles whose movies
// have gone.

#include "discwright/common/DiscwrightResources.h"
#include "discwright/engine/CBlobStream.h"
#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/engine/tests/ThrownException.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/fuzz/RecordRoundTrip.h"
#include "discwright/menu/tests/MenuModelFixture.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<BYTE>;

// Turns a live menu model into bytes with Snapshot and puts bytes back with Restore, which gives
// the thrown string id or 0. Split takes such bytes apart into a Fields, a test changes some of
// them, and Join writes a record again, so the loader can be given records with one chosen fault.
// Several tests judge a restore by taking another snapshot and comparing bytes. Models in a test
// often share the fixture's m_document, so its flags at the time of a call matter to both saving
// and loading.
Bytes Snapshot(const CDvdMenuModel& model)
{
    CBlobStream s;
    EXPECT_NE(model.SaveToBlob(&s, TRUE), 0u);
    return RecordBytes(s);
}

// Restores `bytes`; the string id thrown, 0 when none.
UINT Restore(CDvdMenuModel& model, const Bytes& bytes, std::vector<int>* failed = nullptr, BOOL* failure = nullptr)
{
    CBlobStream s(TRUE);
    AttachBytes(s, bytes.data(), bytes.size());
    // A load that returns FALSE without throwing fails the test here but still gives 0, so an id
    // of 0 alone does not mean success.
    return ThrownPinoId([&] { EXPECT_TRUE(model.LoadFromBlob(&s, TRUE, failed, failure)); });
}

// A model record taken apart, to be put together again with changes.
struct Fields {
    DWORD tag { MENU_MODEL_RECORD_TAG };
    // The major version is in the high byte and the minor in the low one: 0x205 is 2.5.
    DWORD version { 0x205 };
    DWORD kind { MENU_SNAPSHOT_GRID_STYLE };
    CString style;
    DWORD rows { 0 }, columns { 0 };
    DWORD options[8] {}; // three plays, five flags
    DWORD wide { 0 }, autoLayout { 0 };
    CString master;
    std::vector<Bytes> titles;
    std::vector<Bytes> pages;
};

// Reads the next nested record as raw bytes and moves s past it. Titles and pages stay unparsed,
// so Join can write them back unchanged or with single bytes altered.
Bytes Block(CBlobStream& s)
{
    CBlobStream block(TRUE);
    block.ReadBlock(s);
    return RecordBytes(block);
}

// Reads the fields strictly in the order Join writes them. It suits current records only: all
// eight options and the fields after them are read whatever the version, so a 0x100 record would
// be read out of step.
Fields Split(const Bytes& bytes)
{
    CBlobStream s(TRUE);
    AttachBytes(s, bytes.data(), bytes.size());
    Fields f;
    f.tag = s.ReadUInt();
    f.version = s.ReadUInt();
    f.kind = s.ReadUInt();
    f.style = s.ReadString();
    if (f.kind == MENU_SNAPSHOT_GRID_STYLE) {
        f.rows = s.ReadUInt();
        f.columns = s.ReadUInt();
    }
    for (DWORD& option : f.options)
        option = s.ReadUInt();
    f.wide = s.ReadUInt();
    f.autoLayout = s.ReadUInt();
    f.master = s.ReadString();
    const DWORD titles = s.ReadUInt();
    const DWORD pages = s.ReadUInt();
    for (DWORD i = 0; i < titles; ++i)
        f.titles.push_back(Block(s));
    for (DWORD i = 0; i < pages; ++i)
        f.pages.push_back(Block(s));
    EXPECT_EQ(s.GetRemaining(), 0u);
    return f;
}

// `counts` overrides the two counts when given; version 0x100 leaves out
// what came with 2.1.
Bytes Join(const Fields& f, const DWORD* counts = nullptr)
{
    CBlobStream s;
    CBlobStream::SaveRecord(&s, TRUE, [&](CBlobStream& w) {
        w.WriteUInt(f.tag);
        w.WriteUInt(f.version);
        w.WriteUInt(f.kind);
        w.WriteString(f.style);
        // The kind decides, not the style: once a test changes the kind to fixed or none, rows and
        // columns are left out even if the fields hold 2 and 3.
        if (f.kind == MENU_SNAPSHOT_GRID_STYLE) {
            w.WriteUInt(f.rows);
            w.WriteUInt(f.columns);
        }
        // Only the minor version counts: 0x205 & 0xFF is 5 and gives the full form, while 0x100
        // gives 0 and the short form with seven options.
        const bool old = (f.version & 0xFF) == 0;
        for (int i = 0; i < (old ? 7 : 8); ++i)
            w.WriteUInt(f.options[i]);
        if (!old) {
            w.WriteUInt(f.wide);
            w.WriteUInt(f.autoLayout);
            w.WriteString(f.master);
        }
        // Overriding changes just the two numbers. The blocks that follow are still those in f, so
        // the record can claim more than it holds.
        w.WriteUInt(counts != nullptr ? counts[0] : static_cast<DWORD>(f.titles.size()));
        w.WriteUInt(counts != nullptr ? counts[1] : static_cast<DWORD>(f.pages.size()));
        for (const auto* list : { &f.titles, &f.pages }) {
            for (const Bytes& block : *list)
                w.WriteBytes(block.data(), static_cast<DWORD>(block.size()));
        }
    });
    return RecordBytes(s);
}

using MenuSnapshotTest = CMenuModelFixture;

TEST_F(MenuSnapshotTest, SnapshotsRoundTripByteForByte)
{
    // Both flags are the opposite of CDocumentDouble's defaults, so otherDocument below can show
    // them only if the restore carried them over.
    m_document.m_bWide = TRUE;
    m_document.m_bAutoLayout = FALSE;
    Build(m_model, 8);
    const Bytes grid = Snapshot(m_model);
    const Fields parts = Split(grid);
    EXPECT_EQ(parts.style, CString(u"Ocean_Grid.style"));
    EXPECT_EQ(parts.rows, 2u);
    EXPECT_EQ(parts.columns, 3u);
    EXPECT_EQ(parts.titles.size(), 8u);
    EXPECT_EQ(parts.pages.size(), 2u);
    EXPECT_EQ(parts.wide, 1u);
    EXPECT_EQ(parts.autoLayout, 0u);

    CDocumentDouble otherDocument;
    CDvdMenuModel other(&otherDocument);
    ASSERT_EQ(Restore(other, grid), 0u);
    EXPECT_EQ(Snapshot(other), grid);
    EXPECT_FALSE(other.IsModified());
    EXPECT_TRUE(otherDocument.m_bWide);
    EXPECT_FALSE(otherDocument.m_bAutoLayout);
    EXPECT_EQ(otherDocument.m_nReloads, 1);
    EXPECT_EQ(other.GetMasterProjectName(), CString(u"Summer"));
    EXPECT_EQ(other.m_nLastPlay, -2);
    EXPECT_EQ(other.FindTitleMenuItem(MENU_INDEX_FIRST, MENU_ROLE_FREE)->GetText(), CString(u"Beach day"));
    // The buttons show the restored titles' sources again.
    for (int t = 0; t < 8; ++t) {
        const CDvdMenuItem* button = other.FindTitleMenuItem(t + MENU_INDEX_FIRST, MENU_ROLE_BUTTON);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetTitleSource(), other.GetTitle(t)->GetSourceModel());
    }

    // A fixed-layout style, restored over the grid model.
    CDvdMenuModel fixed(&m_document);
    fixed.SetStyle(Style(u"Filmstrip.style"), FALSE);
    AddTitles(fixed, 4);
    const Bytes film = Snapshot(fixed);
    EXPECT_EQ(Split(film).kind, MENU_SNAPSHOT_FIXED_STYLE);
    // The model still holds eight grid titles here, so this restore must drop titles as well as
    // change the kind of layout.
    ASSERT_EQ(Restore(other, film), 0u);
    EXPECT_EQ(other.GetTitleCount(), 4);
    EXPECT_EQ(Snapshot(other), film);
}

TEST_F(MenuSnapshotTest, ASnapshotOfTheModelItselfChangesNothing)
{
    Build(m_model, 3);
    m_model.SetModified(TRUE);
    const Bytes same = Snapshot(m_model);
    const CDvdMenuTitleInfo* first = m_model.GetTitle(0);
    // Equal bytes alone would not prove that nothing was done, so the checks also ask that the
    // modified flag stays set, no textures reload and the title object keeps its address.
    EXPECT_EQ(Restore(m_model, same), 0u);
    EXPECT_TRUE(m_model.IsModified());
    EXPECT_EQ(m_document.m_nReloads, 0);
    EXPECT_EQ(m_model.GetTitle(0), first);

    // An older state: only what differs is read again, then it is saved.
    const CPinoDocModel* source = m_model.GetTitle(1)->GetSourceModel();
    m_model.GetTitle(2)->InsertChapter(1, 3);
    EXPECT_EQ(Restore(m_model, same), 0u);
    EXPECT_EQ(m_model.GetTitle(2)->GetChapterCount(), 1);
    // Only title 2 was changed, so title 1 must keep the very same source object.
    EXPECT_EQ(m_model.GetTitle(1)->GetSourceModel(), source);
    EXPECT_FALSE(m_model.IsModified());
    EXPECT_EQ(Snapshot(m_model), same);
}

TEST_F(MenuSnapshotTest, VersionOnePointZeroTakesTheDefaults)
{
    CDvdMenuModel source(&m_document);
    Build(source, 2);
    Fields old = Split(Snapshot(source));
    old.version = 0x100;
    // These three are set to FALSE so that the TRUE values expected below can only come from the
    // restore.
    m_document.m_bWide = FALSE;
    m_document.m_bAutoLayout = FALSE;
    m_model.m_bAutoEncode = FALSE;
    ASSERT_EQ(Restore(m_model, Join(old)), 0u);
    EXPECT_TRUE(m_model.m_bAutoEncode);
    EXPECT_TRUE(m_document.m_bWide);
    EXPECT_TRUE(m_document.m_bAutoLayout);
    EXPECT_TRUE(m_model.GetMasterProjectName().IsEmpty());
    EXPECT_EQ(m_model.GetTitleCount(), 2);
    EXPECT_EQ(m_model.m_nFirstPlay, 1);
}

TEST_F(MenuSnapshotTest, DamagedSnapshotsChangeNothing)
{
    // Seven titles at six a page make two pages, so pages[1] exists for the damage below.
    Build(m_model, 7);
    const Bytes good = Snapshot(m_model);
    m_model.SetModified(TRUE);
    // The flag is off in good and on in live. The damaged records derive from good, so a loader
    // that applied part of one before refusing it would leave a changed flag or different bytes.
    m_document.m_bWide = TRUE;
    const Bytes live = Snapshot(m_model);
    const Fields parts = Split(good);

    Bytes truncated = good;
    truncated.resize(good.size() - 8);
    Bytes longString = good;
    // Tag, version and kind take bytes 0 to 11, so the length is in bytes 12 to 15, low byte
    // first. With 0x7F in the last it is at least 0x7F000000, far past the record's end.
    longString[15] = 0x7F; // the high byte of the style name's length
    Fields wrongTag = parts;
    wrongTag.tag = 0x1010;
    Fields major3 = parts;
    major3.version = 0x305;
    Fields noStyle = parts;
    noStyle.kind = MENU_SNAPSHOT_NO_STYLE;
    Fields escaping = parts;
    escaping.style = u"../DVDMenuStyle/Ocean_Grid.style";
    Fields notStyle = parts;
    notStyle.style = u"Ocean_Grid.txt";
    Fields missing = parts;
    missing.style = u"Gone.style";
    Fields gridAsFixed = parts;
    // Join then omits rows and columns, so the layout of the record fits its kind; only the style
    // itself contradicts it.
    gridAsFixed.kind = MENU_SNAPSHOT_FIXED_STYLE;
    Fields badPage = parts;
    badPage.pages[1][0] = 0x21; // tag 0x1021
    Fields badItems = parts;
    badItems.pages[0][8 + 4] = 0x01; // the item list's tag
    // In 32 bits 0x40000000 × 4 wraps to 0, and 0xFFFFFFFF is -1 when signed, so a size check done
    // in such arithmetic would let these counts pass.
    const DWORD tooManyTitles[2] = { 0x40000000, 2 };
    const DWORD tooManyPages[2] = { 7, 0xFFFFFFFF };

    struct Case {
        const char* what;
        Bytes bytes;
        UINT id;
    };
    const Case cases[] = {
        { "cut short", truncated, 11502 },
        { "a string longer than the record", longString, 11502 },
        { "another tag", Join(wrongTag), 11502 },
        { "major version 3", Join(major3), 11503 },
        { "no style", Join(noStyle), 11502 },
        { "a style name with a folder", Join(escaping), 11504 },
        { "not a style file", Join(notStyle), 11504 },
        { "a missing style", Join(missing), 11504 },
        { "a grid style stored as fixed", Join(gridAsFixed), 11515 },
        { "a page record of another tag", Join(badPage), 11502 },
        { "a page's damaged item list", Join(badItems), 11502 },
        { "more titles than bytes", Join(parts, tooManyTitles), 11502 },
        { "more pages than bytes", Join(parts, tooManyPages), 11502 },
    };
    // The model is not rebuilt between cases, so a change left by one would also upset those after
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Restore(m_model, c.bytes), c.id);
        EXPECT_EQ(Snapshot(m_model), live);
        EXPECT_TRUE(m_model.IsModified());
        EXPECT_TRUE(m_document.m_bWide);
    }
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(MenuSnapshotTest, TitlesPastNinetyNineAreSkippedAndThePagesStillRead)
{
    CDvdMenuModel full(&m_document);
    Build(full, DVD_MENU_MAX_TITLES);
    const Bytes ninetyNine = Snapshot(full);
    Fields more = Split(ninetyNine);
    ASSERT_EQ(more.pages.size(), 17u);
    // The 21 copies stand between the real titles and the 17 pages. A loader that stopped at 99
    // without stepping over them would take a title block for the first page.
    while (more.titles.size() < 120)
        more.titles.push_back(more.titles.back());
    ASSERT_EQ(Restore(m_model, Join(more)), 0u);
    EXPECT_EQ(m_model.GetTitleCount(), DVD_MENU_MAX_TITLES);
    EXPECT_EQ(m_model.GetTitleMenuPageCount(), 17);
    EXPECT_EQ(Snapshot(m_model), ninetyNine);
}

// The movie of the second title is gone: it is reported and its place
// holds an empty title; the rest restores, into a fresh model and into the
// model whose title it was.
TEST_F(MenuSnapshotTest, ATitleWhoseMovieWentIsReportedAndHoldsItsPlace)
{
    CDvdMenuModel original(&m_document);
    Build(original, 3, { "one.mpg", "two.mpg", "three.mpg" });
    const Bytes before = Snapshot(original);
    original.GetTitle(1)->InsertChapter(1, 2); // so that its record differs
    // Only the copy made by Build goes. The movie at s_movie must stay, as the whole suite shares
    // it.
    fs::remove(s_movie->parent_path() / "two.mpg");

    std::vector<int> failed;
    BOOL failure = FALSE;
    ASSERT_EQ(Restore(m_model, before, &failed, &failure), 0u);
    EXPECT_TRUE(failure);
    EXPECT_EQ(failed, std::vector<int> { 1 });
    ASSERT_EQ(m_model.GetTitleCount(), 3);
    EXPECT_EQ(m_model.GetTitle(1)->GetSourceModel(), nullptr);
    EXPECT_EQ(m_model.GetTitle(1)->GetChapterCount(), 0);
    EXPECT_NE(m_model.GetTitle(2)->GetSourceModel(), nullptr);
    EXPECT_EQ(m_model.FindTitleMenuItem(1 + MENU_INDEX_FIRST, MENU_ROLE_BUTTON)->GetTitleSource(), nullptr);
    EXPECT_EQ(m_model.FindTitleMenuItem(2 + MENU_INDEX_FIRST, MENU_ROLE_BUTTON)->GetTitleSource(),
        m_model.GetTitle(2)->GetSourceModel());
    const std::vector<CMessageBoxRecord> boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].flags & MB_ICONERROR, 0u);

    // Over the live model: its title is let go, and no item keeps showing
    // the source that went with it.
    failed.clear();
    ASSERT_EQ(Restore(original, before, &failed, &failure), 0u);
    EXPECT_EQ(failed, std::vector<int> { 1 });
    EXPECT_EQ(original.GetTitle(1)->GetSourceModel(), nullptr);
    for (int t = 0; t < 3; ++t) {
        for (const int role : MENU_BUTTON_ROLES) {
            CDvdMenuItem* item = original.FindTitleMenuItem(t + MENU_INDEX_FIRST, role);
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(t != 1 || item->GetLinkedSource() == nullptr);
            // The result is not needed: the call just has to go through for each item, also for
            // those whose title lost its source.
            item->GetThumbnailFrame();
        }
    }
    // Empties the record of boxes, so that the one counted below belongs to the last restore
    // alone.
    CHeadlessMessageBoxes::Take();

    // Without a list the title is left out.
    CDvdMenuModel without(&m_document);
    ASSERT_EQ(Restore(without, before, nullptr, &failure), 0u);
    EXPECT_TRUE(failure);
    // Later titles move down, so indexes no longer match the snapshot's: three.mpg goes from 2 to
    // 1.
    EXPECT_EQ(without.GetTitleCount(), 2);
    EXPECT_EQ(CHeadlessMessageBoxes::Take().size(), 1u);
}

TEST_F(MenuSnapshotTest, LumenModeKeepsToChapterMenus)
{
    CDvdMenuModel source(&m_document);
    Build(source, 2);
    source.SetTitleMenuEnabled(TRUE);
    source.SetChapterMenuEnabled(FALSE);
    // Switched on after the setters, so they run in normal mode. Both models use this document, so
    // the snapshot is taken in lumen mode too.
    m_document.m_bLumen = TRUE;
    ASSERT_EQ(Restore(m_model, Snapshot(source)), 0u);
    EXPECT_FALSE(m_model.m_bEnableTitleMenu);
    EXPECT_TRUE(m_model.m_bEnableChapterMenu);
    // The mode overrode the flags set on the source, so the model counts as modified, unlike after
    // a plain restore.
    EXPECT_TRUE(m_model.IsModified());
}

} // namespace
