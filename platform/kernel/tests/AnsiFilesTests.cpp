// Resources named by strings and the ANSI forms of the kernel calls.
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

// Registers an English and a Japanese script that spell one dialog name differently, and expects a
// single id that leads to either template according to the thread's language.
TEST(NamedResources, TemplatesAndIconsAreFoundByTheirNames)
{
    const char en[] = "#define IDD_NUMBERED 40\n"
                      "MyDlg DIALOGEX 0, 0, 100, 50\nCAPTION \"named\"\nBEGIN\n PUSHBUTTON \"Cancel\", 2, 1, 1, 40, 14\nEND\n"
                      "IDD_NUMBERED DIALOG 0, 0, 10, 10\nBEGIN\nEND\n";
    const char ja[] = "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT\n"
                      "MYDLG DIALOGEX 0, 0, 100, 50\nCAPTION \"名前\"\nBEGIN\nEND\n";
    // sizeof counts the literal's closing zero, which is not part of the script.
    const CEmbeddedScript scripts[] = { { "en", en, sizeof en - 1 }, { "ja", ja, sizeof ja - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;

    UINT id = 0;
    ASSERT_TRUE(ResourceIdOf(u"MYDLG", id));
    UINT other = 0;
    ASSERT_TRUE(ResourceIdOf(u"mydlg", other)) << "names compare without case";
    EXPECT_EQ(id, other);
    EXPECT_GT(id, 0xFFFFu) << "above every number a script can give";
    EXPECT_FALSE(ResourceIdOf(u"NEVER_USED", other));
    EXPECT_FALSE(ResourceIdOf(u"IDD_NUMBERED", other)) << "a defined name is its number, not a name";
    // "#40" spells the number 40, which is how the dialog defined through IDD_NUMBERED can be
    // reached by text.
    ASSERT_TRUE(ResourceIdOf(u"#40", other));
    EXPECT_NE(FindDialogTemplate(nullptr, other), nullptr);

    SetThreadUILanguage(LANG_ENGLISH_US);
    auto dialog = FindDialogTemplate(nullptr, id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->caption, u"named");
    // The button exists in the English script alone, so the count confirms which template was
    // returned.
    ASSERT_EQ(dialog->items.size(), 1u);
    SetThreadUILanguage(LANG_JAPANESE_JP);
    dialog = FindDialogTemplate(nullptr, id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->caption, u"名前");
    // The language belongs to the thread, so it is set back for tests that run after this one.
    SetThreadUILanguage(LANG_ENGLISH_US);

    // A word that is not followed by a resource type is still refused.
    CResourceScript script;
    EXPECT_FALSE(CResourceScript::Parse("NAME \"x\"\n", script, error));
    EXPECT_NE(error.find("unknown statement"), std::string::npos) << error;
}

// Checks results counted in UTF-8 bytes, where one character may take several, and what each call
// does with a buffer that is too small.
TEST(AnsiKernel, StringsPathsAndTitlesInBytes)
{
    const char en[] = "STRINGTABLE\nBEGIN\n 1 \"日本語\"\nEND\n";
    const CEmbeddedScript scripts[] = { { "en", en, sizeof en - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    char text[16];
    // Three characters of three bytes each make 9, without the closing zero.
    EXPECT_EQ(LoadStringA(nullptr, 1, text, sizeof text), 9);
    EXPECT_STREQ(text, "日本語");
    // With 8 bytes, 7 are left for text after the closing zero. Two characters take 6 and a third
    // would need 9, so the cut falls at 6.
    EXPECT_EQ(LoadStringA(nullptr, 1, text, 8), 6) << "cut before a whole character";
    EXPECT_STREQ(text, "日本");
    EXPECT_EQ(LoadStringA(nullptr, 2, text, sizeof text), 0);

    char path[4096];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(length, 0u);
    std::string folder;
    ASSERT_TRUE(Utf16ToUtf8(GetProgramFolder(), folder));
    // Searching backwards from position 0 can match just at the start, so this is a prefix test.
    EXPECT_EQ(std::string(path).rfind(folder + "/", 0), 0u) << path;
    EXPECT_EQ(std::strlen(path), length);
    char small[4];
    // A path cut short returns the buffer's size, here 4, and leaves three characters and a
    // closing zero.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::strlen(small), 3u);

    // Both slash and backslash separate folders. An empty path, or one that ends in a separator,
    // has no title and gives -1.
    struct { const char* path; const char* title; } titles[] { { "/my.dir/clip.MTS", "clip.MTS" },
        { "C:\\in\\00001.MTS", "00001.MTS" }, { "clip", "clip" }, { "/a/b/", nullptr }, { "", nullptr } };
    for (const auto& t : titles) {
        char title[32] = "unchanged";
        const short r = GetFileTitleA(t.path, title, sizeof title);
        if (t.title == nullptr) {
            EXPECT_EQ(r, -1) << t.path;
        } else {
            EXPECT_EQ(r, 0) << t.path;
            EXPECT_STREQ(title, t.title);
        }
    }
    char tight[4] = "xyz";
    // "clip.mts" is 8 bytes and the closing zero makes 9. The buffer of 4 has to stay untouched,
    // unlike the module path above, which is cut to fit.
    EXPECT_EQ(GetFileTitleA("/x/clip.mts", tight, sizeof tight), 9) << "the bytes it needs";
    EXPECT_STREQ(tight, "xyz");

    CTempDir folderOnDisk;
    const std::string file = folderOnDisk.Narrow("日本.mts");
    // The temporary stream is destroyed at the end of this statement, so the five bytes are
    // written and the file closed before CreateFileA opens it.
    std::ofstream(file) << "12345";
    const HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size {};
    EXPECT_TRUE(GetFileSizeEx(handle, &size));
    EXPECT_EQ(size.QuadPart, 5);
    CloseHandle(handle);
    // The byte 0xFF cannot occur in UTF-8, so the failure has to be reported as one of conversion
    // and not as a missing file.
    EXPECT_EQ(CreateFileA("/tmp/\xff.mts", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// Runs inside a temporary current folder, since relative paths are completed from it. That folder
// is process-wide, so the old one is put back at the end.
TEST(AnsiFiles, FullPathsAreMadeAbsoluteWithoutLookingAndFoldersOneLevelAtATime)
{
    CTempDir folder;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    // Read back from the system instead of taken from `folder`, because the temp path may contain
    // symbolic links that the current path shows resolved.
    const std::string here = std::filesystem::current_path().string();
    // In the second case "." is dropped, ".." cancels "a" and the backslash becomes a slash,
    // leaving "b/clip.mts". The folders named do not exist, which shows that the work is done on
    // the text alone.
    struct { const char* path; std::string full; } cases[] { { "clip.mts", here + "/clip.mts" },
        { "./a/../b\\clip.mts", here + "/b/clip.mts" }, { "/x/./y/../clip.MTS", "/x/clip.MTS" },
        { "/x/y/", "/x/y/" }, { "no/such/folder/c.mts", here + "/no/such/folder/c.mts" } };
    for (const auto& c : cases) {
        char full[512] {};
        LPSTR file = nullptr;
        EXPECT_EQ(GetFullPathNameA(c.path, sizeof full, full, &file), c.full.size()) << c.path;
        EXPECT_EQ(std::string(full), c.full) << c.path;
        // A full path that ends in a slash has no file part, so the pointer is expected to be
        // null.
        if (c.full.back() == '/')
            EXPECT_EQ(file, nullptr) << c.path;
        else
            EXPECT_STREQ(file, c.full.substr(c.full.rfind('/') + 1).c_str()) << c.path;
    }
    char small[4] = "xyz";
    // "/abc/def" has 8 characters; a buffer that is too small gives the size with the closing
    // zero, 9, whereas success above gives the length without it.
    EXPECT_EQ(GetFullPathNameA("/abc/def", sizeof small, small, nullptr), 9u) << "the size it needs";
    EXPECT_STREQ(small, "xyz");
    EXPECT_EQ(GetFullPathNameA("", sizeof small, small, nullptr), 0u);

    EXPECT_TRUE(CreateDirectoryA("made", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "made"));
    EXPECT_FALSE(CreateDirectoryA("made", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // "two" does not exist, and the call is expected to fail instead of making the parent as well.
    EXPECT_FALSE(CreateDirectoryA("two/levels", nullptr)) << "one level, as the wide call";
    std::filesystem::current_path(old);
}
