#include "serverlink/engine/FtpLib.h"

#include "platform/kernel/SystemTime.h"
#include "platform/net/Icmp.h"
#include "platform/net/InternetException.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <atomic>
#include <map>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A server and a session logged in to it with `timeout`.
struct Connected {
    explicit Connected(const std::string& mode = "normal", DWORD timeout = 2500)
        : server(mode)
    {
        // With no server there is nothing to connect to, and hr keeps E_FAIL. CONNECT checks the
        // server first, so that case is reported as such and not as a failed login.
        if (!server.Running())
            return;
        hr = session.Connect(u"127.0.0.1", Utf8ToText(server.User().c_str()), Utf8ToText(server.Password().c_str()),
            FALSE, timeout);
    }
    // The server is declared before the session, so it is running before the constructor's body
    // connects, and the session is destroyed first, while its server still exists.
    CFtpTestServer server;
    CFtpLibSession session;
    HRESULT hr { E_FAIL };
};

// This is a macro because ASSERT_* returns from the function it stands in; inside a helper
// function it would end only the helper. With no further arguments the braces are empty and the
// defaults apply, "normal" and 2500.
#define CONNECT(name, ...)                              \
    SUITE_NEEDS_ICMP();                                 \
    Connected name { __VA_ARGS__ };                     \
    ASSERT_TRUE(name.server.Running());                 \
    ASSERT_EQ(name.hr, S_OK) << TextToUtf8(name.session.LastErrorText())

// Values copied out of a find object, so they can be checked after CloseFind.
struct Listed {
    ULONGLONG size;
    bool folder;
    FILETIME written;
};

std::map<CString, Listed> ListAll(CFtpLibFileFind* find)
{
    std::map<CString, Listed> names;
    BOOL more = TRUE;
    while (more) {
        // FindNextFile loads an entry and returns whether another follows it, so the entry is
        // stored even when the result is FALSE. Stopping on FALSE before storing would lose the
        // last one. The map keeps one entry per name, so its size counts distinct names.
        more = find->FindNextFile();
        FILETIME written {};
        find->GetLastWriteTime(&written);
        names[find->GetFileName()] = { find->GetLength(), find->IsDirectory() != FALSE, written };
    }
    return names;
}

// Reads the file to its end in pieces of `piece` bytes.
std::string ReadAll(CFtpLibInternetFile* file, UINT piece = 65536)
{
    std::string bytes;
    std::string buffer(piece, '\0');
    for (;;) {
        // A read may give fewer bytes than asked for; only 0 means the end, and only the `got`
        // bytes are valid. An exception from Read passes through to the test.
        UINT got = file->Read(buffer.data(), piece);
        if (got == 0)
            return bytes;
        bytes.append(buffer, 0, got);
    }
}

// Reads on and discards the data until the file ends or throws. The result is the error code of
// the exception, or 0 when the file ended normally.
DWORD ReadError(CFtpLibInternetFile* file)
{
    char buffer[4096];
    try {
        while (file->Read(buffer, sizeof buffer) > 0) {
        }
    } catch (CInternetException* e) {
        // The exception is thrown as a pointer, so it has to be released with Delete, and the code
        // is copied out before that.
        DWORD error = e->m_dwError;
        e->Delete();
        return error;
    }
    return 0;
}

// Turns a local time into one comparable number, dropping the seconds. Counting 13 months to a
// year and 32 days to a month keeps different dates apart, but differences across a month's end
// are not real durations. 2010-01-01 12:30 gives ((2010 * 13 + 1) * 32 + 1) * 1440 + 750 =
// 1204118670, and the remainder by 1440 is the minute of the day, 750.
long long LocalMinutes(const FILETIME& written)
{
    SYSTEMTIME universal {};
    FileTimeToSystemTime(&written, &universal);
    SYSTEMTIME local {};
    SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local);
    return ((local.wYear * 13LL + local.wMonth) * 32 + local.wDay) * 1440 + local.wHour * 60 + local.wMinute;
}

// Gives the same number as the FILETIME overload for the same moment: tm counts years from 1900
// and months from 0, hence the two corrections.
long long LocalMinutes(time_t seconds)
{
    tm t {};
    localtime_r(&seconds, &t);
    return (((t.tm_year + 1900) * 13LL + t.tm_mon + 1) * 32 + t.tm_mday) * 1440 + t.tm_hour * 60 + t.tm_min;
}

} // namespace

