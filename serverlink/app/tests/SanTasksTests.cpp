// The SAN manager's background tasks against the storage peer: thumbnails
// by view style, from the listing's picture or a server export, in the
// bounded cache; pictures refused; clip properties read once, their
// modified date, and the list's timer when the queue runs empty.
#include "serverlink/app/tests/SanPeerFixture.h"

#include "platform/gdi/CImage.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/SystemTime.h"

#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <time.h>

#include <sys/stat.h>

namespace {

// CTestRuntime comes first among the bases, so the runtime folder exists before the members of
// SanPeerFixture are made and goes after them. A test picks the view style, connects, and lets the
// parser read clip properties and the background task make thumbnails. It sees their work in the
// messages posted to the list window, in the clip's record, in the manager's cache and in the
// peer's transcript. SanListViewStyle is a global the tasks look at, so each test has to set it
// before Connect starts them.
class SanTasksTest : public CTestRuntime, public SanPeerFixture {
protected:
    void SetUp() override
    {
        SanPeerFixture::SetUp();
        // Saved for TearDown, because a style left behind would change what the next test's tasks
        // do.
        m_style = SanListViewStyle.load();
        std::filesystem::create_directories(m_dir.Path() / "san" / "HaldenAVFiles" / "thumbs");
    }
    void TearDown() override
    {
        SanListViewStyle = m_style;
        SanPeerFixture::TearDown();
    }
    // The reference stays good only while m_held holds the item, so a later call for another clip
    // can end it. It throws because a gtest ASSERT cannot leave a function that returns a value.
    const CSanClipItem& Clip(DWORD id)
    {
        m_held = Item(id);
        const auto* clip = dynamic_cast<const CSanClipItem*>(m_held.get());
        if (clip == nullptr)
            throw std::runtime_error("no clip item");
        return *clip;
    }
    // A copy made under the lock: the background tasks write to the record, and the caller looks
    // at it after the lock is gone.
    tagSANCLIPDATA Record(DWORD id)
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        return *Clip(id).GetRecord();
    }
    // Empty when the cache has no picture for the clip. The shared pointer keeps a picture alive
    // for the test even if the cache drops it.
    boost::shared_ptr<CImage> Thumbnail(DWORD id)
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        const auto found = Man().m_thumbnails.find(id);
        return found != Man().m_thumbnails.end() ? found->second : nullptr;
    }
    // The oldest entry comes first, and that is the one to go when the limit is passed.
    std::vector<DWORD> CacheOrder()
    {
        const CQ7ConnConnMan::Lock lock = Man().LockItems();
        return Man().m_thumbnailOrder;
    }
    // The thumbnail task's (ID, 5) for the clip, taken from the list.
    bool WaitPicture(DWORD id)
    {
        // Take removes messages from the queue, so each is kept in m_listPosts and one for another
        // clip is not lost. The list also remembers earlier rounds: before waiting for the same
        // clip again it has to be cleared, or the old message answers at once.
        return WaitUntil([&] {
            for (const Posted& p : Take(m_list))
                m_listPosts.push_back(p);
            return Has(m_listPosts, { UM_LISTUPDATEITEM, id, kItemPictureChanged });
        });
    }
    int Requests(const std::string& op, const std::string& path)
    {
        EXPECT_TRUE(m_peer.Sync());
        // A transcript line counts if it begins with this text and then ends or goes on with a
        // tab. So "\Bin1\Clip01" does not count requests for "\Bin1\Clip012".
        const std::string line = "request " + op + "\t" + path;
        int count = 0;
        std::istringstream lines(m_peer.Transcript());
        for (std::string l; std::getline(lines, l);)
            count += l.rfind(line, 0) == 0 && (l.size() == line.size() || l[line.size()] == '\t') ? 1 : 0;
        return count;
    }
    // A 24-bit BMP of one colour on the storage volume.
    std::string VolumePicture(const std::string& name, COLORREF colour, int width = 32, int height = 24)
    {
        CImage picture;
        EXPECT_TRUE(picture.Create(width, height, 24));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // A 24-bit pixel lies in memory as blue, green, red; PixelAt reads it back in the
                // same order.
                auto* p = static_cast<BYTE*>(picture.GetPixelAddress(x, y));
                p[0] = GetBValue(colour);
                p[1] = GetGValue(colour);
                p[2] = GetRValue(colour);
            }
        }
        // The same file under two spellings: the native path goes back to the caller, the wide one
        // to Save.
        const std::string native = m_dir.Narrow("san/HaldenAVFiles/thumbs/" + name);
        EXPECT_EQ(picture.Save(m_dir.Wide("san/HaldenAVFiles/thumbs/" + name).c_str()), S_OK);
        return native;
    }
    static COLORREF PixelAt(CImage& image, int x, int y)
    {
        const auto* p = static_cast<const BYTE*>(image.GetPixelAddress(x, y));
        return RGB(p[2], p[1], p[0]);
    }

    int m_style { 1 };
    CQ7ConnManItem::Ptr m_held;
    std::vector<Posted> m_listPosts;
};

