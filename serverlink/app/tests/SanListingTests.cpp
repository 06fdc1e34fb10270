// The storage server's listings merged into the SAN items: listings the
// storage peer serves on loopback, read through the storage object and the
// XML wrapper, over a volume of the test's own.
#include "serverlink/app/SanConnMan.h"
#include "serverlink/app/SanListing.h"

#include "makerlibs/q7storage/Q7StorageAccess.h"
#include "peers/sanstorage/SanStoragePeerDriver.h"

#include "platform/com/Com.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

namespace {

// A text for a failure message.
std::string Shown(const char16_t* text)
{
    // A narrow stream does not print char16_t text as text, so messages get it as UTF-8.
    std::string utf8;
    CString(text).ToUtf8(utf8);
    return utf8;
}

constexpr DWORD kContext = 0x17;

// Each test scripts the peer with Peer, fetches a bin's listing and merges it with List, then
// looks at the result through the manager. The manager itself is never connected: SetUp connects a
// storage object of the fixture's own, and List does by hand what joins the two. Items are
// addressed by the ID the document derives from a server path, so a test can name an item before
// it has been listed.
class SanListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.Path() / "san" / "HaldenAVFiles");
        std::filesystem::create_directories(m_dir.Path() / "other");
        std::filesystem::create_directories(m_dir.Path() / "outside");
        // A link inside the volume's folder that leads to a sibling outside it. Its text lies
        // below V:, its target does not, and the folder test depends on that difference.
        std::filesystem::create_directory_symlink(m_dir.Path() / "outside", m_dir.Path() / "san" / "escape");
        WriteWholeFile(m_dir.Path() / "volumes.ini",
            "[V:]\nFolder=" + m_dir.Narrow("san") + "\n[W:]\nFolder=" + m_dir.Narrow("other") + "\n");
        // Process-wide, so TearDown unsets it again. It has to stand before the storage object
        // connects with V:.
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);

        // COM comes up first, then the classes are registered, and only then can CoCreateInstance
        // find the storage class. The peer has to be running before Connect.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        RegisterQ7StorageClasses();
        ASSERT_TRUE(m_peer.Start()) << m_peer.Transcript();
        ASSERT_EQ(CoCreateInstance(CLSID_Q7StorageAccess, nullptr, kContext, IID_Q7StorageAccess,
                      m_storage.ReceiveVoid()),
            S_OK);
        ASSERT_EQ(m_storage->Connect(CComBSTR(u"127.0.0.1"), CComBSTR(u"V:"), CComBSTR(u"V:"), CComBSTR(u"")), S_OK);

        // std::copy writes the nine characters and no terminator, so the zero behind them has to
        // be in the field already.
        CSanProp& prop = *m_doc.GetTypedProp();
        std::u16string_view server = u"127.0.0.1";
        std::copy(server.begin(), server.end(), prop.m_server);
        // The root stands for the server path "" and is the bin into which the tests merge the top
        // listing.
        m_man.GetRootItem(m_root);
        ASSERT_TRUE(m_root);
    }
    void TearDown() override
    {
        // The interface pointer has to go before CoUninitialize. Left to the member's destructor,
        // the release would come after COM was shut down.
        m_storage.Release();
        CoUninitialize();
        unsetenv("SUITE_VOLUMES");
    }

    // Runs one peer command and waits for the peer to catch up, so that a listing fetched next
    // already shows its effect. A failed ASSERT leaves only this helper, and the test goes on.
    void Peer(const std::string& command)
    {
        m_peer.Send(command);
        ASSERT_TRUE(m_peer.Sync()) << m_peer.Transcript();
        EXPECT_EQ(m_peer.Count("error"), 0) << command;
    }

    // The listing of the bin at `path` merged into the bin's children: the
    // pairs it noted.
    std::vector<ItemChange> List(const CString& path, const CQ7ConnManItem::Ptr& bin)
    {
        CComPtr<IDispatch> object;
        EXPECT_EQ(m_storage->GetListing(CComBSTR(path), 1, object.ReceiveAddress()), S_OK);
        CXmlLib xml;
        EXPECT_EQ(xml.LoadFromObject(object), S_OK);
        const auto node = SanListingTop(xml);
        EXPECT_TRUE(node);
        // EXPECT does not stop the function, so a missing top node has to end it here, before it
        // is dereferenced.
        if (!node)
            return {};
        // Checks that the listing answers for the path asked, since merging another bin's listing
        // would remove this bin's children as gone.
        EXPECT_TRUE(IsSanListingOf(node->GetAttribute(u"Name"), path));
        // Held until the function returns, so the merge and the copy of the change list handed
        // back are one step under the items' lock.
        const CQ7ConnConnMan::Lock lock = m_man.LockItems();
        // Emptied first, so the pairs returned come from this merge alone.
        m_man.ChangeList().clear();
        EXPECT_EQ(ParseList(m_man, &xml, node->GetFirstChild(), &bin->m_children, path), S_OK);
        return m_man.ChangeList();
    }

    // The folder flag is part of the identity: the same path gives one ID as a bin and another as
    // a clip.
    DWORD Id(LPCWSTR serverPath, BOOL folder) const { return m_doc.GetPathId(serverPath, folder); }
    // An ID the manager does not know leaves the pointer empty, which the tests use to show that
    // an item is absent.
    CQ7ConnManItem::Ptr Item(DWORD id) const
    {
        CQ7ConnManItem::Ptr item;
        m_man.GetItem(id, item);
        return item;
    }
    // Null for an unknown ID and for an item that is no clip. The pointer leads into the item's
    // own data, and the local reference ends on return, so it holds only as long as the manager
    // keeps the item.
    tagSANCLIPDATA* Clip(DWORD id) const
    {
        const auto item = Item(id);
        return item && IsSanClip(item->m_nKind) ? item->GetData<tagSANCLIPDATA>() : nullptr;
    }
    // A set, so comparisons do not depend on the order of the children.
    static std::set<DWORD> Children(const CQ7ConnManItem::Ptr& bin)
    {
        std::set<DWORD> ids;
        for (const auto& [id, item] : bin->m_children)
            ids.insert(id);
        return ids;
    }
    // Next gives 0 at the end, so 0 is no item's ID. The walk is used up afterwards and needs
    // Reset before another pass.
    static std::set<DWORD> Walk(CQ7ConnEnumHierarchy& walk)
    {
        std::set<DWORD> ids;
        for (DWORD id = walk.Next(); id != 0; id = walk.Next())
            ids.insert(id);
        return ids;
    }
    // `below` brings its own leading slash, as in "/thumbs/a.bmp".
    std::string Native(const std::string& below) const { return m_dir.Narrow("san") + below; }

    // Declared first and so destroyed last: the folder outlives the peer and the storage object
    // that work on it.
    CTempDir m_dir;
    CSanStoragePeer m_peer;
    CComPtr<Q7StorageAccess> m_storage;
    CSanDoc m_doc;
    // Takes the document's address, so m_doc has to be declared before it and outlive it.
    CSanConnMan m_man { &m_doc };
    CQ7ConnManItem::Ptr m_root;
};

