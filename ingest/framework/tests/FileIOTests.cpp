/*
 * Checks block-wise file copying by writing real files and comparing them byte for byte. Each copy
 * runs through a pair of file objects: the requested block size is set before Open, reads go on
 * until one gives zero bytes, and Close cuts an aligned target back to its true length. The sector
 * size is steered through the environment variable SUITE_SECTOR_SIZE, which all tests of the
 * process share, so a test that sets it must unset it again. The remaining tests pin the block
 * size, a failing trim and the error codes of Open.
 */
#include "ingest/framework/FileIO.h"

#include "platform/base/WinError.h"
#include "platform/kernel/Files.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Widens each byte to one UTF-16 unit, which is right for ASCII paths only; the tests here use
// such names.
CString Wide(const fs::path& path)
{
    const std::string text = path.string();
    return CString(std::u16string(text.begin(), text.end()).c_str());
}

// The quotient term shifts the sequence by one every 4093 bytes. Without it the bytes would repeat
// every 256, and swapped 4096-byte sectors would look alike; with it byte 0 is 0 and byte 4096 is
// 1.
std::string Pattern(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4093) & 0xFF);
    return bytes;
}

// Copies as the copy worker does: 1 MiB reads, each written as it came.
void Copy(const fs::path& from, const fs::path& to, DWORD requestedBlock, bool* aligned)
{
    FileLib::CFileIO source;
    FileLib::CFileIO target;
    // Set before Open, because the mode is already settled once Open returns: IsAligned is asked
    // right after it.
    source.SetRequestedBlockSize(requestedBlock);
    target.SetRequestedBlockSize(requestedBlock);
    ASSERT_EQ(source.Open(GENERIC_READ, Wide(from), OPEN_EXISTING), S_OK);
    ASSERT_EQ(target.Open(GENERIC_WRITE, Wide(to), CREATE_ALWAYS), S_OK);
    *aligned = target.IsAligned();
    // Read is given no length, so the buffer must have room for a whole block.
    std::vector<BYTE> buffer(FileLib::kFileIOBlockSize);
    for (;;) {
        // The end of the source is a successful read of zero bytes, not an error code.
        DWORD read = 0;
        ASSERT_EQ(source.Read(buffer.data(), &read), S_OK);
        if (read == 0)
            break;
        DWORD written = 0;
        ASSERT_EQ(target.Write(read, buffer.data(), &written), S_OK);
        ASSERT_EQ(written, read);
    }
    // The results of Close count as part of the copy, since the target gets its exact length only
    // there.
    EXPECT_EQ(source.Close(), S_OK);
    EXPECT_EQ(target.Close(), S_OK);
}

struct CVolumeCase {
    const char* name;
    const char* forcedSector; // SUITE_SECTOR_SIZE, or null
    DWORD requestedBlock;     // 0: ordinary calls
    bool tmpfs;
};

TEST(FileIO, CopiesAreByteIdenticalAndOfExactLengthOnEveryPath)
{
    CTempDir disk;
    std::vector<CVolumeCase> volumes = {
        { "aligned", nullptr, FileLib::kFileIOBlockSize, false },
        { "plain", nullptr, 0, false },
        { "sector 4096", "4096", FileLib::kFileIOBlockSize, false },
        { "sector 4097", "4097", FileLib::kFileIOBlockSize, false },
    };
    // Where /dev/shm is absent or not writable this case is left out and the test still passes.
    if (access("/dev/shm", W_OK) == 0)
        volumes.push_back({ "tmpfs", nullptr, FileLib::kFileIOBlockSize, true });
    for (const CVolumeCase& volume : volumes) {
        // Settled anew for each volume before any file is opened, so that no forced sector carries
        // over from the case before.
        if (volume.forcedSector != nullptr)
            setenv("SUITE_SECTOR_SIZE", volume.forcedSector, 1);
        else
            unsetenv("SUITE_SECTOR_SIZE");
        // The process id keeps runs at the same time apart in the shared /dev/shm. That folder
        // lies outside the temporary directory and so is removed by hand below.
        const fs::path folder = volume.tmpfs ? fs::path("/dev/shm") / ("fileio-" + std::to_string(getpid())) : disk.Path() / "v";
        fs::create_directories(folder);
        const DWORD sector = volume.forcedSector != nullptr ? static_cast<DWORD>(std::atoi(volume.forcedSector)) : 512;
        const std::size_t block = 1048576;
        // Sizes on both sides of a sector and of a block, where padding and trimming change. The
        // last is 3 * 1048576 + 4099 = 3149827 bytes: three full blocks and a tail that is no
        // multiple of 512, 4096 or 4097.
        for (const std::size_t size : { std::size_t { 0 }, std::size_t { 1 }, std::size_t { sector - 1 }, std::size_t { sector },
                 std::size_t { sector + 1 }, block - 1, block, block + 1, 3 * block + 4099 }) {
            const std::string bytes = Pattern(size);
            WriteWholeFile(folder / "source", bytes);
            bool aligned = false;
            Copy(folder / "source", folder / "copy", volume.requestedBlock, &aligned);
            EXPECT_EQ(aligned, volume.requestedBlock != 0) << volume.name;
            EXPECT_EQ(fs::file_size(folder / "copy"), size) << volume.name << " " << size;
            // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of pattern.
            EXPECT_TRUE(ReadWholeFile(folder / "copy") == bytes) << volume.name << " " << size;
        }
        if (volume.tmpfs)
            fs::remove_all(folder);
    }
    unsetenv("SUITE_SECTOR_SIZE");
}

