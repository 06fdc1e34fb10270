// Cardtake's column set against a real list control, headless: what a saved
// profile gives (and what it may not), columns shown and hidden, the sort
// keys, the profile written back byte for byte, widths and order the user
// sets on the header, the header menu and the column dialog driven through
// SendInput.
#include "ingest/cardtake/CardtakeColumns.h"
#include "ingest/framework/SelectColumnDialog.h"

#include "platform/kernel/Modules.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CListCtrl.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/ListView.h"
#include "platform/ui/SystemMetrics.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

namespace {

// An empty dialog that only serves as parent for the list. Its id 300 is the one m_host is
// constructed with.
constexpr char kHostScript[] = R"(
300 DIALOGEX 0, 0, 500, 300
STYLE WS_POPUP | WS_CAPTION | WS_VISIBLE
CAPTION "Contents"
BEGIN
END
)";

constexpr int kContentsId = 1000;
// The number of rows in Cardtake's table, so valid ids run from 0 to 23.
constexpr int kRows = 24;
// Table ids, not list indexes: hidden rows leave gaps, so the list's index 3 is id 9. Many
// expected values below depend on that difference.
const std::vector<int> kFreshIds { 0, 1, 2, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };

using Ints = std::vector<int>;

// Builds the sort array as it is stored: the direction first, then keys from newest to oldest,
// then -1 for unused entries. Sorted(1, { 2, 1 }) is 1, 2, 1 and 22 times -1. The copy has no
// bound, so keys may hold at most kRows values.
Ints Sorted(int first, Ints keys)
{
    Ints info(kRows + 1, -1);
    info[0] = first;
    std::copy(keys.begin(), keys.end(), info.begin() + 1);
    return info;
}

class ColumnTest : public CRegistryFixture {
protected:
    // The order matters: the registry fixture comes before anything that touches the profile, and
    // the resources are registered before Create(300) looks for its dialog script.
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        CAppProfile::Current().SetAppName(u"Cardtake");
        CAppProfile::Current().SetRegistryKey(u"Orvane");
        std::vector<CEmbeddedScript> scripts(CardtakeResourceScripts().begin(), CardtakeResourceScripts().end());
        // sizeof counts the terminating zero of the literal, which is not part of the script.
        scripts.push_back(CEmbeddedScript { "host", kHostScript, sizeof kHostScript - 1 });
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        ASSERT_TRUE(m_host.Create(300));
        ASSERT_TRUE(m_contents.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, RECT { 0, 0, 700, 300 }, &m_host, kContentsId));
        // Without this style the header does not let the user drag columns to a new place, which
        // the header test does.
        m_contents.SetExtendedStyle(LVS_EX_HEADERDRAGDROP);
        // Input made by SendInput goes to the foreground window's thread, so the host has to be in
        // front before a test clicks or types.
        SetForegroundWindow(m_host.GetSafeHwnd());
        user::Pump();
    }
    void TearDown() override
    {
        // The child goes first, since destroying the host would destroy the list's window along
        // with it.
        m_contents.DestroyWindow();
        m_host.DestroyWindow();
        CWnd::DeleteTempMap();
        user::Pump();
        CRegistryFixture::TearDown();
    }

    // Each call gives a new object that knows only what the profile holds, much like a restart of
    // the program.
    static std::unique_ptr<CListColumn> Loaded()
    {
        auto columns = std::make_unique<CListColumn>(CardtakeColumnSets(), kClipListColumnSet);
        columns->LoadProfile();
        return columns;
    }
    static void Store(LPCWSTR entry, const Ints& values)
    {
        // Four bytes for each value, lowest first: 210 becomes D2 00 00 00 and -1 becomes four FF
        // bytes. The cast to unsigned makes the shift plain for negative values.
        std::vector<BYTE> bytes;
        for (const int v : values)
            for (int b = 0; b < 4; ++b)
                bytes.push_back(static_cast<BYTE>(static_cast<std::uint32_t>(v) >> (8 * b)));
        ASSERT_TRUE(CAppProfile::Current().WriteProfileBinary(u"ClipList", entry, bytes.data(), static_cast<UINT>(bytes.size())));
    }
    // A missing entry gives nullopt, which stays distinct from an entry with no bytes. The buffer
    // from GetProfileBinary belongs to the caller, hence the delete[].
    static std::optional<std::vector<BYTE>> Raw(LPCWSTR entry)
    {
        BYTE* data = nullptr;
        UINT size = 0;
        if (!CAppProfile::Current().GetProfileBinary(u"ClipList", entry, &data, &size))
            return std::nullopt;
        std::vector<BYTE> bytes(data, data + size);
        delete[] data;
        return bytes;
    }
    static Ints ShownIds(const CListColumn& columns)
    {
        Ints ids;
        for (int r = 0; r < kRows; ++r)
            if (columns.IsColumnShown(r))
                ids.push_back(r);
        return ids;
    }
    // The list's columns by index: their sub-items.
    static Ints ListIds(CListCtrl& list)
    {
        Ints ids;
        for (int i = 0; i < list.GetHeaderCtrl()->GetItemCount(); ++i) {
            LVCOLUMNW column;
            // InsertColumns leaves the table id in the sub-item, which lets a test tell which row
            // stands behind a list index.
            column.mask = LVCF_SUBITEM;
            EXPECT_TRUE(list.GetColumn(i, &column));
            ids.push_back(column.iSubItem);
        }
        return ids;
    }
    // The ids in the order the list shows them.
    static Ints DisplayedIds(CListCtrl& list)
    {
        const Ints ids = ListIds(list);
        // The control gives, for each place from left to right, the index of the column shown
        // there. With ids { 0, 5 } and order { 1, 0 } the result is { 5, 0 }.
        Ints order(ids.size(), 0);
        if (!ids.empty()) {
            EXPECT_TRUE(list.GetColumnOrderArray(order.data(), static_cast<int>(order.size())));
        }
        Ints shown;
        for (const int index : order)
            shown.push_back(ids[static_cast<size_t>(index)]);
        return shown;
    }
    static CString ColumnTitle(CListCtrl& list, int index)
    {
        // Zeroed, so a failed GetColumn gives an empty title. Titles longer than 63 characters
        // would be cut.
        char16_t text[64] {};
        LVCOLUMNW column;
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = 64;
        list.GetColumn(index, &column);
        return CString(text);
    }

    CDialog m_host { 300 };
    CListCtrl m_contents;
};