TEST(FtpSession, LogsInOnlyWithTheRightPassword)
{
    SUITE_NEEDS_ICMP();
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    CString user = Utf8ToText(server.User().c_str());
    CString password = Utf8ToText(server.Password().c_str());
    CString wrong = password + u"x";
    struct Case {
        const char16_t* host;
        const char16_t* user;
        const char16_t* password;
        HRESULT result;
        const char16_t* error;
    };
    // The rows hold pointers into `user`, `password` and `wrong`, which must stay unchanged while
    // the table is used. An unknown user gets the same text as a wrong password. The .invalid
    // domain is reserved and never resolves, and that failure has its own code instead of E_FAIL.
    const Case cases[] = {
        { u"127.0.0.1", user, password, S_OK, u"" },
        { u"127.0.0.1", user, wrong, E_FAIL, u"password is incorrect" },
        { u"127.0.0.1", u"nobody", wrong, E_FAIL, u"password is incorrect" },
        { u"no-such-host.invalid", user, password, MakeHResult(0x8004F001), u"" },
    };
    for (const Case& c : cases) {
        CFtpLibSession session;
        EXPECT_EQ(session.Connect(c.host, c.user, c.password, FALSE, 2500), c.result) << TextToUtf8(c.host);
        EXPECT_NE(session.LastErrorText().Find(c.error), -1) << TextToUtf8(session.LastErrorText());
        // The text may say that the password is wrong, but it must not repeat the password.
        EXPECT_EQ(session.LastErrorText().Find(wrong), -1);
        EXPECT_EQ(session.ConnectionHandle() != nullptr, c.result == S_OK);
    }
    // Nothing listens on the port.
    CFtpLibSession session;
    // The session finds its port through this variable, so the change redirects the next Connect.
    // It therefore stands after the cases that need the real server.
    setenv("SUITE_FTP_PORT", "1", 1);
    EXPECT_EQ(session.Connect(u"127.0.0.1", user, password, FALSE, 2500), E_FAIL);
    EXPECT_NE(session.LastErrorText().Find(u"could not be established"), -1);
}

TEST(FtpSession, ChangesFolderOnlyWhenItDiffers)
{
    CONNECT(c);
    const char16_t* clips = u"/Clips \u00e9t\u00e9 \u65e5\u672c";
    c.server.AddFolder("GXF");
    // AddFolder takes a path relative to the server's root, so the leading slash is dropped. The
    // space and the non-ASCII letters test the conversion in both directions.
    c.server.AddFolder(TextToUtf8(clips).substr(1));
    CFtpLibSession& s = c.session;
    EXPECT_EQ(s.GetCurrentDirectory(), CString(u"/"));
    EXPECT_EQ(s.SetCurrentDirectory(u"/GXF"), S_OK);
    EXPECT_EQ(s.GetCurrentDirectory(), CString(u"/GXF"));
    EXPECT_EQ(s.SetCurrentDirectory(u"/missing"), E_FAIL);
    EXPECT_EQ(s.SetCurrentDirectory(clips), S_OK);
    EXPECT_EQ(s.GetCurrentDirectory(), CString(clips));
    EXPECT_EQ(s.SetCurrentDirectory(u"/GXF"), S_OK);
    EXPECT_EQ(s.SetCurrentDirectory(u"a\r\nDELE x"), E_FAIL); // never sent
    // The refused path has left the current folder as it was.
    EXPECT_EQ(s.GetCurrentDirectory(), CString(u"/GXF"));
    // A folder longer than the 260 bytes of the answer is no answer, not a cut one.
    const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e');
    // The path has 1 + 200 + 1 + 200 = 402 bytes, from two names of 200 each. Changing to it
    // works; only reading it back exceeds the answer's 260 bytes.
    c.server.AddFolder(deep);
    EXPECT_EQ(s.SetCurrentDirectory(Utf8ToText(("/" + deep).c_str())), S_OK);
    EXPECT_TRUE(s.GetCurrentDirectory().IsEmpty());
    // Leaves /GXF as the session's known folder, which the S_FALSE checks after the cut depend on.
    EXPECT_EQ(s.SetCurrentDirectory(u"/GXF"), S_OK);
    // With the connection cut, only a change that sends nothing succeeds.
    s.CutConnection();
    // A trailing slash does not make the folder a different one.
    EXPECT_EQ(s.SetCurrentDirectory(u"/GXF/"), S_FALSE);
    EXPECT_EQ(s.SetCurrentDirectory(u"/GXF"), S_FALSE);
    EXPECT_EQ(s.SetCurrentDirectory(clips), E_FAIL);
    s.Close();
    // The same call gave S_FALSE before Close; a closed session no longer counts the folder as its
    // current one.
    EXPECT_EQ(s.SetCurrentDirectory(u"/GXF"), E_FAIL);
    EXPECT_TRUE(s.GetCurrentDirectory().IsEmpty());
}

