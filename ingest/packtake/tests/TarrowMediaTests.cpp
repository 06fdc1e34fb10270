// Tarrow media the peer writes, with small MXF chunks and BMP thumbnails:
// the clip document's and the user metadata's texts, the clips' flags, the
// edit lists' resolving, names that would lead out of the tree, and the
// file manager's lists.
#include "ingest/packtake/TarrowFileManager.h"

#include "ingest/framework/tests/TestText.h"

#include "peers/cards/TarrowWriter.h"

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
#include <vector>

namespace fs = std::filesystem;
using namespace cards;

namespace {

std::string Text(const CTarrowItem& item, int index, bool sortKey = false)
{
    CString text;
    return Narrow(item.GetColumnText(text, index, sortKey));
}

// The folder is left to the writer, which the tests find named after the clip: Full lies in
// Full.tqz. A test sets the folder itself when the name cannot be one or when two clips share a
// name.
TarrowClip Clip(const std::string& name, std::vector<std::string> chunks = { "C0001.mxf" })
{
    TarrowClip clip;
    clip.name = name;
    clip.chunks = std::move(chunks);
    return clip;
}

// Builds the folder form an edit list uses to name a clip, so A becomes /Clips/A.tqz. A test that
// needs a name in another form fills the braces itself.
TarrowEdlItem Item(const std::string& clip, long long frames = 100) { return { "/Clips/" + clip + ".tqz", frames }; }

// Texts 22 to 75 as the peer's full user metadata gives them, in order,
// with text 4 from its Organization group.
std::vector<std::string> UserTexts()
{
    // The position here is the text number less 22, so the order of the groups below is what the
    // test compares. Main covers 22 to 28, Titles 29 to 31, and the three persons 42 to 62.
    std::vector<std::string> texts;
    // Each value is its own group and element name, so a text that lands in the wrong place shows
    // in the failure message where it came from.
    const auto add = [&](const std::string& group, std::initializer_list<const char*> values) {
        for (const char* value : values)
            texts.push_back(group + "/" + value);
    };
    add("Main", { "SpokenLanguageCode", "CreationDateTime", "TakeNumber", "VersionNumber", "EditStatus",
                    "VideoProfile", "IsCopy" });
    add("Titles", { "MainTitle", "WorkingTitle", "VersionTitle" });
    add("Event", { "EventIndication", "EventStartDateTime", "EventEndDateTime" });
    add("Publication", { "PublicationOrganizationName", "PublicationServiceName", "PublicationMedium" });
    add("Annotation", { "AnnotationKind", "AnnotationSynopsis", "AnnotationDescription", "CueWords" });
    // The persons share seven elements each: Operator starts at 42, Reporter at 49 and Producer at
    // 56.
    for (const char* person : { "Operator", "Reporter", "Producer" })
        add(person, { "FamilyName", "FirstName", "LinkingName", "PersonDescription", "Salutation", "Telephone",
                        "Email" });
    add("Location", { "LocationKind", "StreetNumber", "StreetName", "City", "Province", "PostalCode", "Country" });
    add("Rights", { "CopyrightOwner", "Protected", "RightCondition" });
    add("DeviceParameters", { "DeviceType" });
    add("Project", { "ProjectNumber", "ProjectName" });
    return texts;
}

// Gives each test its own temporary folder and file manager, while the media is made once and
// shared. A test describes a tree, hands it to Write and then looks at the manager's lists; one
// that changes the tree on disk afterwards must call Load again to see it.
class TarrowMediaTest : public ::testing::Test {
protected:
    // One MXF clip and one thumbnail for every tree of the suite.
    static void SetUpTestSuite() { s_media = std::make_unique<CTempDir>(); }
    static void TearDownTestSuite() { s_media.reset(); }
    // SUCCEEDED also accepts S_FALSE, which COM returns when the thread is already initialized and
    // which needs its CoUninitialize just the same.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
    void TearDown() override { CoUninitialize(); }

