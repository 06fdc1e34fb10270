/*
 * Exercises Win32-style file calls against real files on a POSIX system, checking both what each
 * call returns and the code it leaves in GetLastError. Most tests share a fixture that gtest
 * builds anew for each of them, so names such as "shared" or "data" can be used again from test to
 * test. Files are often prepared or inspected through std::filesystem, stat or WriteWholeFile,
 * which gives a view of the disk that does not pass through the handles under test. The last error
 * is read right after the call it belongs to, because a later call may overwrite it. The tests at
 * the end do without the fixture and cover the handle table and GetLongPathNameW.
 */
#include "platform/kernel/Files.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The default for openers in tests that are not about sharing: it denies nothing to other handles,
// so a refusal must have another cause.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Matches none of the expected error codes. Set just before a call, it shows whether the call
// really wrote the last error, even when what it should write is success.
constexpr DWORD kJunkError = 12345;

// The helpers turn one short name into the same place under m_dir in two forms: UTF-16 for the
// Windows calls and fs::path for the independent checks.
class Files : public ::testing::Test {
protected:
    // Does no checking of its own, so tests can assert on refusals as well as on success; a valid
    // handle is the caller's to close. The temporary wide string lives until the end of the full
    // expression, so its c_str() pointer holds for the whole call.
    HANDLE Open(const std::string& name, DWORD access, DWORD share = kShareAll, DWORD disposition = OPEN_EXISTING,
        DWORD flags = 0)
    {
        return CreateFileW(m_dir.Wide(name).c_str(), access, share, nullptr, disposition, flags, nullptr);
    }
    std::u16string Wide(const std::string& name) const { return m_dir.Wide(name); }
    fs::path Path(const std::string& name) const { return m_dir.Path() / name; }

    CTempDir m_dir;
};

// Rewinds first, so the result does not depend on where the pointer stood, and leaves the pointer
// after the bytes read. The handle needs read access.
std::string ReadAll(HANDLE file)
{
    LARGE_INTEGER start {};
    EXPECT_TRUE(SetFilePointerEx(file, start, nullptr, FILE_BEGIN));
    // One read of at most 64 bytes is enough for the short texts used here; a longer file would
    // come back cut. The resize below drops the unused tail by count, not by looking for a zero,
    // so zeros that belong to the file are kept.
    std::string text(64, '\0');
    DWORD done = 0;
    EXPECT_TRUE(ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr));
    text.resize(done);
    return text;
}

// LARGE_INTEGER is a union and does not convert from a plain number; this lets a signed offset be
// written inside the call.
LARGE_INTEGER Distance(LONGLONG value)
{
    LARGE_INTEGER v;
    v.QuadPart = value;
    return v;
}

// Ticks are units of 100 nanoseconds counted from the start of 1601 UTC, the scale of FILETIME.
FILETIME TicksToFileTime(ULONGLONG ticks) { return UInt64ToFileTime(ticks); }

} // namespace

TEST_F(Files, DispositionsGiveWindowsResults)
{
    // One row: the disposition, whether the file is there beforehand, whether a handle comes back,
    // the last error and the final size. Where no file is left at the end, the size is not looked
    // at.
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        std::uintmax_t sizeAfter; // of the file once the handle is closed
    };
    // CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed and still report
    // ERROR_ALREADY_EXISTS, which is how a caller learns that the file was there before. A size of
    // 3 means "abc" was kept, 0 that the file is new or was emptied.
    const Case cases[] = {
        { CREATE_NEW, false, true, ERROR_SUCCESS, 0 },
        { CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3 },
        { CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0 },
        { CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0 },
        { OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0 },
        { OPEN_EXISTING, true, true, ERROR_SUCCESS, 3 },
        { OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0 },
        { OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3 },
        { TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0 },
        { TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0 },
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
        // A separate name for each row, so that a file left by one row cannot turn the "missing"
        // of a later row into "existing".
        const std::string name = "case" + std::to_string(index++);
        if (c.exists)
            WriteWholeFile(Path(name), "abc");
        // Set after the file is prepared and directly before the open. A row expecting
        // ERROR_SUCCESS would fail if a successful open left the old value in place.
        SetLastError(kJunkError);
        const HANDLE file = Open(name, GENERIC_READ | GENERIC_WRITE, kShareAll, c.disposition);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
        if (file != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(file));
        }
        // The file should be there if it was before or if the open made it. For CREATE_NEW on an
        // existing file this gives true although nothing opened, and the size of 3 then shows that
        // the refusal left the contents alone. The check is an ASSERT because fs::file_size throws
        // for a missing file.
        const bool present = c.exists || c.opens;
        ASSERT_EQ(fs::exists(Path(name)), present);
        if (present) {
            EXPECT_EQ(fs::file_size(Path(name)), c.sizeAfter);
        }
    }
}

