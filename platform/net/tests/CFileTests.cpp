/*
 * Drives CFile, CFileFind and CFileException against real files, folders, links and small mounted
 * volumes. A failing constructor, Seek or Write throws a CFileException by pointer, while a
 * failing Open returns FALSE and fills the exception object it was given. Catch turns a throw into
 * a plain CThrown value, so a test can compare cause, system error and file name after the
 * exception is gone. Tests that expect a failure also look at the disk afterwards, to show that
 * nothing was made or changed.
 */
#include "platform/net/CFile.h"

#include "platform/testing/SmallVolume.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(CFile, ReadsSeeksAndReportsFailuresAsFileExceptions)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.bin", "0123456789");
    CFile file;
    ASSERT_TRUE(file.Open(dir.Wide("a.bin").c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(file.GetLength(), 10u);
    char buffer[4] {};
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Two before the end of 10 bytes is position 8, so the next read of 4 returns the 2 bytes left
    // and the one after it returns 0. The end of the file shows as a short count, not as an
    // exception.
    EXPECT_EQ(file.Seek(-2, CFile::end), 8u);
    EXPECT_EQ(file.Read(buffer, 4), 2u);
    EXPECT_EQ(file.Read(buffer, 4), 0u);
    try {
        // 7 is not an origin that Seek accepts. The ADD_FAILURE after it is needed because a Seek
        // that returned normally would otherwise leave the try block without a failed check.
        file.Seek(0, 7);
        ADD_FAILURE() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, static_cast<LONG>(ERROR_INVALID_PARAMETER));
        // The exception arrives by pointer and belongs to the handler, so its fields must be read
        // before Delete.
        e->Delete();
    }
    // Abort leaves the object without handle or name, and the same object is opened again below.
    file.Abort();
    EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(file.m_strFileName.IsEmpty());

    CFileException error;
    EXPECT_FALSE(file.Open(dir.Wide("missing").c_str(), CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    char16_t text[256];
    ASSERT_TRUE(error.GetErrorMessage(text, 256));
    EXPECT_NE(CString(text).Find(u"missing"), -1);
}

TEST(CFileFind, LooksOneEntryAhead)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.txt", "1");
    WriteWholeFile(dir.Path() / "b.txt", "22");
    CFileFind find;
    ASSERT_TRUE(find.FindFile(dir.Wide("*.txt").c_str()));
    EXPECT_TRUE(find.GetFileName().IsEmpty()); // not on an entry yet
    // The result tells whether another entry follows the one just moved to, not whether the move
    // worked. With two files the first call gives TRUE on a.txt and the second gives FALSE on
    // b.txt, so a loop that stops at FALSE before using the entry loses the last file.
    EXPECT_TRUE(find.FindNextFile());
    EXPECT_EQ(find.GetFileName(), CString(u"a.txt"));
    EXPECT_EQ(find.GetLength(), 1u);
    EXPECT_FALSE(find.FindNextFile()); // the last entry, still readable
    EXPECT_EQ(find.GetFileName(), CString(u"b.txt"));
    EXPECT_EQ(find.GetLength(), 2u);
    EXPECT_FALSE(find.IsDirectory());
    FILETIME written {};
    EXPECT_TRUE(find.GetLastWriteTime(&written));
    // The high half counts steps of 2^32 times 100 ns, about 429 seconds, from 1601, so it is zero
    // only for a time that was never filled in or lies in the first minutes of that year.
    EXPECT_NE(written.dwHighDateTime, 0u);
}

namespace {

// What a CFile call threw: its cause and system error, or "none".
struct CThrown {
    int cause { CFileException::none };
    LONG osError { 0 };
    CString fileName;
    // Set only in the handler, so an exception whose cause is none can still be told from a call
    // that did not throw.
    bool thrown { false };
};

// Copies the fields out before Delete ends the exception, so the caller holds no pointer to it.
// Exceptions of other types are not caught here and fail the test.
template <class TCall>
CThrown Catch(TCall call)
{
    CThrown result;
    try {
        call();
    } catch (CFileException* e) {
        result = CThrown { e->m_cause, e->m_lOsError, e->m_strFileName, true };
        e->Delete();
    }
    return result;
}

// Without modeNoTruncate an existing file is emptied by the open itself.
constexpr UINT kCreate = CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite;

} // namespace

TEST(CFile, CreateTruncatesAndWhatIsWrittenReadsBack)
{
    CTempDir dir;
    WriteWholeFile(dir.Path() / "a.dwj", "an older and longer text");
    {
        CFile file(dir.Wide("a.dwj").c_str(), kCreate);
        // Checked before the first Write, so the length of 0 comes from opening the file and not
        // from writing it.
        EXPECT_EQ(file.GetLength(), 0u);
        file.Write("new", 3);
        // An empty write must neither throw nor move the position: 3 + 0 + 5 gives the 8 expected
        // below.
        file.Write("", 0);
        file.Write(" text", 5);
        EXPECT_EQ(file.GetPosition(), 8u);
        file.Close();
    }
    EXPECT_EQ(ReadWholeFile(dir.Path() / "a.dwj"), "new text");

    // Read and write on one handle; a new file is made; modeNoTruncate keeps what is there.
    CFile both(dir.Wide("b.bin").c_str(), CFile::modeCreate | CFile::modeReadWrite);
    both.Write("0123456789", 10);
    // The write left the position at 10, where a read would find nothing. From position 2 the four
    // bytes are 2345.
    both.Seek(2, CFile::begin);
    char buffer[4] {};
    EXPECT_EQ(both.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "2345");
    both.Close();
    CFile kept(dir.Wide("b.bin").c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite);
    EXPECT_EQ(kept.GetLength(), 10u);
    kept.Close();

    // Through a link to a file: the file it points at is truncated and
    // written, and the link stays a link.
    WriteWholeFile(dir.Path() / "target.dwj", "old");
    std::filesystem::create_symlink(dir.Path() / "target.dwj", dir.Path() / "link.dwj");
    CFile linked(dir.Wide("link.dwj").c_str(), kCreate);
    linked.Write("through", 7);
    linked.Close();
    EXPECT_EQ(ReadWholeFile(dir.Path() / "target.dwj"), "through");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / "link.dwj"));

    // A handle opened for reading refuses a write.
    CFile reader(dir.Wide("target.dwj").c_str(), CFile::modeRead | CFile::shareDenyNone);
    const CThrown refused = Catch([&] { reader.Write("x", 1); });
    EXPECT_TRUE(refused.thrown);
    EXPECT_EQ(refused.cause, CFileException::accessDenied);
    EXPECT_EQ(refused.fileName, CString(dir.Wide("target.dwj").c_str()));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "target.dwj"), "through");
}