TEST(FtpSession, ListsFoldersWithTheirRoots)
{
    CONNECT(c);
    c.server.AddFile("GXF/clip one.gxf", std::string(1234, 'x'));
    c.server.AddFile("GXF/\u00e9t\u00e9.gxf", "abc");
    c.server.AddFile("GXF/notes.txt", "");
    c.server.AddFolder("GXF/Sub");
    c.server.AddFolder("Empty");
    const time_t old = 1262349000; // 2010, listed with a year
    c.server.SetTime("GXF/clip one.gxf", old);
    c.server.SetTime("GXF/notes.txt", time(nullptr) - 3600); // listed with a time
    CFtpLibSession& s = c.session;

    CFtpLibFileFind* find = s.FindFirstFile(u"/GXF/*");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->GetRoot(), CString(u"/GXF"));
    std::map<CString, Listed> names = ListAll(find);
    EXPECT_TRUE(s.CloseFind(find));
    // The size is checked before any name is looked up, because operator[] on a missing name would
    // add a zeroed entry.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[u"clip one.gxf"].size, 1234u);
    // An entry listed with a year has no time of day, so the expected value is midnight of that
    // date. In a UTC zone the file's time is 12:30, and the remainder 750 is what gets subtracted.
    EXPECT_EQ(LocalMinutes(names[u"clip one.gxf"].written), LocalMinutes(old) - LocalMinutes(old) % 1440);
    EXPECT_EQ(LocalMinutes(names[u"notes.txt"].written), LocalMinutes(time(nullptr) - 3600));
    EXPECT_EQ(names[u"\u00e9t\u00e9.gxf"].size, 3u);
    EXPECT_TRUE(names[u"Sub"].folder);

    find = s.FindFirstFile(u"/");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->GetRoot(), CString(u"/"));
    names = ListAll(find);
    s.CloseFind(find);
    // The root holds the two folders, GXF and Empty; the files inside GXF are not listed with
    // them.
    EXPECT_EQ(names.size(), 2u);

    // A folder name alone: its root is read from the server, and the
    // session goes back where it was.
    find = s.FindFirstFile(u"GXF");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->GetRoot(), CString(u"/GXF"));
    s.CloseFind(find);
    EXPECT_EQ(s.GetCurrentDirectory(), CString(u"/"));

    ASSERT_EQ(s.SetCurrentDirectory(u"/GXF"), S_OK);
    find = s.FindFirstFile(u"*.gxf");
    ASSERT_NE(find, nullptr);
    // A pattern without a folder takes its root from the current folder. It matches the two .gxf
    // files and leaves out notes.txt and Sub.
    EXPECT_EQ(find->GetRoot(), CString(u"/GXF"));
    EXPECT_EQ(ListAll(find).size(), 2u);
    s.CloseFind(find);

    // An empty folder, a pattern that matches nothing, a path with a line break and a name of 260
    // characters all give no object, so there is nothing to close.
    EXPECT_EQ(s.FindFirstFile(u"/Empty/*"), nullptr);
    EXPECT_EQ(s.FindFirstFile(u"/GXF/*.none"), nullptr);
    EXPECT_EQ(s.FindFirstFile(u"/GXF\r\nDELE x"), nullptr);
    EXPECT_EQ(s.FindFirstFile(CString(u'a', 260)), nullptr);
    EXPECT_EQ(s.GetRemoteFileSize(u"/GXF/clip one.gxf"), 1234); // the session still answers
}