TEST_F(SanListingTest, NewEntriesOfEveryKindTheirPathsAndTheBinWalk)
{
    Peer("add Bin Bin1 RevisionID=7");
    Peer("add SmartBin Recent RevisionID=2");
    Peer("add MasterClip Bin1\\Clip01");
    Peer("add SubClip Bin1\\Sub01 Length=90 StartTimecode=00:00:10;00");
    Peer("add Bin Bin1\\Inner");
    Peer("add Graphic Bin1\\Logo");
    Peer("add Sequence Bin1\\Cut");
    Peer("add Note Bin1\\Memo");

    // Computed before anything is listed, which shows that IDs come from the path and not from the
    // order of arrival. A smart bin counts as a folder too.
    const DWORD bin1 = Id(u"Bin1", TRUE);
    const DWORD recent = Id(u"Recent", TRUE);
    EXPECT_EQ(List(u"", m_root), (std::vector<ItemChange> { { bin1, kItemAdded }, { recent, kItemAdded } }));
    const auto* binRecord = Item(bin1)->GetData<tagSANBINDATA>();
    EXPECT_EQ(binRecord->Name, CString(u"Bin1"));
    EXPECT_EQ(binRecord->RevisionID, CString(u"7"));
    EXPECT_EQ(Item(recent)->m_nKind, kSanSmartBin);

    // The paths of the items: bins are folders, everything else is not.
    CString bin1Path;
    // From ID to virtual path to server path. The result has to be the path the ID was made from,
    // here "\Bin1", and it is then used to ask for the bin's listing.
    m_doc.ParseVirtualPath(bin1Path, bin1);
    CString bin1Server;
    m_man.ToServerPath(bin1Path, bin1Server);
    EXPECT_EQ(bin1Server, CString(u"\\Bin1"));
    const DWORD clip = Id(u"\\Bin1\\Clip01", FALSE);
    const DWORD sub = Id(u"\\Bin1\\Sub01", FALSE);
    const DWORD inner = Id(u"\\Bin1\\Inner", TRUE);
    // Six entries are listed but three pairs noted: the clip, the subclip and the bin. The
    // graphic, the sequence and the note become children without a pair, as the next check shows.
    EXPECT_EQ(List(bin1Server, Item(bin1)),
        (std::vector<ItemChange> { { clip, kItemAdded }, { sub, kItemAdded }, { inner, kItemAdded } }));
    EXPECT_EQ(Children(Item(bin1)),
        (std::set<DWORD> { clip, sub, inner, Id(u"\\Bin1\\Logo", FALSE), Id(u"\\Bin1\\Cut", FALSE),
            Id(u"\\Bin1\\Memo", FALSE) }));

    const struct {
        const char16_t* path;
        int kind;
    } kinds[] = { { u"\\Bin1\\Logo", kSanGraphic }, { u"\\Bin1\\Cut", kSanSequence }, { u"\\Bin1\\Memo", kSanOther } };
    // Kinds with a record of their own carry data. An entry of another kind, here the note, is
    // entered with none, so code reading m_spData has to allow for null.
    for (const auto& entry : kinds) {
        const auto item = Item(Id(entry.path, FALSE));
        ASSERT_TRUE(item) << Shown(entry.path);
        EXPECT_EQ(item->m_nKind, entry.kind);
        EXPECT_EQ(item->m_spData != nullptr, entry.kind != kSanOther);
    }
    // The kind also decides the item's class, not just the value of m_nKind.
    EXPECT_NE(dynamic_cast<CSanGraphicItem*>(Item(Id(u"\\Bin1\\Logo", FALSE)).get()), nullptr);
    EXPECT_NE(dynamic_cast<CSanSequenceItem*>(Item(Id(u"\\Bin1\\Cut", FALSE)).get()), nullptr);

    // The record of the peer's new clip, and its path both ways.
    const tagSANCLIPDATA* record = Clip(clip);
    ASSERT_NE(record, nullptr);
    CString clipPath, clipServer;
    m_man.ToServerPath(m_doc.ParseVirtualPath(clipPath, clip), clipServer);
    EXPECT_EQ(clipServer, CString(u"\\Bin1\\Clip01"));
    EXPECT_EQ(record->Path, clipServer);
    EXPECT_EQ(record->Name, CString(u"Clip01"));
    // Timecodes hold two decimal digits to a byte, hours on top and frames at the bottom, so this
    // reads 10:00:00:00. The clip's 300 frames make 10 seconds and no frames, 00:00:10:00 or
    // 0x00001000.
    EXPECT_EQ(record->StartTimecode, 0x10000000u);
    EXPECT_EQ(record->Length, 300);
    EXPECT_EQ(record->Duration, 0x00001000u); // 300 frames at 30 a second
    EXPECT_EQ(record->VideoFormat, CString(u"MPEG2 50M"));
    EXPECT_EQ(record->RateNumerator, 30000);
    EXPECT_EQ(record->Width, 1920);
    EXPECT_TRUE(record->HasVideo);
    EXPECT_EQ(record->AudioChannels, 4);
    EXPECT_EQ(record->AudioRate, 48000);
    // 90 frames are 3 seconds, 0x00000300. The semicolon in the start timecode marks drop frame,
    // which adds 0x40 to the frames byte.
    EXPECT_EQ(Clip(sub)->Duration, 0x00000340u); // 90 frames, drop frame as its start
    EXPECT_EQ(Item(sub)->m_nKind, kSanSubClip);

    // The tree walks bins only, level by level.
    boost::shared_ptr<CQ7ConnEnumHierarchy> walk;
    m_man.CreateEnumerator(walk);
    ASSERT_TRUE(walk);
    DWORD first = walk->Next();
    boost::shared_ptr<CQ7ConnEnumHierarchy> below;
    // Stops at Bin1 or at the end, so the test does not depend on which of the two top bins comes
    // first.
    while (first != 0 && first != bin1)
        first = walk->Next();
    ASSERT_EQ(first, bin1);
    // Current opens the level below the item Next gave last, so it has to be called while the walk
    // still stands on Bin1.
    walk->Current(below);
    ASSERT_TRUE(below);
    EXPECT_EQ(Walk(*below), (std::set<DWORD> { inner }));
    // The search above stopped partway; without the reset the walk would give only what follows
    // Bin1.
    walk->Reset();
    EXPECT_EQ(Walk(*walk), (std::set<DWORD> { bin1, recent }));

    CString rootPath, rootServer;
    // The root has two spellings: its server path is empty, while its record holds a single
    // backslash.
    m_man.ToServerPath(m_doc.ParseVirtualPath(rootPath, m_root->m_dwId), rootServer);
    EXPECT_EQ(rootServer, CString());
    EXPECT_EQ(m_root->GetData<tagSANBINDATA>()->Path, CString(u"\\"));

    // Nothing is connected: only a forced disconnect drops the items, and
    // leaves the root empty and listed.
    EXPECT_EQ(m_man.Disconnect(FALSE), S_FALSE);
    EXPECT_TRUE(Item(clip));
    EXPECT_EQ(m_man.Disconnect(TRUE), S_OK);
    EXPECT_FALSE(Item(clip));
    EXPECT_FALSE(Item(bin1));
    EXPECT_TRUE(m_root->m_children.empty());
    EXPECT_TRUE(static_cast<CSanItem&>(*m_root).m_bListed);
}

