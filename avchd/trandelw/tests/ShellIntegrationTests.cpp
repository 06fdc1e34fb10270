// The end of the converter's settings mode in a test installation: which
// copy of a filter is registered, what stops the integration, and what the
// machine store, the applications folder, the MIME defaults and the desktop
// hold afterwards, read by the desktop's own tools where they are there.
#include "IntegrationFixture.h"

#include "platform/com/ComPtr.h"
#include "platform/com/ComRuntime.h"
#include "platform/shell/ShellLink.h"
#include "platform/ui/MessageBox.h"

#include <cstdio>

#include <unistd.h>

namespace {

using avchd::kFilterFiles;

// Both keys are relative to HKEY_CLASSES_ROOT. The default value of the InprocServer32 key is the
// path of the file registered for the class, which is what the tests compare.
std::string ClassKey(const avchd::CFilterFile& row) { return std::string("CLSID\\") + row.classId; }
std::string ServerKey(const avchd::CFilterFile& row) { return ClassKey(row) + "\\InprocServer32"; }

// The shell's exit status is 0 only when it finds the tool. Checks that depend on such a tool are
// passed over on a machine without it, while the rest of the test still counts.
bool HaveTool(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// What a command prints, its last line break taken off.
std::string Output(const std::string& command)
{
    // A command that cannot be started gives an empty string, just like one that prints nothing,
    // and its exit status is not looked at. It runs in the test's environment, so desktop tools
    // see the private XDG folders.
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// The target a shortcut file loads back to; "!" when it does not load.
std::string LinkTarget(const std::string& path)
{
    CoInitialize(nullptr);
    RegisterShellLinkClass();
    // No path equals "!", so a failure at any step below shows up in the comparison with the
    // expected target.
    std::string target = "!";
    {
        // The inner block releases both interfaces before CoUninitialize, which must not run while
        // they are still held.
        CComPtr<IShellLinkW> link;
        CComPtr<IPersistFile> file;
        std::u16string wide;
        Utf8ToUtf16(path, wide);
        char16_t buffer[4096] {};
        // Each call needs the one before it, and the chain stops at the first failure. GetPath is
        // compared with S_OK because S_FALSE, its answer when there is no path, would pass
        // SUCCEEDED.
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                reinterpret_cast<void**>(&link.p)))
            && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file.p)))
            && SUCCEEDED(file->Load(wide.c_str(), STGM_READ)) && link->GetPath(buffer, 4096, nullptr, 0) == S_OK)
            Utf16ToUtf8(buffer, target);
    }
    CoUninitialize();
    return target;
}

// Every file below `folder` but the stores, with its bytes and mode.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string();
        // The match is on any part of the path, so files a store keeps next to itself, such as
        // machine.db-journal, are left out too. Their bytes may change without any setting
        // changing.
        if (!entry.is_regular_file() || name.find(".db") != std::string::npos || name.find("/boxes") != std::string::npos)
            continue;
        // The parts are joined as bytes|mode|time, with the mode in decimal: a file holding x with
        // mode 0755 starts with "x|493|". The time comes last so that a caller can cut it off at
        // the final '|'.
        files[name] = ReadWholeFile(entry.path()) + "|" + std::to_string(static_cast<int>(entry.status().permissions()))
            + "|" + std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    return files;
}

class ShellIntegration : public CTestInstallation { };