TEST(FtpSession, AnEmptyPatternListsTheCurrentFolderAndTellsEmptyFromFailed)
{
    CONNECT(c);
    c.server.AddFile("GXF/a.gxf", "a");
    c.server.AddFolder("GXF/Sub");
    c.server.AddFolder("Empty");
    c.server.AddFile("Refused/nolist", ""); // the server refuses this listing
    CFtpLibSession& s = c.session;

    ASSERT_EQ(s.SetCurrentDirectory(u"/GXF"), S_OK);
    // An empty pattern means all of the current folder, files and subfolders alike.
    CFtpLibFileFind* find = s.FindFirstFile(u"");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(find->GetRoot(), CString(u"/GXF"));
    const std::map<CString, Listed> names = ListAll(find);
    s.CloseFind(find);
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(names.count(u"a.gxf") == 1 && names.count(u"Sub") == 1);
    EXPECT_EQ(s.GetCurrentDirectory(), CString(u"/GXF"));

    // Both give no object; the error tells an empty folder from a failure.
    ASSERT_EQ(s.SetCurrentDirectory(u"/Empty"), S_OK);
    // Clears the thread's last error, so the code checked next comes from this call and not from
    // an earlier one.
    SetLastError(0);
    EXPECT_EQ(s.FindFirstFile(u""), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    ASSERT_EQ(s.SetCurrentDirectory(u"/Refused"), S_OK);
    SetLastError(0);
    EXPECT_EQ(s.FindFirstFile(u""), nullptr);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_TRUE(s.SendNoop(TRUE)) << "the session goes on";
}

TEST(FtpSession, ReadsDosListings)
{
    CONNECT(c, "dos");
    c.server.AddFile("GXF/clip one.gxf", std::string(77, 'x'));
    c.server.AddFolder("GXF/Sub");
    // In this mode the server writes its listing in the DOS form; size, folder mark and a name
    // with a space must come out as they do from the normal one.
    CFtpLibFileFind* find = c.session.FindFirstFile(u"/GXF/*");
    ASSERT_NE(find, nullptr);
    std::map<CString, Listed> names = ListAll(find);
    c.session.CloseFind(find);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[u"clip one.gxf"].size, 77u);
    EXPECT_FALSE(names[u"clip one.gxf"].folder);
    EXPECT_TRUE(names[u"Sub"].folder);
}

TEST(FtpFile, ReadsAWholeFile)
{
    CONNECT(c);
    // The odd size makes the last read a short one: 3145745 bytes in pieces of 100000 are 31 full
    // pieces and one of 45745.
    std::string bytes = RandomBytes(3 * 1024 * 1024 + 17, 1);
    c.server.AddFile("GXF/\u00e9t\u00e9.gxf", bytes);
    CFtpLibInternetFile* file = c.session.OpenFile(u"/GXF/\u00e9t\u00e9.gxf");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFilePath(), CString(u"/GXF/\u00e9t\u00e9.gxf"));
    EXPECT_EQ(ReadAll(file, 100000), bytes);
    // Asking for no bytes gives 0 and does not throw, even with a null buffer.
    EXPECT_EQ(file->Read(nullptr, 0), 0u);
    // Seeking by 0 from the current position reports the position. The result has 32 bits, hence
    // the mask, which changes nothing at this size.
    EXPECT_EQ(file->Seek(0, CFile::current), bytes.size() & 0xFFFFFFFF);
    // CFile's origins are 0, 1 and 2; any other value must throw. ADD_FAILURE is reached only if
    // Seek returns.
    for (UINT origin : { 3u, 7u }) {
        try {
            file->Seek(0, origin);
            ADD_FAILURE();
        } catch (CInternetException* e) {
            EXPECT_EQ(e->m_dwError, ERROR_INVALID_PARAMETER);
            e->Delete();
        }
    }
    file->Close();
    // Close ends the transfer but not the object: it now reports length 0, its reads throw, and it
    // still has to be deleted.
    EXPECT_EQ(file->GetLength(), 0u);
    EXPECT_EQ(ReadError(file), ERROR_INVALID_HANDLE);
    delete file;
    EXPECT_EQ(c.session.OpenFile(u"/GXF/missing.gxf"), nullptr);
    EXPECT_EQ(c.session.GetRemoteFileSize(u"/GXF/\u00e9t\u00e9.gxf"), static_cast<LONGLONG>(bytes.size()));
}

