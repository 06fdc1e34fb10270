// The storage server's client object as Serverlink reaches it, against the
// storage peer in a process of its own on a free loopback port.
#include "makerlibs/q7storage/Q7StorageAccess.h"
#include "makerlibs/q7storage/SanWire.h"
#include "peers/sanstorage/SanStoragePeerDriver.h"
#include "serverlink/engine/XmlLib.h"

#include "platform/com/Com.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr DWORD kContext = 0x17;

// Widens char by char, which is right for ASCII text only.
std::u16string Wide(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// Keeps the low byte of each code unit, so it suits ASCII text only, like its counterpart above.
std::string Narrow(std::u16string_view text)
{
    std::string out;
    for (const char16_t c : text)
        out += static_cast<char>(c);
    return out;
}

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// the size or compare the whole content.
std::vector<BYTE> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A port on loopback where nothing listens.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose a free port. The socket never listens and is closed
    // before the number is returned, so a connect to it finds no server.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The events a callback saw, and the threads it saw them on.
struct CEventLog {
    // Guards the three vectors, which the callback fills on another thread while the test reads
    // them. The two atomics below are used without it.
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::string> events; // "kind object path"
    std::vector<std::thread::id> threads;
    std::vector<void*> contexts;
    // True while a callback is running. Tests read it right after Disconnect or the last Release
    // to see that neither returned in the middle of one.
    std::atomic<bool> inside { false };
    // Read at the start of each callback, so a change affects the callbacks that start after it.
    std::atomic<int> holdMs { 0 };

    static void Callback(SanEventRecord* record)
    {
        auto* log = static_cast<CEventLog*>(record->context);
        log->inside = true;
        // The wait comes before the lock is taken, so Count and WaitCount are not held up by a
        // slow callback.
        if (log->holdMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(log->holdMs.load()));
        {
            std::lock_guard held(log->lock);
            log->events.push_back(std::to_string(record->eventKind) + " " + std::to_string(record->objectKind) + " "
                + Narrow(record->path));
            log->threads.push_back(std::this_thread::get_id());
            log->contexts.push_back(record->context);
        }
        // Cleared after the lock is released, so a waiter can already see the new event while this
        // is still true. A count reached does not mean that the callback has ended.
        log->inside = false;
        log->arrived.notify_all();
    }

    // Counts are totals since the log was made, not new events, so callers add to an earlier
    // count. Returns false if the time runs out first.
    bool WaitCount(size_t count, int milliseconds = 10000)
    {
        std::unique_lock held(lock);
        return arrived.wait_for(held, std::chrono::milliseconds(milliseconds), [&] { return events.size() >= count; });
    }
    size_t Count()
    {
        std::lock_guard held(lock);
        return events.size();
    }
};

// Gives each test its own peer with the same small tree: one bin holding four entries, and one
// smart bin. Tests script the peer with Send, then Sync before making the call that depends on it,
// and use WaitRequest to see what the client really sent.
class SanStorageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM has to be ready on this thread before any test creates the object. A failed ASSERT
        // in SetUp keeps the test body from running.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        RegisterQ7StorageClasses();
        ASSERT_TRUE(m_peer.Start()) << m_peer.Transcript();
        // The order of these commands matters: the listing test expects the entries of Bin1 in
        // just this order.
        m_peer.Send("add Bin Bin1 RevisionID=7 Folder=V:\\HaldenAVFiles\\Bin1");
        m_peer.Send("add SmartBin Recent RevisionID=2");
        m_peer.Send("add MasterClip Bin1\\Clip01 VideoSettings=\"MPEG2 50M 16:9 720p59 1280x720\" Length=1800 "
                    "StartTimecode=01:02:03;04 Thumbnail=clip01.bmp");
        m_peer.Send("add SubClip Bin1\\Sub01 Length=90");
        m_peer.Send("add Graphic Bin1\\Logo");
        m_peer.Send("add Sequence Bin1\\Cut");
        ASSERT_TRUE(m_peer.Sync());
    }
    void TearDown() override
    {
        // Unset here rather than in the test that sets it, so that a failed ASSERT there cannot
        // leave the short wait behind for later tests.
        unsetenv("SUITE_SAN_ANSWER_WAIT");
        CoUninitialize();
    }

    CComPtr<Q7StorageAccess> Create()
    {
        CComPtr<Q7StorageAccess> storage;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. On failure the caller gets whatever pointer was received.
        EXPECT_EQ(CoCreateInstance(CLSID_Q7StorageAccess, nullptr, kContext, IID_Q7StorageAccess,
                      storage.ReceiveVoid()),
            S_OK);
        return storage;
    }
    // The drive is passed as both the second and the third argument, which is why the peer's
    // record of the request shows it twice.
    static HRESULT Connect(Q7StorageAccess* storage, std::u16string_view drive = u"V:")
    {
        return storage->Connect(CComBSTR(u"127.0.0.1"), CComBSTR(drive), CComBSTR(drive), CComBSTR(u""));
    }
    CComPtr<Q7StorageAccess> Connected()
    {
        CComPtr<Q7StorageAccess> storage = Create();
        EXPECT_EQ(Connect(storage), S_OK);
        return storage;
    }
    static HRESULT Listing(Q7StorageAccess* storage, std::u16string_view path, CXmlLib& xml)
    {
        CComPtr<IDispatch> object;
        const HRESULT hr = storage->GetListing(CComBSTR(path), 1, object.ReceiveAddress());
        // Only failure codes stop here. After any success code the result is that of the XML load,
        // so an S_FALSE from this helper comes from LoadFromObject and not from the server.
        if (FAILED(hr))
            return hr;
        return xml.LoadFromObject(object);
    }

    CSanStoragePeer m_peer;
};