    fs::path Tree() const { return m_dir.Path() / "tree"; }
    CString TreeRoot() const { return CString(m_dir.Wide("tree").c_str()); }
    // The description is taken by value, so setting the media folder leaves the caller's copy
    // alone and a test can write the same tree twice. The result is that of Load.
    HRESULT Write(TarrowDescription tree)
    {
        tree.mediaFolder = s_media->Path();
        WriteTarrowTree(Tree(), tree);
        return m_manager.Load(TreeRoot());
    }
    // The names of the loaded clips, in order.
    std::string ClipNames() const
    {
        // Joining the names with a bar lets one comparison check the number of clips, their names
        // and their order. No clips give an empty string.
        std::string names;
        for (const auto& clip : m_manager.clips)
            names += (names.empty() ? "" : "|") + Text(*clip, 0);
        return names;
    }
    // Returns the first clip in list order when names repeat, and null when none fits. The manager
    // keeps ownership, so look the clip up again after a Load, which replaces the list.
    CTarrowItemClip* FindClip(const std::string& name) const
    {
        for (const auto& clip : m_manager.clips) {
            if (Text(*clip, 0) == name)
                return clip.Get();
        }
        return nullptr;
    }
    // Works as FindClip does, with the same limits on the returned pointer.
    CTarrowItemPlaylist* FindPlaylist(const std::string& name) const
    {
        for (const auto& playlist : m_manager.playlists) {
            if (Text(*playlist, 0) == name)
                return playlist.Get();
        }
        return nullptr;
    }