TEST(FtpFile, AFileGrowingDuringTheReadEndsWhereTheTransferEnds)
{
    CONNECT(c);
    std::string first = RandomBytes(8 * 1024 * 1024, 2);
    std::string more = RandomBytes(4 * 1024 * 1024, 3);
    c.server.AddFile("grow.gxf", first);
    CFtpLibInternetFile* file = c.session.OpenFile(u"/grow.gxf");
    ASSERT_NE(file, nullptr);
    char buffer[65536];
    // One piece is read first, so the transfer is under way when the file grows.
    ASSERT_EQ(file->Read(buffer, sizeof buffer), sizeof buffer);
    {
        // Appends straight to the file in the server's folder on disk. The inner block closes the
        // stream, so all of it is written before reading goes on.
        std::ofstream out(c.server.Root() / "root" / "grow.gxf", std::ios::binary | std::ios::app);
        out << more;
    }
    std::string read = std::string(buffer, sizeof buffer) + ReadAll(file);
    delete file;
    std::string whole = first + more;
    // How much of the appended part gets sent depends on timing, so the length may lie anywhere
    // from 8 to 12 MiB. What is fixed is that the first part is complete and that the bytes are a
    // prefix of the grown file.
    EXPECT_GE(read.size(), first.size());
    EXPECT_EQ(read, whole.substr(0, read.size()));
    EXPECT_EQ(c.session.GetRemoteFileSize(u"/grow.gxf"), static_cast<LONGLONG>(whole.size()));
    CFtpLibFileFind* find = c.session.FindFirstFile(u"/*");
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(ListAll(find)[u"grow.gxf"].size, whole.size());
    c.session.CloseFind(find);
}

TEST(FtpCommands, NoopAndSizeReplies)
{
    struct Case {
        const char* mode;
        BOOL noop;
        LONGLONG size;
        LONGLONG missing;
    };
    // 0x1FFFFFFFF has a low half of all ones, which must not be mistaken for a failure when the
    // size is put together from two 32-bit halves. In that mode the server gives this size for a
    // missing file too.
    const Case cases[] = {
        { "normal", TRUE, 5, -1 },
        { "size-1", TRUE, 0x1FFFFFFFFLL, 0x1FFFFFFFFLL },
        { "noop421", FALSE, 5, -1 },
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        CONNECT(c, k.mode);
        c.server.AddFile("five.bin", "12345");
        EXPECT_TRUE(c.session.SendNoop(FALSE));
        EXPECT_EQ(c.session.GetRemoteFileSize(u"/five.bin"), k.size);
        EXPECT_EQ(c.session.GetRemoteFileSize(u"/missing.bin"), k.missing);
        // The result is -1 even in the "size-1" mode, where the server answers for a missing file
        // as well, so the path is refused before anything is sent.
        EXPECT_EQ(c.session.GetRemoteFileSize(u"/five.bin\r\nDELE five.bin"), -1);
        // The argument decides whether the server's reply counts: in the "noop421" mode the call
        // with FALSE still succeeds and this one fails.
        EXPECT_EQ(c.session.SendNoop(TRUE), k.noop);
    }
    // A session that was never connected fails these calls in the ordinary way.
    CFtpLibSession closed;
    EXPECT_FALSE(closed.SendNoop(FALSE));
    EXPECT_EQ(closed.GetRemoteFileSize(u"/five.bin"), -1);
}

