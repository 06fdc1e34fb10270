/*
 * Checks the module layer, in which a library is a registered table of functions or a resource
 * script on disk instead of a native binary. The tests cover finding and counting modules, looking
 * up entries, choosing strings and pictures by language, parsing scripts, delayed loading through
 * hooks, and system message texts. Registered modules, program resources, the delay-load hooks and
 * the interface language outlive a single call, so tests use module names of their own and set the
 * language before they read resources.
 */
#include "platform/base/WinError.h"
#include "platform/kernel/DelayLoad.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/ResourceScript.h"
#include "platform/kernel/SystemMessages.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

// The two results differ, so a caller can tell which entry a lookup returned.
INT_PTR EntryOne() { return 1; }
INT_PTR EntryTwo() { return 2; }

// Each entry has a name, an ordinal and a function, so it can be looked up in either way.
CModuleDefinition Library(const std::u16string& name, const std::u16string& folder)
{
    return CModuleDefinition { name, folder, { { "One", 1, &EntryOne }, { "Two", 2, &EntryTwo } } };
}

std::u16string Str(const char16_t* buffer) { return std::u16string(buffer); }

} // namespace

TEST(Modules, FindsModulesByFolderAndName)
{
    const std::u16string program = GetProgramFolder();
    const std::u16string shared = u"/opt/suite/Common Files/Orvane Shared";
    const HMODULE here = RegisterModule(Library(u"Beside.dll", program));
    const HMODULE there = RegisterModule(Library(u"Shared.dll", shared));

    // A bare name finds only what is installed beside the program.
    EXPECT_EQ(LoadLibraryW(u"beside.DLL"), here);
    EXPECT_EQ(LoadLibraryW(u"Shared.dll"), nullptr);
    EXPECT_EQ(GetLastError(), 126u);
    // A full path finds a module only in its own folder, with either separator.
    EXPECT_EQ(LoadLibraryW(u"\\opt\\suite\\Common Files\\Orvane Shared\\Shared.dll"), there);
    // Neither a subfolder of the right folder nor the program's folder will do: the folder in the
    // path must be the one the module was registered with.
    EXPECT_EQ(LoadLibraryW((shared + u"/DVD/Shared.dll").c_str()), nullptr);
    EXPECT_EQ(LoadLibraryW((program + u"/Shared.dll").c_str()), nullptr);

    char16_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(there, path, MAX_PATH), 0u);
    EXPECT_EQ(Str(path), shared + u"/Shared.dll");
    char16_t small[8];
    // A short buffer gets a cut text that still ends in a null, here seven characters, and the
    // result is the buffer size instead of the length.
    EXPECT_EQ(GetModuleFileNameW(there, small, 8), 8u);
    EXPECT_EQ(Str(small), u"/opt/su");
}

TEST(Modules, ResolvesEntriesAndCountsLoads)
{
    const HMODULE module = RegisterModule(Library(u"Counted.dll", GetProgramFolder()));
    // Registering makes a module known but does not load it. Each LoadLibrary call then adds one,
    // whether the name is wide or narrow.
    EXPECT_EQ(GetModuleLoadCount(module), 0);
    ASSERT_EQ(LoadLibraryW(u"Counted.dll"), module);
    ASSERT_EQ(LoadLibraryA("Counted.dll"), module);
    EXPECT_EQ(GetModuleLoadCount(module), 2);

    EXPECT_EQ(GetProcAddress(module, "Two")(), 2);
    // The macro passes the ordinal 1 in place of a name pointer.
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1))(), 1);
    EXPECT_EQ(GetProcAddress(module, "two"), nullptr); // entry names keep their case
    EXPECT_EQ(GetLastError(), 127u);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(9)), nullptr);
    // A removed export behaves like one that was never there, while the module itself stays
    // loaded.
    EXPECT_TRUE(RemoveModuleExport(module, "Two"));
    EXPECT_EQ(GetProcAddress(module, "Two"), nullptr);

    // Two loads need two frees. At zero the module is still registered, but its entries no longer
    // resolve and a further free fails.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleLoadCount(module), 0);
    EXPECT_EQ(GetProcAddress(module, "One"), nullptr); // not loaded any more
    EXPECT_FALSE(FreeLibrary(module));

    // After this the name is unknown, so loading fails as for a module that never existed.
    UnregisterModule(module);
    EXPECT_EQ(LoadLibraryW(u"Counted.dll"), nullptr);
    EXPECT_EQ(GetLastError(), 126u);
}