TEST_F(ColumnTest, SavedProfilesGiveTheirStateAndHostileArraysAreRefused)
{
    const Ints widths3 { 50, 60, -1 }; // rows 0 and 1 shown
    // An optional without a value writes no profile entry at all, which is a different case from
    // an empty array. The want fields hold the state after loading.
    struct CCase {
        const char* name;
        std::optional<int> version;
        std::optional<Ints> widths, order, sort;
        Ints shown;
        Ints wantOrder;
        Ints wantSort;
        std::optional<int> widthOf0;
    };
    const Ints fresh = Sorted(1, {});
    const Ints saved = Sorted(0, { 1, 0 });
    // Version must be 1 and the width array no longer than the table, or everything falls back to
    // the defaults. A shorter array hides the remaining rows. Widths from 0 to 0x7FFF show a
    // column, so 0 is shown, while -5 and 0x8000 hide it. The order must name each shown index
    // exactly once. A missing order also stops the keys from being read, but a refused one does
    // not.
    const CCase cases[] = {
        { "fresh", {}, {}, {}, {}, kFreshIds, {}, fresh, 170 },
        { "version 0", 0, widths3, Ints { 1, 0 }, saved, kFreshIds, {}, fresh, 170 },
        { "no version", {}, widths3, Ints { 1, 0 }, saved, kFreshIds, {}, fresh, 170 },
        { "other version", 2, widths3, Ints { 1, 0 }, saved, kFreshIds, {}, fresh, 170 },
        { "widths too long", 1, Ints(kRows + 1, 80), Ints { 1, 0 }, saved, kFreshIds, {}, fresh, 170 },
        { "saved", 1, widths3, Ints { 1, 0 }, saved, { 0, 1 }, { 1, 0 }, saved, 50 },
        { "no order: keys not read", 1, widths3, {}, saved, { 0, 1 }, {}, fresh, 50 },
        { "order of the wrong length", 1, widths3, Ints { 1, 0, 2 }, saved, { 0, 1 }, {}, saved, 50 },
        { "order naming a hidden column", 1, widths3, Ints { 0, 2 }, saved, { 0, 1 }, {}, saved, 50 },
        { "order with one index twice", 1, widths3, Ints { 1, 1 }, saved, { 0, 1 }, {}, saved, 50 },
        { "negative order", 1, widths3, Ints { -1, 0 }, saved, { 0, 1 }, {}, saved, 50 },
        { "keys of the wrong length", 1, widths3, Ints { 1, 0 }, Ints(kRows, 0), { 0, 1 }, { 1, 0 }, fresh, 50 },
        { "a key past the table ends the keys", 1, widths3, Ints { 1, 0 }, Sorted(1, { 2, 99, 1 }), { 0, 1 }, { 1, 0 },
            Sorted(1, { 2 }), 50 },
        { "a negative key ends the keys", 1, widths3, Ints { 1, 0 }, Sorted(1, { -7, 1 }), { 0, 1 }, { 1, 0 }, fresh, 50 },
        { "widths out of range hide", 1, Ints { 70, 0x8000, 0, -5, 0x7FFF }, Ints { 0, 1, 2 }, saved, { 0, 2, 4 }, { 0, 1, 2 },
            saved, 70 },
        { "the title row hidden comes back", 1, Ints { -1, 40 }, Ints { 1, 0 }, saved, { 0, 1 }, { 1, 0 }, saved, 170 },
        { "an empty width array", 1, Ints {}, {}, {}, { 0 }, {}, fresh, 170 },
    };
    int serial = 0;
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a profile of its own.
        CString name;
        name.Format(u"Cardtake%d", serial++);
        // The cases leave entries out, so values from the case before would otherwise still be
        // found under the same name.
        CAppProfile::Current().SetAppName(name);
        CAppProfile::Current().SetRegistryKey(u"Orvane");
        if (c.version)
            CAppProfile::Current().WriteProfileInt(u"ClipList", u"Version", *c.version);
        if (c.widths)
            Store(u"ColumnWidth2", *c.widths);
        if (c.order)
            Store(u"ColumnOrder2", *c.order);
        if (c.sort)
            Store(u"SortInfo2", *c.sort);
        const auto columns = Loaded();
        EXPECT_EQ(ShownIds(*columns), c.shown);
        EXPECT_EQ(columns->ShownCount(), static_cast<int>(c.shown.size()));
        EXPECT_EQ(columns->Order(), c.wantOrder);
        EXPECT_EQ(columns->SortInfo(), c.wantSort);
        // Each case has to fill widthOf0, as it is dereferenced unchecked.
        EXPECT_EQ(columns->Widths()[0], *c.widthOf0);
        // Nothing read can index past the table.
        for (size_t i = 1; i < columns->SortInfo().size(); ++i)
            EXPECT_LT(columns->SortInfo()[i], kRows);
    }
}

