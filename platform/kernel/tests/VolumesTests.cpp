/*
 * Checks volume queries, unbuffered file access and declared drive letters against real temporary
 * folders. The code under test is steered through environment variables, which the whole process
 * shares, so each test sets or clears those it depends on before its first query and clears them
 * again at its end. The first three tests take the real file system's answer before they compare
 * it with an overridden one. The fixture-based tests write a small volumes file, point
 * SUITE_VOLUMES at it and check drive queries and path translation against its sections.
 */
#include "platform/kernel/Volumes.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"

#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

TEST(Volumes, SectorSizeComesFromTheVolumeOrTheOverride)
{
    CTempDir dir;
    unsetenv("SUITE_SECTOR_SIZE");
    const DWORD real = GetVolumeSectorSize(dir.Wide());
    EXPECT_GE(real, 512u);
    // Clearing the lowest set bit leaves zero only for a power of two: 4096 & 4095 is 0, while
    // 3000 & 2999 is 2992.
    EXPECT_EQ(real & (real - 1), 0u) << real; // devices report powers of two
    EXPECT_EQ(GetVolumeSectorSize(dir.Wide("missing/folder")), 0u);

    // 3000 is no power of two, so this answer cannot be the device's own, and it shows that an
    // override is not held to that rule.
    setenv("SUITE_SECTOR_SIZE", "3000", 1);
    EXPECT_EQ(GetVolumeSectorSize(dir.Wide()), 3000u);
    // Anything but a positive number leaves the volume's own answer.
    for (const char* bad : { "0", "-512", "12x", "", "99999999999" }) {
        // The last value is positive but above 4294967295, the largest DWORD, so it has to be
        // refused rather than cut down to 32 bits.
        setenv("SUITE_SECTOR_SIZE", bad, 1);
        EXPECT_EQ(GetVolumeSectorSize(dir.Wide()), real) << bad;
    }
    unsetenv("SUITE_SECTOR_SIZE");
}

TEST(Volumes, FreeSpaceComesFromTheFileSystemOrTheClaim)
{
    CTempDir dir;
    unsetenv("SUITE_FREE_SPACE");
    ULARGE_INTEGER caller {}, total {}, free {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide().c_str(), &caller, &total, &free));
    EXPECT_GT(total.QuadPart, 0u);
    // The caller's share may be smaller than the volume's free space, for instance where blocks
    // are reserved for root, but not larger.
    EXPECT_LE(caller.QuadPart, free.QuadPart);
    EXPECT_LE(free.QuadPart, total.QuadPart);
    EXPECT_TRUE(GetDiskFreeSpaceExW(dir.Wide().c_str(), nullptr, nullptr, nullptr));
    // Cleared first, so that the code read below can only come from the failing call.
    SetLastError(0);
    EXPECT_FALSE(GetDiskFreeSpaceExW(dir.Wide("missing/folder").c_str(), &caller, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // The claim holds for its folder and below it, not for a sibling whose
    // name starts the same.
    const std::string claim = "1000:" + dir.Narrow("out");
    // A claim is a byte count, a colon and an absolute folder. The folder itself is made only
    // afterwards.
    setenv("SUITE_FREE_SPACE", claim.c_str(), 1);
    ASSERT_EQ(mkdir(dir.Narrow("out").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Narrow("out/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.Narrow("outer").c_str(), 0700), 0);
    for (const char* below : { "out", "out/", "out/sub" }) {
        ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide(below).c_str(), &caller, &total, &free)) << below;
        EXPECT_EQ(caller.QuadPart, 1000u) << below;
        EXPECT_EQ(free.QuadPart, 1000u) << below;
    }
    // "outer" begins with "out", so a bare prefix comparison would hand it the claimed 1000 bytes.
    // The check counts on the test disk having more than that free.
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide("outer").c_str(), &caller, nullptr, nullptr));
    EXPECT_GT(caller.QuadPart, 1000u);
    // In turn: no folder, no number, a folder that is not absolute, and nothing at all. Each must
    // fall back to the real free space instead of failing the call.
    for (const char* bad : { "1000", "x:/", "1000:relative", "" }) {
        setenv("SUITE_FREE_SPACE", bad, 1);
        ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide("out").c_str(), &caller, nullptr, nullptr));
        EXPECT_GT(caller.QuadPart, 1000u) << bad;
    }
    unsetenv("SUITE_FREE_SPACE");
}

