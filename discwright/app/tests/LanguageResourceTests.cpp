/*
 * Checks which language library supplies the program's strings. Each test writes small resource
 * scripts under library file names, sets the language and folder in the registry, calls
 * LoadLanguageResources and reads a caption to see whose text is served. A result of 0 means that
 * a library was taken, and 1 that the program's own resources stay in use. Libraries must be
 * unloaded before the next one is loaded and before their files are removed.
 */
#include "discwright/app/CDiscwrightApp.h"

#include "discwright/common/DiscwrightResources.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/ResourceHandle.h"
#include "skinlib/LanguageResources.h"
#include "skinlib/tests/RegistryFixture.h"

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

class LanguageResourceTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        ASSERT_TRUE(RegisterDiscwrightResources());
    }
    void TearDown() override
    {
        UnloadLanguageResources();
        // Some of these lie beside the program, where later tests would find them as candidates.
        for (const fs::path& file : m_written)
            fs::remove(file);
        CRegistryFixture::TearDown();
    }
    // A language library: the version string and a caption of its own.
    void WriteLibrary(const fs::path& path, const char* version, const char* caption)
    {
        fs::create_directories(path.parent_path());
        // String 129 is the version that the loader compares with the program's, and 11500 is the
        // caption that Caption reads back. The text tells the tests which file was loaded.
        std::ofstream(path) << "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\nSTRINGTABLE\nBEGIN\n    129 \"" << version
                            << "\"\n    11500 \"" << caption << "\"\nEND\n";
        m_written.push_back(path);
    }
    static fs::path ProgramFolder() { return fs::path(GetProgramFolder()); }
    static CString Caption()
    {
        CString text;
        text.LoadString(IDS_DISCWRIGHT_MAIN_TITLE);
        return text;
    }
    static CString ProgramName()
    {
        // WriteLibrary's files do not hold this string, so reading it while a library is loaded
        // shows the fallback to the program.
        CString text;
        text.LoadString(57344);
        return text;
    }
    // The language is a setting of the user, while the folder below is one of the machine, both
    // under the same key name.
    void SetLanguage(const std::u16string& language)
    {
        SetText(HKEY_CURRENT_USER, kLanguageResourceKey, u"Language", language);
    }
    void SetFolder(const std::u16string& folder)
    {
        SetText(HKEY_LOCAL_MACHINE, kLanguageResourceKey, u"Folder", folder);
    }

    // Every file written, wherever it lies, for TearDown to remove.
    std::vector<fs::path> m_written;
};

// The program file's name without its extension, as the candidates use it.
const std::string kName = "discwright_app_tests";

TEST_F(LanguageResourceTest, WithNoLibraryTheProgramsOwnResourcesServe)
{
    // No test writes a library for this language, and no folder is set here.
    SetLanguage(u"QZA");
    EXPECT_EQ(LoadLanguageResources(nullptr, DISCWRIGHT_VERSION_STRING), 1);
    EXPECT_EQ(GetLanguageLibrary(), nullptr);
    EXPECT_EQ(Caption(), CString(u"Orvane Discwright"));
}

TEST_F(LanguageResourceTest, TheCandidatesAreTriedInOrderAndTheFirstThatLoadsIsChecked)
{
    // A library once loaded stays known to the process under its path, so
    // each step asks for another language.
    const fs::path folder = m_dir.Path() / "res";
    // "Folder" without its trailing separator names the same candidates.
    SetFolder(folder.u16string());
    // The order tried is the language's own subfolder, then the program's folder, then the neutral
    // RES file. QZB has all three, QZD lacks the first, and QZE has only the neutral one, so each
    // step reaches one candidate further.
    WriteLibrary(folder / (kName + "RES.DLL"), "1.5.0.0", "third");
    for (const char* language : { "QZB", "QZD" })
        WriteLibrary(ProgramFolder() / (kName + language + ".DLL"), "1.5.0.0", "second");
    WriteLibrary(folder / "QZB" / (kName + "QZB.DLL"), "1.5.0.0", "first");

    SetLanguage(u"QZB");
    EXPECT_EQ(LoadLanguageResources(nullptr, DISCWRIGHT_VERSION_STRING), 0);
    EXPECT_EQ(Caption(), CString(u"first"));
    // What the library lacks comes from the program.
    EXPECT_EQ(ProgramName(), CString(u"Discwright"));
    // Unloading puts the program's own caption back at once.
    UnloadLanguageResources();
    EXPECT_EQ(Caption(), CString(u"Orvane Discwright"));

    SetLanguage(u"QZD");
    EXPECT_EQ(LoadLanguageResources(nullptr, DISCWRIGHT_VERSION_STRING), 0);
    EXPECT_EQ(Caption(), CString(u"second"));
    UnloadLanguageResources();

    SetLanguage(u"QZE");
    // The same folder, now with its trailing separator, must lead to the same file.
    SetFolder(folder.u16string() + u"/");
    EXPECT_EQ(LoadLanguageResources(nullptr, DISCWRIGHT_VERSION_STRING), 0);
    EXPECT_EQ(Caption(), CString(u"third"));
}

TEST_F(LanguageResourceTest, ALibraryOfAnotherVersionIsFreedAndTheNextIsNotTried)
{
    const fs::path folder = m_dir.Path() / "res";
    SetLanguage(u"QZC");
    SetFolder(folder.u16string());
    WriteLibrary(folder / "QZC" / (kName + "QZC.DLL"), "1.4.0.0", "old");
    // This one would match the version, so a result of 1 shows that the search ended at the
    // outdated library.
    WriteLibrary(folder / (kName + "RES.DLL"), "1.5.0.0", "neutral");
    EXPECT_EQ(LoadLanguageResources(nullptr, DISCWRIGHT_VERSION_STRING), 1);
    EXPECT_EQ(GetLanguageLibrary(), nullptr);
    // The resource handle must not be left pointing at the library that was freed.
    EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
    EXPECT_EQ(Caption(), CString(u"Orvane Discwright"));
}

TEST_F(LanguageResourceTest, ALanguageThatIsNoPlainNameIsNotUsed)
{
    const fs::path folder = m_dir.Path() / "res";
    SetFolder(folder.u16string());
    WriteLibrary(folder / "x" / (kName + "..DLL"), "1.5.0.0", "planted");
    // A valid neutral library is present, so a result of 1 shows that a bad language name stops
    // the whole search and not just the candidates built from it.
    WriteLibrary(folder / (kName + "RES.DLL"), "1.5.0.0", "neutral");
    // Covers both kinds of slash, the parent folder by itself and within a path, and a control
    // character.
    for (const std::u16string language : { u"../x", u"x/..", u"..", u"a\\b", u"J\nPN" }) {
        SetLanguage(language);
        EXPECT_EQ(LoadLanguageResources(nullptr, DISCWRIGHT_VERSION_STRING), 1);
        EXPECT_EQ(Caption(), CString(u"Orvane Discwright"));
    }
    // Without the value, the user's interface language names it.
    CString language;
    EXPECT_EQ(GetUiLanguageName(language), S_OK);
    // The name depends on the machine, so only its presence is checked.
    EXPECT_FALSE(language.IsEmpty());
}

} // namespace