TEST_F(ShellIntegration, TheNewestCopyIsRegisteredUnlessTheRegisteredServerIsAtLeastAsNew)
{
    // The copies beside the converter are 10 hours old and the one in the program files folder is
    // 1 hour old, so that one should win. The other three rows exist only beside the converter.
    PlaceFiltersBeside(10);
    const avchd::CFilterFile& huemill = kFilterFiles[0];
    const std::string installed = InstalledPath(huemill);
    PlaceFile(installed, 1);
    ASSERT_EQ(InstallStep(), 2);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ServerKey(huemill)), installed) << "the program files copy is newer";
    for (const avchd::CFilterFile& row : { kFilterFiles[1], kFilterFiles[2], kFilterFiles[3] })
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ServerKey(row)), Bin() + "/" + row.file);

    struct Case {
        int registeredHoursOld;
        bool kept;
    };
    // At least as new as both candidates: left alone; older: replaced.
    for (const Case c : { Case { 0, true }, Case { 1, true }, Case { 20, false } }) {
        const std::string registered = m_root.Narrow("elsewhere/Huemill.ax");
        PlaceFile(registered, 0);
        // The time is derived from the installed copy's own stamp rather than the clock, so the
        // middle case is an exact tie. For 0 the registered file is 1 hour newer than the
        // installed copy, for 1 equally old, and for 20 it is 19 hours older and also behind the
        // copy beside the converter.
        fs::last_write_time(registered, fs::last_write_time(installed) - std::chrono::hours(c.registeredHoursOld - 1));
        SetDefault(HKEY_CLASSES_ROOT, ServerKey(huemill), registered);
        ASSERT_EQ(InstallStep(), 2);
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ServerKey(huemill)), c.kept ? registered : installed)
            << c.registeredHoursOld;
    }
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(ShellIntegration, AFreshInstallationRegistersTheFiltersInTheTablesFolders)
{
    // Nothing lies beside the converter here, so each filter can only be found through its row's
    // base and folder.
    for (const avchd::CFilterFile& row : kFilterFiles)
        PlaceFile(InstalledPath(row), 1, row.classId);
    ASSERT_EQ(InstallStep(), 2);
    for (const avchd::CFilterFile& row : kFilterFiles)
        EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ServerKey(row)), InstalledPath(row));
}

TEST_F(ShellIntegration, AMissingFilterPassesOnlyWhenItsClassIsKnown)
{
    PlaceFiltersBeside();
    const avchd::CFilterFile& feedlet = kFilterFiles[1];
    // The second row is removed so that there is a row before it and rows after it. That shows
    // both that the step works in table order and that it stops at the first failure.
    fs::remove(Bin() + "/" + feedlet.file);

    // Not there and not known: message 9, and nothing further.
    EXPECT_EQ(InstallStep(), 0);
    const std::vector<CSharedBoxLine> boxes = m_boxes.Boxes();
    // An assertion rather than an expectation, because the next lines index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Feedlet.ax could not register.");
    EXPECT_NE(boxes[0].flags & MB_TOPMOST, 0u);
    EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, ServerKey(kFilterFiles[0])).has_value()) << "the rows before it";
    EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, ServerKey(kFilterFiles[2])).has_value()) << "the first failure stops";
    EXPECT_FALSE(Value(HKEY_LOCAL_MACHINE, "Software\\Orvane\\TRANDEL", "Module").has_value());
    EXPECT_FALSE(fs::exists(fs::path(Applications()) / avchd::kConvertEntryName));

    // Registered from elsewhere (its class is there): it passes.
    SetDefault(HKEY_CLASSES_ROOT, ClassKey(feedlet), "Feedlet");
    EXPECT_EQ(InstallStep(), 2);
    EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, ServerKey(feedlet)).has_value()) << "nothing is made up for it";
    // The box of the first run is still on record, so a count of 1 means the second run showed
    // none.
    EXPECT_EQ(m_boxes.Boxes().size(), 1u);
}

