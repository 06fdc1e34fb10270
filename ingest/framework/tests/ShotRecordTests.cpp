// The editor's register and play records, byte for byte in both tools'
// forms, on item doubles; the expected bytes are written out here field by
// field.
#include "ingest/framework/ShotRecords.h"
#include "ingest/framework/ShotRequests.h"

#include "ingest/framework/tests/ShotItemDoubles.h"
#include "ingest/framework/tests/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace shottest;

namespace {

// The two forms differ in what a record holds. Cardtake gives a playlist kind 4 and writes a start
// frame and a length after each path; Packtake writes paths alone, with kind 2 for several files
// and kind 1 for one. In register records Cardtake takes the information path and Packtake the
// folder and file; play records take folder and file in both.
constexpr IngestToolForm kCardtake = IngestToolForm::Cardtake;
constexpr IngestToolForm kPacktake = IngestToolForm::Packtake;

// The size counts the written bytes plus `slack` zeros; the record is
// written into the zeroed buffer and nothing past its end.
template <class Request>
void ExpectRecord(const Request& request, const CBytes& written, std::size_t slack)
{
    // Asked first, as a sender must do to allocate the buffer. A mismatch returns from this helper
    // only, before anything is filled.
    const DWORD size = request.GetDataSize();
    ASSERT_EQ(size, written.Get().size() + slack);
    constexpr std::size_t kGuard = 8;
    // The record part is zeroed because FillData does not write the slack, so those zeros have to
    // come from the caller. The 0xEE bytes behind it reveal a write past the end.
    std::vector<BYTE> buffer(size + kGuard, 0xEE);
    std::fill(buffer.begin(), buffer.begin() + size, BYTE { 0 });
    // The return value counts the bytes written, which is less than the size passed in when there
    // is slack.
    EXPECT_EQ(request.FillData(buffer.data(), size), written.Get().size());
    std::vector<BYTE> expected = written.Get();
    expected.resize(size, 0);
    expected.insert(expected.end(), kGuard, 0xEE);
    EXPECT_EQ(buffer, expected);
}

// For A1 this is /card/A1/A1.XML, while its information path is /card/info/A1.XML, so the expected
// bytes tell which one a record took.
CString Path(const PItem& clip) { return clip->folder + clip->file; }

TEST(ShotRecords, AClipsLengthCountsBothEndFramesAndNeedsThemKnownInOrderAndWithinRange)
{
    // The length is out - in + 1, so 10 to 19 gives 10 and a single frame gives 1. From 0 to
    // 0x7FFFFFFE it is 0x7FFFFFFF, the largest signed 32-bit value; one frame more would not fit
    // and gives no length.
    struct Case {
        unsigned in;
        unsigned out;
        std::optional<std::int32_t> length;
    } cases[] {
        { 0, 0, 1 },
        { 10, 19, 10 },
        { 0, 0x7FFFFFFE, 0x7FFFFFFF },
        { 0, 0x7FFFFFFF, std::nullopt },
        { 5, 4, std::nullopt },
        { kNoFrame, 5, std::nullopt },
        { 0, kNoFrame, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + " to " + std::to_string(c.out));
        EXPECT_EQ(ClipFrameLength(c.in, c.out), c.length);
    }
}

TEST(ShotRecords, RegisterEntriesTakeEachToolsKindsFramesListEndAndExtraNames)
{
    const PItem a = MakeClip(u"A1");
    const PItem b = MakeClip(u"B22");
    const PItem c = MakeClip(u"C");
    const PItem one = MakePlaylist(u"One", { { a, 10, 19 } });
    // The second clip's frames 100 to 349 appear in the record as start 100 and length 250.
    const PItem two = MakePlaylist(u"Two", { { a, 0, 0 }, { b, 100, 349 } });
    struct Entry {
        PItem item;
        const char16_t* extra;
    };
    struct Case {
        const char* what;
        IngestToolForm form;
        std::vector<Entry> entries;
        CBytes written;
        std::size_t slack; // 2 for each entry without an extra name
    };
    // An entry is its kind, name and paths, then the extra name if there is one, then a zero unit;
    // a list of several paths has a zero unit of its own before that. A 32-bit 0 ends the record.
    // For the first case that is 4 + 6 + 36 + 2 + 4 = 52 bytes written and a size of 54, as the
    // size also counts a zero unit for the extra name that is not there.
    const Case cases[] {
        { "Cardtake clip", kCardtake, { { a, u"" } },
            CBytes().I32(1).T(u"A1").T(a->infoPath).Z().I32(0), 2 },
        { "Cardtake playlist of one clip", kCardtake, { { one, u"" } },
            CBytes().I32(4).T(u"One").T(a->infoPath).I32(10).I32(10).Z().Z().I32(0), 2 },
        { "Cardtake playlist and its clips with their bin titles", kCardtake,
            { { two, u"" }, { a, u"Bin 1" }, { b, u"Bin 22" } },
            CBytes()
                .I32(4).T(u"Two").T(a->infoPath).I32(0).I32(1).T(b->infoPath).I32(100).I32(250).Z().Z()
                .I32(1).T(u"A1").T(a->infoPath).T(u"Bin 1").Z()
                .I32(1).T(u"B22").T(b->infoPath).T(u"Bin 22").Z()
                .I32(0),
            2 },
        { "Packtake clip of one file", kPacktake, { { c, u"" } },
            CBytes().I32(1).T(u"C").T(Path(c)).Z().I32(0), 2 },
        { "Packtake playlist of two files", kPacktake, { { two, u"" } },
            CBytes().I32(2).T(u"Two").T(Path(a)).T(Path(b)).Z().Z().I32(0), 2 },
        { "Packtake playlist of one file", kPacktake, { { one, u"" } },
            CBytes().I32(1).T(u"One").T(Path(a)).Z().I32(0), 2 },
        { "Packtake clips with their playlist's name", kPacktake, { { a, u"Two" }, { b, u"Two" } },
            CBytes().I32(1).T(u"A1").T(Path(a)).T(u"Two").Z().I32(1).T(u"B22").T(Path(b)).T(u"Two").Z().I32(0), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CShotRegister request(c.form);
        // The entries go into one request in table order, and the record must keep that order.
        for (const Entry& entry : c.entries)
            ASSERT_TRUE(request.AddItem(*entry.item, entry.extra));
        ExpectRecord(request, c.written, c.slack);
    }
}

TEST(ShotRecords, PlayRecordsSkipClipsNotGivenOrReversedAndCountOnlyWhatTheyWrite)
{
    const PItem a = MakeClip(u"A1");
    const PItem b = MakeClip(u"B22");
    const PItem c = MakeClip(u"C");
    const PItem three = MakePlaylist(u"Three", { { a, 0, 9 }, { b, 5, 5 }, { c, 20, 119 } });
    // One unresolved entry and one reversed one, 7 to 6. Cardtake needs a length and leaves out
    // both; Packtake carries no frames, so it leaves out only the unresolved entry and still names
    // B22.
    const PItem gaps = MakePlaylist(u"Gaps", { { a, 0, 9 }, { PItem(), 0, 9 }, { b, 7, 6 }, { c, 3, 4 } });
    const PItem two = MakePlaylist(u"Two", { { a, 0, 0 }, { b, 0, 0 } });
    struct Case {
        const char* what;
        IngestToolForm form;
        PItem item;
        CBytes written;
    };
    // A play record holds a single item and ends with a 32-bit 1 where a register record has 0. It
    // has no extra name, so no slack is expected either.
    const Case cases[] {
        { "Cardtake clip", kCardtake, a, CBytes().I32(1).T(u"A1").T(Path(a)).I32(1) },
        { "Cardtake playlist of three clips", kCardtake, three,
            CBytes().I32(4).T(u"Three").T(Path(a)).I32(0).I32(10).T(Path(b)).I32(5).I32(1).T(Path(c)).I32(20).I32(100)
                .Z().I32(1) },
        { "Cardtake playlist with an unresolved and a reversed clip", kCardtake, gaps,
            CBytes().I32(4).T(u"Gaps").T(Path(a)).I32(0).I32(10).T(Path(c)).I32(3).I32(2).Z().I32(1) },
        { "Packtake clip", kPacktake, c, CBytes().I32(1).T(u"C").T(Path(c)).I32(1) },
        { "Packtake playlist", kPacktake, two, CBytes().I32(2).T(u"Two").T(Path(a)).T(Path(b)).Z().I32(1) },
        { "Packtake playlist with an unresolved clip", kPacktake, gaps,
            CBytes().I32(2).T(u"Gaps").T(Path(a)).T(Path(b)).T(Path(c)).Z().I32(1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRecord(CShotPlayItem(c.form, c.item.Get()), c.written, 0);
    }
    // Without an item there is no record: the size is 0 and Execute gives 0.
    CShotPlayItem nothing(kCardtake, nullptr);
    EXPECT_EQ(nothing.GetDataSize(), 0U);
    EXPECT_EQ(nothing.Execute(), 0);
}

TEST(ShotRecords, AddItemRefusesItemsWithoutClipsAndPlaylistClipsWithoutUsableFrames)
{
    const PItem a = MakeClip(u"A1");
    struct Case {
        const char* what;
        // Held by the base type, so that a plain item without clip operations can stand in the
        // same table as the doubles.
        PTypedRefObject<CIngestItem> item;
        bool cardtake;
        // Packtake accepts missing or reversed frames because it does not write them. An
        // unresolved clip makes both forms refuse the whole playlist, whereas a play record just
        // skips it.
        bool packtake; // no frames: only the clips count
    } cases[] {
        { "an item of no clip operations", PTypedRefObject<CIngestItem>(new CIngestItem), false, false },
        { "a playlist of no clips", MakePlaylist(u"P", {}).Get(), false, false },
        { "an unresolved clip", MakePlaylist(u"P", { { a, 0, 9 }, { PItem(), 0, 9 } }).Get(), false, false },
        { "no in frame", MakePlaylist(u"P", { { a, kNoFrame, 9 } }).Get(), false, true },
        { "no out frame", MakePlaylist(u"P", { { a, 0, kNoFrame } }).Get(), false, true },
        { "in after out", MakePlaylist(u"P", { { a, 0, 9 }, { a, 10, 9 } }).Get(), false, true },
        { "in equal to out", MakePlaylist(u"P", { { a, 9, 9 } }).Get(), true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [form, added] : { std::pair { kCardtake, c.cardtake }, std::pair { kPacktake, c.packtake } }) {
            CShotRegister request(form);
            EXPECT_EQ(request.AddItem(*c.item, u"extra"), added);
            // A refused item must leave nothing behind, not even the clips that came before the
            // bad one.
            EXPECT_EQ(request.Items().size(), added ? 1U : 0U);
            // Execute on an empty request gives 0. It is tried for refused items only, since a
            // request with entries would go on to look for an editor.
            if (!added) {
                EXPECT_EQ(request.Execute(), 0);
            }
        }
    }
}

TEST(ShotRecords, AddCopiedItemTakesOnePathPerClipAndSetsTheRegisteredNameOnlyWithAnExtraName)
{
    const PItem a = MakeClip(u"A1");
    const PItem b = MakeClip(u"B22");
    const PItem two = MakePlaylist(u"Two", { { a, 0, 4 }, { b, 1, 2 } });
    const PItem reversed = MakePlaylist(u"Rev", { { a, 4, 0 }, { b, 1, 2 } });
    // One path per clip, in clip order. These replace the clips' own card paths in the record.
    const std::vector<CString> copies { u"/work/A1/A1.XML", u"/work/B22/B22.XML" };
    struct Case {
        // The number of files must match the number of clips exactly, as nothing else ties a path
        // to its clip. For the playlist Two that means two files; none, one and three are all
        // refused.
        const char* what;
        PItem item;
        std::vector<CString> files;
        const char16_t* extra;
        bool added;
    } cases[] {
        { "no destination files", two, {}, u"x", false },
        { "fewer files than clips", two, { copies[0] }, u"x", false },
        { "more files than clips", two, { copies[0], copies[1], copies[1] }, u"x", false },
        { "a reversed clip", reversed, copies, u"x", false },
        { "one file per clip, an extra name", two, copies, u"x", true },
        { "one file per clip, no extra name", two, copies, u"", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CListedCommand command(c.item.Get(), c.files);
        CShotRegister request(kCardtake);
        EXPECT_EQ(request.AddCopiedItem(*c.item, command, c.extra), c.added);
        // The command is given the item's own name, not the extra one, and only if the item was
        // added with an extra name. In all other cases its registered name stays empty.
        const bool named = c.added && c.extra[0] != 0;
        EXPECT_EQ(Narrow(command.GetRegisteredName()), named ? Narrow(c.item->name) : "");
        if (!c.added) {
            EXPECT_TRUE(request.Items().empty());
            continue;
        }
        CBytes written;
        // Frames 0 to 4 become start 0 and length 5, and 1 to 2 become start 1 and length 2. The
        // zero unit at the end closes the path list; the extra name, if any, follows it.
        written.I32(4).T(c.item->name).T(copies[0]).I32(0).I32(5).T(copies[1]).I32(1).I32(2).Z();
        if (c.extra[0] != 0)
            written.T(c.extra);
        written.Z().I32(0);
        // An extra name uses up the bytes that would otherwise be slack, hence 0 with it and 2
        // without.
        ExpectRecord(request, written, c.extra[0] != 0 ? 0 : 2);
    }
}

TEST(ShotRecords, ASelectedPlaylistRegistersItsClipsWithEachToolsExtraNameThenItself)
{
    const PItem a = MakeClip(u"A1");
    const PItem b = MakeClip(u"B22");
    const PItem reel = MakePlaylist(u"Reel", { { a, 0, 9 }, { b, 0, 9 } });
    const PItem gap = MakePlaylist(u"Gap", { { a, 0, 9 }, { PItem(), 0, 9 } });
    struct Expected {
        const char* name;
        const char* extra;
    };
    struct Case {
        const char* what;
        IngestToolForm form;
        PItem item;
        std::vector<Expected> entries;
    } cases[] {
        { "Cardtake playlist", kCardtake, reel, { { "A1", "Bin A1" }, { "B22", "Bin B22" }, { "Reel", "" } } },
        { "Packtake playlist", kPacktake, reel, { { "A1", "Reel" }, { "B22", "Reel" }, { "Reel", "" } } },
        { "a plain clip", kCardtake, a, { { "A1", "" } } },
        // The clip it does not give is left out, and so is the playlist's
        // own entry, which cannot name it.
        { "a playlist with an unresolved clip", kPacktake, gap, { { "A1", "Gap" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CShotRegister request(c.form);
        // The result is the number of entries added, not of items selected: one playlist of two
        // clips gives 3, and the one with an unresolved clip gives 1.
        EXPECT_EQ(AddSelectedItem(request, *c.item), static_cast<int>(c.entries.size()));
        // Fatal, because the loop below indexes the request's items by the expected count.
        ASSERT_EQ(request.Items().size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(Narrow(request.Items()[i]->name), c.entries[i].name);
            EXPECT_EQ(Narrow(request.Items()[i]->extraName), c.entries[i].extra);
        }
    }
}

} // namespace