// An environment variable as it was, back at the end of the scope.
class CSavedVariable {
public:
    explicit CSavedVariable(const char* name) : m_name(name)
    {
        // Copied, since a later setenv may end what getenv pointed to. An unset variable stays an
        // empty optional, different from one set to empty text.
        if (const char* value = std::getenv(name))
            m_value = value;
    }
    ~CSavedVariable()
    {
        if (m_value)
            setenv(m_name, m_value->c_str(), 1);
        else
            unsetenv(m_name);
        // The C library takes its time zone from TZ at this call, so without it the old zone would
        // not come back with the variable.
        tzset();
    }
    CSavedVariable(const CSavedVariable&) = delete;
    CSavedVariable& operator=(const CSavedVariable&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object, as a literal does.
    const char* m_name;
    std::optional<std::string> m_value;
};

// The folder VolumePicture writes to, as the server's listing spells it: V: is the "san" folder in
// volumes.ini.
constexpr const char* kVolumeThumbs = "V:\\HaldenAVFiles\\thumbs\\";

} // namespace

TEST_F(SanTasksTest, TheReportViewReadsPropertiesOnceAndMakesNoThumbnails)
{
    SUITE_NEEDS_ICMP();
    SanListViewStyle = 1;
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD clip = Id(u"\\Bin1\\Clip01", FALSE);
    // The parser reads in the background once the bin is listed, so the test waits for the flag.
    ASSERT_TRUE(WaitUntil([&] { return Record(clip).PropertiesRead == TRUE; }));
    // One request for each of the five properties. The number is checked again below, after the
    // clip has been queued and applied a second time, and must not have grown.
    EXPECT_EQ(Requests("GetProperty", "\\Bin1\\Clip01"), 5);
    ASSERT_TRUE(WaitUntil([&] {
        for (const Posted& p : Take(m_list))
                m_listPosts.push_back(p);
        return Has(m_listPosts, { UM_LISTUPDATEITEM, clip, kItemChanged });
    }));
    // Asked again, the clip is not read again.
    Man().Parser().AddItem(clip, FALSE, kAddOnce);
    ASSERT_TRUE(WaitUntil([&] { return Man().Parser().GetQueuedItems().empty(); }));
    EXPECT_EQ(Man().Parser().ApplyClipProperties(Clip(clip)), S_OK);
    EXPECT_EQ(Requests("GetProperty", "\\Bin1\\Clip01"), 5);

    // In this view the call succeeds without doing anything: no export, no cache entry and no
    // message to the list.
    EXPECT_EQ(Man().BGTask().FetchThumbnail(Clip(clip)), S_OK);
    EXPECT_EQ(m_peer.Count("request SaveThumbnail"), 0);
    EXPECT_FALSE(Thumbnail(clip));
    EXPECT_FALSE(Has(Take(m_list), { UM_LISTUPDATEITEM, clip, kItemPictureChanged }));
}