TEST(Modules, ResourceFilesLoadAsDataOnly)
{
    CTempDir dir;
    // Despite its extension this is a resource script in plain text, which is what LoadLibraryW
    // reads here.
    WriteWholeFile(dir.Path() / "AppJPN.DLL", "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT\n"
                                              "STRINGTABLE\nBEGIN\n  129 \"1.5.0.0\"\nEND\n");
    // The length is given because the bytes contain a null, at which a plain C string would end
    // after three. MZ is how a Windows executable begins, and such a file must be refused as a bad
    // format, not reported as missing.
    WriteWholeFile(dir.Path() / "Binary.DLL", std::string("MZ\x90\0\x03", 5));
    const HMODULE library = LoadLibraryW(dir.Wide("AppJPN.DLL").c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(LoadLibraryW(dir.Wide("AppJPN.DLL").c_str()), library);
    EXPECT_EQ(GetProcAddress(library, "DllMain"), nullptr); // never code
    char16_t text[16];
    // The result counts characters without the null, unlike the locale calls that include it.
    EXPECT_EQ(LoadStringW(library, 129, text, 16), 7);
    EXPECT_EQ(Str(text), u"1.5.0.0");
    EXPECT_EQ(LoadLibraryW(dir.Wide("Binary.DLL").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    EXPECT_EQ(LoadLibraryW(dir.Wide("Missing.DLL").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(Modules, StringsFollowTheUiLanguage)
{
    const char en[] = "STRINGTABLE\nBEGIN\n 1 \"one\"\n 2 \"two\"\nEND\n";
    const char ja[] = "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT\nSTRINGTABLE\nBEGIN\n 1 \"いち\"\nEND\n";
    // The size leaves out the null that ends a string literal.
    const CEmbeddedScript scripts[] = { { "en", en, sizeof en - 1 }, { "ja", ja, sizeof ja - 1 } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;

    char16_t text[8];
    SetThreadUILanguage(LANG_JAPANESE_JP);
    // The script is UTF-8, but the count is in UTF-16 units: two characters, not six bytes.
    EXPECT_EQ(LoadStringW(nullptr, 1, text, 8), 2);
    EXPECT_EQ(Str(text), u"いち");
    EXPECT_EQ(LoadStringW(nullptr, 2, text, 8), 3); // missing in Japanese: English
    EXPECT_EQ(Str(text), u"two");
    SetThreadUILanguage(LANG_ENGLISH_US);
    EXPECT_EQ(LoadStringW(nullptr, 1, text, 3), 2); // cut to the buffer
    EXPECT_EQ(Str(text), u"on");
    // An unknown string also empties the buffer, which still held "on" from the call before.
    EXPECT_EQ(LoadStringW(nullptr, 99, text, 8), 0);
    EXPECT_EQ(text[0], 0);
}

TEST(Modules, PicturesComeWithTheirScriptInEitherLanguage)
{
    // The logo has a number defined by name in one script and written out in the other; both are
    // 200, so the two pictures are the same resource in two languages.
    const char en[] = "#define IDB_LOGO 200\nIDB_LOGO BITMAP \"logo.png\"\n300 ICON \"mark.png\"\n";
    const char ja[] = "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT\n200 BITMAP \"logo-ja.png\"\n";
    const unsigned char logo[] = { 'e', 'n' }, logoJa[] = { 'j', 'a' }, mark[] = { 'm' };
    const CEmbeddedFile enFiles[] = { { "logo.png", logo, 2 }, { "mark.png", mark, 1 } };
    const CEmbeddedFile jaFiles[] = { { "logo-ja.png", logoJa, 2 } };
    // Each script comes with the files it names, and a picture is looked up among those by file
    // name.
    const CEmbeddedScript scripts[] = { { "en", en, sizeof en - 1, enFiles }, { "ja", ja, sizeof ja - 1, jaFiles } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    // The picture bytes are readable letters, so a result can be compared as text and a null
    // pointer shows as "(none)".
    const auto text = [](const std::shared_ptr<const std::vector<BYTE>>& bytes) {
        return bytes == nullptr ? std::string("(none)") : std::string(bytes->begin(), bytes->end());
    };
    SetThreadUILanguage(LANG_JAPANESE_JP);
    EXPECT_EQ(text(FindImageResource(nullptr, ResourceImageKind::Bitmap, 200)), "ja");
    EXPECT_EQ(text(FindImageResource(nullptr, ResourceImageKind::Icon, 300)), "m"); // English only
    SetThreadUILanguage(LANG_ENGLISH_US);
    EXPECT_EQ(text(FindImageResource(nullptr, ResourceImageKind::Bitmap, 200)), "en");
    EXPECT_EQ(text(FindImageResource(nullptr, ResourceImageKind::Bitmap, 300)), "(none)"); // an icon, not a bitmap
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    // A script naming a picture that was not built in is refused as a whole.
    const CEmbeddedScript missing[] = { { "en", en, sizeof en - 1, jaFiles } };
    EXPECT_FALSE(RegisterProgramResources(missing, error));
    EXPECT_NE(error.find("logo.png is not built in"), std::string::npos) << error;
    EXPECT_EQ(text(FindImageResource(nullptr, ResourceImageKind::Bitmap, 200)), "en"); // the old ones stay

    // A language library on disk reads its pictures from beside it; one that
    // is missing (or not a regular file) is just not there.
    CTempDir dir;
    // Three outcomes are set up: one.png exists, gone.png is never written, and "folder" is a
    // directory. The library must load all the same, and only the lookups of the last two give
    // null.
    WriteWholeFile(dir.Path() / "PicJPN.DLL", "LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT\n"
                                              "1 BITMAP \"one.png\"\n2 BITMAP \"gone.png\"\n3 ICON \"folder\"\n");
    WriteWholeFile(dir.Path() / "one.png", "pixels");
    std::filesystem::create_directory(dir.Path() / "folder");
    const HMODULE library = LoadLibraryW(dir.Wide("PicJPN.DLL").c_str());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(text(FindImageResource(library, ResourceImageKind::Bitmap, 1)), "pixels");
    EXPECT_EQ(FindImageResource(library, ResourceImageKind::Bitmap, 2), nullptr);
    EXPECT_EQ(FindImageResource(library, ResourceImageKind::Icon, 3), nullptr);
    FreeLibrary(library);
}

TEST(ResourceScript, ParsesTextsAndReportsDamage)
{
    CResourceScript script;
    std::string error;
    // The script starts with a UTF-8 byte order mark, has both kinds of comment, and uses braces
    // in place of BEGIN and END. IDS_X is 0x10, hence the lookup of 16. Inside the string a
    // doubled quote stands for one quote, and \x263A for a single character.
    ASSERT_TRUE(CResourceScript::Parse("\xEF\xBB\xBF// comment\n#define IDS_X 0x10\n/* block\n comment */\n"
                                       "STRINGTABLE { IDS_X, \"a\\tb\\n\"\"q\"\" \\\\ \\x263A\" }\n",
                    script, error))
        << error;
    ASSERT_NE(script.FindString(16), nullptr);
    EXPECT_EQ(*script.FindString(16), u"a\tb\n\"q\" \\ \u263A");
    EXPECT_EQ(script.FindString(17), nullptr);

    struct Case {
        const char* text;
        const char* message;
    } bad[] = {
        { "STRINGTABLE\nBEGIN\n 1 \"open\nEND\n", "line 3: unterminated string" },
        { "STRINGTABLE\nBEGIN\n NAME \"x\"\nEND\n", "line 3" },
        { "DIALOG 1\n", "line 1: unknown statement" },
        { "STRINGTABLE\nBEGIN\n 1 2\nEND\n", "line 3" },
        { "\n1 BITMAP \"../secret.png\"\n", "line 2: BITMAP needs the name of a file beside the script" },
        { "1 ICON \"/etc/x.png\"\n", "line 1: ICON needs" },
        { "1 ICON \"\"\n", "line 1: ICON needs" },
        { "1 BITMAP logo\n", "line 1: BITMAP needs" },
        { "1 CURSOR \"../c.png\", 1, 2\n", "line 1: CURSOR needs the name" },
        { "1 CURSOR \"c.png\"\n2 ICON \"i.png\"\n", "CURSOR needs its hot spot" },
        { "1 CURSOR \"c.png\", 3\n", "CURSOR needs its hot spot" },
        { "1 CURSOR \"c.png\", 3, 70000\n", "CURSOR needs its hot spot" },
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(CResourceScript::Parse(c.text, script, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    // A cursor's picture is a file like an icon's, with its hot spot.
    ASSERT_TRUE(CResourceScript::Parse("#define X 12\n7 CURSOR \"c.png\", X, 31\n", script, error)) << error;
    ASSERT_NE(script.FindCursorHotSpot(7), nullptr);
    EXPECT_EQ(script.FindCursorHotSpot(7)->x, 12);
    EXPECT_EQ(script.FindCursorHotSpot(7)->y, 31);
    EXPECT_EQ(script.FindCursorHotSpot(8), nullptr);
    // The same script object went through the failed parses above, yet the list holds just the
    // file of this one.
    EXPECT_EQ(script.ImageFiles(), (std::vector<std::string> { "c.png" }));
}

namespace {

int g_notifications = 0;
HMODULE g_substitute = nullptr;

// A result other than null before the load takes the place of the loaded module, so the handle is
// returned cast to a function pointer. Null leaves the step to the default handling.
FARPROC CountingNotify(unsigned notification, DelayLoadInfo* info)
{
    ++g_notifications;
    if (notification == dliNotePreLoadLibrary && std::strcmp(info->szDll, "Elsewhere.dll") == 0)
        return reinterpret_cast<FARPROC>(g_substitute);
    return nullptr;
}

// Puts the notification number and the last error into the exception text, such as "4:127", so
// that a test can check both. Throwing also keeps the failed call from returning to its caller.
FARPROC ThrowingFailure(unsigned notification, DelayLoadInfo* info)
{
    throw std::runtime_error(std::to_string(notification) + ":" + std::to_string(info->dwLastError));
}

} // namespace

TEST(DelayLoad, ResolvesOnFirstCallThroughTheHooks)
{
    // The folder is not the program's, so the bare name would not load by itself and only the
    // notify hook can supply the module. It is loaded by full path first, because entries resolve
    // only while a module is loaded.
    g_substitute = RegisterModule(Library(u"Elsewhere.dll", u"/opt/elsewhere"));
    LoadLibraryW(u"/opt/elsewhere/Elsewhere.dll");
    SetDelayLoadHooks(CountingNotify, ThrowingFailure);

    CDelayLoadLibrary elsewhere("Elsewhere.dll");
    EXPECT_EQ(elsewhere.Entry<INT_PTR (*)()>("Two")(), 2); // the notify hook gave the module
    // The WORD type makes this a lookup by ordinal.
    EXPECT_EQ(elsewhere.Entry<INT_PTR (*)()>(WORD { 1 })(), 1);
    EXPECT_GT(g_notifications, 0);
    try {
        elsewhere.Resolve("Three");
        FAIL();
    } catch (const std::runtime_error& e) {
        // 4 reports a failed entry lookup and 127 an entry that was not found. The missing library
        // below gives 3, a failed load, with 126.
        EXPECT_EQ(std::string(e.what()), "4:127");
    }

    CDelayLoadLibrary missing("Missing.dll");
    try {
        missing.Resolve("One");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "3:126");
    }

    // Without hooks a failure arrives as the library's own exception type carrying the error code.
    // This also keeps the test's hooks from staying in place after it.
    SetDelayLoadHooks(nullptr, nullptr);
    try {
        missing.Resolve("One");
        FAIL();
    } catch (const CDelayLoadError& e) {
        EXPECT_EQ(e.Code(), 126u);
    }
}

TEST(SystemMessages, GivesTheSystemTexts)
{
    LPWSTR text = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // With the allocate flag the buffer argument is the address of a pointer that the call sets,
    // which is why it is cast. The caller owns that text and releases it with LocalFree.
    ASSERT_GT(FormatMessageW(flags, nullptr, 5, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr), 0u);
    EXPECT_EQ(Str(text), u"Access is denied.\r\n");
    LocalFree(text);

    char16_t buffer[64];
    // This is Windows error 2 wrapped as an HRESULT, with the error in its low 16 bits, and it
    // must give the same text as plain 2.
    EXPECT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80070002, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(Str(buffer), u"The system cannot find the file specified.\r\n");
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x12345, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    // The text exists but does not fit in five characters; the call fails instead of cutting it.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, buffer, 5, nullptr), 0u);
}
