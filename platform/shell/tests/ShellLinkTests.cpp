// The shell link object over real shortcut files: desktop entries of both
// kinds, symbolic links absolute, relative and dangling, and files that are
// no shortcut; a target longer than the caller's buffer is never cut.
#include "platform/shell/ShellLink.h"

#include "platform/com/ComPtr.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/com/ComRuntime.h"
#include "platform/testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Drives the link object through COM as a client would: create it by class, load or save through
// IPersistFile, and read or set the target through the link interface.
class ShellLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // COM has to be ready and the class registered before Resolve or NewLink can create an
        // object by its class id.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        RegisterShellLinkClass();
    }
    void TearDown() override { CoUninitialize(); }

    // The target the object gives for the shortcut, or "!" and the result
    // when a step fails.
    std::u16string Resolve(const std::u16string& path, int chars = 260)
    {
        // The smart pointers release their interfaces on every early return below.
        CComPtr<IShellLinkW> link;
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
            reinterpret_cast<void**>(&link.p));
        if (FAILED(hr))
            return u"!create";
        CComPtr<IPersistFile> file;
        if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p))))
            return u"!query";
        if (FAILED(file->Load(path.c_str(), STGM_READ)))
            return u"!load";
        // Filled with 'x' so that a failed GetPath can be told apart: a buffer emptied at its
        // start gives "!path", one with text or filling left in it gives "!cut".
        std::u16string buffer(static_cast<size_t>(chars), u'x');
        hr = link->GetPath(buffer.data(), chars, nullptr, SLGP_UNCPRIORITY);
        // Compared with S_OK itself, because S_FALSE, the answer when there is no path, also
        // counts as success for SUCCEEDED.
        if (hr != S_OK)
            return buffer[0] == 0 ? u"!path" : u"!cut";
        // Goes through c_str(), so the text ends at the first null and the rest of the filling is
        // dropped.
        return buffer.c_str();
    }

    // A new link object through either of its link interfaces.
    template <class Link>
    static HRESULT NewLink(CComPtr<Link>& link, CComPtr<IPersistFile>& file)
    {
        // The interface id comes from the template argument, so the same code makes the narrow and
        // the wide form.
        const HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, Link::InterfaceId,
            reinterpret_cast<void**>(&link.p));
        return FAILED(hr) ? hr : link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p));
    }

    CTempDir m_dir;
};

} // namespace

