/*
 * Writes GF cards into a temporary directory from in-memory descriptions, loads them through
 * CGFFileManager and checks the folders, clips and playlists it lists. A test fills a
 * GFCardDescription, and the fixture's Write puts it on disk and returns the result of Load. Tests
 * that change files afterwards must load again, because the manager shows the card as it was at
 * its last load. After a successful load folder 0 holds the playlists and the bins follow from
 * index 1, which the indexes in the tests rely on.
 */
#include "ingest/cardtake/GFFileManager.h"

#include "ingest/framework/tests/TestText.h"

#include "peers/cards/GFCardWriter.h"

#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/CImage.h"
#include "platform/testing/OpenWatch.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace cards;

namespace {


// With sortKey set, the column gives the text it is sorted by instead of the text shown. Column 12
// of one playlist below, for example, shows 50000000 but has the key 000000000.
std::string Column(const CGFItem& item, int column, bool sortKey = false)
{
    CString text;
    return Narrow(item.GetColumnText(text, column, sortKey));
}

// The title carries the number, so a check on a title also tells which clip was found. Fields not
// set here keep the description's defaults, such as the duration of 300 frames that the first test
// expects.
GFCardClip Clip(int number, std::vector<std::string> video = { "VIDEO.MXF" }, std::vector<std::string> audio = {})
{
    GFCardClip clip;
    clip.number = number;
    clip.title = "Clip " + std::to_string(number);
    clip.videoFiles = std::move(video);
    clip.audioFiles = std::move(audio);
    return clip;
}

// An empty title turns into "Bin N", so this helper cannot make a bin without a title; set the
// field afterwards for that.
GFCardBin Bin(int number, std::vector<GFCardClip> clips, const std::string& title = "")
{
    GFCardBin bin;
    bin.number = number;
    bin.title = title.empty() ? "Bin " + std::to_string(number) : title;
    bin.clips = std::move(clips);
    return bin;
}

// Each test gets its own directory and manager, as the test framework builds a new fixture object
// for each one. Only the media directory is shared, so tests must not change what is in it.
class GFCardTest : public ::testing::Test {
protected:
    // One MXF clip and one thumbnail for every card of the suite.
    static void SetUpTestSuite() { s_media = std::make_unique<CTempDir>(); }
    // Resetting here removes the directory when the suite ends, instead of leaving it to the
    // destruction of static objects at program exit.
    static void TearDownTestSuite() { s_media.reset(); }
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    // The card lies one level below the temporary directory, which leaves room beside it for files
    // that are not part of the card, such as the peer's log or the bait file.
    fs::path Card() const { return m_dir.Path() / "card"; }
    // Takes the description by value, so setting the media folder leaves the caller's copy alone.
    // The result is that of Load, not of the writing, so a test can assert on it directly.
    HRESULT Write(GFCardDescription card)
    {
        card.mediaFolder = s_media->Path();
        WriteGFCard(Card(), card);
        return m_manager.Load(CString(m_dir.Wide("card").c_str()));
    }
    // The titles of the folders, in order.
    std::string Titles() const
    {
        // The separator goes in front of each title but the first, so a card with no folders gives
        // an empty string and an empty title would still show as two neighbouring bars.
        std::string titles;
        for (int i = 0; i < m_manager.GetFolderCount(); ++i)
            titles += (i ? "|" : "") + Narrow(m_manager.GetFolder(i)->GetTitle());
        return titles;
    }
    // The numbers of the items of folder `index`.
    std::string Numbers(int index) const
    {
        // Items are read by index, so the string shows the order within the folder as well as
        // which clips survived the load.
        std::string numbers;
        const PTypedRefObject<CGFFolder> folder = m_manager.GetFolder(index);
        for (int i = 0; i < folder->GetItemCount(); ++i)
            numbers += (i ? "," : "") + std::to_string(folder->GetItem(i)->GetNumber());
        return numbers;
    }