TEST_F(SanStorageTest, ConnectGivesOkOnlyWhenTheServerAccepts)
{
    CComPtr<Q7StorageAccess> storage = Create();
    EXPECT_EQ(Connect(storage), S_OK);
    const auto request = m_peer.WaitRequest("Connect");
    ASSERT_TRUE(request) << m_peer.Transcript();
    // The request name comes first, then the four arguments in order; the empty fourth one still
    // arrives as a field of its own.
    EXPECT_EQ(*request, (std::vector<std::string> { "Connect", "127.0.0.1", "V:", "V:", "" }));

    // A scripted S_FALSE is passed on, and leaves the object unconnected.
    m_peer.Send("refuse Connect 1");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(Connect(storage), S_FALSE);
    CXmlLib xml;
    // The object was connected by the first Connect above, so this also shows that a refused
    // Connect does not leave the earlier connection in use.
    EXPECT_EQ(Listing(storage, u"", xml), SAN_E_NOT_CONNECTED);
    m_peer.Send("refuse Connect 0x80004005");
    ASSERT_TRUE(m_peer.Sync());
    // E_FAIL is the scripted 0x80004005, so a failure code comes through unchanged just as S_FALSE
    // does.
    EXPECT_EQ(Connect(storage), E_FAIL);
    m_peer.Send("accept Connect");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(Connect(storage), S_OK);

    // No server at the port, and no such host.
    setenv("SUITE_SAN_PORT", std::to_string(ClosedPort()).c_str(), 1);
    EXPECT_EQ(Connect(storage), SAN_E_UNREACHABLE);
    EXPECT_EQ(storage->Connect(CComBSTR(u"no-such-host.invalid"), CComBSTR(u"V:"), CComBSTR(u"V:"), CComBSTR(u"")),
        SAN_E_UNREACHABLE);
    EXPECT_EQ(Listing(storage, u"", xml), SAN_E_NOT_CONNECTED);
    // The environment outlives this test's object, so the variable is pointed back at the peer.
    setenv("SUITE_SAN_PORT", std::to_string(m_peer.Port()).c_str(), 1);
}

TEST_F(SanStorageTest, OpenStoragePassesBothDriveTextsAndTheServersResult)
{
    CComPtr<Q7StorageAccess> storage = Connected();
    // Two different drives, so that swapped arguments or one sent twice would show in the request.
    EXPECT_EQ(storage->OpenStorage(CComBSTR(u"V:"), CComBSTR(u"W:"), CComBSTR(u"")), S_OK);
    const auto request = m_peer.WaitRequest("OpenStorage");
    ASSERT_TRUE(request) << m_peer.Transcript();
    EXPECT_EQ(*request, (std::vector<std::string> { "OpenStorage", "V:", "W:", "" }));
    m_peer.Send("refuse OpenStorage 0x80070015");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(storage->OpenStorage(CComBSTR(u"V:"), CComBSTR(u"V:"), nullptr), static_cast<HRESULT>(0x80070015));
    const auto refused = m_peer.WaitRequest("OpenStorage");
    ASSERT_TRUE(refused);
    // A null text has to stay distinct from an empty one on the wire: the call above with an empty
    // string arrived as "", this one as "(null)".
    EXPECT_EQ(refused->back(), "(null)");
}