TEST_F(SanTasksTest, TenClipsReadWhileTheQueueIsBusySetTheListsTimerOnce)
{
    SUITE_NEEDS_ICMP();
    SanListViewStyle = 3;
    // Added before the connection, but Connect refreshes only Bin1, so these clips stay unlisted
    // until the Refresh below.
    Peer("add Bin Bin2");
    for (int i = 0; i < 10; ++i)
        Peer("add MasterClip \\Bin2\\C" + std::to_string(i));
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Clip01's round first.
    ASSERT_TRUE(WaitUntil([&] { return Man().Parser().TimersSet() == 1; }));
    // Ends the timer of Clip01's round, so the WM_TIMER awaited at the end can only come from the
    // second one. Take would not remove it, as it looks at messages from WM_USER up.
    ASSERT_TRUE(KillTimer(m_list, kSanPropertiesTimer));
    Take(m_list);

    // One listing queues the ten as one batch: the queue empties once.
    ASSERT_EQ(Man().Refresh(Id(u"Bin2", TRUE), 1), S_OK);
    // A set, so a clip reported twice still counts once and ten means ten different clips.
    std::set<DWORD> updated;
    ASSERT_TRUE(WaitUntil([&] {
        for (const Posted& p : Take(m_list))
            if (p.message == UM_LISTUPDATEITEM && p.lParam == kItemChanged)
                updated.insert(static_cast<DWORD>(p.wParam));
        return updated.size() == 10;
    }));
    ASSERT_TRUE(WaitUntil([&] { return Man().Parser().GetQueuedItems().empty() && Man().Parser().TimersSet() >= 2; }));
    // One for Clip01 and one for all ten together. A timer set for each clip would give eleven.
    EXPECT_EQ(Man().Parser().TimersSet(), 2);
    MSG timer {};
    ASSERT_TRUE(WaitUntil([&] { return PeekMessageW(&timer, m_list, WM_TIMER, WM_TIMER, PM_REMOVE) != FALSE; }));
    EXPECT_EQ(timer.wParam, kSanPropertiesTimer);
    // Succeeds only if the timer is still set, and takes it away before the window goes.
    EXPECT_TRUE(KillTimer(m_list, kSanPropertiesTimer));
}

TEST_F(SanTasksTest, TheModifiedDateReadsInEachFormAsUtc)
{
    SUITE_NEEDS_ICMP();
    SanListViewStyle = 1;
    // Both are saved before the first setenv, and their destructors put them back even when an
    // ASSERT leaves the test early.
    const CSavedVariable savedTz("TZ");
    const CSavedVariable savedLang("LANG");
    // POSIX counts the offset westward, so "JST-9" is nine hours ahead of UTC. The C library
    // notices the new zone only through tzset.
    setenv("TZ", "JST-9", 1);
    tzset();
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD clip = Id(u"\\Bin1\\Clip01", FALSE);
    // The background read has to be over first. From here on the flag is reset by the test and the
    // properties are applied by its own calls.
    ASSERT_TRUE(WaitUntil([&] { return Record(clip).PropertiesRead == TRUE; }));
    // The peer's own "2024-05-01 10:30:00", nine hours ahead of UTC.
    struct CCase {
        const char* lang;
        const char* text;
        int hour; // UTC on 2024-05-01, or -1 for no time
    };
    // Nine hours come off each local time: 10:30 gives 1:30, 6:30 PM is 18:30 and gives 9:30. A
    // null text uses the date already read on connecting. The form 2024/05/01 is read under ja_JP
    // but not under en_US, so the language decides which local form counts, while the ISO forms
    // are read under en_US as well.
    const CCase cases[] = {
        { "en_US.UTF-8", nullptr, 1 },
        { "en_US.UTF-8", "5/1/2024 10:30:00 AM", 1 },
        { "en_US.UTF-8", "5/1/2024 6:30:00 PM", 9 },
        { "en_US.UTF-8", "2024-05-01T12:30:00", 3 },
        { "ja_JP.UTF-8", "2024/05/01 11:30:00", 2 },
        { "en_US.UTF-8", "2024/05/01 11:30:00", -1 },
        { "en_US.UTF-8", "tomorrow", -1 },
        { "en_US.UTF-8", "", -1 },
    };
    for (const CCase& c : cases) {
        setenv("LANG", c.lang, 1);
        if (c.text != nullptr) {
            Peer(std::string("property \\Bin1\\Clip01 ModifiedDate ") + c.text);
            {
                const CQ7ConnConnMan::Lock lock = Man().LockItems();
                // With the flag still set, ApplyClipProperties would not ask the server again.
                Clip(clip).GetRecord()->PropertiesRead = FALSE;
                // A value no case expects: a date that cannot be read has to write zero over it,
                // not leave it standing.
                Clip(clip).GetRecord()->Modified = FILETIME { 5, 5 };
            }
            EXPECT_EQ(Man().Parser().ApplyClipProperties(Clip(clip)), S_OK);
        }
        const tagSANCLIPDATA record = Record(clip);
        EXPECT_TRUE(record.PropertiesRead);
        // An unreadable date is no failure of the read: the properties still count as read, and
        // the time is zero.
        if (c.hour < 0) {
            EXPECT_EQ(record.Modified.dwLowDateTime, 0u) << c.text;
            EXPECT_EQ(record.Modified.dwHighDateTime, 0u) << c.text;
            continue;
        }
        SYSTEMTIME st;
        // The conversion applies no time zone, so the hour compared is the UTC hour stored.
        ASSERT_TRUE(FileTimeToSystemTime(&record.Modified, &st));
        EXPECT_EQ(st.wYear, 2024);
        EXPECT_EQ(st.wMonth, 5);
        EXPECT_EQ(st.wDay, 1);
        EXPECT_EQ(st.wHour, c.hour) << (c.text != nullptr ? c.text : "peer's own");
        EXPECT_EQ(st.wMinute, 30);
    }
}