TEST_F(SanListingTest, AKnownBinListedAgainKeepsWhatDidNotChange)
{
    Peer("add Bin Bin1");
    Peer("add MasterClip Bin1\\Same");
    Peer("add MasterClip Bin1\\Longer");
    Peer("add MasterClip Bin1\\Gone");
    Peer("add Bin Bin1\\Shape");
    Peer("add MasterClip Bin1\\Kind");
    List(u"", m_root);
    const auto bin = Item(Id(u"Bin1", TRUE));
    // All five are clips or bins, the sorts that are noted, so the count of pairs equals the count
    // of entries.
    ASSERT_EQ(List(u"\\Bin1", bin).size(), 5u);
    const DWORD same = Id(u"\\Bin1\\Same", FALSE);
    const DWORD longer = Id(u"\\Bin1\\Longer", FALSE);
    const DWORD gone = Id(u"\\Bin1\\Gone", FALSE);
    // One name, two IDs: the bin that goes and the clip that takes its name are separate items,
    // reported as one removal and one addition. Kind stays a non-folder, so its ID is the same
    // before and after.
    const DWORD shapeBin = Id(u"\\Bin1\\Shape", TRUE);
    const DWORD shapeClip = Id(u"\\Bin1\\Shape", FALSE);
    const DWORD kind = Id(u"\\Bin1\\Kind", FALSE);
    // Held so that the old objects stay alive. Otherwise a new item could get a freed one's
    // address, and the pointer comparisons below would prove nothing.
    const auto sameItem = Item(same);
    const auto kindItem = Item(kind);

    // Changes the format and the tracks but not the length, and the length is what decides whether
    // a known clip is read again.
    Peer("set Bin1\\Same VideoSettings=\"DV 25M 4:3 PAL 720x576\" Tracks=1V");
    Peer("set Bin1\\Longer Length=600");
    Peer("remove Bin1\\Gone");
    Peer("remove Bin1\\Shape");
    Peer("add MasterClip Bin1\\Shape");
    Peer("remove Bin1\\Kind");
    Peer("add SubClip Bin1\\Kind");
    const std::vector<ItemChange> changes = List(u"\\Bin1", bin);
    // Changes and additions come first, then the removals in ascending order of ID, hence min and
    // max. Same is absent because nothing about it was taken over. Kind appears as added only,
    // with no removal, since its ID lives on with a new item.
    EXPECT_EQ(changes,
        (std::vector<ItemChange> { { longer, kItemChanged }, { shapeClip, kItemAdded }, { kind, kItemAdded },
            { std::min(gone, shapeBin), kItemRemoved }, { std::max(gone, shapeBin), kItemRemoved } }));

    // Same length: the record as it was, other attributes notwithstanding.
    EXPECT_EQ(Item(same), sameItem);
    EXPECT_EQ(Clip(same)->VideoFormat, CString(u"MPEG2 50M"));
    EXPECT_EQ(Clip(same)->AudioChannels, 4);
    EXPECT_EQ(Clip(longer)->Length, 600);
    // 600 frames at 30 a second are 20 seconds, so the duration was worked out again with the
    // length.
    EXPECT_EQ(Clip(longer)->Duration, 0x00002000u);
    // A kind of its own under a name is a new item of its class.
    EXPECT_EQ(Item(shapeClip)->m_nKind, kSanMasterClip);
    EXPECT_NE(dynamic_cast<CSanClipItem*>(Item(shapeClip).get()), nullptr);
    EXPECT_NE(Item(kind), kindItem);
    EXPECT_EQ(Item(kind)->m_nKind, kSanSubClip);
    EXPECT_EQ(Children(bin), (std::set<DWORD> { same, longer, shapeClip, kind }));

    // What went is reported once.
    EXPECT_EQ(List(u"\\Bin1", bin), std::vector<ItemChange>());
}