TEST_F(SanStorageTest, ListingsOfTheRootABinAndAClipLoadThroughXmlLib)
{
    CComPtr<Q7StorageAccess> storage = Connected();

    CXmlLib root;
    ASSERT_EQ(Listing(storage, u"", root), S_OK);
    auto node = root.GetFirstChild();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetName(), CString(u"xml"));
    // The first node of the document is the xml declaration, so the walk moves one sibling on to
    // reach the top element.
    ASSERT_EQ(node->MoveNext(), S_OK);
    EXPECT_EQ(node->GetAttribute(u"Name"), CString(u"Bins"));
    auto entry = node->GetFirstChild();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetName(), CString(u"Bin"));
    EXPECT_EQ(entry->GetAttribute(u"Name"), CString(u"Bin1"));
    EXPECT_EQ(entry->GetAttribute(u"RevisionID"), CString(u"7"));
    EXPECT_EQ(entry->GetAttribute(u"Folder"), CString(u"V:\\HaldenAVFiles\\Bin1"));
    ASSERT_EQ(entry->MoveNext(), S_OK);
    EXPECT_EQ(entry->GetName(), CString(u"SmartBin"));
    EXPECT_EQ(entry->GetAttribute(u"Name"), CString(u"Recent"));
    // S_FALSE marks the end of the siblings, so the root lists the bin and the smart bin and
    // nothing else.
    EXPECT_EQ(entry->MoveNext(), S_FALSE);
    EXPECT_EQ(m_peer.WaitRequest("GetListing"), (std::vector<std::string> { "GetListing", "", "1" }));

    // A bin: its own name on top, its entries in the order they were made,
    // the clip's media folder on the drive the client connected with.
    CXmlLib bin;
    // Client paths start with a backslash, while the same objects are named without one in the
    // peer's commands.
    ASSERT_EQ(Listing(storage, u"\\Bin1", bin), S_OK);
    node = bin.GetFirstChild();
    ASSERT_EQ(node->MoveNext(), S_OK);
    EXPECT_EQ(node->GetName(), CString(u"Bin"));
    EXPECT_EQ(node->GetAttribute(u"Name"), CString(u"Bin1"));
    entry = node->GetFirstChild();
    std::vector<std::string> seen;
    // The entry already stands on the first child, so it is read before the first move. Testing
    // MoveNext first would skip Clip01.
    do {
        seen.push_back(Narrow(entry->GetName().GetString()) + ":" + Narrow(entry->GetAttribute(u"Name").GetString()));
    } while (entry->MoveNext() == S_OK);
    EXPECT_EQ(seen, (std::vector<std::string> { "MasterClip:Clip01", "SubClip:Sub01", "Graphic:Logo", "Sequence:Cut" }));
    // The loop left the entry on the last sibling, so the first child is fetched again to look at
    // the clip.
    entry = node->GetFirstChild();
    // SetUp gave the clip no Folder, so this value is built from the connected drive and the
    // clip's path.
    EXPECT_EQ(entry->GetAttribute(u"Folder"), CString(u"V:\\HaldenAVFiles\\Bin1\\Clip01"));
    EXPECT_EQ(entry->GetAttribute(u"VideoSettings"), CString(u"MPEG2 50M 16:9 720p59 1280x720"));
    EXPECT_EQ(entry->GetAttribute(u"StartTimecode"), CString(u"01:02:03;04"));
    // Tracks was not set in SetUp either, so this is a value the peer fills in by itself.
    EXPECT_EQ(entry->GetAttribute(u"Tracks"), CString(u"1V 4A"));
    EXPECT_EQ(entry->GetAttribute(u"Length"), CString(u"1800"));
    EXPECT_EQ(entry->GetAttribute(u"Thumbnail"), CString(u"clip01.bmp"));

    // A clip: its own element on top; a second client on drive W sees W.
    CComPtr<Q7StorageAccess> other = Create();
    ASSERT_EQ(Connect(other, u"W:"), S_OK);
    CXmlLib clip;
    ASSERT_EQ(Listing(other, u"\\Bin1\\Clip01", clip), S_OK);
    EXPECT_EQ(clip.GetAttribute(u"MasterClip", u"Name"), CString(u"Clip01"));
    // Same peer and same clip as above, where the first client saw V:. The drive therefore belongs
    // to the connection and not to the stored clip.
    EXPECT_EQ(clip.GetAttribute(u"MasterClip", u"Folder"), CString(u"W:\\HaldenAVFiles\\Bin1\\Clip01"));

    // Changes show in the next listing; a path that is not there fails.
    m_peer.Send("set Bin1\\Clip01 Length=1900");
    m_peer.Send("remove Bin1\\Logo");
    ASSERT_TRUE(m_peer.Sync());
    CXmlLib changed;
    ASSERT_EQ(Listing(storage, u"\\Bin1\\Clip01", changed), S_OK);
    EXPECT_EQ(changed.GetAttribute(u"MasterClip", u"Length"), CString(u"1900"));
    CComPtr<IDispatch> none;
    EXPECT_EQ(storage->GetListing(CComBSTR(u"\\Bin1\\Logo"), 1, none.ReceiveAddress()), static_cast<HRESULT>(0x80070003));
    // A failed listing must leave the caller's pointer empty, so that nobody loads from it by
    // mistake.
    EXPECT_FALSE(none);

    // What the peer can make of a listing for the callers' fault paths.
    m_peer.Send("listing-text Bin1 this is no XML <");
    m_peer.Send("listing-name Recent Other");
    ASSERT_TRUE(m_peer.Sync());
    CXmlLib broken;
    // GetListing itself succeeds here, as the peer sends the text as it is; the S_FALSE is the XML
    // load refusing it. Callers that test only with FAILED would miss this.
    EXPECT_EQ(Listing(storage, u"\\Bin1", broken), S_FALSE);
    CXmlLib renamed;
    ASSERT_EQ(Listing(storage, u"\\Recent", renamed), S_OK);
    // The path asked for was Recent, so a caller cannot rely on the name in the answer matching
    // its request.
    EXPECT_EQ(renamed.GetAttribute(u"SmartBin", u"Name"), CString(u"Other"));
}