TEST_F(ShellIntegration, AfterTheSettingsModeTheRecordsEntriesAndLaunchersAreThereOnce)
{
    PlaceFiltersBeside();
    // .m2ts starts out owned by another program while .mts has no owner, which gives the step both
    // cases: a type to take over, and one it may only add its verbs to.
    SetDefault(HKEY_CLASSES_ROOT, ".m2ts", "OtherPlayer.m2ts");
    SetDefault(HKEY_CLASSES_ROOT, "OtherPlayer.m2ts\\shell\\open\\command", "player \"%1\"");
    ASSERT_EQ(InstallStep(), 2);

    const std::string convert = "\"" + Converter() + "\" \"-c\" \"%1\"";
    const std::string preview = "\"" + Bin() + "/pevrinw\" \"%1\"";
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, "Software\\Orvane\\TRANDEL", "Module"), Converter());
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, "Software\\Orvane\\TRANDEL", "PrevModule"), Bin() + "/pevrinw");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "TRANDEL\\DefaultIcon"), Converter() + ",1");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "TRANDEL\\shell\\Convert with TRANDEL\\command"), convert);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "TRANDEL\\shell\\Preview with PEVRIN\\command"), preview);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ".mts"), "TRANDEL") << "no file type yet";
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, ".m2ts"), "OtherPlayer.m2ts") << "another type is kept";
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "OtherPlayer.m2ts\\shell\\open\\command"), "player \"%1\"");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "OtherPlayer.m2ts\\shell\\Convert with TRANDEL\\command"), convert);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "OtherPlayer.m2ts\\shell\\Preview with PEVRIN\\command"), preview);

    const std::string convertEntry = Applications() + "/" + avchd::kConvertEntryName;
    const std::string previewEntry = Applications() + "/" + avchd::kPreviewEntryName;
    EXPECT_EQ(EntryValue(convertEntry, "Name"), "Convert with TRANDEL");
    EXPECT_EQ(EntryValue(previewEntry, "Name"), "Preview with PEVRIN");
    // The blank in the file name checks that the entry hands the previewer one argument and not
    // two.
    EXPECT_EQ(ExpandExec(previewEntry, "/m/a b.mts"), (std::vector<std::string> { Bin() + "/pevrinw", "/m/a b.mts" }));

    const std::string desktop = Desktop() + "/";
    EXPECT_EQ(LinkTarget(desktop + "TRANDEL.desktop"), Converter());
    EXPECT_EQ(LinkTarget(desktop + "PEVRIN.desktop"), Bin() + "/pevrinw");
    EXPECT_EQ(LinkTarget(desktop + "KX Codec Setup.desktop"), Bin() + "/codectune");
    EXPECT_EQ(LinkTarget(desktop + "TRANDEL.lnk"), Converter()) << "by the name the converter gave it";

    if (HaveTool("desktop-file-validate")) {
        // The paths are put in single quotes for the shell, since one of the launcher names
        // contains blanks.
        for (const std::string& entry : { convertEntry, previewEntry, desktop + "TRANDEL.desktop",
                 desktop + "PEVRIN.desktop", desktop + "KX Codec Setup.desktop" })
            EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0) << entry;
    }
    if (HaveTool("xdg-mime")) {
        EXPECT_EQ(Output("xdg-mime query default video/mp2t"), avchd::kConvertEntryName) << "the type had no default\n" << ReadWholeFile(MachineMimeApps());
    }

    // A second settings mode changes nothing.
    const std::map<std::string, std::string> before = Snapshot(m_root.Path());
    const std::string beforeMimeApps = ReadWholeFile(MachineMimeApps());
    ASSERT_EQ(InstallStep(), 2);
    EXPECT_EQ(ReadWholeFile(MachineMimeApps()), beforeMimeApps);
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "OtherPlayer.m2ts\\shell\\Convert with TRANDEL\\command"), convert);
    const std::map<std::string, std::string> after = Snapshot(m_root.Path());
    for (const auto& [name, state] : before) {
        // The launchers are saved again with the same bytes.
        const bool launcher = name.starts_with(desktop);
        // Launchers are compared up to the last '|', without their time. Other files are compared
        // whole, so even rewriting one with the same bytes fails. A file that has vanished makes
        // at() throw, which fails the test.
        EXPECT_EQ(after.at(name).substr(0, launcher ? after.at(name).rfind('|') : std::string::npos),
            state.substr(0, launcher ? state.rfind('|') : std::string::npos))
            << name;
    }
    // Together with the lookups above, equal sizes rule out files added by the second run.
    EXPECT_EQ(after.size(), before.size());
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(ShellIntegration, ATypeWithADefaultKeepsItAndGainsOursBesideIt)
{
    PlaceFiltersBeside();
    fs::create_directories(Applications());
    // The other player is both an installed application for the type and its listed default. The
    // text/plain line has nothing to do with the converter and shows whether the rest of the list
    // survives the edit.
    WriteWholeFile(Applications() + "/other-player.desktop",
        "[Desktop Entry]\nType=Application\nName=Other Player\nExec=/bin/true %f\nMimeType=video/mp2t;\n");
    fs::create_directories(fs::path(MachineMimeApps()).parent_path());
    WriteWholeFile(MachineMimeApps(), "[Default Applications]\nvideo/mp2t=other-player.desktop;\n\n"
                                      "[Added Associations]\ntext/plain=other-player.desktop;\n");
    ASSERT_EQ(InstallStep(), 2);
    const std::string list = ReadWholeFile(MachineMimeApps());
    EXPECT_NE(list.find("[Default Applications]\nvideo/mp2t=other-player.desktop;\n"), std::string::npos) << list;
    // The converter comes before the previewer in the added list, and the default line checked
    // above has to stay exactly as it was written.
    EXPECT_NE(list.find(std::string("video/mp2t=") + avchd::kConvertEntryName + ";" + avchd::kPreviewEntryName + ";"),
        std::string::npos)
        << list;
    EXPECT_NE(list.find("text/plain=other-player.desktop;"), std::string::npos) << list;
    if (HaveTool("xdg-mime")) {
        EXPECT_EQ(Output("xdg-mime query default video/mp2t"), "other-player.desktop");
    }
}