TEST(CFile, ACreateThatCannotBeMadeThrowsAndTouchesNothing)
{
    CTempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder");
    ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
    // The target gone.dwj does not exist. A create that followed the link would make it, which the
    // check after the loop would notice.
    std::filesystem::create_symlink(dir.Path() / "gone.dwj", dir.Path() / "dangling.dwj");
    WriteWholeFile(dir.Path() / "locked.dwj", "kept");
    std::filesystem::permissions(dir.Path() / "locked.dwj", std::filesystem::perms::owner_read);
    struct Case {
        const char* name;
        int cause;
        DWORD error;
    };
    const Case cases[] = {
        { "missing/a.dwj", CFileException::badPath, ERROR_PATH_NOT_FOUND },
        // A folder, a FIFO (never waited on) or a link to nothing where the
        // file should be: refused at once, nothing made anywhere.
        { "folder", CFileException::accessDenied, ERROR_ACCESS_DENIED },
        { "fifo", CFileException::accessDenied, ERROR_ACCESS_DENIED },
        { "dangling.dwj", CFileException::badPath, ERROR_PATH_NOT_FOUND },
        { "locked.dwj", CFileException::accessDenied, ERROR_ACCESS_DENIED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CThrown thrown = Catch([&] { CFile file(dir.Wide(c.name).c_str(), kCreate); });
        EXPECT_TRUE(thrown.thrown);
        EXPECT_EQ(thrown.cause, c.cause);
        EXPECT_EQ(thrown.osError, static_cast<LONG>(c.error));
        EXPECT_EQ(thrown.fileName, CString(dir.Wide(c.name).c_str()));
        // Open says the same without throwing.
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(dir.Wide(c.name).c_str(), kCreate, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_EQ(file.m_hFile, INVALID_HANDLE_VALUE);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "gone.dwj"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.Path() / "fifo"));
    EXPECT_EQ(ReadWholeFile(dir.Path() / "locked.dwj"), "kept");
}

TEST(CFile, ACreateInAReadOnlyFolderThrows)
{
    // Root writes into a folder without write bits, so the folder is a
    // file system mounted read-only where the test may mount one.
    CTempDir plain;
    // Stays null unless the test runs as root. The code below uses that to choose the file name
    // and to decide whether permissions must be restored.
    std::unique_ptr<CSmallVolume> volume;
    std::filesystem::path folder = plain.Path();
    if (geteuid() == 0) {
        volume = std::make_unique<CSmallVolume>(64);
        // A remount changes the flags of the file system already mounted at this path, so source
        // and type can be null.
        if (!volume->IsMounted() || mount(nullptr, volume->Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            GTEST_SKIP() << "root, and no read-only file system can be mounted here";
        folder = volume->Path();
    } else {
        // Read and execute without write lets the folder be entered but no entry be added to it.
        std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    const std::u16string name = volume != nullptr ? volume->Wide("a.dwj") : plain.Wide("a.dwj");
    const CThrown thrown = Catch([&] { CFile file(name.c_str(), kCreate); });
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.cause, CFileException::accessDenied);
    EXPECT_FALSE(std::filesystem::exists(folder / "a.dwj"));
    // Only the branch without a volume changed the folder's bits, so only that one gives them
    // back, before the CTempDir goes.
    if (volume == nullptr)
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
}

TEST(CFile, AWriteToAFullDiskThrowsDiskFull)
{
    CSmallVolume volume(64);
    if (!volume.IsMounted())
        GTEST_SKIP() << "cannot mount a small file system here";
    CFile file(volume.Wide("a.dwj").c_str(), kCreate);
    const std::string block(4096, 'x');
    const CThrown thrown = Catch([&] {
        // Offers up to 64 blocks of 4096 bytes, 256 KiB in all. The volume must run out before the
        // loop ends, and the first Write that fails leaves the loop.
        for (int i = 0; i < 64; ++i)
            file.Write(block.data(), static_cast<UINT>(block.size()));
    });
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.cause, CFileException::diskFull);
    EXPECT_EQ(thrown.osError, static_cast<LONG>(ERROR_DISK_FULL));
    EXPECT_EQ(thrown.fileName, CString(volume.Wide("a.dwj").c_str()));
    char16_t text[256];
    // The thrown exception was already deleted in Catch, so an equal one is built from the copied
    // fields to get its message.
    CFileException(thrown.cause, thrown.osError, thrown.fileName).GetErrorMessage(text, 256);
    EXPECT_EQ(CString(text), CString(u"Disk full while accessing ") + thrown.fileName + u".");
    file.Close();
}