TEST_F(SanStorageTest, AWrittenPropertyIsReportedAndReadBack)
{
    CComPtr<Q7StorageAccess> storage = Connected();
    const CComBSTR clip(u"\\Bin1\\Clip01");
    EXPECT_EQ(storage->SetProperty(clip, CComBSTR(u"Description"), CComBSTR(u"Evening news, take 2")), S_OK);
    EXPECT_EQ(m_peer.WaitRequest("SetProperty"),
        (std::vector<std::string> { "SetProperty", "\\Bin1\\Clip01", "Description", "Evening news, take 2" }));
    CComBSTR value;
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"Description"), &value), S_OK);
    EXPECT_EQ(value.View(), u"Evening news, take 2");
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"UnderConstruction"), &value), S_OK);
    // The variable still held the description from the call before, so this also shows that a new
    // answer replaces the old text.
    EXPECT_EQ(value.View(), u"false");

    // A property the server does not have reads as null.
    m_peer.Send("unproperty Bin1\\Clip01 Creator");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"Creator"), &value), S_FALSE);
    // The old "false" must be gone too: S_FALSE comes with a null string, not with what the
    // variable held earlier.
    EXPECT_EQ(value.m_str, nullptr);

    // Texts the server could not read are refused before they go out.
    const char16_t broken[] = { u'a', 0xD800, u'b' };
    // 0xD800 is the first half of a surrogate pair with no second half after it, so the text has
    // no valid UTF-8 form. The next call has a zero in the middle; the length of 3 is given so
    // that the text does not end at it.
    EXPECT_EQ(storage->SetProperty(clip, CComBSTR(u"Keywords"), CComBSTR(std::u16string_view(broken, 3))), E_INVALIDARG);
    EXPECT_EQ(storage->SetProperty(clip, CComBSTR(u"Keywords"), CComBSTR(std::u16string_view(u"a\0b", 3))), E_INVALIDARG);

    m_peer.Send("refuse SetProperty 0x80070005");
    ASSERT_TRUE(m_peer.Sync());
    // E_ACCESSDENIED is the scripted 0x80070005, passed on as the server gave it.
    EXPECT_EQ(storage->SetProperty(clip, CComBSTR(u"Keywords"), CComBSTR(u"x")), E_ACCESSDENIED);
}