TEST_F(ShellIntegration, FromVistaOnTheDesktopHoldsLauncherCopiesAndTheCodecToolShortcut)
{
    PlaceFiltersBeside();
    setenv("SUITE_WINDOWS_VERSION", "6.0", 1);
    WriteWholeFile(Bin() + "/trandels", "#!/bin/sh\n# the converter's launcher\n");
    WriteWholeFile(Bin() + "/pevrins", "#!/bin/sh\n# the previewer's launcher\n");
    WriteWholeFile(Desktop() + "/TRANDEL.desktop", "[Desktop Entry]\nType=Application\nName=TRANDEL\nExec=/old\n");
    ASSERT_EQ(InstallStep(), 2);
    EXPECT_FALSE(fs::exists(Desktop() + "/TRANDEL.desktop")) << "an earlier shortcut goes";
    EXPECT_EQ(ReadWholeFile(Desktop() + "/TRANDEL"), ReadWholeFile(Bin() + "/trandels"));
    EXPECT_EQ(ReadWholeFile(Desktop() + "/PEVRIN"), ReadWholeFile(Bin() + "/pevrins"));
    // The codec tool still gets a shortcut file, unlike the two programs whose launchers are
    // copied.
    EXPECT_EQ(LinkTarget(Desktop() + "/KX Codec Setup.desktop"), Bin() + "/codectune");
    EXPECT_FALSE(fs::exists(Desktop() + "/PEVRIN.desktop"));
}

// The verbs' names follow the resource language.
TEST_F(ShellIntegration, InJapaneseTheVerbsAndTheCodecToolHaveJapaneseNames)
{
    PlaceFiltersBeside();
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    const int step = InstallStep();
    // The locale is cleared before the outcome is asserted. A failing ASSERT_EQ leaves the test at
    // once and would otherwise carry the Japanese locale into later tests.
    unsetenv("LC_ALL");
    ASSERT_EQ(step, 2);
    // Only the verb's name is translated; the command below it is the same as in English.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, "TRANDEL\\shell\\TRANDEL で変換\\command"),
        "\"" + Converter() + "\" \"-c\" \"%1\"");
    EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, "TRANDEL\\shell\\PEVRIN でプレビュー\\command").has_value());
    EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, "TRANDEL\\shell\\Convert with TRANDEL\\command").has_value());
    const std::string entry = Applications() + "/" + avchd::kConvertEntryName;
    EXPECT_EQ(EntryValue(entry, "Name"), "TRANDEL で変換");
    EXPECT_EQ(LinkTarget(Desktop() + "/KX Codec 設定.desktop"), Bin() + "/codectune");
    if (HaveTool("desktop-file-validate")) {
        EXPECT_EQ(std::system(("desktop-file-validate '" + entry + "'").c_str()), 0);
    }
}