TEST_F(ShellLinkTest, ShortcutsOfThisSystemGiveTheirTargets)
{
    namespace fs = std::filesystem;
    WriteWholeFile(m_dir.Path() / "clip.gxf", "x");
    fs::create_directory(m_dir.Path() / "sub");
    struct CCase {
        const char* name;
        const char* content; // null: made below
        std::string target;  // "!..." for a failure
    };
    const std::string base = m_dir.Narrow("");
    // The contents are printf formats: %s becomes the temporary folder and %% a single percent
    // sign. So "my%%20clip.gxf" is written as "my%20clip.gxf" and must resolve to "my clip.gxf".
    // Exec lines give the program without its arguments, with quotes removed. A program without a
    // path, a remote address, a group of another name and an encoded null are refused at loading.
    const CCase cases[] = {
        { "link.desktop", "[Desktop Entry]\nType=Link\nURL=file://%s/clip.gxf\n", base + "/clip.gxf" },
        { "escaped.desktop", "# made by hand\n[Desktop Entry]\nName=A clip\nType = Link\nURL=file://%s/my%%20clip.gxf\n",
            base + "/my clip.gxf" },
        { "host.desktop", "[Desktop Entry]\nType=Link\nURL=file://localhost%s/clip.gxf\n", base + "/clip.gxf" },
        { "app.desktop", "[Desktop Entry]\nType=Application\nExec=\"/opt/a b/tool\" --open %%f\n", "/opt/a b/tool" },
        { "plain.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/tool %%U\n", "/usr/bin/tool" },
        { "bare.desktop", "[Desktop Entry]\nType=Application\nExec=tool\n", "!load" },
        { "remote.desktop", "[Desktop Entry]\nType=Link\nURL=http://example.invalid/clip.gxf\n", "!load" },
        { "other-group.desktop", "[Desktop Action x]\nType=Link\nURL=file:///clip.gxf\n", "!load" },
        { "nul.desktop", "[Desktop Entry]\nType=Link\nURL=file:///a%%00b.gxf\n", "!load" },
        { "windows.lnk", "L\x01\x02\x00", "!load" },
        { "missing.lnk", nullptr, "!load" },
    };
    for (const CCase& c : cases) {
        if (c.content != nullptr) {
            char text[512];
            std::snprintf(text, sizeof text, c.content, base.c_str());
            WriteWholeFile(m_dir.Path() / c.name, text);
        }
        std::u16string expected;
        // Widens byte by byte, which is enough for ASCII paths. The step through unsigned char
        // keeps a high byte from being sign-extended.
        for (char ch : c.target)
            expected += static_cast<char16_t>(static_cast<unsigned char>(ch));
        EXPECT_EQ(Resolve(m_dir.Wide(c.name)), expected) << c.name;
    }

    // Symbolic links: absolute, relative to the link's folder, dangling.
    fs::create_symlink(m_dir.Path() / "clip.gxf", m_dir.Path() / "abs.lnk");
    // The link's text is relative to "sub", so sub/../clip.gxf has to come out as clip.gxf in the
    // folder above, with the ".." resolved.
    fs::create_symlink("../clip.gxf", m_dir.Path() / "sub" / "rel.lnk");
    // The target does not exist, yet its full path is still expected.
    fs::create_symlink("gone.gxf", m_dir.Path() / "dangling.lnk");
    EXPECT_EQ(Resolve(m_dir.Wide("abs.lnk")), m_dir.Wide("clip.gxf"));
    EXPECT_EQ(Resolve(m_dir.Wide("sub/rel.lnk")), m_dir.Wide("clip.gxf"));
    EXPECT_EQ(Resolve(m_dir.Wide("dangling.lnk")), m_dir.Wide("gone.gxf"));
    // A folder is no shortcut.
    EXPECT_EQ(Resolve(m_dir.Wide("sub")), u"!load");
}

TEST_F(ShellLinkTest, ATargetLongerThanTheBufferIsRefusedNotCut)
{
    const std::u16string target = m_dir.Wide("clip.gxf");
    std::filesystem::create_symlink(m_dir.Path() / "clip.gxf", m_dir.Path() / "abs.lnk");
    // The size counts the terminating null. For a target of 30 units, 31 are enough and 30 are
    // refused with an emptied buffer.
    const int exact = static_cast<int>(target.size()) + 1;
    EXPECT_EQ(Resolve(m_dir.Wide("abs.lnk"), exact), target);
    EXPECT_EQ(Resolve(m_dir.Wide("abs.lnk"), exact - 1), u"!path");

    // Only read modes, and nothing before a load.
    CComPtr<IShellLinkW> link;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                  reinterpret_cast<void**>(&link.p)),
        S_OK);
    CComPtr<IPersistFile> file;
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)), S_OK);
    // The refused load leaves the object without a target, which is why GetPath answers S_FALSE
    // next.
    EXPECT_EQ(file->Load(m_dir.Wide("abs.lnk").c_str(), STGM_READWRITE), E_INVALIDARG);
    // Starts with an 'x' to show that GetPath empties the buffer even when it has nothing to give.
    char16_t buffer[260] { u'x' };
    EXPECT_EQ(link->GetPath(buffer, 260, nullptr, 0), S_FALSE);
    EXPECT_EQ(buffer[0], 0);
}