TEST_F(ColumnTest, AFreshListShowsTheDefaultColumnsWithTheirTitles)
{
    const auto columns = Loaded();
    columns->LoadProfile(); // a second load changes nothing
    columns->InsertColumns(m_contents);
    EXPECT_EQ(ListIds(m_contents), kFreshIds);
    EXPECT_EQ(ColumnTitle(m_contents, 0), CString(u"Clip title"));
    EXPECT_EQ(ColumnTitle(m_contents, 3), CString(u"Video codec"));
    EXPECT_EQ(m_contents.GetColumnWidth(0), 170);
    EXPECT_EQ(m_contents.GetColumnWidth(1), 100);
    // The two lookups are inverse for shown columns: id 9 is index 3. A hidden id, an id outside
    // the table and an index outside 0 to 13 all give -1.
    EXPECT_EQ(columns->GetColumnIndex(9), 3);
    EXPECT_EQ(columns->GetColumnIndex(4), -1);
    EXPECT_EQ(columns->GetColumnIndex(99), -1);
    EXPECT_EQ(columns->GetColumnId(3), 9);
    EXPECT_EQ(columns->GetColumnId(14), -1);
    EXPECT_EQ(columns->GetColumnId(-1), -1);
    EXPECT_FALSE(columns->IsColumnShown(-1));
    EXPECT_FALSE(columns->IsColumnShown(kRows));
}