TEST(Volumes, ClustersAgreeWithTheBytesWithAndWithoutTheClaim)
{
    CTempDir dir;
    unsetenv("SUITE_FREE_SPACE");
    unsetenv("SUITE_SECTOR_SIZE");
    // Compares the cluster-based query with the byte-based one for the same folder. An ASSERT that
    // fails in here leaves only the lambda, so the test goes on with its next step.
    const auto check = [&](ULONGLONG expectFreeAtMost) {
        DWORD sectors = 0, bytes = 0, free = 0, total = 0;
        ASSERT_TRUE(GetDiskFreeSpaceW(dir.Wide().c_str(), &sectors, &bytes, &free, &total));
        ULARGE_INTEGER caller {}, size {};
        ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Wide().c_str(), &caller, &size, nullptr));
        EXPECT_EQ(bytes, GetVolumeSectorSize(dir.Wide()));
        const ULONGLONG cluster = static_cast<ULONGLONG>(sectors) * bytes;
        ASSERT_GT(cluster, 0u);
        // The same bytes, to within one cluster (or capped at 32 bits of
        // clusters); a real disk's free space moves with what other
        // programs write between the two calls, a claimed one does not.
        const double moved = expectFreeAtMost == ~0ull ? static_cast<double>((256ull << 20) / cluster) : 0.0;
        // With 4096-byte clusters the tolerance is 256 MiB / 4096 = 65536 clusters on a real disk.
        // Under a claim it is zero, so the two calls must agree exactly.
        EXPECT_NEAR(static_cast<double>(free),
            static_cast<double>(std::min<ULONGLONG>(caller.QuadPart / cluster, 0xFFFFFFFFull)), moved);
        // The total gets no tolerance, since other programs' writes do not change the size of the
        // volume.
        EXPECT_EQ(total, std::min<ULONGLONG>(size.QuadPart / cluster, 0xFFFFFFFFull));
        // Free clusters are rounded down, so they never promise more than the claim: 1000000 bytes
        // in 4096-byte clusters are 244 clusters, or 999424 bytes.
        EXPECT_LE(static_cast<ULONGLONG>(free) * cluster, expectFreeAtMost);
    };
    // The largest ULONGLONG stands for "no claim". It selects the wide tolerance and makes the
    // upper bound hold for any disk.
    check(~0ull);
    const std::string claim = "1000000:" + dir.Narrow();
    setenv("SUITE_FREE_SPACE", claim.c_str(), 1);
    check(1000000);
    // An odd sector size shows that the cluster arithmetic follows the override and does not rely
    // on powers of two.
    setenv("SUITE_SECTOR_SIZE", "4097", 1);
    check(1000000);
    unsetenv("SUITE_SECTOR_SIZE");
    unsetenv("SUITE_FREE_SPACE");
    EXPECT_FALSE(GetDiskFreeSpaceW(dir.Wide("missing/folder").c_str(), nullptr, nullptr, nullptr, nullptr));
}

namespace {

// A buffer aligned to `alignment`, of `length` bytes.
struct CAlignedBuffer {
    // Allocates `alignment` spare bytes and skips forward to the first aligned address. With
    // alignment 4096 and storage starting 16 bytes past a boundary, it skips 4080; the outer
    // modulo turns a skip of 4096 into 0 when storage is already aligned.
    CAlignedBuffer(std::size_t alignment, std::size_t length)
        : storage(length + alignment)
    {
        const auto at = reinterpret_cast<std::uintptr_t>(storage.data());
        data = storage.data() + (alignment - at % alignment) % alignment;
    }
    // Owns the bytes that `data` points into, so it must not be resized while `data` is in use.
    std::vector<char> storage;
    char* data { nullptr };
};

} // namespace