TEST(FtpCommands, AServerThatClosesOrStopsAnswering)
{
    {
        CONNECT(c, "noopclose");
        EXPECT_FALSE(c.session.SendNoop(TRUE));
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
        // Once the server has closed the connection, later commands fail with the same error.
        EXPECT_EQ(c.session.GetRemoteFileSize(u"/x"), -1);
        EXPECT_EQ(GetLastError(), ERROR_INTERNET_CONNECTION_ABORTED);
    }
    CONNECT(c, "noopsilent", 700);
    auto start = Clock::now();
    EXPECT_FALSE(c.session.SendNoop(TRUE));
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
    auto took = Clock::now() - start;
    // The lower bound allows 50 ms for timer inaccuracy, and shows that the call really waited.
    // The upper one leaves room for a slow machine.
    EXPECT_GE(took, std::chrono::milliseconds(650));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(FtpFile, AStalledReadTimesOutOrEndsAtACut)
{
    std::string bytes = RandomBytes(1024 * 1024, 4);
    {
        CONNECT(c, "normal", 600);
        // The mode is "normal" in both parts; it is this file's name that makes the server stop
        // partway through the transfer.
        c.server.AddFile("stall.bin", bytes);
        CFtpLibInternetFile* file = c.session.OpenFile(u"/stall.bin");
        ASSERT_NE(file, nullptr);
        // A stalled data read gives ERROR_TIMEOUT, whereas a missing reply to a command gives
        // ERROR_INTERNET_TIMEOUT.
        EXPECT_EQ(ReadError(file), ERROR_TIMEOUT);
        delete file;
    }
    CONNECT(c, "normal", 20000);
    c.server.AddFile("stall.bin", bytes);
    CFtpLibInternetFile* file = c.session.OpenFile(u"/stall.bin");
    ASSERT_NE(file, nullptr);
    char buffer[65536];
    UINT got = 0;
    // Fills the whole buffer, since one read may give less, so the transfer has started before the
    // cut is set off.
    while (got < sizeof buffer)
        got += file->Read(buffer + got, sizeof buffer - got);
    std::thread cutter([&] {
        // The pause lets the main thread get into the stalled read, so the cut has to wake a read
        // that is already waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        c.session.CutConnection();
    });
    auto start = Clock::now();
    EXPECT_EQ(ReadError(file), ERROR_INTERNET_CONNECTION_ABORTED);
    // Ended by the cut, well before the 20 s time-out, however busy the machine.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
    // The thread uses `c` by reference and must end before `c` is destroyed.
    cutter.join();
    delete file;
    EXPECT_FALSE(c.session.SendNoop(TRUE));
}

// Echoes answered at once, or held until the echo is cut: no ICMP socket
// is needed.
class CEchoes {
public:
    // The transport keeps a pointer to this object until the destructor replaces it, so the object
    // must outlive every ping. The tests declare it first, which makes it the last to be
    // destroyed.
    explicit CEchoes(bool hold = false)
    {
        SetIcmpEchoTransport([this, hold](IPAddr, DWORD timeout) -> DWORD {
            // Counted before the wait, so another thread can see that a ping has begun while it is
            // still held.
            ++sent;
            if (!hold)
                return 1;
            IcmpTransportWait(timeout); // no reply: the time-out or the cut ends it
            return 0;
        });
    }
    ~CEchoes() { SetIcmpEchoTransport({}); }
    std::atomic<int> sent { 0 };
};

// Established connections of this network to a local port, from the
// kernel's table.
int EstablishedTo(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    // Skips the table's heading line.
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        // State 01 is an established connection, and the remote end is written as hexadecimal
        // address:port, so "0100007F:0015" is port 21. Matching the remote port counts the
        // client's end only; the server's end of the same connection has the port on its local
        // side.
        if (state == "01" && std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16) == port)
            ++count;
    }
    return count;
}

template <class Condition> bool WaitFor(Condition condition, std::chrono::milliseconds limit)
{
    const auto until = Clock::now() + limit;
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // limit.
    while (!condition()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A server that takes the connection and never greets: the connect ends
// within its time-out (the greeting is the first wait), and a cut ends
// it at once, during the ping or during the login.
TEST(FtpSession, TheTimeoutAndACutBoundTheConnectFromItsStart)
{
    CEchoes echoes;
    CFtpTestServer server("silent");
    ASSERT_TRUE(server.Running());
    CFtpLibSession session;
    auto start = Clock::now();
    EXPECT_EQ(session.Connect(u"127.0.0.1", u"q7user", u"pw", FALSE, 500), E_FAIL);
    auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(450));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_NE(TextToUtf8(session.LastErrorText()).find("timed out"), std::string::npos);
    EXPECT_EQ(session.ConnectionHandle(), nullptr);

    // Cut while it waits for the greeting, with a time-out far off.
    CFtpLibSession waiting;
    // The first session's connection may still be in the table, so the test waits for the count to
    // rise above this value, not above 0.
    const int before = EstablishedTo(server.Port());
    std::atomic<HRESULT> result { S_OK };
    std::atomic<bool> ended { false };
    std::thread connector([&] {
        // The result is stored before the flag, so a thread that sees `ended` also sees the final
        // result.
        result = waiting.Connect(u"127.0.0.1", u"q7user", u"pw", FALSE, 30000);
        ended = true;
    });
    // Once the connection is established the ping is over, so the cut falls in the wait for the
    // greeting.
    ASSERT_TRUE(WaitFor([&] { return EstablishedTo(server.Port()) > before; }, std::chrono::seconds(10)));
    EXPECT_FALSE(ended);
    start = Clock::now();
    waiting.CutConnection();
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }, std::chrono::seconds(1)));
    connector.join();
    // A cut gives E_ABORT, which sets it apart from the time-out's E_FAIL.
    EXPECT_EQ(result, E_ABORT);
    EXPECT_EQ(waiting.Connect(u"127.0.0.1", u"q7user", u"pw", FALSE, 500), E_ABORT) << "a cut session stays cut";
}