TEST_F(SanTasksTest, AnIconViewMakesThumbnailsFromTheServersPictureAndReadsNoProperties)
{
    SUITE_NEEDS_ICMP();
    SanListViewStyle = 0;
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD clip = Id(u"\\Bin1\\Clip01", FALSE);
    // An empty queue with no GetProperty request shows that the clip was passed over in this view,
    // not merely still waiting.
    ASSERT_TRUE(WaitUntil([&] { return Man().Parser().GetQueuedItems().empty(); }));
    EXPECT_EQ(m_peer.Count("request GetProperty"), 0);
    EXPECT_FALSE(Record(clip).PropertiesRead);

    // Queues the thumbnail by hand and lets the task's own thread make it; the posted message
    // tells when it is in the cache.
    Man().BGTask().AddItem(clip, TRUE, kAddMove);
    ASSERT_TRUE(WaitPicture(clip));
    EXPECT_EQ(Requests("SaveThumbnail", "\\Bin1\\Clip01"), 1);
    const auto thumbnail = Thumbnail(clip);
    ASSERT_TRUE(thumbnail);
    ASSERT_EQ(thumbnail->GetWidth(), 108);
    ASSERT_EQ(thumbnail->GetHeight(), 60);
    EXPECT_EQ(thumbnail->GetBPP(), 24);
    // The peer's 16 x 12 pattern, each cell a block of whole pixels: every
    // pixel is one of the pattern's colours, and the corners are its own.
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 108; ++x) {
            const COLORREF c = PixelAt(*thumbnail, x, y);
            ASSERT_EQ(GetBValue(c), 0x40) << x << "," << y;
            ASSERT_EQ(GetRValue(c) % 8, 0) << x << "," << y;
            ASSERT_EQ(GetGValue(c) % 8, 0) << x << "," << y;
            // The pattern holds its own coordinates: red is 8 times the source column, green 8
            // times the row, blue fixed. Dividing by 8 therefore tells which source pixel was
            // used.
            const unsigned sx = GetRValue(c) / 8;
            const unsigned sy = GetGValue(c) / 8;
            // Nearest source pixel: within one of the scaled place.
            ASSERT_LE(std::abs(static_cast<int>(sx * 108 / 16) - x), 108 / 16 + 1) << x;
            // For y = 59 the source row is 11, whose scaled place is 11 * 60 / 12 = 55. That is 4
            // off, within the 6 allowed. Across, x = 107 comes from column 15, placed at 101 and
            // so 6 off, with 7 allowed.
            ASSERT_LE(std::abs(static_cast<int>(sy * 60 / 12) - y), 60 / 12 + 1) << y;
        }
    }
    EXPECT_EQ(PixelAt(*thumbnail, 0, 0), RGB(0, 0, 0x40));
    EXPECT_EQ(PixelAt(*thumbnail, 107, 59), RGB(15 * 8, 11 * 8, 0x40));

    // The export went to the run's own folder and is gone after scaling.
    const CString file = Record(clip).ThumbnailFile;
    const CString folder = SanThumbnailFolder();
    ASSERT_FALSE(folder.IsEmpty());
    EXPECT_EQ(file.Left(folder.GetLength()), folder);
    // The + 1 steps over the separator between the folder and the file's name.
    EXPECT_EQ(file.Mid(folder.GetLength() + 1, 3), CString(u"q7c"));
    // The record goes on naming the export after the file is gone, so a path in ThumbnailFile does
    // not mean there is a file.
    EXPECT_FALSE(std::filesystem::exists(std::u16string(file.GetString())));
    struct stat st {};
    std::string native;
    ASSERT_TRUE(WidePathToNative(folder.GetString(), native));
    // lstat does not follow links, so a link to a folder would not pass as the folder. Its mode
    // lets in the owner alone.
    ASSERT_EQ(lstat(native.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Cached: asked again, nothing is made.
    EXPECT_EQ(Man().BGTask().FetchThumbnail(Clip(clip)), S_OK);
    EXPECT_EQ(Requests("SaveThumbnail", "\\Bin1\\Clip01"), 1);
}

TEST_F(SanTasksTest, TheCacheDropsTheOldestAndAnEvictedClipIsMadeAgain)
{
    SUITE_NEEDS_ICMP();
    SanListViewStyle = 2;
    // Set before any thumbnail is made, so the third of the three clips already pushes one out.
    m_app.settings.ThmnlCacheLimit = 2;
    Peer("add MasterClip \\Bin1\\Clip02");
    Peer("add MasterClip \\Bin1\\Clip03");
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD a = Id(u"\\Bin1\\Clip01", FALSE);
    const DWORD b = Id(u"\\Bin1\\Clip02", FALSE);
    const DWORD c = Id(u"\\Bin1\\Clip03", FALSE);
    // Each picture is awaited before the next is queued, which fixes the order in the cache: after
    // a, b, c with room for two, b and c are left.
    for (const DWORD id : { a, b, c }) {
        Man().BGTask().AddItem(id, TRUE, kAddMove);
        ASSERT_TRUE(WaitPicture(id));
    }
    EXPECT_EQ(CacheOrder(), (std::vector<DWORD> { b, c }));
    EXPECT_FALSE(Thumbnail(a));
    // The message from the first round would otherwise satisfy the next wait before the picture is
    // made again.
    m_listPosts.clear();
    Man().BGTask().AddItem(a, TRUE, kAddMove);
    ASSERT_TRUE(WaitPicture(a));
    EXPECT_EQ(Requests("SaveThumbnail", "\\Bin1\\Clip01"), 2);
    // Making a again put it at the end and pushed out b, by then the oldest.
    EXPECT_EQ(CacheOrder(), (std::vector<DWORD> { c, a }));
    EXPECT_TRUE(Thumbnail(a));
}

TEST_F(SanTasksTest, AClipUnderConstructionGetsNoThumbnail)
{
    SUITE_NEEDS_ICMP();
    // The report view comes first because the icon view reads no properties, and the task can only
    // know of the construction from the record. The style is switched once the flag is there.
    SanListViewStyle = 1;
    Peer("property \\Bin1\\Clip01 UnderConstruction true");
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD clip = Id(u"\\Bin1\\Clip01", FALSE);
    ASSERT_TRUE(WaitUntil([&] { return Record(clip).PropertiesRead == TRUE; }));
    ASSERT_TRUE(Record(clip).Properties.UnderConstruction);
    SanListViewStyle = 0;
    Take(m_list);
    // S_FALSE tells a clip passed over from a finished one (S_OK) and a refused picture (E_FAIL).
    // No request is sent and no message posted.
    EXPECT_EQ(Man().BGTask().FetchThumbnail(Clip(clip)), S_FALSE);
    EXPECT_EQ(m_peer.Count("request SaveThumbnail"), 0);
    EXPECT_FALSE(Thumbnail(clip));
    EXPECT_TRUE(Take(m_list).empty());
}

TEST_F(SanTasksTest, APictureOnTheVolumeIsUsedDirectlyAndKept)
{
    SUITE_NEEDS_ICMP();
    SanListViewStyle = 0;
    const std::string picture = VolumePicture("c2.bmp", RGB(200, 30, 90));
    Peer(std::string("add MasterClip \\Bin1\\Clip02 Thumbnail=") + kVolumeThumbs + "c2.bmp");
    ASSERT_NO_FATAL_FAILURE(Connect());
    const DWORD clip = Id(u"\\Bin1\\Clip02", FALSE);
    // The listing alone has filled in the path, before any thumbnail was asked for.
    ASSERT_FALSE(Record(clip).ThumbnailFile.IsEmpty());
    EXPECT_EQ(Man().BGTask().FetchThumbnail(Clip(clip)), S_OK);
    EXPECT_EQ(m_peer.Count("request SaveThumbnail"), 0);
    // A file on the volume belongs to the server and has to survive, unlike an export, which is
    // deleted after scaling.
    EXPECT_TRUE(std::filesystem::exists(picture));
    const auto thumbnail = Thumbnail(clip);
    ASSERT_TRUE(thumbnail);
    // The picture has one colour, so corners and centre are enough. Its 4:3 shape differs from the
    // 108 x 60 thumbnail, and coloured corners show that it is stretched to fill, with no bars.
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 107, 0 }, { 54, 30 }, { 0, 59 }, { 107, 59 } })
        EXPECT_EQ(PixelAt(*thumbnail, x, y), RGB(200, 30, 90)) << x << "," << y;
    EXPECT_TRUE(Has(Take(m_list), { UM_LISTUPDATEITEM, clip, kItemPictureChanged }));
}

