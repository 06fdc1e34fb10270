/*
 * Drives the choice, creation and clean-up of the editor link's work folder against real
 * directories. SetWorkFolder or EnsureWorkFolder settles the folder, GetWorkFolder reports it, and
 * CleanupWorkFolder takes it away as far as the delete flag and the folder's contents allow. That
 * choice is shared by the whole process, so the fixture's environment resets it around each
 * fixture test. A reset in the middle of a test stands for a new run of the program: the choice is
 * forgotten while the files stay on disk. Other tests cover deleting trees with links in them, the
 * limits on work file names and threads asking at once.
 */
#include "discwright/engine/HostContent.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Paths.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

class HostWorkFolderTest : public ::testing::Test {
protected:
    // Must stay declared before m_base: members are initialised in this order, and m_base is built
    // from the environment's folder.
    CHostTestEnvironment m_environment;
    fs::path m_base { m_environment.Folder() / "out" };

    // The environment makes only its run and temp folders, so the base is created here. Without it
    // the tests would meet the missing-base case instead of their own.
    void SetUp() override { fs::create_directory(m_base); }
};

TEST_F(HostWorkFolderTest, MakesDvdTempInTheBaseAndKeepsItForTheSameBase)
{
    // In these calls the third argument asks for the path alone, with nothing created, and the
    // fourth for a random suffix. The second stays FALSE throughout.
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE);
    EXPECT_EQ(GetWorkFolder(), WidePath(m_base / "DVD_Temp") + u"/");
    EXPECT_EQ(GetWorkBase(), WidePath(m_base) + u"/");
    EXPECT_TRUE(fs::is_directory(m_base / "DVD_Temp"));
    Touch(m_base / "DVD_Temp" / "export.mpg");
    // The base with a slash at its end is still the same base, so the export already in the folder
    // must survive this call.
    SetWorkFolder(WidePath(m_base) + u"/", FALSE, FALSE, FALSE);
    EXPECT_TRUE(fs::exists(m_base / "DVD_Temp" / "export.mpg"));

    // A random folder stays as well.
    ResetWorkFolderState();
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, TRUE);
    const CString random = GetWorkFolder();
    // The 10 characters past the base are "/DVD_Temp-": one slash, eight letters and underscore,
    // one hyphen.
    EXPECT_EQ(random.Left(WidePath(m_base).GetLength() + 10), WidePath(m_base) + u"/DVD_Temp-");
    // 19 is those 10 characters, the 8 digits of the random tag and the closing slash.
    EXPECT_EQ(random.GetLength(), WidePath(m_base).GetLength() + 19);
    // No random folder is asked for now, yet the base is unchanged, so the folder in use wins over
    // the plain name.
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE);
    EXPECT_EQ(GetWorkFolder(), random);

    // Removed since (an earlier build's output cleared): made again, so the
    // editor's next export has a folder to go to.
    fs::remove_all(random.Str().substr(0, random.GetLength() - 1));
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE);
    const CString again = GetWorkFolder();
    // Compares only the 9 characters of "/DVD_Temp", so a plain and a suffixed name both pass;
    // which of them is made again is left open.
    EXPECT_EQ(again.Left(WidePath(m_base).GetLength() + 9), WidePath(m_base) + u"/DVD_Temp");
    EXPECT_TRUE(fs::is_directory(again.Str().substr(0, again.GetLength() - 1)));
}

TEST_F(HostWorkFolderTest, FallsBackToARandomSuffixThenToTheUncreatedPath)
{
    Touch(m_base / "DVD_Temp"); // a file in the way
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE);
    const CString folder = GetWorkFolder();
    EXPECT_EQ(folder.Left(WidePath(m_base).GetLength() + 10), WidePath(m_base) + u"/DVD_Temp-");
    // Paths from SetWorkFolder end in a slash; the substr cuts it off before the file system is
    // asked.
    EXPECT_TRUE(fs::is_directory(folder.Str().substr(0, folder.GetLength() - 1)));

    // Nothing can be made in a missing base: the plain path, uncreated,
    // and clean-up then deletes nothing.
    ResetWorkFolderState();
    SetWorkFolder(WidePath(m_base / "missing"), FALSE, FALSE, FALSE);
    EXPECT_EQ(GetWorkFolder(), WidePath(m_base / "missing" / "DVD_Temp") + u"/");
    // With the delete flag on, clean-up has every permission to delete, so what survives below
    // survives because it does not belong to the current choice. The folder of the first half was
    // forgotten by the reset and has to stay.
    g_bDeleteWorkFiles = TRUE;
    EXPECT_TRUE(CleanupWorkFolder());
    EXPECT_TRUE(fs::is_directory(folder.Str().substr(0, folder.GetLength() - 1)));
}

TEST_F(HostWorkFolderTest, ComputeOnlyMakesNothing)
{
    SetWorkFolder(WidePath(m_base), FALSE, TRUE, FALSE);
    EXPECT_EQ(GetWorkFolder(), WidePath(m_base / "DVD_Temp") + u"/");
    EXPECT_FALSE(fs::exists(m_base / "DVD_Temp"));
}