// A saved shortcut is a launcher entry that the desktop's own validator
// accepts and that loads back to its target, whatever the target's name
// holds; a ".lnk" name is saved as ".desktop".
TEST_F(ShellLinkTest, ASavedShortcutIsALauncherThatLoadsBackToItsTarget)
{
    namespace fs = std::filesystem;
    // The second name holds characters with a meaning in an Exec line: blanks, quotes, the dollar
    // sign, the backquote and the percent sign. The third is outside ASCII. The two in the
    // temporary folder are not created, so neither saving nor loading may depend on the target's
    // existence.
    const std::string targets[] = {
        "/opt/suite/bin/trandelw",
        m_dir.Narrow("a b/it's \"quoted\" $HOME `x` 100% tool"),
        m_dir.Narrow("運動会/tool"),
    };
    // The validator is an optional tool, looked up once; where it is not installed only that check
    // is left out.
    const bool validator = std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0;
    int n = 0;
    for (const std::string& target : targets) {
        // The narrow interface is used here, and its text is taken as UTF-8, as the comparison
        // with the converted target shows.
        CComPtr<IShellLinkA> link;
        CComPtr<IPersistFile> file;
        ASSERT_EQ(NewLink(link, file), S_OK);
        ASSERT_EQ(link->SetPath(target.c_str()), S_OK);
        const std::string name = "Link " + std::to_string(++n);
        ASSERT_EQ(file->Save(m_dir.Wide(name + ".lnk").c_str(), TRUE), S_OK) << target;
        const fs::path saved = m_dir.Path() / (name + ".desktop");
        ASSERT_TRUE(fs::is_regular_file(saved)) << target;
        EXPECT_FALSE(fs::exists(m_dir.Path() / (name + ".lnk")));
        // A launcher has to be executable; the mask leaves out the file type and compares only the
        // mode bits.
        EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
        std::u16string wide;
        Utf8ToUtf16(target, wide);
        // Nothing exists under the ".lnk" name, so loading has to apply the same change of
        // extension as saving.
        EXPECT_EQ(Resolve(m_dir.Wide(name + ".lnk")), wide) << "by the name it was saved with";
        EXPECT_EQ(Resolve(m_dir.Wide(name + ".desktop")), wide);
        if (validator) {
            EXPECT_EQ(std::system(("desktop-file-validate '" + saved.string() + "'").c_str()), 0) << target;
        }
    }
    // Backslashes become slashes, and the extension is matched without regard to case. Any
    // extension other than ".lnk" is left alone, as the next line shows.
    EXPECT_EQ(ShortcutFilePath("C:\\Desktop\\TRANDEL.LNK"), "C:/Desktop/TRANDEL.desktop");
    EXPECT_EQ(ShortcutFilePath("/d/TRANDEL.exe"), "/d/TRANDEL.exe");

    // No target, or one no Exec line can carry: nothing is written.
    CComPtr<IShellLinkW> link;
    CComPtr<IPersistFile> file;
    ASSERT_EQ(NewLink(link, file), S_OK);
    EXPECT_EQ(file->Save(m_dir.Wide("none.lnk").c_str(), TRUE), E_FAIL);
    // A line break would end the Exec line early. SetPath accepts such a target, and the refusal
    // comes only from Save.
    ASSERT_EQ(link->SetPath(u"/opt/line\nbreak"), S_OK);
    EXPECT_EQ(file->Save(m_dir.Wide("none.lnk").c_str(), TRUE), E_INVALIDARG);
    // The same object is used again: the new target replaces the bad one, so only the missing
    // folder can make this save fail.
    ASSERT_EQ(link->SetPath(u"/opt/tool"), S_OK);
    EXPECT_EQ(file->Save(m_dir.Wide("missing/none.lnk").c_str(), TRUE), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // Saving under "none.lnk" would have produced this name, so the check covers both refused
    // saves in the temporary folder.
    EXPECT_FALSE(fs::exists(m_dir.Path() / "none.desktop"));
}