TEST(FtpSession, ACutEndsThePingAtOnce)
{
    // No server is needed: the ping comes before the connection, and the held echo keeps Connect
    // there.
    CEchoes echoes(true);
    CFtpLibSession session;
    std::atomic<HRESULT> result { S_OK };
    std::atomic<bool> ended { false };
    std::thread connector([&] {
        result = session.Connect(u"127.0.0.1", u"q7user", u"pw", FALSE, 30000);
        ended = true;
    });
    ASSERT_TRUE(WaitFor([&] { return echoes.sent > 0; }, std::chrono::seconds(10)));
    session.CutConnection();
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }, std::chrono::milliseconds(500)));
    connector.join();
    EXPECT_EQ(result, E_ABORT);
    EXPECT_EQ(echoes.sent, 1) << "no second echo after the cut";
}

// A data connection that the server cannot make, or closes with 426, is
// an error of its own: not an empty folder, not a missing file; the
// control connection goes on.
TEST(FtpSession, AFailedDataConnectionIsNoEmptyFolder)
{
    CEchoes echoes;
    for (const char* mode : { "portrefused", "dropdata" }) {
        SCOPED_TRACE(mode);
        // Connected is used without CONNECT, because the fake echoes make the ICMP requirement
        // unnecessary.
        Connected c(mode);
        ASSERT_TRUE(c.server.Running());
        ASSERT_EQ(c.hr, S_OK);
        c.server.AddFile("clip.gxf", "bytes");
        SetLastError(0);
        EXPECT_EQ(c.session.FindFirstFile(u"/*"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_FTP_DROPPED);
        // A refused connection fails the open; one the server drops after
        // its preliminary reply fails the first read.
        CFtpLibInternetFile* file = c.session.OpenFile(u"/clip.gxf");
        if (std::string(mode) == "portrefused") {
            EXPECT_EQ(file, nullptr);
            EXPECT_EQ(GetLastError(), ERROR_FTP_DROPPED);
        } else {
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(ReadError(file), ERROR_FTP_DROPPED);
        }
        // For "portrefused" the pointer is null, and deleting it does nothing.
        delete file;
        EXPECT_TRUE(c.session.SendNoop(TRUE));
        EXPECT_EQ(c.session.GetRemoteFileSize(u"/clip.gxf"), 5);
    }
    // A connection back that hangs, its PORT unanswered: the listing ends
    // within the time-out with the data connection's error.
    {
        Connected hung("portsilent", 500);
        ASSERT_EQ(hung.hr, S_OK);
        const auto start = Clock::now();
        EXPECT_EQ(hung.session.FindFirstFile(u"/*"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_FTP_DROPPED);
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    }
    // An empty folder is what says so.
    Connected c;
    ASSERT_EQ(c.hr, S_OK);
    c.server.AddFolder("empty");
    EXPECT_EQ(c.session.FindFirstFile(u"/empty/*"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_EQ(c.session.OpenFile(u"/missing.gxf"), nullptr);
    // The server itself refused the file, over a working control connection, so the code differs
    // from the ERROR_FTP_DROPPED of a lost data connection.
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
}

TEST(FtpText, Utf8Conversions)
{
    EXPECT_EQ(Utf8ToText("\xc3\xa9t\xc3\xa9"), CString(u"\u00e9t\u00e9"));
    // The first byte of a two-byte sequence alone is not valid UTF-8; the result is empty, with no
    // replacement character.
    EXPECT_TRUE(Utf8ToText("\xc3").IsEmpty());
    EXPECT_TRUE(Utf8ToText(nullptr).IsEmpty());
    EXPECT_EQ(TextToUtf8(u"\u65e5"), "\xe6\x97\xa5");
    // Half of a surrogate pair has no UTF-8 form, so this direction gives an empty string too.
    const char16_t lone[] = { 0xD800, 0 };
    EXPECT_TRUE(TextToUtf8(lone).empty());
    EXPECT_EQ(StartupWinsock(), 0);
}