TEST_F(HostWorkFolderTest, CleanupRemovesOnlyWhatThisProgramMade)
{
    // The user's own image folders in the output folder are not ours.
    fs::create_directories(m_base / "VIDEO_TS");
    // This image is later passed to MarkImageBuilt; the VIDEO_TS directly in the base is not. The
    // two differ for the clean-up in that mark alone.
    fs::create_directories(m_base / "DVD_Image" / "VIDEO_TS");
    fs::create_directories(m_base / "DVD_Image" / "AUDIO_TS");
    Touch(m_base / "VIDEO_TS" / "VIDEO_TS.IFO");
    Touch(m_base / "DVD_Image" / "VIDEO_TS" / "VIDEO_TS.IFO");
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE);
    // Makes the work folder non-empty, which is what keeps it through the first clean-up, when the
    // delete flag is still off.
    Touch(m_base / "DVD_Temp" / "export.mpg");

    // Without the delete flag only an empty work folder goes.
    EXPECT_TRUE(CleanupWorkFolder());
    EXPECT_TRUE(fs::exists(m_base / "DVD_Temp" / "export.mpg"));

    ResetWorkFolderState();
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE); // the existing folder is not empty: a fresh one
    const CString fresh = GetWorkFolder();
    Touch(fs::path(fresh.Str().substr(0, fresh.GetLength() - 1)) / "export.mpg");
    g_bDeleteWorkFiles = TRUE;
    // The mark extends the clean-up to this image's VIDEO_TS and AUDIO_TS. The delete flag alone
    // covers the work folder.
    MarkImageBuilt(WidePath(m_base / "DVD_Image"));
    EXPECT_TRUE(CleanupWorkFolder());
    EXPECT_FALSE(fs::exists(fs::path(fresh.Str().substr(0, fresh.GetLength() - 1))));
    EXPECT_FALSE(fs::exists(m_base / "DVD_Image" / "VIDEO_TS"));
    EXPECT_FALSE(fs::exists(m_base / "DVD_Image" / "AUDIO_TS"));
    EXPECT_TRUE(fs::exists(m_base / "VIDEO_TS" / "VIDEO_TS.IFO"));
    // DVD_Temp was left over from before the reset, so it counts as somebody else's folder even
    // with the delete flag on.
    EXPECT_TRUE(fs::exists(m_base / "DVD_Temp" / "export.mpg"));
}

TEST_F(HostWorkFolderTest, DeleteFolderTreeNeverFollowsLinks)
{
    const fs::path outside = m_environment.Folder() / "precious";
    fs::create_directories(outside / "inner");
    Touch(outside / "inner" / "keep.txt");
    const fs::path tree = m_base / "tree";
    fs::create_directories(tree / "a" / "b");
    Touch(tree / "a" / "b" / "file");
    Touch(tree / "top");
    // One link to a folder sits deep in the tree and one to a file at its top, so both kinds are
    // met while deleting. Following either would reach keep.txt.
    fs::create_directory_symlink(outside, tree / "a" / "link");
    fs::create_symlink(outside / "inner" / "keep.txt", tree / "filelink");

    EXPECT_TRUE(DeleteFolderTree(WidePath(tree) + u"/"));
    // symlink_status looks at the name itself, so even a dangling link left at this place would
    // count as still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep.txt"));

    // A link given as the folder itself is not followed either.
    fs::create_directory_symlink(outside, m_base / "alias");
    // A link as the root is refused with FALSE, unlike links inside the tree, which are removed as
    // entries while their targets stay.
    EXPECT_FALSE(DeleteFolderTree(WidePath(m_base / "alias")));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep.txt"));

    // A folder that is not there counts as success, so a caller may delete twice.
    EXPECT_TRUE(DeleteFolderTree(WidePath(m_base / "missing")));
}

