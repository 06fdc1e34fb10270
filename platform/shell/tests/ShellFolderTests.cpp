/*
 * Checks which directories the shell's folder numbers stand for when the environment points into
 * temporary folders. The first test follows a number to a path through HOME, the user-dirs.dirs
 * file and the names used when that file has no entry, with and without creating the folder. The
 * second obtains item lists and turns them back into paths. The variables have to be set before
 * the calls, as the answers depend on them.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/shell/ShellFolders.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(ShellFolders, MapToTheUsersFolders)
{
    CTempDir home;
    setenv("HOME", home.Narrow().c_str(), 1);
    // Values from the session running the tests would otherwise take the place of the temporary
    // home.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_VIDEOS_DIR");
    std::filesystem::create_directories(home.Path() / ".config");
    // Only the videos folder has an entry, so Documents has to come from the default name under
    // HOME, while $HOME/Filme has to be expanded.
    WriteWholeFile(home.Path() / ".config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                           "XDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    char16_t path[MAX_PATH];

    // Missing and not to be made: no folder.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_EQ(std::u16string(path), home.Wide("Documents"));
    EXPECT_TRUE(std::filesystem::is_directory(home.Path() / "Documents"));

    // The create flag is combined with the folder number, as Filme does not exist yet.
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYVIDEO | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
    EXPECT_EQ(std::u16string(path), home.Wide("Filme"));
    // Succeeds without creating anything because .config was made above.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_APPDATA, FALSE));
    EXPECT_EQ(std::u16string(path), home.Wide(".config"));

    // The installation's Common Files is given whether it exists or not.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAM_FILES_COMMON, FALSE));
    EXPECT_EQ(std::u16string(path), GetCommonFilesFolder());

    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7777, nullptr, 0, path), E_INVALIDARG);
}

// Both desktops are the user's desktop folder; Send To has none here.
TEST(ShellFolders, TheDesktopsHaveTheDesktopFolderAndSendToNone)
{
    CTempDir desktop;
    setenv("XDG_DESKTOP_DIR", desktop.Narrow().c_str(), 1);
    for (const int csidl : { CSIDL_DESKTOP, CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY }) {
        ITEMIDLIST* list = nullptr;
        ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, csidl, &list), S_OK) << csidl;
        char path[MAX_PATH];
        EXPECT_TRUE(SHGetPathFromIDListA(list, path));
        EXPECT_EQ(std::string(path), desktop.Narrow()) << csidl;
        ILFree(list);
    }
    // A non-null start shows that the failed call clears the result.
    ITEMIDLIST* none = reinterpret_cast<ITEMIDLIST*>(1);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_SENDTO, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    unsetenv("XDG_DESKTOP_DIR");
}