TEST_F(SanStorageTest, AThumbnailIsWrittenAsANewBmpFile)
{
    CTempDir dir;
    CComPtr<Q7StorageAccess> storage = Connected();
    m_peer.Send("thumbnail Bin1\\Clip01 pattern 20 10");
    ASSERT_TRUE(m_peer.Sync());
    const CComBSTR clip(u"\\Bin1\\Clip01");
    ASSERT_EQ(storage->SaveThumbnail(clip, CComBSTR(dir.Wide("thumb.bmp"))), S_OK);
    EXPECT_EQ(m_peer.WaitRequest("SaveThumbnail"), (std::vector<std::string> { "SaveThumbnail", "\\Bin1\\Clip01" }));
    const std::vector<BYTE> file = ReadFile(dir.Path() / "thumb.bmp");
    // A BMP file has a 14-byte file header and a 40-byte info header, so pixels start at 54.
    // Without this check the reads below could run past the end of a short file.
    ASSERT_GE(file.size(), 54u);
    // Puts together a little-endian 32-bit value. In the BMP headers offset 18 holds the width, 22
    // the height and 28 the bits per pixel.
    const auto word = [&](size_t at) { return file[at] | file[at + 1] << 8 | file[at + 2] << 16 | file[at + 3] << 24; };
    ASSERT_EQ(word(18), 20);
    ASSERT_EQ(word(22), 10);
    ASSERT_EQ(file[28], 24);
    // Rows are padded to a multiple of four bytes. 20 pixels of 3 bytes make 60, which needs no
    // padding; another width may have to be rounded up.
    const size_t stride = 60;
    ASSERT_EQ(file.size(), 54 + stride * 10);
    for (unsigned y = 0; y < 10; ++y) {
        for (unsigned x = 0; x < 20; ++x) {
            // Rows are stored bottom up: the top row, y = 0, is file row 9 and starts at 54 + 60 *
            // 9 = 594. Each pixel is stored blue, green, red, so the bytes are joined in reverse
            // to give the colour as one number.
            const BYTE* pixel = &file[54 + stride * (9 - y) + 3 * x];
            EXPECT_EQ(static_cast<unsigned>(pixel[2] << 16 | pixel[1] << 8 | pixel[0]), PeerThumbnailColour(x, y))
                << x << "," << y;
        }
    }

    // The test's own picture comes back byte for byte.
    std::vector<BYTE> picture = MakeBmpFile(3, 2, 24);
    // Fills everything after the headers, padding included. Three pixels make 9 bytes, padded to
    // 12, so the comparison below also covers bytes that carry no colour. Values wrap at 256: i =
    // 54 gives 378, stored as 122.
    for (size_t i = 54; i < picture.size(); ++i)
        picture[i] = static_cast<BYTE>(i * 7);
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // peer is told to use it.
    std::ofstream(dir.Path() / "picture.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    m_peer.Send("thumbnail Bin1\\Sub01 file " + dir.Narrow("picture.bmp"));
    ASSERT_TRUE(m_peer.Sync());
    ASSERT_EQ(storage->SaveThumbnail(CComBSTR(u"\\Bin1\\Sub01"), CComBSTR(dir.Wide("sub.bmp"))), S_OK);
    EXPECT_EQ(ReadFile(dir.Path() / "sub.bmp"), picture);

    // An existing file, or a link at the name, is refused and left alone.
    { std::ofstream(dir.Path() / "kept.bmp") << "mine"; }
    EXPECT_EQ(storage->SaveThumbnail(clip, CComBSTR(dir.Wide("kept.bmp"))), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(ReadFile(dir.Path() / "kept.bmp"), (std::vector<BYTE> { 'm', 'i', 'n', 'e' }));
    // The target does not exist, so an ordinary open for writing would follow the link and create
    // it. The check after the call looks at the target for that reason.
    std::filesystem::create_symlink(dir.Path() / "elsewhere.bmp", dir.Path() / "link.bmp");
    EXPECT_EQ(storage->SaveThumbnail(clip, CComBSTR(dir.Wide("link.bmp"))), HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "elsewhere.bmp"));

    // Bytes that are no BMP file make no file; nor does a clip not there.
    m_peer.Send("thumbnail Bin1\\Clip01 hex 89504e470d0a1a0a0000000d49484452");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(storage->SaveThumbnail(clip, CComBSTR(dir.Wide("png.bmp"))), SAN_E_NOT_BMP);
    // A refused picture must not leave an empty or partial file under the name, which would then
    // block a later save as already existing.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "png.bmp"));
    EXPECT_EQ(storage->SaveThumbnail(CComBSTR(u"\\Bin1\\Gone"), CComBSTR(dir.Wide("gone.bmp"))),
        static_cast<HRESULT>(0x80070003));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "gone.bmp"));
}

