/*
 * Tests the Win32 environment calls against the real process environment and file system:
 * variables, the temporary folder and file names, the current directory and %NAME% expansion. All
 * of this state belongs to the whole process, so the tests have to undo what they change.
 * CSavedEnvironment does it for variables, a local guard does it for the current directory, and
 * the two-user test makes its changes in forked children. Much of the checking concerns returned
 * lengths: a call that lacks room reports the size with the terminator, a successful one the
 * length without it.
 */
#include "platform/kernel/Environment.h"

#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Puts the named variables back as they were when the test ends.
class CSavedEnvironment {
public:
    // Copies each value into a string at once, because the pointer from getenv may not survive a
    // later setenv. An unset variable is saved as nullopt, which keeps it apart from one set to
    // the empty string.
    explicit CSavedEnvironment(std::initializer_list<const char*> names)
    {
        for (const char* name : names) {
            const char* value = getenv(name);
            m_saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // Runs also when an ASSERT leaves the test early, so later tests in the same process see the
    // former values. A variable that was unset before is removed, not set to empty.
    ~CSavedEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

std::u16string Wide(const std::string& text)
{
    std::u16string wide;
    EXPECT_TRUE(Utf8ToUtf16(text, wide));
    return wide;
}

// Asks for the temporary folder with a buffer of MAX_PATH + 1 units and checks that the returned
// length leaves out the terminator. On failure the zeroed buffer gives an empty string, which
// matches none of the expected paths.
std::u16string TempPath()
{
    char16_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    EXPECT_EQ(length, WideLength(buffer));
    return buffer;
}

} // namespace

TEST(Environment, VariablesFollowTheBufferContract)
{
    CSavedEnvironment saved { "SUITE_TEST_VAR" };
    ASSERT_TRUE(SetEnvironmentVariableW(u"SUITE_TEST_VAR", u"vidéo"));
    EXPECT_STREQ(getenv("SUITE_TEST_VAR"), "vid\xc3\xa9o");

    char16_t buffer[8] = { u'#', u'#', u'#', u'#', u'#', u'#', u'#', u'#' };
    // The value is 5 UTF-16 units, so 6 are needed with the terminator. No buffer, or one of 5
    // units, gets the answer 6; a buffer of 6 succeeds and gets 5. A caller can therefore tell
    // success by a result smaller than the size it passed.
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", nullptr, 0), 6u);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 5), 6u);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 6), 5u);
    EXPECT_EQ(std::u16string(buffer), u"vidéo");
    // Names match without regard to case, as on Windows.
    EXPECT_EQ(GetEnvironmentVariableW(u"suite_test_var", buffer, 8), 5u);

    ASSERT_TRUE(SetEnvironmentVariableW(u"SUITE_TEST_VAR", u""));
    // The last error is set to the failure code first, so the check below passes only if the call
    // itself clears it. The return value is 0 for an empty and for a missing variable, and the
    // last error alone separates them.
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "an empty value is not a missing one";

    // A null value deletes the variable, and the differently cased name must find the existing
    // SUITE_TEST_VAR for that.
    ASSERT_TRUE(SetEnvironmentVariableW(u"suite_test_VAR", nullptr));
    EXPECT_EQ(getenv("SUITE_TEST_VAR"), nullptr);
    EXPECT_EQ(GetEnvironmentVariableW(u"SUITE_TEST_VAR", buffer, 8), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);

    // An equals sign cannot be part of a name, since it is what ends the name in a NAME=value
    // environment entry.
    EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetEnvironmentVariableW(u"", u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Environment, TempPathIsAFolderOnlyTheUserCanWrite)
{
    CSavedEnvironment saved { "TMPDIR", "TEMP", "TMP", "XDG_CACHE_HOME" };
    CTempDir dir;
    // The mode is set by a separate chmod because the umask would otherwise strip bits such as the
    // group and other write permission these cases depend on.
    const auto folder = [&dir](const char* name, mode_t mode) {
        const fs::path path = dir.Path() / name;
        fs::create_directory(path);
        chmod(path.c_str(), mode);
        return path.string();
    };
    const std::string own = folder("own", 0700), shared = folder("shared", 0777), group = folder("group", 0770),
                      readable = folder("readable", 0755), cache = folder("cache", 0700);
    // The link points to a folder that is acceptable under its own name, so a refusal can only be
    // due to the link.
    fs::create_directory_symlink(own, dir.Path() / "link");
    const std::string link = (dir.Path() / "link").string(), missing = own + "/missing", ownSlash = own + "/";
    const std::u16string cacheTemp = Wide(cache + "/suite-temp/");
    struct Case {
        const char* tmpdir;
        const char* temp;
        const char* tmp;
        std::u16string expected;
    };
    // TMPDIR is tried first, then TEMP, then TMP, and the first acceptable folder wins. Folders
    // writable by group or others, links, relative paths and missing folders are passed over, and
    // with nothing left the result is suite-temp in the cache folder. Mode 0755 is accepted
    // because others can only read there. In the last row TMPDIR beats a usable TEMP, and its
    // trailing slash is not doubled.
    const Case cases[] = {
        { nullptr, nullptr, nullptr, cacheTemp },
        { nullptr, nullptr, "/tmp", cacheTemp },
        { nullptr, shared.c_str(), nullptr, cacheTemp },
        { nullptr, group.c_str(), nullptr, cacheTemp },
        { nullptr, link.c_str(), nullptr, cacheTemp },
        { nullptr, "relative", nullptr, cacheTemp },
        { nullptr, missing.c_str(), nullptr, cacheTemp },
        { nullptr, nullptr, own.c_str(), Wide(own + "/") },
        { nullptr, readable.c_str(), own.c_str(), Wide(readable + "/") },
        { ownSlash.c_str(), readable.c_str(), nullptr, Wide(own + "/") },
    };
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    for (const Case& c : cases) {
        for (const auto& [name, value] : { std::pair { "TMPDIR", c.tmpdir }, { "TEMP", c.temp }, { "TMP", c.tmp } }) {
            if (value != nullptr)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        EXPECT_EQ(TempPath(), c.expected) << (c.temp != nullptr ? c.temp : "") << (c.tmp != nullptr ? c.tmp : "");
    }
    struct stat st {};
    // lstat does not follow links, so this proves that suite-temp itself is a real folder, created
    // by the calls above with access for its owner alone.
    ASSERT_EQ(lstat((cache + "/suite-temp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char16_t small[4] = {};
    const DWORD needed = static_cast<DWORD>(cacheTemp.size() + 1);
    for (const char* name : { "TMPDIR", "TEMP", "TMP" })
        unsetenv(name);
    EXPECT_EQ(GetTempPathW(4, small), needed);
    EXPECT_EQ(GetTempPathW(0, nullptr), needed);
    // The string holds exactly the needed number of units, terminator included. This is the
    // smallest size that must succeed, and the result is then one less.
    std::u16string exact(needed, u'#');
    EXPECT_EQ(GetTempPathW(needed, exact.data()), needed - 1);

    // A link or a folder of another owner where the folder belongs is
    // neither followed nor taken: there is no temporary folder then.
    fs::remove(cache + "/suite-temp");
    fs::create_directory_symlink(own, cache + "/suite-temp");
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetTempPathW(0, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    fs::remove(cache + "/suite-temp");
    fs::create_directory(cache + "/suite-temp");
    chmod((cache + "/suite-temp").c_str(), 0700);
    // Giving a folder away takes root, so this part is skipped for ordinary users. The folder is
    // already a real one with mode 0700, which leaves the foreign owner as the one reason to
    // refuse it.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((cache + "/suite-temp").c_str(), 65534, 65534), 0);
        EXPECT_EQ(GetTempPathW(0, nullptr), 0u);
    }
}

// Two users on one machine: the first gets a folder in its own cache that
// the second cannot add to, and a folder the second made where TMPDIR
// points is not taken. Needs root, to switch users in children.
TEST(Environment, AnotherUserCannotWriteTheTempFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    constexpr uid_t kUser = 47011, kOther = 65534;
    CTempDir dir;
    chmod(dir.Path().c_str(), 0755);
    const fs::path home = dir.Path() / "home", planted = dir.Path() / "planted";
    fs::create_directory(home);
    ASSERT_EQ(chown(home.c_str(), kUser, kUser), 0);
    chmod(home.c_str(), 0755);
    // The outer folder is opened to everyone so that the other user can create the planted folder
    // in it. The home folder stays writable by its owner only, but others may pass through it.
    chmod(dir.Path().c_str(), 0777);
    // Runs the body in a child process, because a process that has given up all three of its user
    // ids cannot get them back. The child's environment changes end with it too. _exit leaves
    // without running the parent's destructors, which would otherwise act on the shared test
    // folder, and the exit code carries the result back.
    const auto asUser = [](uid_t uid, const std::function<bool()>& body) {
        const pid_t child = fork();
        if (child == 0) {
            // The group has to change first: once the user id is no longer root, the process may
            // not change its group ids. The body runs only if both switches worked.
            const bool ok = setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0 && body();
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    // The other user first makes a folder where TMPDIR will point.
    ASSERT_TRUE(asUser(kOther, [&] { return mkdir(planted.c_str(), 0755) == 0; }));
    const fs::path expected = home / ".cache" / "suite-temp";
    EXPECT_TRUE(asUser(kUser, [&] {
        setenv("HOME", home.c_str(), 1);
        setenv("TMPDIR", planted.c_str(), 1);
        unsetenv("TEMP");
        unsetenv("TMP");
        unsetenv("XDG_CACHE_HOME");
        char16_t buffer[MAX_PATH + 1] = {};
        if (GetTempPathW(MAX_PATH + 1, buffer) == 0 || std::u16string(buffer) != Wide(expected.string() + "/"))
            return false;
        struct stat st {};
        return lstat(expected.c_str(), &st) == 0 && st.st_uid == kUser && (st.st_mode & 0777) == 0700;
    }));
    EXPECT_TRUE(asUser(kOther, [&] {
        // Checking errno as well tells a refused permission from other failures, such as a missing
        // parent folder or a name that already exists.
        return mkdir((expected / "DVD_Image").c_str(), 0755) != 0 && errno == EACCES;
    }));
    EXPECT_FALSE(fs::exists(expected / "DVD_Image"));
}

TEST(Environment, TempFileNamesAreFreshFiles)
{
    CTempDir dir;
    const std::u16string folder = dir.Wide();
    char16_t first[MAX_PATH] = {};
    char16_t second[MAX_PATH] = {};
    // The number 0 asks the call to pick a number itself and to create the empty file, which is
    // why the two results differ. Only the first three letters of the prefix are used.
    const UINT a = GetTempFileNameW(folder.c_str(), u"vidXYZ", 0, first);
    const UINT b = GetTempFileNameW(folder.c_str(), u"vidXYZ", 0, second);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    std::string name;
    ASSERT_TRUE(Utf16ToUtf8(first, name));
    EXPECT_EQ(fs::path(name).parent_path(), dir.Path());
    const std::string fileName = fs::path(name).filename().string();
    EXPECT_EQ(fileName.substr(0, 3), "vid");
    // The name is three prefix letters, the number in hex and ".tmp", so the digits take up the
    // size less 7. For vid1A2B.tmp, 11 characters long, that leaves the 4 digits 1A2B.
    EXPECT_EQ(std::stoul(fileName.substr(3, fileName.size() - 7), nullptr, 16), a);
    EXPECT_EQ(fileName.substr(fileName.size() - 4), ".tmp");
    EXPECT_TRUE(fs::is_regular_file(name));
    EXPECT_EQ(fs::file_size(name), 0u);

    // A number of our own only names the file.
    EXPECT_EQ(GetTempFileNameW((folder + u"\\").c_str(), u"ab", 0x1A2B, first), 0x1A2Bu);
    EXPECT_EQ(std::u16string(first), folder + u"/ab1A2B.tmp");
    EXPECT_FALSE(fs::exists(dir.Path() / "ab1A2B.tmp"));

    EXPECT_EQ(GetTempFileNameW((folder + u"/none").c_str(), u"ab", 0, first), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    // This folder does not exist either, so the expected error shows that the length is checked
    // before the folder is looked for.
    const std::u16string tooLong(MAX_PATH - 13, u'x');
    EXPECT_EQ(GetTempFileNameW(tooLong.c_str(), u"ab", 0, first), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

TEST(Environment, CurrentDirectoryRoundTrip)
{
    CTempDir dir;
    const fs::path before = fs::current_path();
    // Declared after dir and so destroyed before it: the process has left the temporary folder by
    // the time dir is cleaned up.
    struct CRestore {
        fs::path path;
        ~CRestore() { fs::current_path(path); }
    } restore { before };

    ASSERT_TRUE(SetCurrentDirectoryW(dir.Wide().c_str()));
    const std::u16string expected = dir.Wide();
    char16_t buffer[MAX_PATH] = {};
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), expected.size() + 1);
    // A buffer of exactly the path's length has no room for the terminator, so the call answers
    // with the size it needs.
    EXPECT_EQ(GetCurrentDirectoryW(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);

    WriteWholeFile(dir.Path() / "file", "");
    // Both names are relative and resolve against the folder just entered. The last check expects
    // the path length to be the same after the two failed changes.
    EXPECT_FALSE(SetCurrentDirectoryW(u"missing"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(SetCurrentDirectoryW(u"file"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buffer), expected.size());
}

// Names are put in without regard to case, unknown ones stay as written,
// and the program folders come from the installation when nobody set them.
TEST(Environment, ExpandingPutsInValuesAndTheInstallationsFolders)
{
    setenv("SUITE_EXPAND_A", "alpha", 1);
    setenv("SUITE_INSTALL_ROOT", "/opt/suite", 1);
    unsetenv("ProgramFiles");
    unsetenv("CommonProgramFiles");
    // An unknown name keeps both of its percent signs, and the next percent sign starts a new
    // name, so %SUITE_UNSET_X%%SUITE_EXPAND_A% still expands its second half. In "100% sure %" the
    // text between the signs is not a known name and stays.
    const std::pair<const char*, const char*> cases[] = {
        { "%suite_expand_a%\\x", "alpha\\x" },
        { "%SUITE_UNSET_X%%SUITE_EXPAND_A%", "%SUITE_UNSET_X%alpha" },
        { "100% sure %", "100% sure %" },
        { "%%", "%%" },
        { "%ProgramFiles%\\Orvane\\Tindle", "/opt/suite/lib/suite\\Orvane\\Tindle" },
        { "%COMMONPROGRAMFILES%", "/opt/suite/lib/suite/Common Files" },
    };
    for (const auto& [source, expected] : cases) {
        char buffer[256];
        const DWORD n = ExpandEnvironmentStringsA(source, buffer, sizeof(buffer));
        EXPECT_EQ(std::string(buffer), expected) << source;
        // The count includes the terminator: "alpha\x" has 7 characters and gives 8.
        EXPECT_EQ(n, std::strlen(expected) + 1) << source;
    }
    setenv("ProgramFiles", "/elsewhere", 1);
    char small[4] = "abc";
    // A value that is set goes before the installation's folder: "/elsewhere" is 10 characters, 11
    // with the terminator.
    EXPECT_EQ(ExpandEnvironmentStringsA("%ProgramFiles%", small, sizeof(small)), 11u) << "the size it needs";
    EXPECT_STREQ(small, "abc") << "nothing written";
    // The byte 0xFF never occurs in valid UTF-8, and such a source fails with 0 instead of
    // reporting a size.
    EXPECT_EQ(ExpandEnvironmentStringsA("\xff%", small, sizeof(small)), 0u);
    unsetenv("ProgramFiles");
    unsetenv("SUITE_EXPAND_A");
    unsetenv("SUITE_INSTALL_ROOT");
}