TEST_F(Files, OpenFailuresNameTheCause)
{
    fs::create_directory(Path("folder"));
    // A FIFO where a file should be is refused at once, never waited on.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // A link whose target does not exist: the name is in the folder, but following it leads
    // nowhere.
    fs::create_symlink(Path("gone"), Path("dangling"));
    struct Case {
        const char* name;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    // A missing parent folder gives ERROR_PATH_NOT_FOUND even for dispositions that could create
    // the file. The dangling link gives the same when creation is allowed, but
    // ERROR_FILE_NOT_FOUND for a plain open. CREATE_NEW on a folder reports that the name is
    // taken, not that access is denied. Dispositions 0 and 6 lie outside the valid 1 to 5 and must
    // be rejected before the lookup: "file" does not exist, so a lookup done first would report
    // ERROR_FILE_NOT_FOUND.
    const Case cases[] = {
        { "nofolder/file", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND },
        { "nofolder/file", GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND },
        { "nofolder/file", GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND },
        { "folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED },
        { "folder", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED },
        { "folder", GENERIC_READ, CREATE_NEW, ERROR_FILE_EXISTS },
        { "fifo", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED },
        { "fifo", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED },
        { "fifo", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_ACCESS_DENIED },
        { "dangling", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND },
        { "dangling", GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND },
        { "dangling", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND },
        { "file", GENERIC_READ, 0, ERROR_INVALID_PARAMETER },
        { "file", GENERIC_READ, 6, ERROR_INVALID_PARAMETER },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " disposition " << c.disposition);
        EXPECT_EQ(Open(c.name, c.access, kShareAll, c.disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Neither the invalid dispositions nor the creating opens through the link may leave a file
    // behind; for the link that file would appear at its target, "gone".
    EXPECT_FALSE(fs::exists(Path("file")));
    EXPECT_FALSE(fs::exists(Path("gone")));

    // The readers below the Windows layer keep the same rule.
    EXPECT_EQ(OpenRegularFileForReading(Path("fifo").c_str()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(OpenRegularFileForReading(Path("folder").c_str()), -1);
    // The unnamed stream below is destroyed at the end of its statement, which flushes and closes
    // the file before it is opened for reading.
    fs::path file = Path("plain");
    { std::ofstream(file) << "x"; }
    // Success gives a POSIX descriptor that the caller owns, hence read and close here instead of
    // ReadFile and CloseHandle.
    const int fd = OpenRegularFileForReading(file.c_str());
    ASSERT_GE(fd, 0);
    char byte = 0;
    EXPECT_EQ(read(fd, &byte, 1), 1);
    close(fd);
}

TEST_F(Files, BackslashesSeparateToo)
{
    fs::create_directory(Path("sub"));
    std::u16string path = Wide("sub\\clip.mpg");
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    // To POSIX a backslash is an ordinary character in a name, so an unconverted path would also
    // open, as one file with a backslash in its name. Only finding the file inside "sub" proves
    // the conversion.
    EXPECT_TRUE(fs::exists(Path("sub/clip.mpg")));
}

// The steps share one handle and its pointer, so each expected position follows from the steps
// before it. Inserting a read, write or seek shifts what comes after.
TEST_F(Files, ReadWriteSeekAndTruncate)
{
    const HANDLE file = Open("data", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);

    LARGE_INTEGER position {};
    char text[16] = {};
    // Offset 6 is where "world" starts in the 11 bytes; reading its 5 bytes moves the pointer to
    // 11, the end, which sets up the empty read below.
    ASSERT_TRUE(SetFilePointerEx(file, Distance(6), &position, FILE_BEGIN));
    EXPECT_EQ(position.QuadPart, 6);
    ASSERT_TRUE(ReadFile(file, text, 5, &done, nullptr));
    EXPECT_EQ(std::string(text, done), "world");
    // At the end a read succeeds with nothing.
    ASSERT_TRUE(ReadFile(file, text, sizeof text, &done, nullptr));
    EXPECT_EQ(done, 0u);

    // From the end, 11 - 5 gives 6; from there -2 gives 4; a further -5 would give -1, which is
    // refused.
    ASSERT_TRUE(SetFilePointerEx(file, Distance(-5), &position, FILE_END));
    EXPECT_EQ(position.QuadPart, 6);
    ASSERT_TRUE(SetFilePointerEx(file, Distance(-2), &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 4);
    EXPECT_FALSE(SetFilePointerEx(file, Distance(-5), &position, FILE_CURRENT));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // 3 is one past FILE_END, so it names no starting point.
    EXPECT_FALSE(SetFilePointerEx(file, Distance(0), &position, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A move of zero from the current position is the way to ask where the pointer is.
    ASSERT_TRUE(SetFilePointerEx(file, Distance(0), &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 4) << "a failed seek moved the pointer";

    LARGE_INTEGER size {};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 11);
    // Cuts the file at the pointer, which is still at 4 after the failed seeks and the size query.
    // That is why 11 bytes become 4 and "hello world" becomes "hell".
    ASSERT_TRUE(SetEndOfFile(file));
    // Starts at a wrong value to show that the high part is written even when it is zero.
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(file, &high), 4u);
    EXPECT_EQ(high, 0u);
    EXPECT_TRUE(FlushFileBuffers(file));
    EXPECT_EQ(ReadAll(file), "hell");

    // Writing past the end fills the gap with zeros.
    ASSERT_TRUE(SetFilePointerEx(file, Distance(6), nullptr, FILE_BEGIN));
    ASSERT_TRUE(WriteFile(file, "!", 1, &done, nullptr));
    // The length is given because the string constructor would otherwise stop at the first zero
    // and compare just "hell". Bytes 4 and 5 are the gap between the old end and the write at 6.
    EXPECT_EQ(ReadAll(file), std::string("hell\0\0!", 7));
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(Files, SetFilePointerSplitsPositionsAsWindowsDoes)
{
    const HANDLE file = Open("data", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);

    // The high part goes in as the upper 32 bits of the distance and comes back as the upper 32
    // bits of the new position, so 1 and 0x10 together mean 0x100000010. Seeking beyond the end of
    // the empty file is allowed.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file, 0x10, &high, FILE_BEGIN), 0x10u);
    EXPECT_EQ(high, 1);
    // Asks for the position in one 64-bit value, to confirm that both halves were used. The
    // pointer then stays above 32 bits, which is what makes the next call fail.
    LARGE_INTEGER position {};
    ASSERT_TRUE(SetFilePointerEx(file, Distance(0), &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 0x1'0000'0010LL);

    // Without a high part the result has to fit in 32 bits.
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A low part of 0xFFFFFFFF is told from failure by the last error.
    high = 0;
    // With a high part of 0 the low part counts as unsigned, so the move below goes to 4294967295
    // and not to -1. The return value then equals INVALID_SET_FILE_POINTER although the call
    // succeeded, so success has to write NO_ERROR over the junk value.
    SetLastError(kJunkError);
    EXPECT_EQ(SetFilePointer(file, static_cast<LONG>(0xFFFFFFFF), &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_EQ(high, 0);

    // Without a high part the distance is signed.
    EXPECT_EQ(SetFilePointer(file, -15, nullptr, FILE_CURRENT), 0xFFFFFFF0u);
    // The step before went back 15 from 0xFFFFFFFF to 0xFFFFFFF0. This one starts at the beginning
    // of the file and would land below zero, so here INVALID_SET_FILE_POINTER is a real failure,
    // told by the last error.
    EXPECT_EQ(SetFilePointer(file, -0x7FFFFFFF, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(CloseHandle(file));
}

TEST_F(Files, HandlesRefuseWhatTheyWereNotOpenedFor)
{
    WriteWholeFile(Path("data"), "abc");
    // Both handles share everything, so they can be open together, and each later refusal comes
    // from the access asked for at open and not from sharing.
    const HANDLE reader = Open("data", GENERIC_READ);
    const HANDLE writer = Open("data", GENERIC_WRITE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    char byte = 0;
    // Starts at 7 so that the check below shows a refused write setting the count to zero.
    DWORD done = 7;
    EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(SetEndOfFile(reader));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The value does not matter as long as it is not zero: changing times needs write access,
    // which the reader lacks.
    const FILETIME time = TicksToFileTime(130'000'000'000'000'000);
    EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &time));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(ReadFile(writer, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Stands behind a non-null overlapped pointer, which must be refused. It is just an int, so
    // ReadFile has to reject the pointer before reading an OVERLAPPED through it.
    int notOverlapped = 0;
    EXPECT_FALSE(ReadFile(reader, &byte, 1, &done, reinterpret_cast<LPOVERLAPPED>(&notOverlapped)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseHandle(reader));
    EXPECT_TRUE(CloseHandle(writer));
    EXPECT_EQ(ReadWholeFile(Path("data")), "abc");

    // A closed handle is gone for good.
    EXPECT_FALSE(ReadFile(reader, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Closing twice is an error the caller can see, not a silent success.
    EXPECT_FALSE(CloseHandle(reader));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The value a failed open returns is refused like a closed handle, so an unchecked open shows
    // up at the next call.
    LARGE_INTEGER size {};
    EXPECT_FALSE(GetFileSizeEx(INVALID_HANDLE_VALUE, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, TimesKeepAllHundredNanoseconds)
{
    const HANDLE file = Open("clip", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // 2023-11-14 22:13:20.1234567 UTC, and a time before 1970.
    constexpr ULONGLONG unixEpoch = 116'444'736'000'000'000;
    // 1,700,000,000 seconds at 10,000,000 ticks each, plus 1,234,567 ticks, which is 0.1234567 of
    // a second. The odd last digit would be lost if times were kept in microseconds.
    const FILETIME write = TicksToFileTime(unixEpoch + 1'700'000'000ULL * 10'000'000 + 1'234'567);
    // About 9876.54 seconds before 1970. In POSIX terms that is -9877 seconds plus a positive
    // fraction, so a conversion that rounds toward zero would give a different time.
    const FILETIME access = TicksToFileTime(unixEpoch - 98'765'432'101);
    const FILETIME creation = TicksToFileTime(unixEpoch);
    ASSERT_TRUE(SetFileTime(file, &creation, &access, &write));

    FILETIME gotCreation {}, gotAccess {}, gotWrite {};
    ASSERT_TRUE(GetFileTime(file, &gotCreation, &gotAccess, &gotWrite));
    EXPECT_EQ(FileTimeToUInt64(gotWrite), FileTimeToUInt64(write));
    EXPECT_EQ(FileTimeToUInt64(gotAccess), FileTimeToUInt64(access));
    // The creation time is only required to be something other than zero; the value set above is
    // not expected back.
    EXPECT_NE(FileTimeToUInt64(gotCreation), 0u);

    // Reads the time past the Windows layer: 1,234,567 ticks of 100 ns are 123,456,700 ns, so the
    // stored time itself must be right and not just survive the round trip.
    struct stat st;
    ASSERT_EQ(stat(m_dir.Narrow("clip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'700'000'000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123'456'700);

    // Null and zero times leave theirs alone.
    const FILETIME later = TicksToFileTime(FileTimeToUInt64(write) + 10'000'001);
    // The later time is one second and one tick on, so both the seconds and the fraction must
    // change. This zeroed time is passed for the access time, and the access value set earlier
    // must still come back.
    const FILETIME zero {};
    ASSERT_TRUE(SetFileTime(file, nullptr, &zero, &later));
    ASSERT_TRUE(GetFileTime(file, nullptr, &gotAccess, &gotWrite));
    EXPECT_EQ(FileTimeToUInt64(gotWrite), FileTimeToUInt64(later));
    EXPECT_EQ(FileTimeToUInt64(gotAccess), FileTimeToUInt64(access));
    EXPECT_TRUE(CloseHandle(file));
}

// POSIX permission bits do not stop root from writing, so when the tests run as root the refusals
// have to come from a check of the attribute and not from the system's own open.
TEST_F(Files, ReadOnlyIsRefusedEvenToRoot)
{
    WriteWholeFile(Path("locked"), "keep");
    ASSERT_TRUE(SetFileAttributesW(Wide("locked").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    // The archive bit passed above does not come back: read-only is the only part kept.
    EXPECT_EQ(GetFileAttributesW(Wide("locked").c_str()), FILE_ATTRIBUTE_READONLY);
    // On disk, read-only means that owner, group and others have all lost the write bit.
    const fs::perms writeBits = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    EXPECT_EQ(fs::status(Path("locked")).permissions() & writeBits, fs::perms::none);

    for (const DWORD disposition : { OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING }) {
        EXPECT_EQ(Open("locked", GENERIC_WRITE, kShareAll, disposition), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Asking just for read access does not help here, since CREATE_ALWAYS would empty the file.
    EXPECT_EQ(Open("locked", GENERIC_READ, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // POSIX lets a file be removed according to the permissions of its folder, not its own, so
    // this refusal needs a check of its own.
    EXPECT_FALSE(DeleteFileW(Wide("locked").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Reading is still allowed, and the text shows that none of the refused openers emptied the
    // file first, TRUNCATE_EXISTING and CREATE_ALWAYS included.
    const HANDLE reader = Open("locked", GENERIC_READ);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadAll(reader), "keep");
    EXPECT_TRUE(CloseHandle(reader));

    // FILE_ATTRIBUTE_NORMAL clears read-only, and the delete that failed above now goes through.
    ASSERT_TRUE(SetFileAttributesW(Wide("locked").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(Wide("locked").c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(Wide("locked").c_str()));

    // Created read-only, the new file is read-only but the handle writes.
    const HANDLE created = Open("new", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(created, "x", 1, &done, nullptr));
    EXPECT_TRUE(CloseHandle(created));
    // The attribute is on the file although the write went through: the handle keeps the access it
    // was given when it was created.
    EXPECT_EQ(GetFileAttributesW(Wide("new").c_str()), FILE_ATTRIBUTE_READONLY);
}

TEST_F(Files, AttributesDescribeThePath)
{
    fs::create_directory(Path("folder"));
    fs::create_directory(Path(".cache"));
    WriteWholeFile(Path("plain"), "");
    WriteWholeFile(Path(".profile"), "");
    struct Case {
        const char* name;
        DWORD attributes;
        DWORD error;
    };
    // A leading dot in the name makes an entry hidden, and FILE_ATTRIBUTE_NORMAL appears only when
    // no other attribute does. In "folder/." the final dot stands for the folder itself and must
    // not count as a hidden name. The error depends on which part is missing: the last one gives
    // ERROR_FILE_NOT_FOUND, an earlier one ERROR_PATH_NOT_FOUND, and a file used as a folder, as
    // in "plain/deeper", counts as the latter.
    const Case cases[] = {
        { "plain", FILE_ATTRIBUTE_NORMAL, 0 },
        { ".profile", FILE_ATTRIBUTE_HIDDEN, 0 },
        { "folder", FILE_ATTRIBUTE_DIRECTORY, 0 },
        { "folder/", FILE_ATTRIBUTE_DIRECTORY, 0 },
        { "folder/.", FILE_ATTRIBUTE_DIRECTORY, 0 },
        { ".cache", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0 },
        { "missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND },
        { "missing/deeper", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND },
        { "plain/deeper", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each row, because the rows that succeed expect 0 and would otherwise see the
        // error of an earlier one.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(Wide(c.name).c_str()), c.attributes);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(SetFileAttributesW(Wide("missing").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, ShareModesBetweenHandles)
{
    struct Opener {
        DWORD access;
        DWORD share;
    };
    // The second open is tried while the first handle is still held.
    struct Case {
        Opener first;
        Opener second;
        bool secondOpens;
    };
    const DWORD rw = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Sharing is checked both ways: the first opener's share must allow the second's access, and
    // the second's share must allow the first's. In the third row the first shares reading, which
    // is all the second wants, but the second does not share writing while the first is a writer,
    // so it is refused.
    const Case cases[] = {
        { { GENERIC_WRITE, FILE_SHARE_READ }, { GENERIC_WRITE, rw }, false },
        { { GENERIC_WRITE, FILE_SHARE_READ }, { GENERIC_READ, rw }, true },
        { { GENERIC_WRITE, FILE_SHARE_READ }, { GENERIC_READ, FILE_SHARE_READ }, false }, // would deny the writer
        { { GENERIC_READ, FILE_SHARE_READ }, { GENERIC_READ, FILE_SHARE_READ }, true },
        { { GENERIC_READ, 0 }, { GENERIC_READ, rw }, false },
        { { GENERIC_READ, rw }, { GENERIC_READ | GENERIC_WRITE, rw }, true },
        { { 0, 0 }, { 0, rw }, true }, // holding nothing, nothing is denied
        // An opener asking no data access neither denies nor is denied.
        { { 0, 0 }, { GENERIC_READ, rw }, true },
        { { 0, 0 }, { GENERIC_READ | GENERIC_WRITE, 0 }, true },
        { { GENERIC_READ | GENERIC_WRITE, 0 }, { 0, 0 }, true },
    };
    WriteWholeFile(Path("shared"), "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first.access << "/" << c.first.share << " then "
                                        << c.second.access << "/" << c.second.share);
        const HANDLE first = Open("shared", c.first.access, c.first.share);
        ASSERT_NE(first, INVALID_HANDLE_VALUE);
        const HANDLE second = Open("shared", c.second.access, c.second.share);
        EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
        if (second != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(second));
        } else {
            EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        }
        // Both handles are gone before the next row starts; one left open would go on counting
        // against the openers of later rows.
        EXPECT_TRUE(CloseHandle(first));
    }
}

TEST_F(Files, RefusedOpenerChangesNothingAndCloseReleases)
{
    const HANDLE writer = Open("shared", GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writer, "data", 4, &done, nullptr));
    // CREATE_ALWAYS empties an existing file, so the sharing check has to come before the
    // truncation. Truncating as part of the open would destroy the data even though the caller is
    // then refused.
    EXPECT_EQ(Open("shared", GENERIC_WRITE, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // The writer is still open here, so its four bytes must reach the file without a flush or a
    // close.
    EXPECT_EQ(ReadWholeFile(Path("shared")), "data") << "a refused opener truncated the file";

    // Without FILE_SHARE_DELETE the file cannot be deleted or moved.
    EXPECT_FALSE(DeleteFileW(Wide("shared").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileExW(Wide("shared").c_str(), Wide("moved").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    EXPECT_TRUE(CloseHandle(writer));
    // Opening for writing again shows that closing the first handle ended its claim. With
    // FILE_SHARE_DELETE the file can be deleted while this handle is open, and the handle must
    // still close normally afterwards.
    const HANDLE again = Open("shared", GENERIC_WRITE, FILE_SHARE_DELETE);
    ASSERT_NE(again, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(DeleteFileW(Wide("shared").c_str()));
    EXPECT_TRUE(CloseHandle(again));
}

TEST_F(Files, ShareModesHoldAcrossProcesses)
{
    WriteWholeFile(Path("shared"), "data");
    // The first pipe carries one byte with the result of the child's open. The second carries no
    // data: closing it is the signal that lets the child go.
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const std::u16string path = Wide("shared");
    // The child must leave through _exit, so that it does not return into gtest or run exit
    // handlers copied from the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens the file itself, holds it until the parent closes
        // its end of the pipe, then exits; the alarm keeps a failed parent
        // from leaving it behind.
        alarm(30);
        // Each side closes the ends it does not use. For toChild[1] this is essential: while the
        // child held its own copy of that write end, the parent's close would not produce the end
        // of file the child waits for.
        close(toParent[0]);
        close(toChild[1]);
        const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        const char ready = file != INVALID_HANDLE_VALUE ? 'y' : 'n';
        char go = 0;
        // End of file makes read return 0, which is the expected release, so only a negative
        // result is a failure. Exit code 0 means the file was held, 1 that the open was refused, 2
        // that a pipe failed.
        if (write(toParent[1], &ready, 1) != 1 || read(toChild[0], &go, 1) < 0)
            _exit(2);
        _exit(ready == 'y' ? 0 : 1);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read below
    // return 0 instead of blocking.
    close(toParent[1]);
    close(toChild[0]);
    char ready = 0;
    // Blocks until the child has tried its open, so the opens below run while the child holds the
    // file.
    ASSERT_EQ(read(toParent[0], &ready, 1), 1);
    ASSERT_EQ(ready, 'y');

    EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr),
        INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(reader));

    // Has to come before waitpid: the child is waiting for this close, and without it the parent
    // would wait until the alarm ends the child.
    close(toChild[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child exits without calling CloseHandle, so the exclusive open below depends on process
    // exit alone to release the file.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(toParent[0]);

    // The child's locks went with it.
    const HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(writer));
}

TEST_F(Files, DeleteOnCloseRemovesTheFile)
{
    const HANDLE file = Open("scratch", GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The name stays visible while the handle is open, so removing it right after creation would
    // not meet this.
    EXPECT_TRUE(fs::exists(Path("scratch")));
    EXPECT_TRUE(CloseHandle(file));
    EXPECT_FALSE(fs::exists(Path("scratch")));
}

TEST_F(Files, FoldersAndDeletion)
{
    const std::u16string folder = Wide("folder");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(Wide("none/folder").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    WriteWholeFile(Path("folder/file"), "x");
    // A folder with something in it is refused, a file is not accepted as a folder, and
    // DeleteFileW does not take a folder. Each mistake has its own error code.
    EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryW(Wide("folder/file").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFileW(folder.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_TRUE(DeleteFileW(Wide("folder\\file").c_str()));
    EXPECT_FALSE(DeleteFileW(Wide("folder/file").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(Wide("none/file").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
    // Only the last part of the path is missing now, so the answer is ERROR_FILE_NOT_FOUND even
    // though a folder was meant.
    EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(Files, MoveReplacesOnlyWhenAsked)
{
    WriteWholeFile(Path("a"), "first");
    WriteWholeFile(Path("b"), "second");
    // A POSIX rename silently replaces an existing file, so the refusal has to be made on purpose.
    // MoveFileW must behave like MoveFileExW without flags, and both files must come through
    // unchanged.
    EXPECT_FALSE(MoveFileExW(Wide("a").c_str(), Wide("b").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(MoveFileW(Wide("a").c_str(), Wide("b").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadWholeFile(Path("a")), "first");
    EXPECT_EQ(ReadWholeFile(Path("b")), "second");

    ASSERT_TRUE(MoveFileExW(Wide("a").c_str(), Wide("b").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_EQ(ReadWholeFile(Path("b")), "first");

    ASSERT_TRUE(MoveFileW(Wide("b").c_str(), Wide("c").c_str()));
    EXPECT_EQ(ReadWholeFile(Path("c")), "first");
    // "b" was moved away above, so here the source is missing; in the next move the source exists
    // but the target's folder does not. The error tells the two apart.
    EXPECT_FALSE(MoveFileW(Wide("b").c_str(), Wide("d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileW(Wide("c").c_str(), Wide("none/d").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // A read-only target or a folder is never replaced.
    WriteWholeFile(Path("locked"), "keep");
    ASSERT_TRUE(SetFileAttributesW(Wide("locked").c_str(), FILE_ATTRIBUTE_READONLY));
    fs::create_directory(Path("folder"));
    // Both passes use the same source "c". If the first refused move had consumed it, the second
    // would report a missing file instead of ERROR_ACCESS_DENIED.
    for (const char* target : { "locked", "folder" }) {
        EXPECT_FALSE(MoveFileExW(Wide("c").c_str(), Wide(target).c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    EXPECT_EQ(ReadWholeFile(Path("locked")), "keep");

    ASSERT_TRUE(MoveFileW(Wide("folder").c_str(), Wide("renamed").c_str()));
    EXPECT_TRUE(fs::is_directory(Path("renamed")));
}

TEST_F(Files, MoveAcrossFileSystemsNeedsCopyAllowed)
{
    // A folder of our own on another file system, when the machine has one.
    std::string other = "/dev/shm/suite-move-XXXXXX";
    // The folder check comes first, so mkdtemp runs only where /dev/shm exists. It replaces the
    // X's in place, after which the string holds the real folder name.
    if (!fs::is_directory("/dev/shm") || mkdtemp(other.data()) == nullptr)
        GTEST_SKIP() << "no second file system";
    // A destructor does the clean-up because ASSERT and GTEST_SKIP return from the middle of the
    // test, and the folder has to go in those cases too.
    struct CRemove {
        fs::path path;
        ~CRemove() { fs::remove_all(path); }
    } cleanup { other };
    // Equal device numbers mean that a plain rename would work, and the case under test would not
    // arise.
    struct stat here, there;
    ASSERT_EQ(stat(m_dir.Narrow().c_str(), &here), 0);
    ASSERT_EQ(stat(other.c_str(), &there), 0);
    if (here.st_dev == there.st_dev)
        GTEST_SKIP() << "/dev/shm is on the same file system";

    WriteWholeFile(Path("clip"), "frames");
    const HANDLE file = Open("clip", GENERIC_WRITE);
    // Ends in 0.1234567 of a second, so a move that keeps only seconds or microseconds would be
    // noticed.
    const FILETIME written = TicksToFileTime(133'000'000'001'234'567);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    ASSERT_TRUE(CloseHandle(file));

    std::u16string target;
    // This path lies outside the fixture's folder, so it is converted directly and not built by
    // Wide.
    ASSERT_TRUE(NativePathToWide(other + "/clip", target));
    EXPECT_FALSE(MoveFileExW(Wide("clip").c_str(), target.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(fs::exists(Path("clip")));

    // The flag allows the move to be done as a copy followed by removal of the source. The checks
    // after it look at what such a copy could lose: the contents and the write time.
    ASSERT_TRUE(MoveFileExW(Wide("clip").c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(fs::exists(Path("clip")));
    EXPECT_EQ(ReadWholeFile(other + "/clip"), "frames");
    const HANDLE moved = CreateFileW(target.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME got {};
    ASSERT_TRUE(GetFileTime(moved, nullptr, nullptr, &got));
    EXPECT_EQ(FileTimeToUInt64(got), FileTimeToUInt64(written));
    EXPECT_TRUE(CloseHandle(moved));
}

TEST_F(Files, CopyKeepsTimeAndReadOnly)
{
    WriteWholeFile(Path("source"), "payload");
    const HANDLE file = Open("source", GENERIC_WRITE);
    // The fraction is 0.9876543 of a second, again fine enough to reveal a copy that rounds the
    // time.
    const FILETIME written = TicksToFileTime(132'000'000'009'876'543);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
    ASSERT_TRUE(CloseHandle(file));
    WriteWholeFile(Path("target"), "old");

    // TRUE means fail if the target exists. The error is ERROR_FILE_EXISTS, whereas a refused move
    // reports ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CopyFileW(Wide("source").c_str(), Wide("target").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadWholeFile(Path("target")), "old");

    ASSERT_TRUE(CopyFileW(Wide("source").c_str(), Wide("target").c_str(), FALSE));
    EXPECT_EQ(ReadWholeFile(Path("target")), "payload");
    const HANDLE copy = Open("target", GENERIC_READ);
    FILETIME got {};
    ASSERT_TRUE(GetFileTime(copy, nullptr, nullptr, &got));
    EXPECT_EQ(FileTimeToUInt64(got), FileTimeToUInt64(written));
    EXPECT_TRUE(CloseHandle(copy));

    // Read-only travels with the copy, and a read-only target is kept.
    ASSERT_TRUE(SetFileAttributesW(Wide("source").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(CopyFileW(Wide("source").c_str(), Wide("second").c_str(), TRUE));
    EXPECT_EQ(GetFileAttributesW(Wide("second").c_str()), FILE_ATTRIBUTE_READONLY);
    WriteWholeFile(Path("other"), "other");
    EXPECT_FALSE(CopyFileW(Wide("other").c_str(), Wide("second").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadWholeFile(Path("second")), "payload");

    EXPECT_FALSE(CopyFileW(Wide("missing").c_str(), Wide("third").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Emptying the target before reading the source would wipe the file when both are the same, so
    // the copy must fail before it touches the data.
    EXPECT_FALSE(CopyFileW(Wide("other").c_str(), Wide("other").c_str(), FALSE));
    EXPECT_EQ(ReadWholeFile(Path("other")), "other") << "copying onto itself lost the data";
    // The copy from a missing source must not leave an empty target behind.
    EXPECT_FALSE(fs::exists(Path("third")));
}

TEST(Handles, ValuesAreFreshMultiplesOfFourOfOneKind)
{
    // A kernel object that is not a file, local to this test, so the handle table can be tried
    // with a type the file calls do not know.
    struct CThing : CKernelObject { };
    const HANDLE a = InsertHandle(std::make_shared<CThing>());
    const HANDLE b = InsertHandle(std::make_shared<CThing>());
    for (const HANDLE h : { a, b }) {
        EXPECT_NE(h, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 4, 0u);
    }
    EXPECT_NE(a, b);
    // The lookup names the type it expects; it gives a null pointer and ERROR_INVALID_HANDLE once
    // the handle is closed.
    EXPECT_NE(LookupHandle<CThing>(a), nullptr);
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_EQ(LookupHandle<CThing>(a), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const HANDLE c = InsertHandle(std::make_shared<CThing>());
    // The value of the closed handle is not handed out again here, so code still holding the old
    // "a" would not reach the new object by mistake.
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);

    // A handle of another kind is not a file.
    char byte = 0;
    DWORD done = 0;
    EXPECT_FALSE(ReadFile(b, &byte, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The refused FindClose must leave the handle open, because the CloseHandle after it is
    // expected to succeed.
    EXPECT_FALSE(FindClose(b));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(b));
    EXPECT_TRUE(CloseHandle(c));
}

TEST(LongPathName, GivesAnExistingPathAsItIsWithTheBufferContract)
{
    CTempDir temp;
    const std::u16string path = temp.Wide("Work Folder");
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    char16_t buffer[MAX_PATH] {};
    // Counts the characters without the closing zero, which is also what the call returns on
    // success. A buffer of exactly this size is therefore one too small, and the answer becomes
    // length + 1.
    const DWORD length = static_cast<DWORD>(path.size());
    EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, MAX_PATH), length);
    EXPECT_EQ(std::u16string(buffer), path);
    // Too small: the size needed, zero included; in place works too.
    EXPECT_EQ(GetLongPathNameW(path.c_str(), buffer, length), length + 1);
    // The buffer is source and target at once and still holds the path from the first call, so the
    // call with too small a size must have left it readable.
    EXPECT_EQ(GetLongPathNameW(buffer, buffer, MAX_PATH), length);
    EXPECT_EQ(std::u16string(buffer), path);

    SetLastError(0);
    EXPECT_EQ(GetLongPathNameW(temp.Wide("missing").c_str(), buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}