// Unbuffered files keep the alignment rules on every path: the system's
// cache bypassed on a real volume, the rules alone on a tmpfs and with a
// forced sector size.
TEST(Volumes, UnbufferedFilesTakeOnlyWholeAlignedSectors)
{
    CTempDir disk;
    struct CCase {
        const char* name;
        std::string folder;
        const char* forced; // SUITE_SECTOR_SIZE, or null
    };
    // Both cases use the same folder and thus the same file name, which works because each pass
    // unlinks its file before the next one starts.
    std::vector<CCase> cases = { { "disk", disk.Narrow(), nullptr }, { "forced", disk.Narrow(), "4096" } };
    struct stat shm {};
    // The tmpfs case is added only where /dev/shm is a writable folder; elsewhere the test runs
    // with the other two.
    if (stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && access("/dev/shm", W_OK) == 0)
        cases.push_back({ "tmpfs", "/dev/shm", nullptr });
    for (const CCase& c : cases) {
        if (c.forced != nullptr)
            setenv("SUITE_SECTOR_SIZE", c.forced, 1);
        else
            unsetenv("SUITE_SECTOR_SIZE");
        // The process id keeps runs at the same time apart, as /dev/shm is shared by the whole
        // machine.
        const std::string path = c.folder + "/unbuffered-" + std::to_string(getpid()) + ".bin";
        // Widens byte by byte, which is right only for ASCII paths.
        const std::u16string wide(path.begin(), path.end());
        const DWORD sector = GetVolumeSectorSize(CString(wide.c_str()).Left(static_cast<int>(wide.rfind(u'/'))));
        ASSERT_GT(sector, 0u) << c.name;
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
            FILE_FLAG_NO_BUFFERING, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << c.name;
        // A forced sector size is no device's: the rules alone. Elsewhere the
        // file system decides (newer tmpfs takes O_DIRECT too).
        if (c.forced != nullptr) {
            EXPECT_FALSE(IsDirectFileHandle(file)) << c.name;
        }
        // Whether the cache was bypassed goes into the test report instead of deciding the result,
        // because it depends on the machine.
        RecordProperty(std::string(c.name) + "_direct", IsDirectFileHandle(file) ? 1 : 0);
        // Four sectors, though only two are written, so that the read further down can ask for
        // more than the file holds.
        CAlignedBuffer block(sector, 4 * sector);
        std::memset(block.data, 'x', 4 * sector);
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(file, block.data, 2 * sector, &done, nullptr)) << c.name << " " << GetLastError();
        EXPECT_EQ(done, 2 * sector);
        // A length, a buffer or a position off the sector: refused.
        SetLastError(0);
        EXPECT_FALSE(WriteFile(file, block.data, sector - 1, &done, nullptr)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(WriteFile(file, block.data + 1, sector, &done, nullptr)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        LARGE_INTEGER to {};
        to.QuadPart = 1;
        // Moving to an odd position is itself allowed; the refusal comes with the read that starts
        // there.
        ASSERT_TRUE(SetFilePointerEx(file, to, nullptr, FILE_BEGIN));
        EXPECT_FALSE(ReadFile(file, block.data, sector, &done, nullptr)) << c.name;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        // Whole sectors read back, and the end is set where asked.
        to.QuadPart = 0;
        ASSERT_TRUE(SetFilePointerEx(file, to, nullptr, FILE_BEGIN));
        // Asking for four sectors of a two-sector file succeeds with a short count, as the request
        // is aligned even though the data ends early.
        EXPECT_TRUE(ReadFile(file, block.data, 4 * sector, &done, nullptr)) << c.name << " " << GetLastError();
        EXPECT_EQ(done, 2 * sector);
        // The end of the file is free of the sector rule: with 4096-byte sectors the file is cut
        // to 4103 bytes, which stat confirms after the close.
        to.QuadPart = sector + 7;
        ASSERT_TRUE(SetFilePointerEx(file, to, nullptr, FILE_BEGIN));
        EXPECT_TRUE(SetEndOfFile(file)) << c.name;
        EXPECT_TRUE(FlushFileBuffers(file)) << c.name;
        CloseHandle(file);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(sector + 7)) << c.name;
        unlink(path.c_str());
    }
    unsetenv("SUITE_SECTOR_SIZE");
}

#include "platform/kernel/DeclaredVolumes.h"

#include "platform/base/TextConv.h"

#include <filesystem>
#include <fstream>

namespace {

// Turns UTF-16 into UTF-8 for failure messages; null shows as empty text.
std::string Shown(const char16_t* text)
{
    std::string out;
    Utf16ToUtf8(text != nullptr ? text : u"", out);
    return out;
}

// Declarations in a file of the test's own, which SUITE_VOLUMES points at.
class DeclaredVolumes : public ::testing::Test {
protected:
    // The sections differ on purpose: V's folder ends in a slash and has no Type, w is in lower
    // case, and R names a folder that is not created. The temporary stream is destroyed at the end
    // of its statement, so the file is complete before the variable points at it.
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.Path() / "san");
        std::filesystem::create_directories(m_dir.Path() / "work");
        std::ofstream(m_dir.Path() / "volumes.ini") << "[V:]\nFolder=" << m_dir.Narrow("san") << "/\nLabel=HaldenSAN\n"
                                                    << "FileSystem=SNFS\n\n[w:]\nFolder=" << m_dir.Narrow("work")
                                                    << "\nLabel=Work\nFileSystem=cvfs\nType=Fixed\n\n"
                                                    << "[R:]\nFolder=" << m_dir.Narrow("gone")
                                                    << "\nType=removable\n\n[Q:]\nFolder=relative/folder\n";
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
    }
    void TearDown() override { unsetenv("SUITE_VOLUMES"); }

    CTempDir m_dir;
};