    // Set only between the suite's set-up and tear-down; Write dereferences it without a check.
    static std::unique_ptr<CTempDir> s_media;
    CTempDir m_dir;
    CGFFileManager m_manager;
};

std::unique_ptr<CTempDir> GFCardTest::s_media;

TEST_F(GFCardTest, BinsClipsAndPlaylistsComeInTheCardsOrder)
{
    GFCardDescription card;
    // Neither the bins (2, 1) nor the clips (5, 3, 9) are in number order, so a manager that
    // sorted them would fail the checks on order below.
    card.bins = { Bin(2, { Clip(5), Clip(3), Clip(9) }, "Second"), Bin(1, { Clip(1) }, "First") };
    GFCardPlaylist b;
    b.fileName = "PL2.XML";
    b.title = "Later";
    b.entries = { { 1, 1, 0, 10 } };
    GFCardPlaylist a;
    a.fileName = "PL1.XML";
    a.title = "Sooner";
    a.entries = { { 2, 3, 5, 20 }, { 2, 9, 0, 1 } };
    // Handed over with PL2.XML first. Playlists are listed by file name, unlike bins and clips, so
    // "Sooner" from PL1.XML must still come out ahead.
    card.playlists = { b, a };
    ASSERT_EQ(Write(card), S_OK);
    EXPECT_EQ(Titles(), "PlayList|Second|First");
    EXPECT_EQ(Numbers(1), "5,3,9");
    EXPECT_EQ(Numbers(2), "1");
    // The playlist folder has the number -1, which keeps it apart from the numbered bins.
    EXPECT_EQ(m_manager.GetFolder(0)->GetNumber(), -1);
    // Lookup by number differs from lookup by index: number 1 is the bin "First" at index 2, while
    // index 1 is the bin "Second".
    EXPECT_EQ(m_manager.GetFolderByNumber(1)->GetTitle(), u"First");
    // The folders have indexes 0 to 2, so 3 is one past the end. An index or number without a
    // folder gives an empty handle, not an error.
    EXPECT_TRUE(m_manager.GetFolder(3).IsEmpty());
    EXPECT_TRUE(m_manager.GetFolderByNumber(7).IsEmpty());

    const PTypedRefObject<CGFFolder> playlists = m_manager.GetFolder(0);
    ASSERT_EQ(playlists->GetItemCount(), 2);
    EXPECT_EQ(Column(*playlists->GetItem(0), 0), "Sooner") << "files in name order";
    EXPECT_EQ(Column(*playlists->GetItem(1), 0), "Later");

    const PTypedRefObject<CGFFolder> second = m_manager.GetFolder(1);
    // The cast relies on bin folders holding CGFItemClip objects; items of folder 0 are playlists
    // and must not be cast this way.
    CGFItemClip& clip = static_cast<CGFItemClip&>(*second->GetClipByNumber(3));
    EXPECT_EQ(Column(clip, 0), "Clip 3");
    CString text;
    clip.GetBinTitle(text);
    EXPECT_EQ(Narrow(text), "Second");
    clip.GetGid(text);
    EXPECT_EQ(Narrow(text), "GID0003");
    clip.GetInfoPath(text);
    EXPECT_EQ(Narrow(text), (Card() / "BIN0002" / "0003M01.XML").string());
    EXPECT_EQ(Narrow(clip.GetFolder()), (Card() / "BIN0002").string() + "/");
    EXPECT_EQ(Narrow(clip.GetInfoFileName()), "0003M01.XML");
    EXPECT_EQ(Narrow(clip.GetThumbnailFile()), "PIC/0003TYPC.bmp");
    ASSERT_EQ(clip.GetMediaFileCount(), 1);
    EXPECT_EQ(Narrow(clip.GetMediaFile(0)), "VIDEO/VIDEO.MXF");
    // One past the last file gives an empty string.
    EXPECT_EQ(Narrow(clip.GetMediaFile(1)), "");
    EXPECT_FALSE(clip.IsPlaylist());
    EXPECT_EQ(clip.GetClipCount(), 1);
    // A clip acts as a list of one that holds itself, so callers can walk clips and playlists in
    // the same way. Null is accepted for the in and out frames when they are not wanted.
    EXPECT_EQ(clip.GetClip(0, nullptr, nullptr), &clip);
    EXPECT_EQ(clip.GetClip(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(clip.GetDurationFrames(), 300);
    EXPECT_FALSE(clip.IsMultiFile());

    CGFItem& sooner = *playlists->GetItem(0);
    EXPECT_TRUE(sooner.IsPlaylist());
    EXPECT_EQ(sooner.GetNumber(), -1);
    EXPECT_EQ(sooner.GetClipCount(), 2);
    EXPECT_TRUE(sooner.IsUsable());
    EXPECT_TRUE(sooner.AreAllFilesPresent());
    // A playlist answers with the information file of its first clip, not with its own XML file.
    // The first entry is bin 2, clip 3, hence BIN0002/0003M01.XML.
    sooner.GetInfoPath(text);
    EXPECT_EQ(Narrow(text), (Card() / "BIN0002" / "0003M01.XML").string());
    sooner.GetBinTitle(text);
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(Column(sooner, CGFItemInfo::TEXT_FRAME_RATE), "59.94i") << "from its first clip";
    // The duration is the first clip's full length and not the sum of the entries, whose frames 5
    // to 20 and 0 to 1 would give far less. At 30 whole frames a second, 300 frames make 10
    // seconds.
    EXPECT_EQ(Column(sooner, CGFItemInfo::TEXT_DURATION), "00:00:10:00") << "300 frames at 59.94i";
}

TEST_F(GFCardTest, ThePeerProgramWritesASampleCard)
{
    // Asks for two bins of three clips. Clip numbers run on from bin to bin, so the second bin
    // holds 4 to 6.
    RunTestProgram({ GFCARD_PEER_PATH, Card().string(), "2", "3" }, m_dir.Path() / "peer.log");
    ASSERT_EQ(m_manager.Load(CString(m_dir.Wide("card").c_str())), S_OK);
    EXPECT_EQ(Titles(), "PlayList|Bin 1|Bin 2");
    EXPECT_EQ(Numbers(2), "4,5,6");
    ASSERT_EQ(m_manager.GetFolder(0)->GetItemCount(), 1);
    EXPECT_EQ(m_manager.GetFolder(0)->GetItem(0)->GetClipCount(), 2);
    EXPECT_TRUE(m_manager.GetFolder(0)->GetItem(0)->AreAllFilesPresent());
}

TEST_F(GFCardTest, ACardWithoutPlaylistFolderStillListsThePlaylistFolderFirst)
{
    GFCardDescription card;
    card.bins = { Bin(1, { Clip(1) }) };
    // Without the folder on disk the load still succeeds and folder 0 is there but empty, so the
    // bins keep their indexes.
    card.writePlaylistFolder = false;
    ASSERT_EQ(Write(card), S_OK);
    EXPECT_EQ(Titles(), "PlayList|Bin 1");
    EXPECT_EQ(m_manager.GetFolder(0)->GetItemCount(), 0);
}

TEST_F(GFCardTest, ClipsCountTheirMediaFiles)
{
    // A clip is usable once at least one of its files is there, and complete only if all of them
    // are. Clip 3 has two of its three files, so it is usable but not complete; clip 5 lists no
    // files and is neither.
    struct CCase {
        GFCardClip clip;
        bool usable;
        bool allPresent;
    };
    GFCardClip three = Clip(2, { "V2.MXF" }, { "A21.MXF", "A22.MXF" });
    GFCardClip threeMissing = Clip(3, { "V3.MXF" }, { "A31.MXF", "A32.MXF" });
    threeMissing.missingFiles = { "A32.MXF" };
    GFCardClip allMissing = Clip(4, { "V4.MXF" });
    allMissing.missingFiles = { "V4.MXF" };
    const CCase cases[] = {
        // One file that is there has all its files present.
        { Clip(1, { "V1.MXF" }), true, true },
        { three, true, true },
        { threeMissing, true, false },
        { allMissing, false, false },
        { Clip(5, {}, {}), false, false },
    };
    GFCardDescription card;
    // The bin starts empty and takes its clips from the table, so the card and the expectations
    // cannot drift apart.
    card.bins.push_back(Bin(1, {}));
    for (const CCase& c : cases)
        card.bins[0].clips.push_back(c.clip);
    ASSERT_EQ(Write(card), S_OK);
    const PTypedRefObject<CGFFolder> bin = m_manager.GetFolder(1);
    ASSERT_EQ(bin->GetItemCount(), 5);
    for (const CCase& c : cases) {
        const CGFItem* clip = bin->GetClipByNumber(c.clip.number);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->IsUsable(), c.usable) << c.clip.number;
        EXPECT_EQ(clip->AreAllFilesPresent(), c.allPresent) << c.clip.number;
    }
    const auto& listed = static_cast<const CGFItemClip&>(*bin->GetClipByNumber(2));
    ASSERT_EQ(listed.GetMediaFileCount(), 3);
    // Video files are counted before audio files: V2.MXF is index 0, so index 2 is the second
    // audio file. Each name comes with its folder in front.
    EXPECT_EQ(Narrow(listed.GetMediaFile(2)), "AUDIO/A22.MXF");
}

TEST_F(GFCardTest, PlaylistEntriesKeepTheirOwnFrames)
{
    GFCardDescription card;
    GFCardClip longClip = Clip(1);
    longClip.durationFrames = 3000;
    GFCardClip empty = Clip(3);
    empty.durationFrames = 0;
    GFCardClip missing = Clip(4, { "V4.MXF" });
    missing.missingFiles = { "V4.MXF" };
    card.bins = { Bin(1, { longClip, Clip(2), empty, missing }) };
    GFCardPlaylist gap;
    gap.fileName = "PL1.XML";
    // The second entry names clip 77, which the bin does not have. It is left out, so the playlist
    // has two clips and later entries move up by one index.
    gap.entries = { { 1, 1, 10, 5000 }, { 1, 77, 1, 2 }, { 1, 2, 30, 40 } };
    GFCardPlaylist zero;
    zero.fileName = "PL2.XML";
    zero.entries = { { 1, 3, 0, 4000 }, { 1, 4, 0, 1 } };
    card.playlists = { gap, zero };
    ASSERT_EQ(Write(card), S_OK);
    const PTypedRefObject<CGFFolder> playlists = m_manager.GetFolder(0);
    ASSERT_EQ(playlists->GetItemCount(), 2);

    CGFItem& first = *playlists->GetItem(0);
    // The entry without a clip makes the whole playlist unusable, although both remaining clips
    // have their media. A clip that is found but has lost its file, as in the second playlist,
    // only makes it incomplete.
    EXPECT_EQ(first.GetClipCount(), 2);
    EXPECT_FALSE(first.IsUsable());
    EXPECT_FALSE(first.AreAllFilesPresent());
    unsigned in = 0;
    unsigned out = 0;
    EXPECT_EQ(first.GetClip(0, &in, &out)->GetNumber(), 1);
    EXPECT_EQ(in, 10u);
    // The entry asks for frame 5000. Frames count from 0, so the last one of a 3000-frame clip is
    // 2999, and the in point of 10 stays as it is.
    EXPECT_EQ(out, 2999u) << "held within the clip's 3000 frames";
    EXPECT_EQ(first.GetClip(1, &in, &out)->GetNumber(), 2);
    EXPECT_EQ(in, 30u) << "the third entry's frames go with the third entry's clip";
    EXPECT_EQ(out, 40u);
    EXPECT_EQ(first.GetClip(2, &in, &out), nullptr);
    EXPECT_EQ(first.GetClip(-1, &in, &out), nullptr);

    CGFItem& second = *playlists->GetItem(1);
    EXPECT_EQ(second.GetClip(0, &in, &out)->GetNumber(), 3);
    EXPECT_EQ(out, 4000u) << "a clip of no frames never clamps";
    EXPECT_TRUE(second.IsUsable());
    EXPECT_FALSE(second.AreAllFilesPresent()) << "clip 4 lost its file";

    // The bit rate falls back to the first clip's, but not its sort key.
    EXPECT_EQ(Column(first, 12), "50000000");
    // The key comes from the playlist's own bit rate, which is not set here, written with nine
    // digits.
    EXPECT_EQ(Column(first, 12, true), "000000000");
    EXPECT_EQ(Column(first, 0), "Playlist") << "its own title";
}

TEST_F(GFCardTest, BinListEdgeCases)
{
    GFCardDescription card;
    GFCardBin dotted = Bin(5, { Clip(1) }, "Dotted");
    dotted.folder = "BIN01";
    // The dots are dropped when the path is read, both the leading "./" and the one inside the
    // name, so "./BIN.01/" finds the folder BIN01.
    dotted.listedPath = "./BIN.01/";
    GFCardClip nested = Clip(2);
    // The part up to the first slash is dropped whatever it says, so "../A/B.XML" becomes A/B.XML
    // inside the bin. A name without a slash, such as C0003.XML below, is used whole.
    nested.listedName = "../A/B.XML";
    nested.infoPath = "A/B.XML";
    GFCardClip plain = Clip(3);
    plain.listedName = "C0003.XML";
    // Same bin number and clip number as the first bin but another clip title, so the title shows
    // which of the two the playlist entry was tied to.
    GFCardBin twin = Bin(5, { Clip(1) }, "Twin");
    twin.clips[0].title = "Other";
    card.bins = { dotted, twin };
    card.bins[0].clips.push_back(nested);
    card.bins[0].clips.push_back(plain);
    // A count larger than the number of elements does not fail the load.
    card.binListCount = 3; // only two Bin elements
    GFCardPlaylist playlist;
    playlist.entries = { { 5, 1, 0, 1 } };
    card.playlists = { playlist };
    ASSERT_EQ(Write(card), S_OK);
    // Write has already loaded the card once, so the load below is needed for this file to be
    // seen.
    WriteWholeFile(Card() / "PLAYLIST" / "NOTES.TXT", "not a playlist");
    ASSERT_EQ(m_manager.Load(CString(m_dir.Wide("card").c_str())), S_OK);

    EXPECT_EQ(Titles(), "PlayList|Dotted|Twin");
    EXPECT_EQ(Narrow(m_manager.GetFolder(1)->GetPath()), (Card() / "BIN01").string() + "/");
    EXPECT_EQ(Numbers(1), "1,2,3");
    CString path;
    m_manager.GetFolder(1)->GetClipByNumber(2)->GetInfoPath(path);
    EXPECT_EQ(Narrow(path), (Card() / "BIN01" / "A" / "B.XML").string());
    m_manager.GetFolder(1)->GetClipByNumber(3)->GetInfoPath(path);
    EXPECT_EQ(Narrow(path), (Card() / "BIN01" / "C0003.XML").string());

    const PTypedRefObject<CGFFolder> playlists = m_manager.GetFolder(0);
    ASSERT_EQ(playlists->GetItemCount(), 1) << "the text file is no playlist";
    EXPECT_EQ(Column(*playlists->GetItem(0)->GetClip(0, nullptr, nullptr), 0), "Clip 1")
        << "the first bin of that number";
}

TEST_F(GFCardTest, ABadBinListFailsTheLoadAndKeepsWhatWasRead)
{
    const std::string good = "<Bin><No.>1</No.><BinTitle>Good</BinTitle><BinPath>./BIN0001/</BinPath></Bin>";
    const auto list = [](const std::string& count, const std::string& bins) {
        return "<BinList><List count=\"" + count + "\">" + bins + "</List></BinList>";
    };
    // keptBins is the number of folders left after the failure. Where the second of two bins is at
    // fault, the first has already been read and stays, which gives 1.
    struct CCase {
        const char* what;
        std::string xml;
        bool writeList;
        int keptBins;
    };
    const CCase cases[] = {
        { "missing", "", false, 0 },
        { "damaged", "<BinList><List count=\"1\">", true, 0 },
        { "foreign", "this is not xml", true, 0 },
        { "wrong root", "<ClipList><List count=\"1\">" + good + "</List></ClipList>", true, 0 },
        { "no List", "<BinList/>", true, 0 },
        { "no count", "<BinList><List>" + good + "</List></BinList>", true, 0 },
        { "no No.", list("2", good + "<Bin><BinTitle>T</BinTitle><BinPath>./X/</BinPath></Bin>"), true, 1 },
        { "no BinTitle", list("2", good + "<Bin><No.>2</No.><BinPath>./X/</BinPath></Bin>"), true, 1 },
        { "no BinPath", list("2", good + "<Bin><No.>2</No.><BinTitle>T</BinTitle></Bin>"), true, 1 },
    };
    // A new directory and manager for each case, so that no folder from an earlier case can be
    // counted.
    for (const CCase& c : cases) {
        CTempDir dir;
        GFCardDescription card;
        card.mediaFolder = s_media->Path();
        card.bins = { Bin(1, { Clip(1) }) };
        card.binListXml = c.xml;
        card.writeBinList = c.writeList;
        WriteGFCard(dir.Path(), card);
        CGFFileManager manager;
        EXPECT_EQ(manager.Load(CString(dir.Wide().c_str())), E_FAIL) << c.what;
        EXPECT_EQ(manager.GetFolderCount(), c.keptBins) << c.what;
        if (c.keptBins > 0) {
            EXPECT_EQ(manager.GetFolder(0)->GetTitle(), u"Good") << c.what << ": no playlist folder";
        }
    }
    CGFFileManager manager;
    // An empty path is reported as a bad argument, apart from the E_FAIL of a card that cannot be
    // read.
    EXPECT_EQ(manager.Load(u""), E_INVALIDARG);
}

TEST_F(GFCardTest, BadBinsAndClipsAreDropped)
{
    GFCardDescription card;
    GFCardBin noList = Bin(1, { Clip(1) });
    // A fault inside one bin costs only that bin, whereas a fault in the bin list fails the whole
    // load. That is why Write still returns S_OK here.
    noList.writeClipList = false;
    GFCardBin wrongRoot = Bin(2, { Clip(1) });
    // Well-formed XML, but with the root element of a bin list where a clip list belongs.
    wrongRoot.clipListXml = "<BinList><List count=\"0\"/></BinList>";
    GFCardBin undeclared = Bin(3, { Clip(1) });
    // The prefix "clp" is never bound to a namespace, so the list is refused and the bin goes with
    // it, even though the clip's information file exists.
    undeclared.clipListXml = "<ClipList><List count=\"1\"><Clip><clp:No.>1</clp:No.>"
                             "<ClipInfFile>CLIP/0001M01.XML</ClipInfFile></Clip></List></ClipList>";
    GFCardClip damaged = Clip(2);
    damaged.infoXml = "<Clip gid=\"x\">";
    GFCardClip absent = Clip(3);
    absent.writeInfo = false;
    GFCardBin mixed = Bin(4, { Clip(1), damaged, absent, Clip(4) });
    // Two indexes have no element and two clips cannot be read, which leaves clips 1 and 4 of the
    // six counted.
    mixed.listCount = 6; // two indexes without a Clip element
    card.bins = { noList, wrongRoot, undeclared, mixed };
    ASSERT_EQ(Write(card), S_OK);
    EXPECT_EQ(Titles(), "PlayList|Bin 4");
    EXPECT_EQ(Numbers(1), "1,4");
}

TEST_F(GFCardTest, NamesInAnotherCaseResolveButTwoMatchesResolveToNone)
{
    GFCardDescription card;
    GFCardBin lower = Bin(1, { Clip(1), Clip(2) });
    // The names on disk and the names in the lists differ only by case from here on. The test
    // needs a file system that tells such names apart, or the two twin files could not exist side
    // by side.
    lower.folder = "bin0001";
    lower.listedPath = "./BIN0001/";
    lower.clips[0].listedName = "CLIP/0001m01.xml";
    lower.clips[0].infoPath = "0001M01.XML";
    lower.clips[0].videoFiles = { "video.mxf" };
    lower.clips[1].listedName = "CLIP/TWIN.XML";
    lower.clips[1].infoPath = "twin.xml";
    card.bins = { lower };
    // The bin list and the playlist folder are found in another case too, not just the names
    // inside a bin.
    card.binListName = "binlist.xml";
    card.playlistFolder = "PlayList";
    GFCardPlaylist playlist;
    playlist.entries = { { 1, 1, 0, 1 } };
    card.playlists = { playlist };
    ASSERT_EQ(Write(card), S_OK);
    // A second information file that differs from the first by case only.
    fs::copy_file(Card() / "bin0001" / "twin.xml", Card() / "bin0001" / "Twin.xml");
    // Renamed after writing, so the clip's XML still says video.mxf while the disk has VIDEO.MXF.
    // The manager must give back the spelling on disk.
    fs::rename(Card() / "bin0001" / "VIDEO" / "video.mxf", Card() / "bin0001" / "VIDEO" / "VIDEO.MXF");
    ASSERT_EQ(m_manager.Load(CString(m_dir.Wide("card").c_str())), S_OK);
    EXPECT_EQ(Titles(), "PlayList|Bin 1");
    EXPECT_EQ(Numbers(1), "1") << "TWIN.XML matches two files";
    const auto& clip = static_cast<const CGFItemClip&>(*m_manager.GetFolder(1)->GetItem(0));
    EXPECT_EQ(Narrow(clip.GetInfoFileName()), "0001M01.XML");
    EXPECT_EQ(Narrow(clip.GetMediaFile(0)), "VIDEO/VIDEO.MXF") << "as it is on the card";
    EXPECT_TRUE(clip.AreAllFilesPresent());
    EXPECT_EQ(m_manager.GetFolder(0)->GetItemCount(), 1);
}

TEST_F(GFCardTest, HostileNamesDropTheirClipAndReadNothingOutside)
{
    const fs::path bait = m_dir.Path() / "bait.XML";
    GFCardDescription card;
    GFCardClip climb = Clip(1);
    // Once the part before the first slash is gone, ../../bait.XML is left. From card/BIN0001 that
    // climbs two levels, to the temporary directory where the bait lies.
    climb.listedName = "x/../../bait.XML";
    climb.writeInfo = false;
    GFCardClip absolute = Clip(2);
    // Dropping "x/" leaves an absolute path that names the bait directly.
    absolute.listedName = "x/" + bait.string();
    absolute.writeInfo = false;
    GFCardClip drive = Clip(3);
    // A drive letter with a colon inside the name; the clip must be dropped for it.
    drive.listedName = "CLIP/C:bait.XML";
    drive.writeInfo = false;
    GFCardBin bin = Bin(1, { climb, absolute, drive, Clip(4) });
    GFCardBin outside = Bin(2, { Clip(5) });
    // Climbs out of the card with backslashes instead of slashes. The whole bin is dropped, so
    // "Bin 2" is missing from the titles.
    outside.listedPath = "..\\..\\";
    card.bins = { bin, outside };
    ASSERT_EQ(Write(card), S_OK);
    // A well-formed clip beside the card, where the names point.
    WriteWholeFile(bait, ClipInfoXml(Clip(1)));
    // Started only after the bait has been written, so that the test's own opening of the file is
    // not counted.
    COpenWatch watch(bait);
    // Without a working watch the final count of 0 would prove nothing.
    ASSERT_TRUE(watch.IsWatching());
    // The load inside Write ran before the bait existed; this one can find it, so this is the one
    // that counts.
    ASSERT_EQ(m_manager.Load(CString(m_dir.Wide("card").c_str())), S_OK);
    EXPECT_EQ(Titles(), "PlayList|Bin 1");
    EXPECT_EQ(Numbers(1), "4");
    EXPECT_EQ(watch.Take(), 0);
}

TEST_F(GFCardTest, ThumbnailsStretchThePictureAtItsDepth)
{
    GFCardDescription card;
    GFCardClip damaged = Clip(2);
    damaged.damagedThumbnail = true;
    GFCardClip none = Clip(3);
    none.thumbnail = false;
    card.bins = { Bin(1, { Clip(1), damaged, none }) };
    GFCardPlaylist playlist;
    playlist.entries = { { 1, 1, 0, 1 } };
    card.playlists = { playlist };
    ASSERT_EQ(Write(card), S_OK);
    const PTypedRefObject<CGFFolder> bin = m_manager.GetFolder(1);
    // A playlist draws the picture of its first clip, so both items must pass the same checks.
    for (CGFItem* item : { bin->GetClipByNumber(1), m_manager.GetFolder(0)->GetItem(0) }) {
        const HBITMAP thumbnail = item->CreateThumbnail(100, 30);
        ASSERT_NE(thumbnail, nullptr);
        BITMAP info {};
        ASSERT_NE(GetObjectW(thumbnail, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, 100);
        // The sign of a bitmap's height can stand for its row order, so only the size is compared.
        EXPECT_EQ(std::abs(info.bmHeight), 30);
        EXPECT_EQ(info.bmBitsPixel, 24);
        CImage image;
        // The image takes over the bitmap and deletes it at the end of the pass, so the handle
        // must not be deleted here as well.
        image.Attach(thumbnail);
        // The top left quarter of the picture is blue, the rest red.
        const auto pixel = [&](int x, int y) {
            // A 24-bit pixel is stored as blue, green, red, so p[0] is blue and p[2] is red. The
            // limits leave room for small colour differences; the exact bytes are compared further
            // down.
            const BYTE* p = static_cast<const BYTE*>(image.GetPixelAddress(x, y));
            return std::string(p[0] > 200 && p[2] < 60 ? "blue" : p[2] > 200 && p[0] < 60 ? "red" : "other");
        };
        EXPECT_EQ(pixel(5, 3), "blue");
        EXPECT_EQ(pixel(44, 12), "blue");
        EXPECT_EQ(pixel(56, 3), "red");
        EXPECT_EQ(pixel(5, 18), "red");
        EXPECT_EQ(pixel(95, 27), "red");
        // Each pixel is the picture's pixel under its centre, to the byte.
        CImage source;
        ASSERT_EQ(source.Load(m_dir.Wide("card/BIN0001/PIC/0001TYPC.bmp").c_str()), S_OK);
        for (const auto& [x, y] : { std::pair { 0, 0 }, { 49, 14 }, { 50, 15 }, { 31, 7 }, { 99, 29 }, { 73, 22 } }) {
            // The centre of pixel x lies at (2x + 1) / 2, scaled by source width over 100 and kept
            // in integers. With a source 160 wide, x = 49 gives 99 * 160 / 200 = 79 and x = 50
            // gives 80, so the two fall on either side of the middle.
            const int sourceX = (2 * x + 1) * source.GetWidth() / (2 * 100);
            const int sourceY = (2 * y + 1) * source.GetHeight() / (2 * 30);
            const BYTE* want = static_cast<const BYTE*>(source.GetPixelAddress(sourceX, sourceY));
            const BYTE* got = static_cast<const BYTE*>(image.GetPixelAddress(x, y));
            // The length of 3 is passed explicitly because a colour byte may be zero, which would
            // otherwise end the string early.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 3), std::string(reinterpret_cast<const char*>(want), 3))
                << x << "," << y;
        }
    }
    // A damaged picture, no picture and a width of zero each give a null bitmap. The first two do
    // not cost the clip its place in the bin.
    EXPECT_EQ(bin->GetClipByNumber(2)->CreateThumbnail(100, 30), nullptr);
    EXPECT_EQ(bin->GetClipByNumber(3)->CreateThumbnail(100, 30), nullptr);
    EXPECT_EQ(bin->GetClipByNumber(1)->CreateThumbnail(0, 30), nullptr);
}

TEST_F(GFCardTest, SameInfoComparesEveryText)
{
    GFCardDescription card;
    card.bins = { Bin(1, { Clip(1) }), Bin(2, { Clip(1) }) };
    GFCardPlaylist playlist;
    playlist.entries = { { 1, 1, 0, 1 } };
    const std::string text = PlaylistXml(playlist);
    // Makes a playlist that differs from the first in one date only. If the text to replace is not
    // found, replace throws, so a change in the writer's output cannot turn this into a comparison
    // of equal files.
    const auto changed = [&](const char* from, const char* to, const char* name) {
        GFCardPlaylist other = playlist;
        other.fileName = name;
        other.xml = text;
        other.xml.replace(other.xml.find(from), std::string(from).size(), to);
        return other;
    };
    playlist.fileName = "PL1.XML";
    GFCardPlaylist copy = playlist;
    copy.fileName = "PL2.XML";
    card.playlists = { playlist, copy, changed("2026-12-02", "2026-12-12", "PL3.XML"),
        changed("2026-12-03", "2026-12-13", "PL4.XML") };
    ASSERT_EQ(Write(card), S_OK);
    const PTypedRefObject<CGFFolder> playlists = m_manager.GetFolder(0);
    ASSERT_EQ(playlists->GetItemCount(), 4);
    // The two files differ in name alone, so the file name is not part of the comparison.
    EXPECT_TRUE(IsSameInfo(*playlists->GetItem(0), *playlists->GetItem(1)));
    EXPECT_FALSE(IsSameInfo(*playlists->GetItem(0), *playlists->GetItem(2))) << "created date";
    EXPECT_FALSE(IsSameInfo(*playlists->GetItem(0), *playlists->GetItem(3))) << "modified date";

    // PL1.XML exists and has just been loaded through the manager, so E_POINTER comes from the
    // null passed to the constructor. A clip made with null, as in the loop below, does load.
    PTypedRefObject<CGFItemPlaylist> orphan(new CGFItemPlaylist(nullptr));
    EXPECT_EQ(orphan->Load(CString(m_dir.Wide("card/PLAYLIST").c_str()), u"PL1.XML"), E_POINTER);

    // The two clips lie in bins with different numbers and titles and still compare as the same,
    // so the bin does not count.
    const CGFItem& a = *m_manager.GetFolder(1)->GetItem(0);
    const CGFItem& b = *m_manager.GetFolder(2)->GetItem(0);
    EXPECT_TRUE(IsSameInfo(a, b));
    // Each text in turn made different in the second file.
    const std::string original = ClipInfoXml(Clip(1));
    // Each pair is a text from the clip's XML and its replacement. The tag is included where the
    // bare value would be ambiguous, and pairs such as "memo" and "Memo" show that case matters.
    const char* const changes[][2] = { { "<Title>Clip 1", "<Title>clip 1" }, { "01:00:00:00", "01:00:00:01" },
        { "<UBits>00000000", "<UBits>00000001" }, { "SDI", "SDJ" }, { "Maker", "Makr" }, { "GF-1", "GF-2" },
        { "<SerialNo.>42", "<SerialNo.>43" }, { "memo", "Memo" }, { "MPEG2", "MPEG4" }, { "LongGOP", "Intra" },
        { "4:2:0", "4:2:2" }, { "50000000", "50000001" }, { "1920x1080", "1280x720" }, { "16:9", "4:3" },
        { "59.94i", "50i" }, { "LPCM", "AAC" }, { "<Channels>1", "<Channels>2" }, { "<BitsPerSample>24", "<BitsPerSample>16" },
        { "48000", "44100" }, { "2026-12-01T10:00:00", "2026-12-01T10:00:01" }, { "2026-12-01T10:01:00", "2026-12-01T10:02:00" },
        { "<DropFrame>false", "<DropFrame>true" }, { "<ClipDuration>300", "<ClipDuration>301" } };
    for (const auto& change : changes) {
        // Starts from the original each time, so just one text differs in each pass.
        std::string xml = original;
        xml.replace(xml.find(change[0]), std::string(change[0]).size(), change[1]);
        // Overwrites the file of the second bin only. The manager is not loaded again, so clip a
        // keeps the original texts to compare with.
        WriteWholeFile(Card() / "BIN0002" / "0001M01.XML", xml);
        PTypedRefObject<CGFItemClip> other(new CGFItemClip(nullptr, 1));
        ASSERT_EQ(other->Load(CString(m_dir.Wide("card/BIN0002").c_str()), u"0001M01.XML"), S_OK) << change[0];
        EXPECT_FALSE(IsSameInfo(a, *other)) << change[0];
    }
}

} // namespace