TEST_F(SanStorageTest, EventsArriveOnTheObjectsThreadAndNoneAfterDisconnect)
{
    // Declared before the storage object so that it is destroyed after it. The callback holds a
    // plain pointer to the log, which must outlive any delivery.
    CEventLog log;
    CComPtr<Q7StorageAccess> storage = Connected();
    EXPECT_EQ(storage->SetEventCallback(&CEventLog::Callback, &log), S_OK);
    m_peer.Send("event 5 3 \\Bin1\\Clip01");
    m_peer.Send("event 1 1 \\Bin1");
    // The peer reports each event it sends with a line of its own, so two events need two waits.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(m_peer.WaitLine("event-sent 1"));
    ASSERT_TRUE(log.WaitCount(2)) << m_peer.Transcript();
    {
        std::lock_guard held(log.lock);
        EXPECT_EQ(log.events, (std::vector<std::string> { "5 3 \\Bin1\\Clip01", "1 1 \\Bin1" }));
        // Delivery happens on a thread other than the caller's, and on the same one for both
        // events, which is what keeps them in order.
        EXPECT_NE(log.threads[0], std::this_thread::get_id());
        EXPECT_EQ(log.threads[0], log.threads[1]);
        EXPECT_EQ(log.contexts[0], &log);
    }

    // Without a callback nothing is delivered, not even later.
    EXPECT_EQ(storage->SetEventCallback(nullptr, nullptr), S_OK);
    m_peer.Send("event 2 3 \\Bin1\\Dropped");
    ASSERT_TRUE(m_peer.WaitLine("event-sent 1"));
    // An answer comes behind the event on the connection, so the event has
    // reached the object once the answer is in.
    CComBSTR value;
    ASSERT_EQ(storage->GetProperty(CComBSTR(u"\\Bin1\\Clip01"), CComBSTR(u"Keywords"), &value), S_OK);
    EXPECT_EQ(storage->SetEventCallback(&CEventLog::Callback, &log), S_OK);
    m_peer.Send("event 3 4 \\Bin1\\Sub01");
    // Two events were logged before, so the third should be this one. If the dropped event were
    // delivered late it could fill that place instead; the count near the end of this test would
    // find it.
    ASSERT_TRUE(log.WaitCount(3));

    // A slow callback with more queued behind it: Disconnect returns once
    // the running one has ended, and the queued ones never run.
    log.holdMs = 200;
    for (int i = 0; i < 20; ++i)
        m_peer.Send("event 6 1 \\Bin1\\Flood");
    // Three events are logged already, so the fourth shows that the flood has begun to be
    // delivered.
    ASSERT_TRUE(log.WaitCount(4));
    EXPECT_EQ(storage->Disconnect(), S_OK);
    EXPECT_FALSE(log.inside);
    // Taken after Disconnect, so this number must not grow until the next connection sends
    // something.
    const size_t after = log.Count();
    EXPECT_LT(after, 24u);
    log.holdMs = 0;
    // The next connection's first event is the next one the callback sees.
    ASSERT_EQ(Connect(storage), S_OK);
    m_peer.Send("event 4 2 \\Recent");
    ASSERT_TRUE(log.WaitCount(after + 1));
    {
        std::lock_guard held(log.lock);
        // An event left over from the flood would have taken this place, so the new event being
        // last shows that the queue did not survive into the new connection.
        EXPECT_EQ(log.events.back(), "4 2 \\Recent");
        EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "2 3 \\Bin1\\Dropped"), 0);
    }

    // The same holds for the last Release.
    log.holdMs = 200;
    const size_t before = log.Count();
    for (int i = 0; i < 20; ++i)
        m_peer.Send("event 6 1 \\Bin1\\Flood");
    ASSERT_TRUE(log.WaitCount(before + 1));
    // This is the only reference the test holds, so the object ends here without a Disconnect
    // before it. The callback must have finished by the time this returns.
    storage.Release();
    EXPECT_FALSE(log.inside);
    EXPECT_LT(log.Count(), before + 20);
}