TEST_F(DeclaredVolumes, DeclaredLettersAreDrivesWithTheirNames)
{
    // Q's folder is not absolute, so Q declares nothing.
    EXPECT_EQ(GetLogicalDrives(), 1u << ('R' - 'A') | 1u << ('V' - 'A') | 1u << ('W' - 'A'));
    EXPECT_EQ(GetDriveTypeW(u"V:\\"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(u"w:/"), DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeW(u"R:\\"), DRIVE_REMOVABLE);
    // Only a letter, a colon and one slash count as a root, so even the declared V fails without
    // its slash or with a folder after it.
    for (const char16_t* root : { u"X:\\", u"Q:\\", u"V:", u"V:\\a", u"", u"\\" })
        EXPECT_EQ(GetDriveTypeW(root), DRIVE_NO_ROOT_DIR) << Shown(root);
    EXPECT_EQ(GetDriveTypeW(nullptr), DRIVE_NO_ROOT_DIR);

    const struct {
        const char16_t* root;
        const char16_t* label;
        const char16_t* fileSystem;
    } cases[] = { { u"V:\\", u"HaldenSAN", u"SNFS" }, { u"W:\\", u"Work", u"cvfs" } };
    for (const auto& c : cases) {
        WCHAR label[32] {};
        WCHAR fileSystem[32] {};
        DWORD serial = 0, longest = 0, flags = 0;
        ASSERT_TRUE(GetVolumeInformationW(c.root, label, 32, &serial, &longest, &flags, fileSystem, 32));
        EXPECT_EQ(CString(label), CString(c.label));
        EXPECT_EQ(CString(fileSystem), CString(c.fileSystem));
        EXPECT_EQ(longest, 255u);
        EXPECT_NE(flags & FILE_CASE_PRESERVED_NAMES, 0u);
    }
    // "HaldenSAN" needs nine characters and a terminator, so four cannot hold it.
    WCHAR tiny[4] {};
    EXPECT_FALSE(GetVolumeInformationW(u"V:\\", tiny, 4, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A declared letter whose folder is not there, and a letter not declared.
    for (const char16_t* root : { u"R:\\", u"X:\\" }) {
        EXPECT_FALSE(GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }

    // The setting moves with the environment: no file, no drives.
    setenv("SUITE_VOLUMES", m_dir.Narrow("none.ini").c_str(), 1);
    EXPECT_EQ(GetLogicalDrives(), 0u);
    EXPECT_EQ(GetDriveTypeW(u"V:\\"), DRIVE_NO_ROOT_DIR);
}

TEST_F(DeclaredVolumes, PathsOnADeclaredLetterTurnIntoPathsBelowItsFolder)
{
    const CString san(m_dir.Wide("san"));
    // The expected paths show the clean-up: either slash works, doubled and trailing ones go, and
    // "." drops out. V's own trailing slash must not double the separator either.
    const struct {
        const char16_t* path;
        CString native;
    } good[] = {
        { u"V:\\HaldenAVFiles\\x", san + u"/HaldenAVFiles/x" },
        { u"v:/HaldenAVFiles//Bin1\\.\\Clip01\\", san + u"/HaldenAVFiles/Bin1/Clip01" },
        { u"V:", san },
        { u"V:\\", san },
    };
    for (const auto& c : good) {
        CString native;
        ASSERT_TRUE(DrivePathToNative(c.path, native)) << Shown(c.path);
        EXPECT_EQ(native, c.native);
    }
    // A path that does not start at the root of a declared letter gives ERROR_PATH_NOT_FOUND. One
    // that does, but holds ".." or a control character, gives ERROR_BAD_PATHNAME.
    const struct {
        const char16_t* path;
        DWORD error;
    } bad[] = {
        { u"X:\\HaldenAVFiles\\x", ERROR_PATH_NOT_FOUND },
        { u"Q:\\x", ERROR_PATH_NOT_FOUND },
        { u"VV:\\x", ERROR_PATH_NOT_FOUND },
        { u"V:relative", ERROR_PATH_NOT_FOUND },
        { u"/srv/x", ERROR_PATH_NOT_FOUND },
        { u"", ERROR_PATH_NOT_FOUND },
        { u"V:\\HaldenAVFiles\\..\\..\\etc\\passwd", ERROR_BAD_PATHNAME },
        { u"V:\\a\x0001b", ERROR_BAD_PATHNAME },
    };
    for (const auto& c : bad) {
        // A recognisable value shows that a failed call leaves the caller's string alone.
        CString native(u"kept");
        EXPECT_FALSE(DrivePathToNative(c.path, native)) << Shown(c.path);
        EXPECT_EQ(GetLastError(), c.error) << Shown(c.path);
        EXPECT_EQ(native, CString(u"kept"));
    }
}

} // namespace