TEST_F(ShellIntegration, WithoutThePreviewerTheIntegrationStopsQuietly)
{
    PlaceFiltersBeside();
    // The filters come first and succeed, so the outcome is 1 and not 0. Unlike a missing filter,
    // a missing previewer must show no message box.
    fs::remove(Bin() + "/pevrinw");
    EXPECT_EQ(InstallStep(), 1);
    EXPECT_TRUE(Value(HKEY_CLASSES_ROOT, ServerKey(kFilterFiles[0])).has_value()) << "the filters were done";
    EXPECT_FALSE(Value(HKEY_LOCAL_MACHINE, "Software\\Orvane\\TRANDEL", "Module").has_value());
    EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, ".mts").has_value());
    // SetUp does not make the applications folder, so its mere existence would show that the step
    // got too far. The desktop folder is made by SetUp and is therefore checked for being empty.
    EXPECT_FALSE(fs::exists(Applications()));
    EXPECT_TRUE(fs::is_empty(Desktop()));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

// The machine store as a user without administrator's rights meets it:
// readable, not writable. As root the step runs as nobody (who may read
// the installation and write the message boxes); else the store is made
// read-only.
TEST_F(ShellIntegration, WithAMachineStoreThatCannotBeWrittenTheIntegrationStopsQuietly)
{
    PlaceFiltersBeside();
    // Without the previewer this first run registers the filters and stops there. Once the
    // previewer is back, the store is the only thing left that can stop the second run.
    fs::remove(Bin() + "/pevrinw");
    ASSERT_EQ(InstallStep(), 1) << "the filters registered by an administrator";
    StandIn("pevrinw");
    // A connection of this process keeps the store's journal files there
    // for a reader that may not make them.
    ASSERT_TRUE(Value(HKEY_CLASSES_ROOT, ServerKey(kFilterFiles[0])).has_value());
    std::vector<std::string> command { Converter(), "--install-step" };
    // File modes do not hold root back, so a read-only store would prove nothing there. The step
    // has to run under another user instead.
    if (geteuid() == 0) {
        const std::string setpriv = Output("command -v setpriv");
        if (setpriv.empty())
            GTEST_SKIP() << "no setpriv to drop the administrator's rights";
        // setpriv goes in front and becomes the program that is started; it changes the ids and
        // then runs the converter with its argument.
        command.insert(command.begin(), { setpriv, "--reuid=65534", "--regid=65534", "--clear-groups" });
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_root.Path()))
            fs::permissions(entry.path(), fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
        // Reaching a file needs search permission on each folder above it, so the bit is added
        // from the root folder upwards, stopping short of "/". No write permission is added inside
        // the installation, which keeps the store closed to the other user.
        for (fs::path folder = m_root.Path(); folder != folder.root_path(); folder = folder.parent_path())
            fs::permissions(folder, fs::perms::others_exec, fs::perm_options::add);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(m_root.Path()))
            if (entry.is_directory())
                fs::permissions(entry.path(), fs::perms::others_exec, fs::perm_options::add);
        // The other user must be able to record a message box; otherwise the final check for no
        // boxes would pass even if one had been shown.
        fs::permissions(m_boxes.Folder().Path(), fs::perms::all);
        if (fs::exists(m_boxes.Folder().Path() / "boxes"))
            fs::permissions(m_boxes.Folder().Path() / "boxes", fs::perms::all);
    } else {
        fs::permissions(m_root.Path() / "machine.db", static_cast<fs::perms>(0444));
    }
    // Outcome 1 rather than 0 shows that the filters still passed with a store that could only be
    // read, and that the integration is what stopped.
    EXPECT_EQ(Run(command), 1);
    EXPECT_FALSE(Value(HKEY_LOCAL_MACHINE, "Software\\Orvane\\TRANDEL", "Module").has_value());
    EXPECT_FALSE(Value(HKEY_CLASSES_ROOT, ".mts").has_value());
    EXPECT_FALSE(fs::exists(Applications()));
    EXPECT_TRUE(fs::is_empty(Desktop()));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

} // namespace