TEST_F(SanStorageTest, AHungPeerFailsACallWithinTheBound)
{
    // Sets the bound that the timings below are based on, in milliseconds, before the object is
    // created and connected.
    setenv("SUITE_SAN_ANSWER_WAIT", "1500", 1);
    CComPtr<Q7StorageAccess> storage = Connected();
    m_peer.Send("hang");
    // Sync still gets its answer after the hang command, so the script keeps working while storage
    // calls go unanswered.
    ASSERT_TRUE(m_peer.Sync());
    CXmlLib xml;
    const auto start = Clock::now();
    EXPECT_EQ(Listing(storage, u"\\Bin1", xml), SAN_E_TIMEOUT);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The lower bound allows 100 ms for timer slack; the upper one leaves five seconds for a busy
    // machine.
    EXPECT_GE(took, 1400);
    EXPECT_LT(took, 1500 + 5000);
    m_peer.Send("unhang");

    // An answer that comes after its caller gave up is not taken for the
    // answer of the call after it.
    m_peer.Send("delay GetProperty 3000");
    ASSERT_TRUE(m_peer.Sync());
    CComBSTR value;
    // The answer is delayed by 3000 ms against a wait of 1500 ms, so it is still on its way when
    // this call gives up.
    EXPECT_EQ(storage->GetProperty(CComBSTR(u"\\Bin1\\Clip01"), CComBSTR(u"UnderConstruction"), &value), SAN_E_TIMEOUT);
    m_peer.Send("delay GetProperty 0");
    m_peer.Send("property Bin1\\Clip01 Keywords late and early");
    ASSERT_TRUE(m_peer.Sync());
    // The delayed answer is due about 1500 ms after the call gave up, so polling for 3500 ms spans
    // its arrival.
    const auto late = Clock::now() + std::chrono::milliseconds(3500);
    while (Clock::now() < late) {
        // Both calls are GetProperty, so a mix-up could not be told by the kind of answer. The
        // text set above differs from what the timed-out call asked for, so a late answer taken by
        // mistake would show in the value.
        ASSERT_EQ(storage->GetProperty(CComBSTR(u"\\Bin1\\Clip01"), CComBSTR(u"Keywords"), &value), S_OK);
        ASSERT_EQ(value.View(), u"late and early");
    }
}

TEST_F(SanStorageTest, ADroppedConnectionFailsEveryCallUntilTheNextConnect)
{
    CTempDir dir;
    CComPtr<Q7StorageAccess> storage = Connected();
    m_peer.Send("drop");
    ASSERT_TRUE(m_peer.WaitLine("disconnected"));
    const CComBSTR clip(u"\\Bin1\\Clip01");
    CComBSTR value;
    CComPtr<IDispatch> listing;
    // The loss may show on the first call after it: the reader sees the end first.
    const auto until = Clock::now() + std::chrono::seconds(10);
    // Results other than SAN_E_NOT_CONNECTED are let pass until the loss has been noticed, with
    // ten seconds as the limit. From then on, each call below must fail with the same code.
    while (storage->OpenStorage(CComBSTR(u"V:"), CComBSTR(u"V:"), CComBSTR(u"")) != SAN_E_NOT_CONNECTED)
        ASSERT_LT(Clock::now(), until);
    EXPECT_EQ(storage->GetListing(clip, 1, listing.ReceiveAddress()), SAN_E_NOT_CONNECTED);
    EXPECT_FALSE(listing);
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"Description"), &value), SAN_E_NOT_CONNECTED);
    EXPECT_EQ(storage->SetProperty(clip, CComBSTR(u"Description"), CComBSTR(u"x")), SAN_E_NOT_CONNECTED);
    EXPECT_EQ(storage->SaveThumbnail(clip, CComBSTR(dir.Wide("t.bmp"))), SAN_E_NOT_CONNECTED);
    // Disconnect is no exception: with the connection already gone, it reports that instead of
    // S_OK.
    EXPECT_EQ(storage->Disconnect(), SAN_E_NOT_CONNECTED);
    // The same object can connect again; there is no need to create a new one after a loss.
    EXPECT_EQ(Connect(storage), S_OK);
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"UnderConstruction"), &value), S_OK);
}