    static std::unique_ptr<CTempDir> s_media;
    CTempDir m_dir;
    CTarrowFileManager m_manager;
};

std::unique_ptr<CTempDir> TarrowMediaTest::s_media;

// Six clips differ only in their user metadata, so the texts can be split into those the clip
// document gives and those the user metadata adds or replaces.
TEST_F(TarrowMediaTest, TheSeventySixTextsSitInTheirPlaces)
{
    TarrowDescription tree;
    TarrowClip full = Clip("Full");
    TarrowClip ownOrganization = Clip("Own");
    // The user metadata is still written, only without its Organization group, so text 4 has
    // nothing to replace it while texts from 22 on are filled.
    ownOrganization.userOrganization = false;
    TarrowClip unnamed = Clip("Unnamed");
    unnamed.userMetadataName.clear();
    TarrowClip missing = Clip("Missing");
    missing.userMetadata = TarrowUserMetadata::Missing;
    TarrowClip damaged = Clip("Damaged");
    damaged.userMetadata = TarrowUserMetadata::Damaged;
    TarrowClip notStory = Clip("NotStory");
    notStory.userMetadata = TarrowUserMetadata::NotStory;
    tree.clips = { full, ownOrganization, unnamed, missing, damaged, notStory };
    ASSERT_EQ(Write(tree), S_OK);
    ASSERT_EQ(ClipNames(), "Damaged|Full|Missing|NotStory|Own|Unnamed") << "the folders in name order";

    // The position is the text number here too. Text 2 is the duration as a timecode: 10 seconds
    // at FPS_25, which is 250 frames.
    const std::vector<std::string> document { "Full", "01:00:00:00", "00:00:10:00", "1.0", "Newsroom",
        "2026-12-01T10:00:00", "Operator", "TRW-0042", "FPS_25", "NonDrop", "MXF", "1080i", "MPEG2", "1920x1080",
        "16:9", "4:2:2", "8", "50000000", "Frame", "4", "24", "48000" };
    const std::vector<std::string> user = UserTexts();
    // 22 document texts and 54 user texts. The loop below indexes both lists without a check of
    // its own, so a wrong count has to stop the test here.
    ASSERT_EQ(document.size() + user.size(), 76u);

    const CTarrowItemClip& clip = *FindClip("Full");
    for (int i = 0; i < 76; ++i) {
        // Text 4 is the one place where user metadata replaces a document text: the document says
        // Newsroom, but the Organization group wins.
        const std::string want = i == 4 ? "Organization/OrganizationName"
            : i < 22                    ? document[static_cast<size_t>(i)]
                                        : user[static_cast<size_t>(i - 22)];
        EXPECT_EQ(Text(clip, i), want) << "text " << i;
    }
    // An index just outside 0 to 75 on either side gives an empty text.
    EXPECT_EQ(Text(clip, -1), "");
    EXPECT_EQ(Text(clip, 76), "");
    EXPECT_EQ(Text(*FindClip("Own"), 4), "Newsroom") << "no Organization group: the document's name stays";
    EXPECT_EQ(Text(*FindClip("Own"), 49), "Reporter/FamilyName");

    // Without readable user metadata the texts from 22 on stay empty and
    // the organization is the clip document's.
    for (const char* name : { "Unnamed", "Missing", "Damaged", "NotStory" }) {
        const CTarrowItemClip& other = *FindClip(name);
        EXPECT_EQ(Text(other, 4), "Newsroom") << name;
        EXPECT_EQ(Text(other, 21), "48000") << name;
        for (int i = 22; i < 76; ++i)
            EXPECT_EQ(Text(other, i), "") << name << " text " << i;
    }

    // What the copy takes from the clip folder.
    EXPECT_EQ(Narrow(clip.GetClipFolder()), (Tree() / "Clips" / "Full.tqz").string() + "/");
    // The document's name is derived from the folder: Full.tqz holds Full.xml.
    EXPECT_EQ(Narrow(clip.GetInfoFileName()), "Full.xml");
    EXPECT_EQ(Narrow(clip.GetThumbnailPath()), "thumbnail.bmp");
    EXPECT_EQ(Narrow(clip.GetUserMetadataPath()), "usermetadata.xml");
    EXPECT_EQ(clip.GetMediaFileCount(), 1);
    EXPECT_EQ(Narrow(clip.GetMediaFile(0)), "C0001.mxf");
    EXPECT_EQ(Narrow(clip.GetMediaFile(1)), "");
    EXPECT_EQ(Narrow(FindClip("Unnamed")->GetUserMetadataPath()), "");

    // Equal texts make the same item; one text of the 76 that differs does not.
    CTarrowItemClip again;
    // A second object is loaded from the same folder, so the comparison has to go by content and
    // cannot succeed just because both sides are one object.
    ASSERT_EQ(again.Load(clip.GetClipFolder(), clip.GetInfoFileName()), S_OK);
    EXPECT_TRUE(IsSameInfo(clip, again));
    EXPECT_TRUE(clip.IsSameItem(again));
    EXPECT_FALSE(IsSameInfo(clip, *FindClip("Own")));
}

// Thirteen clips with one oddity each. Seven load, some with empty texts, and six are dropped
// because their document lacks something required or contradicts itself.
TEST_F(TarrowMediaTest, EdgeCasesOfTheClipDocument)
{
    TarrowDescription tree;
    TarrowClip noVideo = Clip("NoVideo");
    noVideo.codec.video = false;
    TarrowClip plainFolder = Clip("Plain");
    plainFolder.folder = "Plain";
    TarrowClip twice = Clip("Twice");
    twice.folder = "Twice.tqz.tqz";
    TarrowClip drop = Clip("Drop");
    drop.codec.fps = "FPS_2997";
    drop.codec.timeCode = "Drop";
    // Ten minutes of drop frame: 10 x 60 x 30 is 18000 numbers, less two for each of nine minutes,
    // since the tenth skips none. That leaves 17982 frames.
    drop.durationFrames = 17982;
    TarrowClip unknownRate = Clip("UnknownRate");
    unknownRate.codec.fps = "FPS_24";
    TarrowClip unknownTimecode = Clip("UnknownTimecode");
    // Only the case differs from NonDrop, which is enough to leave the duration empty.
    unknownTimecode.codec.timeCode = "nondrop";
    TarrowClip huge = Clip("Huge");
    // The largest 32-bit value. At 25 frames a second it is more than 47000 hours, which two
    // digits cannot show.
    huge.durationFrames = 4294967295;
    TarrowClip tooFewChunks = Clip("TooFewChunks");
    // The document announces two chunks and lists one, and that mismatch drops the clip.
    tooFewChunks.numOfChunks = 2;
    TarrowClip noVersion = Clip("NoVersion");
    noVersion.xml = TarrowClipXml(noVersion);
    // The 14 characters are the leading space, the name, the equals sign and the quoted 1.0. The
    // search is case-sensitive, so a lower-case version in an XML declaration is not hit.
    noVersion.xml.replace(noVersion.xml.find(" VERSION="), 14, "");
    TarrowClip noDescription = Clip("NoDescription");
    noDescription.xml = "<?xml version=\"1.0\"?><CLIP NAME=\"NoDescription\" START_TIMECODE=\"0\" VERSION=\"1\" "
                        "DURATION_IN_FRAMES=\"1\"><MEDIA NumOfChunks=\"0\"/></CLIP>";
    TarrowClip noCodec = Clip("NoCodec");
    noCodec.xml = TarrowClipXml(noCodec);
    // Both tags are renamed, 17 characters for the opening one and 18 for the closing one, so the
    // document stays well-formed and only the absence of the group can drop the clip.
    noCodec.xml.replace(noCodec.xml.find("<CODECPROPERTIES>"), 17, "<OTHER>");
    noCodec.xml.replace(noCodec.xml.find("</CODECPROPERTIES>"), 18, "</OTHER>");
    TarrowClip noAudioValue = Clip("NoAudioValue");
    noAudioValue.xml = TarrowClipXml(noAudioValue);
    // Removes the whole element of 28 characters. A missing audio value drops the clip, whereas
    // NoVideo, written without video, still loads.
    noAudioValue.xml.replace(noAudioValue.xml.find("<NumChannels>4</NumChannels>"), 28, "");
    TarrowClip otherRoot = Clip("OtherRoot");
    // The root differs from CLIP only in case, and the clip is not listed.
    otherRoot.xml = "<?xml version=\"1.0\"?><Clip NAME=\"OtherRoot\"/>";
    tree.clips = { noVideo, plainFolder, twice, drop, unknownRate, unknownTimecode, huge, tooFewChunks, noVersion,
        noDescription, noCodec, noAudioValue, otherRoot };
    ASSERT_EQ(Write(tree), S_OK);
    EXPECT_EQ(ClipNames(), "Drop|Huge|NoVideo|Plain|Twice|UnknownRate|UnknownTimecode");

    const CTarrowItemClip& video = *FindClip("NoVideo");
    // Texts 11 to 18 are the video's. The audio texts from 19 on are still filled.
    for (int i = 11; i <= 18; ++i)
        EXPECT_EQ(Text(video, i), "") << "text " << i;
    // Number keys are padded to nine digits so that comparing them as text orders them as numbers.
    // An empty number sorts as zero, while an empty picture size, text 13, keeps an empty key.
    EXPECT_EQ(Text(video, 16, true), "000000000");
    EXPECT_EQ(Text(video, 17, true), "000000000");
    EXPECT_EQ(Text(video, 13, true), "");
    EXPECT_EQ(Text(video, 19, true), "000000004");
    EXPECT_EQ(Text(video, 21), "48000");

    const CTarrowItemClip& full = *FindClip("Plain");
    EXPECT_EQ(Narrow(full.GetInfoFileName()), "Plain") << "a folder without .tqz names its document as it stands";
    // Each .tqz in the folder name is replaced, not just the last one.
    EXPECT_EQ(Narrow(FindClip("Twice")->GetInfoFileName()), "Twice.xml.xml");
    // The size key drops the x between the numbers: 1920x1080 becomes 19201080.
    EXPECT_EQ(Text(full, 13, true), "19201080");
    EXPECT_EQ(Text(full, 16, true), "000000008");
    EXPECT_EQ(Text(full, 17, true), "050000000");
    EXPECT_EQ(Text(full, 20, true), "000000024");
    EXPECT_EQ(Text(full, 21, true), "000048000");
    EXPECT_EQ(Text(full, 14, true), "16:9") << "other texts are their own keys";

    EXPECT_EQ(Text(*FindClip("Drop"), 2), "00:10:00;00") << "17982 frames at 29.97 drop frame";
    EXPECT_EQ(Text(*FindClip("UnknownRate"), 2), "") << "listed, with no duration";
    EXPECT_EQ(Text(*FindClip("UnknownTimecode"), 2), "");
    EXPECT_EQ(Text(*FindClip("Huge"), 2), "--:--:--:--") << "past the timecode's range";
}

// Checks the flags against what is on disk: one present chunk makes a clip usable, but only a full
// set counts as all present.
TEST_F(TarrowMediaTest, ChunksPresentPartlyPresentAndMissingSetTheFlags)
{
    TarrowDescription tree;
    TarrowClip one = Clip("One");
    TarrowClip twoOfThree = Clip("TwoOfThree", { "C1.mxf", "C2.mxf", "C3.mxf" });
    twoOfThree.missingChunks = { "C2.mxf" };
    TarrowClip three = Clip("Three", { "C1.mxf", "C2.mxf", "C3.mxf" });
    TarrowClip oneMissing = Clip("OneMissing");
    oneMissing.missingChunks = { "C0001.mxf" };
    TarrowClip none = Clip("None", {});
    TarrowClip asFolder = Clip("AsFolder", { "sub" });
    // Keeps the writer from putting a file at that name, so the folder created below can take it.
    asFolder.missingChunks = { "sub" };
    tree.clips = { one, twoOfThree, three, oneMissing, none, asFolder };
    ASSERT_EQ(Write(tree), S_OK);
    fs::create_directories(Tree() / "Clips" / "AsFolder.tqz" / "sub");
    // The folder was created after the Load inside Write, so the tree is read again.
    ASSERT_EQ(m_manager.Load(TreeRoot()), S_OK);

    // TwoOfThree is usable and multi-file yet incomplete. None has no chunk to miss, and still
    // does not count as all present.
    const struct {
        const char* name;
        bool usable, multiFile, allPresent;
    } cases[] = {
        { "One", true, false, true },
        { "TwoOfThree", true, true, false },
        { "Three", true, true, true },
        { "OneMissing", false, false, false },
        { "None", false, false, false },
        { "AsFolder", false, false, false }, // a folder is no chunk
    };
    for (const auto& c : cases) {
        const CTarrowItemClip* clip = FindClip(c.name);
        ASSERT_NE(clip, nullptr) << c.name;
        EXPECT_EQ(clip->IsUsable(), c.usable) << c.name;
        EXPECT_EQ(clip->IsMultiFile(), c.multiFile) << c.name;
        EXPECT_EQ(clip->AreAllFilesPresent(), c.allPresent) << c.name;
        EXPECT_FALSE(clip->IsPlaylist());
        EXPECT_EQ(clip->GetClipCount(), 1);
        // A clip answers the list interface as a list of one that holds itself, so a caller can
        // walk clips and playlists alike.
        EXPECT_EQ(clip->GetClip(0, nullptr, nullptr), clip);
        EXPECT_EQ(clip->GetClip(1, nullptr, nullptr), nullptr);
    }
}

// An item finds its clip by name and by agreeing codec texts. Eight edit lists cover full, partial
// and empty results, a sum past 32 bits, and documents that do not load.
TEST_F(TarrowMediaTest, EditListsResolveByNameAndCodecTexts)
{
    TarrowDescription tree;
    TarrowClip smaller = Clip("Smaller");
    smaller.codec.size = "1280x720";
    // Two clips named Same: the first whose codec texts agree answers.
    TarrowClip sameMono = Clip("Same");
    // The two clips need folders of their own, as their names are equal. Same1 sorts first, so the
    // mono clip is met first and has to be passed over for the four-channel one.
    sameMono.folder = "Same1.tqz";
    sameMono.codec.numChannels = "1";
    TarrowClip sameFour = Clip("Same");
    sameFour.folder = "Same2.tqz";
    sameFour.organization = "Second";
    // Without this the user metadata would replace text 4, and Second could not tell the two clips
    // apart.
    sameFour.userOrganization = false;
    TarrowClip partly = Clip("Partly", { "C1.mxf", "C2.mxf" });
    partly.missingChunks = { "C2.mxf" };
    TarrowClip broken = Clip("Broken");
    // Three chunks announced and one listed: the clip itself does not load, so an item naming it
    // finds nothing.
    broken.numOfChunks = 3;
    tree.clips = { Clip("A"), Clip("B"), smaller, sameMono, sameFour, partly, broken };

    TarrowEditList reel;
    reel.fileName = "E1.xml";
    reel.name = "Reel";
    reel.items = { Item("A", 100), Item("B", 200), Item("A", 300) };
    TarrowEditList skips;
    skips.fileName = "E2.xml";
    skips.name = "Skips";
    skips.items = { Item("Smaller"), { "B", 1 }, Item("Broken"), Item("Missing") };
    TarrowEditList same;
    same.fileName = "E3.xml";
    same.name = "Same";
    same.codec.bitRate = "1"; // not among the texts compared
    same.items = { Item("Same"), Item("Partly") };
    TarrowEditList otherRate;
    otherRate.fileName = "E4.xml";
    otherRate.name = "OtherRate";
    otherRate.codec.fps = "FPS_50";
    otherRate.items = { Item("A") };
    TarrowEditList wraps;
    wraps.fileName = "E5.xml";
    wraps.name = "Wraps";
    // The sum is 4294967395 frames. Wrapped to 32 bits it would be 99 and show as a believable
    // 00:00:03:24.
    wraps.items = { Item("A", 4294967295), Item("B", 100) };
    TarrowEditList empty;
    empty.fileName = "E6.xml";
    empty.name = "Empty";
    TarrowEditList noTrack;
    noTrack.fileName = "E7.xml";
    noTrack.xml = TarrowEditListXml(noTrack);
    // With no items the opening and closing tags stand side by side, so 15 characters remove the
    // pair and leave well-formed XML.
    noTrack.xml.replace(noTrack.xml.find("<TRACK>"), 15, "");
    TarrowEditList noDuration;
    noDuration.fileName = "E8.xml";
    noDuration.xml = "<?xml version=\"1.0\"?><EDL NAME=\"N\" START_TIMECODE=\"0\" VERSION=\"1\">"
                     "<CODECPROPERTIES><Fps>FPS_25</Fps><TimeCode>NonDrop</TimeCode><FileFormat>MXF</FileFormat>"
                     "</CODECPROPERTIES><TRACK><Item ASSET_ID=\"A\"/></TRACK></EDL>";
    tree.editLists = { reel, skips, same, otherRate, wraps, empty, noTrack, noDuration };
    ASSERT_EQ(Write(tree), S_OK);
    fs::create_directories(Tree() / "Playlists" / "folder.xml");
    ASSERT_EQ(m_manager.Load(TreeRoot()), S_OK);
    ASSERT_EQ(m_manager.playlists.size(), 6u) << "no TRACK, an Item without its duration, a folder: left out";

    CTarrowItemPlaylist& first = *FindPlaylist("Reel");
    ASSERT_EQ(first.GetClipCount(), 3);
    // The playlist returns the very object from the manager's clip list, not a second one loaded
    // for the item.
    EXPECT_EQ(first.GetClip(0, nullptr, nullptr), FindClip("A"));
    EXPECT_EQ(first.GetClip(1, nullptr, nullptr), FindClip("B"));
    EXPECT_EQ(first.GetClip(2, nullptr, nullptr), FindClip("A")) << "one clip named twice";
    EXPECT_EQ(first.GetClip(3, nullptr, nullptr), nullptr);
    EXPECT_EQ(first.GetClip(-1, nullptr, nullptr), nullptr);
    EXPECT_EQ(Text(first, 2), "00:00:24:00") << "100 + 200 + 300 frames at 25";
    EXPECT_EQ(Narrow(first.Info().GetEdlItem(0)), "A");
    EXPECT_TRUE(first.IsPlaylist());
    EXPECT_TRUE(first.IsUsable());
    EXPECT_TRUE(first.AreAllFilesPresent());
    EXPECT_FALSE(first.IsMultiFile());
    EXPECT_EQ(Text(first, 4), "") << "no fallback to its first clip";
    EXPECT_EQ(Narrow(first.GetClipFolder()), "");

    // A clip of another video size, a name without the folder form, a clip
    // that did not load and one that is not there: resolved without them.
    CTarrowItemPlaylist& second = *FindPlaylist("Skips");
    ASSERT_EQ(second.GetClipCount(), 1);
    EXPECT_EQ(second.GetClip(0, nullptr, nullptr), FindClip("B"));
    // GetEdlItem counts the items of the document, resolved or not, while GetClip counts only the
    // resolved clips. Item 2 is still Broken here, although the list has a single clip.
    EXPECT_EQ(Narrow(second.Info().GetEdlItem(2)), "Broken");
    // One item of four found its clip, which is not enough: a single unresolved item makes the
    // playlist unusable.
    EXPECT_FALSE(second.IsUsable());
    EXPECT_FALSE(second.AreAllFilesPresent());

    CTarrowItemPlaylist& third = *FindPlaylist("Same");
    ASSERT_EQ(third.GetClipCount(), 2);
    EXPECT_EQ(Text(*third.GetClip(0, nullptr, nullptr), 4), "Second") << "the first clip whose texts agree";
    EXPECT_TRUE(third.IsUsable());
    EXPECT_FALSE(third.AreAllFilesPresent()) << "a clip with a chunk missing";

    EXPECT_EQ(FindPlaylist("OtherRate")->GetClipCount(), 0);
    EXPECT_FALSE(FindPlaylist("OtherRate")->IsUsable());
    EXPECT_EQ(Text(*FindPlaylist("Wraps"), 2), "--:--:--:--") << "summed without wrapping";
    CTarrowItemPlaylist& nothing = *FindPlaylist("Empty");
    EXPECT_EQ(Text(nothing, 2), "00:00:00:00");
    // No item is unresolved, so an empty list is usable. It has no first clip either, so there is
    // no thumbnail to make.
    EXPECT_TRUE(nothing.IsUsable());
    EXPECT_FALSE(nothing.AreAllFilesPresent()) << "nothing to copy";
    EXPECT_EQ(nothing.CreateThumbnail(40, 30), nullptr);
}

// Each clip but Good carries one name that is no plain file name. The test checks that such a clip
// is dropped, and also that the file those names lead to is not opened during a Load.
TEST_F(TarrowMediaTest, UnsafeNamesDropTheirClipAndNothingOutsideIsOpened)
{
    // A user-metadata document, a thumbnail and a chunk beside the tree,
    // where the names point.
    const fs::path bait = m_dir.Path() / "bait.xml";
    TarrowClip decoy = Clip("Decoy");
    // The file holds a proper user metadata document, so a clip that names it cannot be dropped
    // merely for unreadable content.
    WriteWholeFile(bait, TarrowUserMetadataXml(decoy));

    const auto named = [](const std::string& folder, const std::string& name) {
        TarrowClip clip = Clip(name);
        clip.folder = folder;
        return clip;
    };
    TarrowDescription tree;
    // The folders are given separately because these names could not serve as folder names. From a
    // clip folder three steps up lead through Clips and the tree to where the bait lies.
    tree.clips = { named("n1.tqz", "../../../bait"), named("n2.tqz", "a/b"), named("n3.tqz", "a\\b"),
        named("n4.tqz", "c:d"), named("n5.tqz", "tab\there"), named("n6.tqz", ".."), Clip("Good") };
    const auto withChunks = [](const std::string& name, std::vector<std::string> chunks) { return Clip(name, chunks); };
    // The first chunk is a good one: a single bad name among the chunks drops the whole clip.
    tree.clips.push_back(withChunks("ChunkUp", { "C0001.mxf", "../../../bait.xml" }));
    tree.clips.push_back(withChunks("ChunkAbsolute", { bait.string() }));
    tree.clips.push_back(withChunks("ChunkEmpty", { "" }));
    tree.clips.push_back(withChunks("ChunkStream", { "C0001.mxf:x" }));
    TarrowClip thumbnail = Clip("ThumbnailUp");
    thumbnail.thumbnail = "../../../bait.xml";
    TarrowClip metadata = Clip("MetadataUp");
    metadata.userMetadataName = "../../../bait.xml";
    TarrowClip metadataAbsolute = Clip("MetadataAbsolute");
    metadataAbsolute.userMetadataName = bait.string();
    tree.clips.insert(tree.clips.end(), { thumbnail, metadata, metadataAbsolute });
    // An edit list's item is only a name to match.
    TarrowEditList editList;
    // The first item matches no clip and is left unresolved, so the playlist loads with one clip
    // of two items.
    editList.items = { { "../../../bait.xml", 1 }, Item("Good") };
    tree.editLists = { editList };
    ASSERT_EQ(Write(tree), S_OK);

    // The watch starts after Write, so opens by the writer or by the first Load do not count. Only
    // the Load below is measured.
    COpenWatch watch(bait);
    ASSERT_TRUE(watch.IsWatching());
    ASSERT_EQ(m_manager.Load(TreeRoot()), S_OK);
    EXPECT_EQ(ClipNames(), "Good");
    ASSERT_EQ(m_manager.playlists.size(), 1u);
    EXPECT_EQ(m_manager.playlists[0]->GetClipCount(), 1);
    EXPECT_EQ(watch.Take(), 0);
}

// Checks what Load keeps when single documents or whole folders are bad or gone, and that a failed
// Load leaves nothing of the previous tree behind.
TEST_F(TarrowMediaTest, TheFileManagerLoadsClipsThenPlaylistsAndKeepsWhatLoaded)
{
    TarrowDescription tree;
    TarrowClip bad = Clip("Bad");
    bad.xml = "<CLIP";
    tree.clips = { Clip("A"), bad };
    TarrowEditList editList;
    editList.items = { Item("A") };
    TarrowEditList damaged;
    damaged.fileName = "E2.xml";
    damaged.xml = "<EDL";
    tree.editLists = { editList, damaged };
    ASSERT_EQ(Write(tree), S_OK);
    // A valid clip document lying directly in Clips, so only its place can keep it out of the
    // list.
    WriteWholeFile(Tree() / "Clips" / "loose.xml", TarrowClipXml(Clip("Loose")));
    ASSERT_EQ(m_manager.Load(TreeRoot()), S_OK);
    // The root is stored with a closing slash though it was passed without one. Load is also
    // called with the slash further down.
    EXPECT_EQ(Narrow(m_manager.root), Tree().string() + "/");
    EXPECT_EQ(ClipNames(), "A") << "a file in Clips is no clip; a damaged document drops its clip";
    ASSERT_EQ(m_manager.playlists.size(), 1u);
    EXPECT_EQ(m_manager.playlists[0]->GetClip(0, nullptr, nullptr), FindClip("A")) << "resolved against the clips";

    // Each list stands alone when the other folder is missing; an empty
    // root empties both.
    fs::remove_all(Tree() / "Clips");
    // A missing Clips folder is no error. The playlist still loads, but its item finds no clip,
    // which makes it unusable.
    ASSERT_EQ(m_manager.Load(TreeRoot() + u"/"), S_OK);
    EXPECT_TRUE(m_manager.clips.empty());
    ASSERT_EQ(m_manager.playlists.size(), 1u);
    EXPECT_FALSE(m_manager.playlists[0]->IsUsable());
    fs::remove_all(Tree() / "Playlists");
    ASSERT_EQ(m_manager.Load(TreeRoot()), S_OK);
    EXPECT_TRUE(m_manager.playlists.empty());

    ASSERT_EQ(Write(tree), S_OK);
    // The lists have to be filled before the failing call, or finding them empty afterwards would
    // prove nothing.
    ASSERT_FALSE(m_manager.clips.empty());
    EXPECT_EQ(m_manager.Load(CString()), E_INVALIDARG);
    EXPECT_TRUE(m_manager.clips.empty());
    EXPECT_TRUE(m_manager.playlists.empty());
    EXPECT_TRUE(m_manager.root.IsEmpty());
}

// Covers a thumbnail that is there, one the document does not name, and one that is named but has
// no file. The last two give null.
TEST_F(TarrowMediaTest, ThumbnailsComeFromTheClipFolder)
{
    TarrowDescription tree;
    TarrowClip unnamed = Clip("Unnamed");
    unnamed.thumbnail.clear();
    TarrowClip unwritten = Clip("Unwritten");
    unwritten.writeThumbnail = false;
    tree.clips = { Clip("A"), unnamed, unwritten };
    TarrowEditList editList;
    editList.items = { Item("A") };
    tree.editLists = { editList };
    ASSERT_EQ(Write(tree), S_OK);
    ASSERT_EQ(m_manager.playlists.size(), 1u);
    // The playlist's only item is clip A, so it has to show the same picture as the clip. The
    // casts give both pointers one type for the list.
    for (const CTarrowItem* item : { static_cast<CTarrowItem*>(FindClip("A")), static_cast<CTarrowItem*>(m_manager.playlists[0].Get()) }) {
        const HBITMAP thumbnail = item->CreateThumbnail(100, 30);
        ASSERT_NE(thumbnail, nullptr);
        CImage image;
        // The bitmap belongs to the caller. Attach hands it to the CImage, which deletes it at the
        // end of each round.
        image.Attach(thumbnail);
        EXPECT_EQ(image.GetWidth(), 100);
        EXPECT_EQ(image.GetHeight(), 30);
        // The top left quarter of the picture is blue, the rest red.
        const auto pixel = [&](int x, int y) {
            const BYTE* p = static_cast<const BYTE*>(image.GetPixelAddress(x, y));
            // Pixels are stored blue, green, red, so p[0] is blue and p[2] is red. The thresholds
            // leave room for small shifts from scaling.
            return std::string(p[0] > 200 && p[2] < 60 ? "blue" : p[2] > 200 && p[0] < 60 ? "red" : "other");
        };
        // Both points lie far from the quarter's edges at x 50 and y 15, where scaling may mix the
        // colours. A picture turned upside down would fail the first check.
        EXPECT_EQ(pixel(5, 3), "blue");
        EXPECT_EQ(pixel(95, 27), "red");
    }
    EXPECT_EQ(FindClip("Unnamed")->CreateThumbnail(100, 30), nullptr);
    EXPECT_EQ(FindClip("Unwritten")->CreateThumbnail(100, 30), nullptr);
}

// Runs the writer as a separate program instead of through WriteTarrowTree, so its command line is
// covered too. The log goes beside the tree, not into it.
TEST_F(TarrowMediaTest, ThePeerProgramWritesASampleTree)
{
    RunTestProgram({ TARROW_PEER_PATH, Tree().string(), "2" }, m_dir.Path() / "peer.log");
    ASSERT_EQ(m_manager.Load(TreeRoot()), S_OK);
    EXPECT_EQ(ClipNames(), "Clip 1|Clip 2");
    ASSERT_EQ(m_manager.playlists.size(), 1u);
    EXPECT_EQ(m_manager.playlists[0]->GetClipCount(), 2);
    EXPECT_TRUE(m_manager.playlists[0]->AreAllFilesPresent());
}

} // namespace