TEST_F(HostWorkFolderTest, WorkFilePathsTakeOnlyBareNamesThatFit)
{
    SetWorkFolder(WidePath(m_base), FALSE, FALSE, FALSE);
    CHostContent content;
    content.m_info.m_strFileName = u"timeline 1.mpg";
    EXPECT_EQ(MakeWorkFilePath(content), GetWorkFolder() + u"timeline 1.mpg");
    // Both kinds of slash, the two dot names, the empty name and a control character: each could
    // lead out of the work folder or name no proper file in it.
    const CString refused[] = { u"../escape.mpg", u"a/b.mpg", u"a\\b.mpg", u"..", u".", u"", u"bell\a.mpg" };
    for (const CString& name : refused) {
        content.m_info.m_strFileName = name;
        EXPECT_TRUE(MakeWorkFilePath(content).IsEmpty()) << name.Str().size();
    }
    // The limit covers the whole path, folder and closing slash included. With a folder of 40
    // characters the name gets 215 and the path is exactly 255; one more x makes 256 and is
    // refused.
    content.m_info.m_strFileName = CString(u'x', 255 - GetWorkFolder().GetLength()) ;
    EXPECT_EQ(MakeWorkFilePath(content).GetLength(), 255);
    content.m_info.m_strFileName += u'x';
    EXPECT_TRUE(MakeWorkFilePath(content).IsEmpty());
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

// Gives the byte path that lstat takes, so that a test can look at an entry itself rather than at
// what a link points to.
std::string NarrowPath(const CString& path)
{
    std::string native;
    WidePathToNative(path, native);
    return native;
}

TEST_F(HostWorkFolderTest, StartsInTempOrAFreshFolderOfTheUsersOwn)
{
    // With TEMP set, that folder itself is the work folder, and its path is reported without the
    // closing slash that SetWorkFolder adds.
    EnsureWorkFolder();
    EXPECT_EQ(GetWorkFolder(), WidePath(m_environment.Temp()));
    ResetWorkFolderState();
    const char* oldTmp = std::getenv("TMP");
    // Copied at once, because the pointer from getenv may no longer hold after setenv or unsetenv.
    // TMP and TMPDIR are not among the variables the environment saves.
    const std::string savedTmp = oldTmp ? oldTmp : "";
    const char* oldTmpdir = std::getenv("TMPDIR");
    const std::string savedTmpdir = oldTmpdir ? oldTmpdir : "";
    CTempDir shared, cache;
    chmod(shared.Path().c_str(), 01777); // as the system's temporary folder is
    setenv("TMPDIR", shared.Narrow().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.Narrow().c_str(), 1);
    unsetenv("TEMP");
    unsetenv("TMP");

    // No temp variable: a fresh 0700 folder of the user's in the user's
    // private temporary folder, never in the shared folder TMPDIR names;
    // another run gets another one.
    EnsureWorkFolder();
    unsetenv("XDG_CACHE_HOME");
    const CString first = GetWorkFolder();
    const std::u16string own = cache.Wide() + u"/suite-temp/";
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_EQ(first.Left(static_cast<int>(own.size())), CString(own.c_str()));
    EXPECT_TRUE(fs::is_empty(shared.Path()));
    struct stat st {};
    // lstat rather than stat: a link planted under the name would show up as a link and fail the
    // directory check.
    ASSERT_EQ(lstat(NarrowPath(first).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());
    // The clean-up takes it away again, and the next link makes another.
    CleanupWorkFolder();
    EXPECT_NE(lstat(NarrowPath(first).c_str(), &st), 0);
    setenv("XDG_CACHE_HOME", cache.Narrow().c_str(), 1);
    EnsureWorkFolder();
    unsetenv("XDG_CACHE_HOME");
    EXPECT_NE(GetWorkFolder(), first);
    EXPECT_EQ(lstat(NarrowPath(GetWorkFolder()).c_str(), &st), 0);
    CleanupWorkFolder();

    // The old pointer now only tells whether the variable was set; its value comes from the copy.
    // TMP needs no else branch, since the test has left it unset.
    if (oldTmp)
        setenv("TMP", savedTmp.c_str(), 1);
    if (oldTmpdir)
        setenv("TMPDIR", savedTmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

// Two decoders opened on two threads both ask for the folder first: one
// folder is made and every thread sees it whole.
TEST_F(HostWorkFolderTest, ThreadsAskingAtOnceShareOneFreshFolder)
{
    ResetWorkFolderState();
    const char* oldTmp = std::getenv("TMP");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    const char* oldTmpdir = std::getenv("TMPDIR");
    const std::string savedTmpdir = oldTmpdir ? oldTmpdir : "";
    CTempDir temp;
    setenv("TMPDIR", temp.Narrow().c_str(), 1);
    unsetenv("TEMP");
    unsetenv("TMP");

    constexpr int kThreads = 8;
    // Sized before the threads start, so each one writes its own element, nothing is reallocated
    // and no lock is needed.
    std::vector<CString> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&seen, i] {
            EnsureWorkFolder();
            seen[static_cast<std::size_t>(i)] = GetWorkFolder();
        });
    for (std::thread& thread : threads)
        thread.join();

    // Checked first, because eight empty paths would also be equal to one another.
    ASSERT_FALSE(seen[0].IsEmpty());
    for (const CString& folder : seen)
        EXPECT_EQ(folder, seen[0]);
    int made = 0;
    // rfind with position 0 is a test for the prefix. Equal paths alone would not show a second
    // folder that was made and then dropped, so the folders on disk are counted too.
    for (const auto& entry : fs::directory_iterator(temp.Path()))
        made += entry.path().filename().string().rfind("DVD_Work-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(made, 1);
    CleanupWorkFolder();

    if (oldTmp)
        setenv("TMP", savedTmp.c_str(), 1);
    if (oldTmpdir)
        setenv("TMPDIR", savedTmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST(HostWorkFolderTag, IsEightHexDigits)
{
    const CString tag = MakeRandomFolderTag();
    ASSERT_EQ(tag.GetLength(), 8);
    // Find gives -1 for a character not in the list, so upper-case digits would fail as well.
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(CString(u"0123456789abcdef").Find(tag[i]), -1);
}

} // namespace