TEST_F(SanListingTest, FoldersAndThumbnailsOnlyBelowTheDocumentsVolume)
{
    // The header is the folder's path with "/header.hdr" behind it. The first two rows are
    // accepted though neither SetUp nor this test makes those files, so lying below V: is enough.
    // Drive letters match in either case and both slashes separate. The fourth row climbs out: one
    // ".." undoes HaldenAVFiles, the next leaves the volume.
    const struct {
        const char* folder;
        const char* thumbnail;
        std::string header; // below the volume's folder, or empty
        std::string picture;
    } cases[] = {
        { "V:\\HaldenAVFiles\\A", "V:\\thumbs\\a.bmp", "/HaldenAVFiles/A/header.hdr", "/thumbs/a.bmp" },
        { "v:/HaldenAVFiles/B", "", "/HaldenAVFiles/B/header.hdr", "" },
        { "W:\\HaldenAVFiles\\C", "W:\\thumbs\\c.bmp", "", "" }, // another volume
        { "V:\\HaldenAVFiles\\..\\..\\etc", "V:\\..\\x.bmp", "", "" },
        { "V:\\escape\\clip", "V:\\escape\\x.bmp", "", "" }, // a link out of the volume
        { "\\\\server\\share\\clip", "/tmp/x.bmp", "", "" },
        { "", "thumbs\\a.bmp", "", "" },
    };
    Peer("add Bin Bin1");
    for (size_t i = 0; i < std::size(cases); ++i)
        Peer("add MasterClip Bin1\\C" + std::to_string(i) + " \"Folder=" + cases[i].folder + "\" \"Thumbnail="
            + cases[i].thumbnail + "\"");
    List(u"", m_root);
    List(u"\\Bin1", Item(Id(u"Bin1", TRUE)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The clip's number as one character, which works for up to ten cases.
        const CString path = CString(u"\\Bin1\\C") + CString(std::u16string(1, char16_t(u'0' + i)));
        const tagSANCLIPDATA* record = Clip(Id(path, FALSE));
        ASSERT_NE(record, nullptr) << i;
        std::string header, picture;
        record->HeaderFile.ToUtf8(header);
        record->ThumbnailFile.ToUtf8(picture);
        EXPECT_EQ(header, cases[i].header.empty() ? "" : Native(cases[i].header)) << cases[i].folder;
        EXPECT_EQ(picture, cases[i].picture.empty() ? "" : Native(cases[i].picture)) << cases[i].thumbnail;
        // A refused folder is cleared from the record as well, so nothing later can build a path
        // from it.
        EXPECT_EQ(record->Folder.IsEmpty(), cases[i].header.empty()) << cases[i].folder;
    }
}

TEST_F(SanListingTest, EntriesWhoseNamesCannotBeServerPathsAreLeftOut)
{
    Peer("add Bin Bin1");
    Peer("add MasterClip Bin1\\Clip01");
    List(u"", m_root);
    const auto bin = Item(Id(u"Bin1", TRUE));
    List(u"\\Bin1", bin);
    const DWORD clip = Id(u"\\Bin1\\Clip01", FALSE);
    const auto clipItem = Item(clip);
    // The children before the odd listing; afterwards exactly one may have been added.
    const auto before = Children(bin);

    // Replaces Bin1's listing with raw text. The names are empty, dots, a leading colon, either
    // slash, and a tab written as &#9;. Between them stand Clip01 with its known length of 300,
    // which has to be kept without a report, and Good, which has to get in although bad entries
    // come before it.
    Peer("listing-text Bin1 <?xml version=\"1.0\"?><Bin Name=\"Bin1\">"
         "<Bin Name=\"\"/><MasterClip Name=\"\" Length=\"1\"/><Bin Name=\"..\"/><MasterClip Name=\".\"/>"
         "<Bin Name=\":x\"/><MasterClip Name=\"a\\b\"/><Bin Name=\"a/b\"/><MasterClip Name=\"a&#9;b\"/>"
         "<MasterClip Name=\"Clip01\" Length=\"300\"/><MasterClip Name=\"Good\" Length=\"5\"/></Bin>");
    const DWORD good = Id(u"\\Bin1\\Good", FALSE);
    EXPECT_EQ(List(u"\\Bin1", bin), (std::vector<ItemChange> { { good, kItemAdded } }));
    std::set<DWORD> expected = before;
    expected.insert(good);
    EXPECT_EQ(Children(bin), expected);
    EXPECT_EQ(Item(clip), clipItem);
    // A name such as "" or ".." could lead back to the bin or its parent. The bin has to be the
    // same item still, with its kind and path untouched.
    EXPECT_EQ(Item(Id(u"Bin1", TRUE)), bin);
    EXPECT_EQ(bin->m_nKind, kSanBin);
    EXPECT_EQ(bin->GetData<tagSANBINDATA>()->Path, CString(u"Bin1"));
    // Asks the manager's own lookup besides the bin's children, so an item entered there alone
    // would show too.
    for (const char16_t* name : { u"\\Bin1\\", u"\\Bin1\\:x", u"\\Bin1\\a\\b" })
        EXPECT_FALSE(Item(Id(name, TRUE))) << Shown(name);
}

TEST_F(SanListingTest, ListingFormsAndTheBinsTheyName)
{
    Peer("add Bin Bin1");
    Peer("add MasterClip Bin1\\Clip01");
    // Gives the top element's name and its Name attribute, or nothing when SanListingTop finds no
    // listing. The load itself is expected to succeed in either case.
    const auto top = [&](const char16_t* path) {
        CComPtr<IDispatch> object;
        EXPECT_EQ(m_storage->GetListing(CComBSTR(path), 1, object.ReceiveAddress()), S_OK);
        CXmlLib xml;
        EXPECT_EQ(xml.LoadFromObject(object), S_OK);
        const auto node = SanListingTop(xml);
        return node ? std::optional<std::pair<CString, CString>>({ node->GetName(), node->GetAttribute(u"Name") })
                    : std::nullopt;
    };
    // The root's listing is a bin called "Bins", whereas a clip's path yields the clip itself as
    // the top element.
    EXPECT_EQ(top(u""), std::make_pair(CString(u"Bin"), CString(u"Bins")));
    EXPECT_EQ(top(u"\\Bin1\\Clip01"), std::make_pair(CString(u"MasterClip"), CString(u"Clip01")));
    Peer("listing-text Bin1 <Bin Name=\"Bin1\"><MasterClip Name=\"Clip01\"/></Bin>");
    EXPECT_EQ(top(u"\\Bin1"), std::nullopt); // no declaration: no listing

    // The name has to match the last part of the path, in either case of letters and with or
    // without the leading backslash. "Bins" stands for the empty path only, so it does not match
    // "\Other". After a closing backslash the last part is empty, which an empty name matches.
    const struct {
        const char16_t* name;
        const char16_t* path;
        bool named;
    } cases[] = {
        { u"Bins", u"", true }, { u"BINS", u"", true }, { u"Bin1", u"", false },
        { u"bin1", u"\\Bin1", true }, { u"Bin1", u"Bin1", true }, { u"Clip", u"\\Bin1\\clip", true },
        { u"Bin1", u"\\Bin1\\Clip", false }, { u"Bins", u"\\Other", false }, { u"", u"\\", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSanListingOf(c.name, c.path), c.named) << Shown(c.name) << " " << Shown(c.path);
}

TEST_F(SanListingTest, ClipPropertiesTrimmedAndInTheirOrder)
{
    Peer("add Bin Bin1");
    Peer("add MasterClip Bin1\\Clip01");
    // The additional blanks around the values are the point: they have to be trimmed before the
    // text is compared or stored.
    Peer("property Bin1\\Clip01 UnderConstruction  TRUE ");
    Peer("property Bin1\\Clip01 Description   Goal  ");
    Peer("property Bin1\\Clip01 Keywords match final");
    Peer("unproperty Bin1\\Clip01 Creator");
    SanClipProperties properties;
    // Left over from an earlier read, so the check below shows that a property the server lacks
    // overwrites the field with empty text.
    properties.Creator = u"old";
    EXPECT_EQ(ReadSanClipProperties(*m_storage, u"\\Bin1\\Clip01", properties), S_OK);
    EXPECT_TRUE(properties.UnderConstruction);
    EXPECT_EQ(properties.ModifiedDate, CString(u"2024-05-01 10:30:00"));
    EXPECT_EQ(properties.Description, CString(u"Goal"));
    EXPECT_EQ(properties.Creator, CString());
    EXPECT_EQ(properties.Keywords, CString(u"match final"));
    // The requests are taken one by one, so this fixes their order as well as their number. Each
    // consists of the operation, the clip's path and the property's name.
    for (const char* name : { "UnderConstruction", "ModifiedDate", "Description", "Creator", "Keywords" }) {
        const auto request = m_peer.WaitRequest("GetProperty");
        ASSERT_TRUE(request) << m_peer.Transcript();
        EXPECT_EQ(*request, (std::vector<std::string> { "GetProperty", "\\Bin1\\Clip01", name }));
    }

    // Any other text is FALSE, and a clip the server does not have reads empty.
    Peer("property Bin1\\Clip01 UnderConstruction yes");
    EXPECT_EQ(ReadSanClipProperties(*m_storage, u"\\Bin1\\Clip01", properties), S_OK);
    EXPECT_FALSE(properties.UnderConstruction);
    // The same structure is used again on purpose: date and keywords still hold Clip01's values,
    // and the read has to empty them even though it reports S_OK.
    EXPECT_EQ(ReadSanClipProperties(*m_storage, u"\\Bin1\\None", properties), S_OK);
    EXPECT_EQ(properties.ModifiedDate, CString());
    EXPECT_EQ(properties.Keywords, CString());
}

TEST_F(SanListingTest, NoDocumentOrNoEntryChangesNothing)
{
    CXmlLib xml;
    // An enumerator over no node, but not a null pointer, so the first call can fail only for the
    // missing document. The second has the document and no entry.
    auto entry = boost::make_shared<CXmlLibEnum>(nullptr);
    EXPECT_EQ(ParseList(m_man, nullptr, entry, &m_root->m_children, u""), E_FAIL);
    EXPECT_EQ(ParseList(m_man, &xml, {}, &m_root->m_children, u""), E_FAIL);
    // Both failures have to come before anything is touched: no pair noted and no child added or
    // removed.
    EXPECT_TRUE(m_man.ChangeList().empty());
    EXPECT_TRUE(m_root->m_children.empty());
}

} // namespace