TEST_F(SanTasksTest, PicturesThatAreNoBmpOrTooLargeOrNoFileAreRefused)
{
    SUITE_NEEDS_ICMP();
    SanListViewStyle = 0;
    const std::filesystem::path thumbs = m_dir.Path() / "san" / "HaldenAVFiles" / "thumbs";
    // A PNG under a BMP's name.
    {
        CImage png;
        ASSERT_TRUE(png.Create(8, 8, 24));
        // Save goes by the extension to choose the format, so the file is written as .png and
        // renamed afterwards.
        ASSERT_EQ(png.Save((thumbs / "png.png").u16string().c_str()), S_OK);
        std::filesystem::rename(thumbs / "png.png", thumbs / "png.bmp");
    }
    // A BMP header announcing 100000 x 100000 pixels, and no pixels.
    {
        // Entries not written out are zero.
        const unsigned char header[54] = { 'B', 'M', 54, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0xA0, 0x86, 0x01,
            0, 0xA0, 0x86, 0x01, 0, 1, 0, 24, 0 };
        std::ofstream(thumbs / "huge.bmp", std::ios::binary).write(reinterpret_cast<const char*>(header), 54);
    }
    // Opening a pipe for reading waits for a writer, and there is none. The test only gets past it
    // if the file's type is checked or the open does not block.
    ASSERT_EQ(mkfifo((thumbs / "fifo.bmp").c_str(), 0600), 0);
    Peer(std::string("add MasterClip \\Bin1\\Png Thumbnail=") + kVolumeThumbs + "png.bmp");
    Peer(std::string("add MasterClip \\Bin1\\Huge Thumbnail=") + kVolumeThumbs + "huge.bmp");
    Peer(std::string("add MasterClip \\Bin1\\Fifo Thumbnail=") + kVolumeThumbs + "fifo.bmp");
    // Clip01 has no picture on the volume, so it is the case in which the server's export itself
    // is no BMP.
    Peer("thumbnail \\Bin1\\Clip01 hex 89504e470d0a1a0a0000");
    ASSERT_NO_FATAL_FAILURE(Connect());
    Take(m_list);

    // A refusal leaves no trace: E_FAIL, no cache entry and, as checked after the loop, no message
    // to the list.
    for (const char16_t* path : { u"\\Bin1\\Png", u"\\Bin1\\Fifo", u"\\Bin1\\Clip01" }) {
        const DWORD clip = Id(path, FALSE);
        ASSERT_TRUE(Item(clip)) << SanText(path).size();
        EXPECT_EQ(Man().BGTask().FetchThumbnail(Clip(clip)), E_FAIL);
        EXPECT_FALSE(Thumbnail(clip));
    }
    EXPECT_EQ(Requests("SaveThumbnail", "\\Bin1\\Clip01"), 1);
    // The only export asked for is Clip01's. A refused picture on the volume does not make the
    // task fall back to the server.
    EXPECT_EQ(m_peer.Count("request SaveThumbnail"), 1);
    EXPECT_TRUE(Take(m_list).empty());
    // Nothing of the refused export stays in the run's folder.
    std::string native;
    ASSERT_TRUE(WidePathToNative(SanThumbnailFolder().GetString(), native));
    EXPECT_TRUE(std::filesystem::is_empty(native));

    // The loader refuses the size before it allocates: the thumbnail stays
    // the blank one it was made as.
    const DWORD huge = Id(u"\\Bin1\\Huge", FALSE);
    // Unlike the three above, this one succeeds and is cached: the header passes as a BMP, and
    // only the loading of its pixels is refused.
    EXPECT_EQ(Man().BGTask().FetchThumbnail(Clip(huge)), S_OK);
    const auto blank = Thumbnail(huge);
    ASSERT_TRUE(blank);
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 54, 30 }, { 107, 59 } })
        EXPECT_EQ(PixelAt(*blank, x, y), RGB(0, 0, 0));
}