TEST_F(SanStorageTest, FourThreadsCallingAtOnceEachGetTheirOwnAnswers)
{
    CEventLog log;
    CComPtr<Q7StorageAccess> storage = Connected();
    storage->SetEventCallback(&CEventLog::Callback, &log);
    // The threads only count their failures here, and the test checks the total once they have
    // ended.
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because the threads are joined before those variables
        // go out of scope.
        threads.emplace_back([&, t] {
            // COM is initialised per thread, so the fixture's call does not cover these threads;
            // each one ends with its own CoUninitialize.
            CoInitialize(nullptr);
            const CComBSTR clip(u"\\Bin1\\Clip01");
            // Each thread writes a property of its own, so no other thread's write can change the
            // value it reads back.
            const CComBSTR name(Wide("Note" + std::to_string(t)));
            for (int i = 0; i < 40; ++i) {
                // The text is unique to the thread and the round, such as "2-17", so an answer
                // meant for another thread or an earlier round does not match.
                const std::u16string text = Wide(std::to_string(t) + "-" + std::to_string(i));
                CComBSTR value;
                CComPtr<IDispatch> listing;
                // The steps run in order and stop at the first failure, so a round adds at most
                // one to the count. Odd threads list the bin and even ones the root, so different
                // listings are under way at the same time.
                if (storage->SetProperty(clip, name, CComBSTR(text)) != S_OK
                    || storage->GetProperty(clip, name, &value) != S_OK || value.View() != text
                    || storage->GetListing(CComBSTR(t % 2 ? u"\\Bin1" : u""), 1, listing.ReceiveAddress()) != S_OK
                    || !listing)
                    ++wrong;
            }
            CoUninitialize();
        });
    }
    // Events are sent while the calls run, so they share the connection with the answers and must
    // not be taken for them.
    for (int i = 0; i < 10; ++i)
        m_peer.Send("event 1 3 \\Bin1\\Clip01");
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(log.WaitCount(10));
    EXPECT_EQ(storage->Disconnect(), S_OK);
}

TEST_F(SanStorageTest, OversizeAndMalformedAnswersAreRefused)
{
    CComPtr<Q7StorageAccess> storage = Connected();
    const CComBSTR clip(u"\\Bin1\\Clip01");
    CComBSTR value;

    // A property value over the text cap, and one that is no UTF-8: the
    // call fails, the connection stays.
    m_peer.Send("property Bin1\\Clip01 Description " + std::string(40000, 'x'));
    // Spoils one answer only: the next GetProperty gets it, whichever property it asks for, and
    // the same request works again further down.
    m_peer.Send("garble GetProperty 0000000002000000c0af");
    ASSERT_TRUE(m_peer.Sync());
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"UnderConstruction"), &value), SAN_E_BAD_ANSWER);
    // The variable has to be null after a refused answer, so no part of the bad text reaches the
    // caller.
    EXPECT_EQ(value.m_str, nullptr);
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"Description"), &value), SAN_E_BAD_ANSWER);
    EXPECT_EQ(value.m_str, nullptr);
    // An S_OK without a new Connect shows that two bad answers in a row left the connection
    // usable.
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"UnderConstruction"), &value), S_OK);

    // A frame that claims more than the cap: nothing after it can be
    // trusted, so the connection goes.
    m_peer.Send("oversize GetListing");
    ASSERT_TRUE(m_peer.Sync());
    CComPtr<IDispatch> listing;
    // The code is SAN_E_NOT_CONNECTED and not SAN_E_BAD_ANSWER as above, which tells the caller
    // that it has to connect again.
    EXPECT_EQ(storage->GetListing(CComBSTR(u""), 1, listing.ReceiveAddress()), SAN_E_NOT_CONNECTED);
    EXPECT_FALSE(listing);
    EXPECT_EQ(storage->GetProperty(clip, CComBSTR(u"UnderConstruction"), &value), SAN_E_NOT_CONNECTED);
    EXPECT_EQ(Connect(storage), S_OK);
    // The oversize answer was not repeated, so after the new Connect the same listing succeeds.
    EXPECT_EQ(storage->GetListing(CComBSTR(u""), 1, listing.ReceiveAddress()), S_OK);
}

} // namespace