TEST_F(ColumnTest, AToggledColumnGoesInAtItsTablePlaceAndTheOrderFollowsTheList)
{
    const auto columns = Loaded();
    columns->InsertColumns(m_contents);
    // The user moved "Clip title" to the end first.
    Ints order { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0 };
    // The array holds list indexes by place, so index 0 at the end shows the title last.
    ASSERT_TRUE(m_contents.SetColumnOrderArray(14, order.data()));

    EXPECT_TRUE(columns->ToggleColumn(4, m_contents)); // "Input source", after Start TC
    // Id 4 goes between ids 2 and 9, at index 3, and the columns from id 9 on move up by one.
    // Anything that kept an old index would now point at the wrong column.
    EXPECT_EQ(ListIds(m_contents), (Ints { 0, 1, 2, 4, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    EXPECT_EQ(ColumnTitle(m_contents, 3), CString(u"Input source"));
    EXPECT_EQ(m_contents.GetColumnWidth(3), 100);
    EXPECT_EQ(columns->ShownCount(), 15);
    EXPECT_EQ(columns->GetColumnIndex(4), 3);
    EXPECT_EQ(columns->GetColumnIndex(9), 4);
    Ints now(15, 0);
    ASSERT_TRUE(m_contents.GetColumnOrderArray(now.data(), 15));
    // Toggling also takes over the order the control has, including the user's own move that the
    // object had not been told of.
    EXPECT_EQ(columns->Order(), now);
    EXPECT_EQ(DisplayedIds(m_contents).back(), 0); // the title stays where the user put it

    EXPECT_TRUE(columns->ToggleColumn(23, m_contents)); // the last row goes in last
    EXPECT_EQ(ListIds(m_contents).back(), 23);
    EXPECT_TRUE(columns->ToggleColumn(4, m_contents));
    EXPECT_TRUE(columns->ToggleColumn(23, m_contents));
    EXPECT_EQ(ListIds(m_contents), kFreshIds);
    EXPECT_EQ(columns->ShownCount(), 14);
    EXPECT_EQ(DisplayedIds(m_contents).back(), 0);
    // One entry for each shown column again; a longer order would be refused at the next load.
    ASSERT_EQ(columns->Order().size(), 14U);

    // The title and rows outside the table are refused.
    EXPECT_FALSE(columns->ToggleColumn(0, m_contents));
    // A refused toggle returns FALSE and leaves the list untouched, so callers need no check of
    // their own beforehand.
    EXPECT_FALSE(columns->ToggleColumn(-1, m_contents));
    EXPECT_FALSE(columns->ToggleColumn(kRows, m_contents));
    EXPECT_EQ(ListIds(m_contents), kFreshIds);
}

TEST_F(ColumnTest, RowsTheUserMayNotShowAndTablesWithoutRowIdsAreRefused)
{
    // The last field says whether the user may choose the row, the one before it whether a fresh
    // list shows it. Row 2 has only the second of these and stays hidden, so a row needs both to
    // be there at the start. Row 3 may be chosen, but its width 0x9000 is above 0x7FFF.
    const tagColumnRow rows[] = { { 0, 2000, 80, 0, 1, 1 }, { 1, 2001, 60, 0, 0, 1 }, { 2, 2002, 60, 0, 1, 0 }, { 3, 2004, 0x9000, 0, 0, 1 } };
    const tagColumnSet sets[] = { { rows, 4, u"Small", 1 } };
    CListColumn columns(sets, 0);
    columns.LoadProfile();
    columns.InsertColumns(m_contents);
    EXPECT_EQ(ListIds(m_contents), (Ints { 0 }));
    EXPECT_FALSE(columns.ToggleColumn(2, m_contents)); // not selectable
    EXPECT_FALSE(columns.ToggleColumn(3, m_contents)); // no width it may have
    EXPECT_EQ(columns.ShownCount(), 1);
    EXPECT_EQ(ListIds(m_contents), (Ints { 0 }));
    EXPECT_TRUE(columns.ToggleColumn(1, m_contents));
    EXPECT_EQ(ListIds(m_contents), (Ints { 0, 1 }));

    // Ids have to be unique and smaller than the number of rows, because they index the width
    // array. One table repeats 0, the other has id 5 among two rows, and the third set has no
    // rows.
    const tagColumnRow twice[] = { { 0, 2000, 80, 0, 1, 1 }, { 0, 2001, 60, 0, 1, 1 } };
    const tagColumnRow past[] = { { 0, 2000, 80, 0, 1, 1 }, { 5, 2001, 60, 0, 1, 1 } };
    const tagColumnSet bad[] = { { twice, 2, u"Bad", 1 }, { past, 2, u"Bad", 1 }, { nullptr, 0, u"Bad", 1 } };
    for (int set = 0; set < 3; ++set)
        EXPECT_THROW(CListColumn(bad, set), std::invalid_argument) << set;
    // The set number itself is checked too: bad has sets 0 to 2.
    EXPECT_THROW(CListColumn(bad, 3), std::invalid_argument);
}

TEST_F(ColumnTest, SortKeysPutTheNewestFirstOnce)
{
    const auto columns = Loaded();
    // SetSortColumn takes a list index and stores the table id found there. The two agree for 1
    // and 2, but index 3 further down stores id 9.
    columns->SetSortColumn(1, TRUE); // Duration
    columns->SetSortColumn(2, TRUE); // Start TC
    EXPECT_EQ(columns->SortInfo(), Sorted(1, { 2, 1 }));
    columns->SetSortColumn(2, FALSE); // again: only the direction changes
    EXPECT_EQ(columns->SortInfo(), Sorted(0, { 2, 1 }));
    columns->SetSortColumn(1, TRUE);
    EXPECT_EQ(columns->SortInfo(), Sorted(1, { 1, 2 }));
    columns->SetSortColumn(3, TRUE); // the list's fourth column: Video codec
    EXPECT_EQ(columns->SortInfo(), Sorted(1, { 9, 1, 2 }));
    // The call is dropped as a whole: FALSE is passed, yet the direction in entry 0 stays 1.
    columns->SetSortColumn(40, FALSE); // no column there
    EXPECT_EQ(columns->SortInfo(), Sorted(1, { 9, 1, 2 }));

    // With every entry taken, the last key falls off.
    const tagColumnRow rows[] = { { 0, 2000, 80, 0, 1, 1 }, { 1, 2001, 60, 0, 1, 1 }, { 2, 2002, 60, 0, 1, 1 } };
    // Three rows give a sort array of four entries: the direction and three keys.
    const tagColumnSet sets[] = { { rows, 3, u"Small", 1 } };
    CListColumn small(sets, 0);
    small.LoadProfile();
    for (const int index : { 0, 1, 2 })
        small.SetSortColumn(index, TRUE);
    EXPECT_EQ(small.SortInfo(), (Ints { 1, 2, 1, 0 }));
    small.SetSortColumn(0, TRUE); // 0 sits in the last entry, which the search leaves out
    // Key 0 is not found, so it is put in front as a new key and pushes the old 0 off the end. The
    // result holds no key twice.
    EXPECT_EQ(small.SortInfo(), (Ints { 1, 0, 2, 1 }));
}

TEST_F(ColumnTest, SavingAndLoadingGiveTheSameBytes)
{
    // Takes in both ends of the allowed range, 0 and 0x7FFF, beside hidden rows at -1, to show
    // that saving keeps them apart.
    Ints widths(kRows, -1);
    widths[0] = 210;
    widths[2] = 0;
    widths[5] = 0x7FFF;
    widths[23] = 120;
    // The arrays are only read when this says 1, so it has to be in the profile for the rest to
    // count.
    CAppProfile::Current().WriteProfileInt(u"ClipList", u"Version", 1);
    Store(u"ColumnWidth2", widths);
    Store(u"ColumnOrder2", { 3, 1, 0, 2 });
    Store(u"SortInfo2", Sorted(0, { 23, 5, 0 }));
    // Compares raw bytes and not loaded values, so a change in the stored layout shows up even if
    // this class could still read it.
    const auto written = [] { return std::vector { Raw(u"ColumnWidth2"), Raw(u"ColumnOrder2"), Raw(u"SortInfo2") }; };
    const auto before = written();

    const auto first = Loaded();
    ASSERT_EQ(first->ShownCount(), 4); // 0, 2, 5 and 23
    EXPECT_EQ(first->Widths(), widths);
    first->SaveProfile();
    EXPECT_EQ(written(), before);

    // Changed, saved and read back by a new object: the same state, and
    // saved again the same bytes.
    first->InsertColumns(m_contents);
    first->ToggleColumn(9, m_contents);
    first->SetSortColumn(0, TRUE);
    first->SaveProfile();
    const auto changed = written();
    // 24 widths make 96 bytes, the five shown columns 20, and the direction with 24 keys 100.
    ASSERT_EQ(changed[0]->size(), kRows * 4U);
    ASSERT_EQ(changed[1]->size(), 5 * 4U);
    ASSERT_EQ(changed[2]->size(), (kRows + 1) * 4U);
    EXPECT_EQ((std::vector<BYTE>(changed[0]->begin(), changed[0]->begin() + 4)), (std::vector<BYTE> { 210, 0, 0, 0 }));
    const auto second = Loaded();
    EXPECT_EQ(second->Widths(), first->Widths());
    EXPECT_EQ(second->Order(), first->Order());
    EXPECT_EQ(second->SortInfo(), first->SortInfo());
    second->SaveProfile();
    EXPECT_EQ(written(), changed);
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"ClipList", u"Version", 0), 1U);
}

TEST_F(ColumnTest, WidthsAndOrderSetOnTheHeaderAreReadBackAndKept)
{
    const auto columns = Loaded();
    columns->InsertColumns(m_contents);
    const HWND header = m_contents.GetHeaderCtrl()->GetSafeHwnd();
    // Asks the control anew each time, because the first drag widens a column and moves those to
    // its right.
    auto item = [&](int index) {
        RECT r {};
        EXPECT_TRUE(m_contents.GetHeaderCtrl()->GetItemRect(index, &r));
        return r;
    };
    DWORD time = 0;
    // Each drag is stamped a second after the last one, so that two presses are not taken for a
    // double click.
    auto drag = [&](POINT from, POINT to) { user::Drag(header, from, to, time += 1000); };
    // "Duration"'s divider 30 pixels right, then "Clip title" dragged over
    // "Start TC".
    const RECT duration = item(1);
    // The divider is caught one pixel inside the right edge, and the same offset at the drop makes
    // the width grow by exactly 30, from 100 to 130.
    const LONG middle = (duration.top + duration.bottom) / 2;
    drag(POINT { duration.right - 1, middle }, POINT { duration.right + 29, middle });
    ASSERT_EQ(m_contents.GetColumnWidth(1), 130);
    drag(user::Centre(item(0)), user::Centre(item(2)));
    ASSERT_EQ(DisplayedIds(m_contents), (Ints { 1, 2, 0, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));

    // Has to run before SaveProfile, which takes no list and so can only write what the object
    // already holds.
    columns->UpdateFromList(m_contents);
    EXPECT_EQ(columns->Widths()[1], 130);
    // The same arrangement as above, in list indexes this time: id 9 appears as 3.
    EXPECT_EQ(columns->Order(), (Ints { 1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }));
    columns->SaveProfile();

    CListCtrl again;
    // A second list under the same host needs an id of its own. It starts with no columns, so its
    // widths and order can only come from the profile.
    ASSERT_TRUE(again.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT { 0, 0, 700, 300 }, &m_host, kContentsId + 1));
    const auto reloaded = Loaded();
    reloaded->InsertColumns(again);
    EXPECT_EQ(again.GetColumnWidth(1), 130);
    EXPECT_EQ(DisplayedIds(again), DisplayedIds(m_contents));
    again.DestroyWindow();
}

TEST_F(ColumnTest, TheHeaderMenuListsTheSelectableColumnsBeforeItsOwnItems)
{
    // Row 1 is shown by default but not for the user to choose, so the menu leaves it out. Row 2
    // is hidden but may be chosen, so it is listed.
    const tagColumnRow rows[] = { { 0, 2000, 80, 0, 1, 1 }, { 1, 2001, 60, 0, 1, 0 }, { 2, 2002, 60, 0, 0, 1 } };
    const tagColumnSet sets[] = { { rows, 3, u"Small", 1 } };
    for (const bool cardtake : { true, false }) {
        SCOPED_TRACE(cardtake);
        const auto columns = cardtake ? Loaded() : std::make_unique<CListColumn>(sets, 0);
        columns->LoadProfile();
        CMenu menu;
        // Loaded again on each pass, because FillColumnMenu adds items to the popup it is given.
        ASSERT_TRUE(menu.LoadMenu(IDR_HEADER_MENU));
        CMenu* popup = menu.GetSubMenu(0);
        ASSERT_NE(popup, nullptr);
        columns->FillColumnMenu(popup->GetSafeHmenu());
        Ints rowsListed;
        const int count = popup->GetMenuItemCount();
        ASSERT_GE(count, 2);
        // The last two items are the menu's own, a separator and the settings command. Each item
        // before them carries its table row as an offset from ID_COLUMN_TOGGLE_FIRST.
        for (int i = 0; i < count - 2; ++i)
            rowsListed.push_back(static_cast<int>(popup->GetMenuItemID(i)) - static_cast<int>(ID_COLUMN_TOGGLE_FIRST));
        Ints want;
        for (int r = 0; r < (cardtake ? kRows : 3); ++r)
            if (cardtake || r != 1)
                want.push_back(r);
        EXPECT_EQ(rowsListed, want);
        EXPECT_EQ(popup->GetMenuState(count - 2, MF_BYPOSITION), MF_SEPARATOR);
        EXPECT_EQ(popup->GetMenuItemID(count - 1), ID_COLUMN_SETTING);
        if (cardtake) {
            // Clears what earlier menus recorded. The choice has to be queued before
            // TrackPopupMenu, which does not return until something is chosen.
            CHeadlessPopupMenus::Take();
            CHeadlessPopupMenus::QueueChoice(ID_COLUMN_TOGGLE_FIRST + 23);
            EXPECT_EQ(::TrackPopupMenu(popup->GetSafeHmenu(), TPM_RETURNCMD | TPM_NONOTIFY, 5, 5, 0, m_host.GetSafeHwnd(), nullptr),
                static_cast<BOOL>(ID_COLUMN_TOGGLE_FIRST + 23));
            const auto shown = CHeadlessPopupMenus::Take();
            // With 24 columns at 0 to 23 and the separator at 24, the settings command is item 25.
            ASSERT_EQ(shown.size(), 1U);
            EXPECT_EQ(shown[0].items[23].text, CString(u"Modified date"));
            EXPECT_EQ(shown[0].items[25].text, CString(u"&Column Setting..."));
        }
    }
}

// The dialog, driven from timer ticks inside its modal loop.
class CDrivenColumnDialog : public CSelectColumnDialog {
public:
    using CSelectColumnDialog::CSelectColumnDialog;
    // Each tick runs one step. What a click or key does is read in the step after it, once the
    // modal loop has had time to handle the input.
    std::vector<std::function<void(CDrivenColumnDialog&)>> steps;
    size_t next { 0 };

    BOOL OnInitDialog() override
    {
        // The base class fills the list first, so that the first step already finds its rows.
        // s_current must be set before the timer starts, as Tick uses it unchecked.
        const BOOL result = CSelectColumnDialog::OnInitDialog();
        s_current = this;
        ::SetTimer(GetSafeHwnd(), 1, 5, &Tick);
        return result;
    }
    // What the list holds: each row's table row, negative when unchecked.
    Ints Rows()
    {
        Ints rows;
        for (int i = 0; i < List().GetItemCount(); ++i) {
            const int row = static_cast<int>(List().GetItemData(i));
            // -1 - row and not just -row, so that an unchecked row 0 gives -1 and can be told from
            // a checked one.
            rows.push_back(List().GetCheck(i) ? row : -1 - row);
        }
        return rows;
    }
    bool Enabled(int id) { return IsWindowEnabled(::GetDlgItem(GetSafeHwnd(), id)) != FALSE; }
    // Scrolled to first, as the user would.
    void ClickRow(int row)
    {
        List().EnsureVisible(row, FALSE);
        ::UpdateWindow(List().GetSafeHwnd());
        RECT r {};
        ASSERT_TRUE(List().GetItemRect(row, &r, LVIR_LABEL));
        // The input is real, so the point has to be on the screen and the row in view; a row
        // scrolled out would send the click elsewhere.
        user::Click(user::OnScreen(List().GetSafeHwnd(), user::Centre(r)), m_time += 1000);
    }
    void ClickButton(int id)
    {
        const HWND button = ::GetDlgItem(GetSafeHwnd(), id);
        RECT r {};
        ::GetClientRect(button, &r);
        user::Click(user::OnScreen(button, user::Centre(r)), m_time += 1000);
    }

private:
    static void Tick(HWND window, UINT, UINT_PTR, DWORD)
    {
        CDrivenColumnDialog* self = s_current;
        // next is raised before the step runs, so a step that handles messages and lets another
        // tick in does not start itself again.
        if (self->next < self->steps.size())
            self->steps[self->next++](*self);
        else // a test that forgot to end cannot hang
            SendMessageW(::GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
    }
    // A timer callback gets no pointer to its object, so it is found here. Only one such dialog
    // can run at a time.
    static inline CDrivenColumnDialog* s_current = nullptr;
    DWORD m_time { 0 };
};

TEST_F(ColumnTest, TheDialogListsShownColumnsInDisplayOrderAndKeepsTheTitle)
{
    const auto columns = Loaded();
    columns->InsertColumns(m_contents);
    Ints order { 2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 }; // Start TC, Clip title, Duration, ...
    ASSERT_TRUE(m_contents.SetColumnOrderArray(14, order.data()));

    CDrivenColumnDialog dialog(*columns, m_contents, &m_host);
    // Steps store what they see in these locals, and the checks follow after DoModal. The steps
    // hold references, so the locals have to outlive the dialog.
    Ints shownRows;
    std::vector<std::pair<bool, bool>> buttons; // Up, Down after each click
    Ints afterSpace;
    bool columnFits = false;
    dialog.steps = {
        [&](CDrivenColumnDialog& d) {
            shownRows = d.Rows();
            RECT client {};
            d.List().GetClientRect(&client);
            // Room for the vertical scroll bar is left free, so that the bar does not cover the
            // column or bring up a horizontal one.
            columnFits = d.List().GetColumnWidth(0) == client.right - client.left - GetSystemMetrics(SM_CXVSCROLL);
            // No row is selected yet, and both buttons are off.
            buttons.push_back({ d.Enabled(IDC_COLUMN_UP), d.Enabled(IDC_COLUMN_DOWN) });
            d.ClickRow(1); // Clip title
        },
        [&](CDrivenColumnDialog& d) {
            buttons.push_back({ d.Enabled(IDC_COLUMN_UP), d.Enabled(IDC_COLUMN_DOWN) });
            user::Key(VK_SPACE); // unchecks it, and it is checked again
        },
        [&](CDrivenColumnDialog& d) {
            afterSpace = d.Rows();
            d.ClickRow(0);
        },
        [&](CDrivenColumnDialog& d) {
            buttons.push_back({ d.Enabled(IDC_COLUMN_UP), d.Enabled(IDC_COLUMN_DOWN) });
            d.ClickRow(d.List().GetItemCount() - 1);
        },
        [&](CDrivenColumnDialog& d) {
            buttons.push_back({ d.Enabled(IDC_COLUMN_UP), d.Enabled(IDC_COLUMN_DOWN) });
            d.ClickButton(IDCANCEL);
        },
    };
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    // Shows that the dialog did not close before the last step.
    EXPECT_EQ(dialog.next, dialog.steps.size());
    // Shown columns come first in display order, then the hidden ones in table order and
    // unchecked: id 3 is read as -4.
    Ints want { 2, 0, 1, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 };
    for (const int hidden : { 3, 4, 5, 6, 7, 8, 20, 21, 22, 23 })
        want.push_back(-1 - hidden);
    EXPECT_EQ(shownRows, want);
    EXPECT_EQ(afterSpace, want);
    EXPECT_TRUE(columnFits);
    // In order: nothing selected, a middle row, the first row, the last row.
    EXPECT_EQ(buttons, (std::vector<std::pair<bool, bool>> { { false, false }, { true, true }, { false, true }, { true, false } }));
    // Cancel changed nothing.
    EXPECT_EQ(DisplayedIds(m_contents), (Ints { 2, 0, 1, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    EXPECT_EQ(columns->ShownCount(), 14);
}

TEST_F(ColumnTest, UpAndDownMoveRowsWithTheirChecksAndOkAppliesThem)
{
    const auto columns = Loaded();
    columns->InsertColumns(m_contents);
    // Widths the user set carry over, unless their column goes.
    m_contents.SetColumnWidth(0, 188);
    // 144 is not the default 100, so the checks at the end can tell a kept width from a new one.
    m_contents.SetColumnWidth(1, 144);

    CDrivenColumnDialog dialog(*columns, m_contents, &m_host);
    Ints moved;
    int markAfterMove = -1;
    bool listFocused = false;
    dialog.steps = {
        // "UBits" (the first hidden row, at 14) checked and moved up twice.
        [&](CDrivenColumnDialog& d) { d.ClickRow(14); },
        [&](CDrivenColumnDialog&) { user::Key(VK_SPACE); },
        [&](CDrivenColumnDialog& d) { d.ClickButton(IDC_COLUMN_UP); },
        [&](CDrivenColumnDialog& d) { d.ClickButton(IDC_COLUMN_UP); },
        [&](CDrivenColumnDialog& d) {
            // The selection mark has to go along with the moved row, from 14 to 12; otherwise the
            // second click on Up would move another row.
            markAfterMove = d.List().GetSelectionMark();
            // The button took the focus when it was clicked. It has to return to the list, or
            // Space would press the button again.
            listFocused = ::GetFocus() == d.List().GetSafeHwnd();
            // "Duration" unchecked and moved down past the end of the shown ones.
            d.ClickRow(1);
        },
        [&](CDrivenColumnDialog&) { user::Key(VK_SPACE); },
        [&](CDrivenColumnDialog& d) { d.ClickButton(IDC_COLUMN_DOWN); },
        [&](CDrivenColumnDialog& d) {
            moved = d.Rows();
            d.ClickButton(IDOK);
        },
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(markAfterMove, 12);
    EXPECT_TRUE(listFocused);
    // -2 is the unchecked "Duration", id 1, now one place below id 2. Id 3 stands at 12, checked,
    // and so is missing from the hidden ones added below.
    Ints want { 0, 2, -2, 9, 10, 11, 12, 13, 14, 15, 16, 17, 3, 18, 19 };
    for (const int hidden : { 4, 5, 6, 7, 8, 20, 21, 22, 23 })
        want.push_back(-1 - hidden);
    EXPECT_EQ(moved, want);

    // The contents list: the checked columns in table order, shown in the
    // dialog's order.
    EXPECT_EQ(ListIds(m_contents), (Ints { 0, 2, 3, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    // The unchecked row in the middle of the dialog's list is simply skipped; the others keep
    // their order.
    EXPECT_EQ(DisplayedIds(m_contents), (Ints { 0, 2, 9, 10, 11, 12, 13, 14, 15, 16, 17, 3, 18, 19 }));
    EXPECT_EQ(columns->ShownCount(), 14);
    // Hiding overwrites the width with -1, so the user's 144 is not kept anywhere.
    EXPECT_EQ(columns->Widths()[1], -1);
    EXPECT_EQ(columns->Widths()[3], 100);
    EXPECT_EQ(m_contents.GetColumnWidth(2), 100);
    EXPECT_EQ(m_contents.GetColumnWidth(0), 188);

    // Duration back, with the default width (its 144 went when it was hidden).
    CDrivenColumnDialog again(*columns, m_contents, &m_host);
    // There are again 14 shown columns, and "Duration" as the first hidden id stands at row 14.
    // Checked there without a move, it is shown last, though its list index is 1.
    again.steps = {
        [&](CDrivenColumnDialog& d) { d.ClickRow(14); },
        [&](CDrivenColumnDialog&) { user::Key(VK_SPACE); },
        [&](CDrivenColumnDialog& d) { d.ClickButton(IDOK); },
    };
    EXPECT_EQ(again.DoModal(), IDOK);
    EXPECT_EQ(columns->GetColumnIndex(1), 1);
    EXPECT_EQ(m_contents.GetColumnWidth(1), 100);
    EXPECT_EQ(DisplayedIds(m_contents).back(), 1);
}

TEST_F(ColumnTest, OnASingleRowDownStaysEnabledAndMovesNothing)
{
    const tagColumnRow rows[] = { { 0, 2000, 80, 0, 1, 1 } };
    const tagColumnSet sets[] = { { rows, 1, u"Single", 1 } };
    CListColumn columns(sets, 0);
    columns.LoadProfile();
    columns.InsertColumns(m_contents);
    CDrivenColumnDialog dialog(columns, m_contents, &m_host);
    std::pair<bool, bool> buttons;
    Ints after;
    dialog.steps = {
        [&](CDrivenColumnDialog& d) { d.ClickRow(0); },
        [&](CDrivenColumnDialog& d) {
            // The only row is both first and last. Up follows the rule for the first row, but Down
            // is not switched off as it is for the last row of a longer list.
            buttons = { d.Enabled(IDC_COLUMN_UP), d.Enabled(IDC_COLUMN_DOWN) };
            // With no row below to change places with, the click must leave the list as it is.
            d.ClickButton(IDC_COLUMN_DOWN);
        },
        [&](CDrivenColumnDialog& d) {
            after = d.Rows();
            d.ClickButton(IDOK);
        },
    };
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(buttons, (std::pair { false, true }));
    EXPECT_EQ(after, (Ints { 0 }));
    EXPECT_EQ(ListIds(m_contents), (Ints { 0 }));
}

} // namespace