TEST(FileIO, ASectorThatDoesNotDivideTheBlockGivesWholeSectors)
{
    CTempDir dir;
    setenv("SUITE_SECTOR_SIZE", "4097", 1);
    FileLib::CFileIO file;
    ASSERT_EQ(file.Open(GENERIC_WRITE, Wide(dir.Path() / "out"), CREATE_ALWAYS), S_OK);
    EXPECT_TRUE(file.IsAligned());
    // 1048576 / 4097 is a little under 256, so the block is rounded down to 255 * 4097 = 1044735
    // bytes.
    EXPECT_EQ(file.BlockSize(), 1044735u) << "255 sectors";
    // The refused second Open leaves the first file open, as the successful Close after it shows.
    EXPECT_EQ(file.Open(GENERIC_READ, Wide(dir.Path() / "out"), OPEN_EXISTING), E_ACCESSDENIED) << "one file at a time";
    EXPECT_EQ(file.Close(), S_OK);
    unsetenv("SUITE_SECTOR_SIZE");
}

// 1000 is no multiple of 512, so the aligned write needs padding that Close must cut off. No block
// size is requested here: aligned is the default.
TEST(FileIO, AThousandBytesWrittenInBlocksEndAThousandBytesLong)
{
    CTempDir dir;
    const std::string bytes = Pattern(1000);
    FileLib::CFileIO file;
    ASSERT_EQ(file.Open(GENERIC_WRITE, Wide(dir.Path() / "out"), CREATE_ALWAYS), S_OK);
    ASSERT_TRUE(file.IsAligned());
    DWORD written = 0;
    ASSERT_EQ(file.Write(1000, bytes.data(), &written), S_OK);
    EXPECT_EQ(file.Close(), S_OK);
    EXPECT_EQ(ReadWholeFile(dir.Path() / "out"), bytes);
}

// A destination that cannot be cut back to its length keeps a block of
// padding: Close says so, and the copy fails instead of passing as good.
TEST(FileIO, ATrimThatFailsIsReportedByClose)
{
    CTempDir dir;
    const fs::path out = dir.Path() / "out";
    FileLib::CFileIO file;
    ASSERT_EQ(file.Open(GENERIC_WRITE, Wide(out), CREATE_ALWAYS), S_OK);
    ASSERT_TRUE(file.IsAligned());
    DWORD written = 0;
    ASSERT_EQ(file.Write(1000, Pattern(1000).data(), &written), S_OK);
    // Mode bits are checked when a file is opened, not on a descriptor already held, so the change
    // affects only what Close opens by name.
    ASSERT_EQ(chmod(out.c_str(), 0444), 0); // made read-only meanwhile
    EXPECT_TRUE(FAILED(file.Close()));
    // A failed Close still gives up the file, so the object does not stay open.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_NE(fs::file_size(out), 1000u);
}

TEST(FileIO, FailuresToOpenAreTheSystemsCodes)
{
    CTempDir dir;
    FileLib::CFileIO file;
    // Open wraps the system code in an HRESULT, while OpenFile below returns the bare code. A
    // missing file and a missing folder on the way give different codes.
    EXPECT_EQ(file.Open(GENERIC_READ, Wide(dir.Path() / "missing"), OPEN_EXISTING), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.OpenFile(Wide(dir.Path() / "no" / "folder"), GENERIC_WRITE, CREATE_ALWAYS, 0), ERROR_PATH_NOT_FOUND);
}

} // namespace
