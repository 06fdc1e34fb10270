// Trandels and Pevrins as real processes: copied into folders of the
// test's own beside a stand-in for the program they start (or without
// one), with a machine store of the test's own and their boxes recorded
// through the shared message box folder.
#include "avchd/common/SettingsValues.h"
#include "platform/kernel/Registry.h"
#include "platform/testing/ProgramRun.h"
#include "platform/testing/SharedMessageBoxes.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/WaitUntil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, and SetUp points the registry stores, the installation
// root and the record file into it through environment variables, which the launchers and the
// programs they start inherit.
class Launcher : public testing::Test {
protected:
    void SetUp() override
    {
        m_machineStore = m_root.Narrow("machine.db");
        // Copied into a string before the variable is unset, because the pointer from getenv need
        // not outlive that.
        if (const char* old = std::getenv("ProgramFiles"))
            m_oldProgramFiles = old;
        // With ProgramFiles set, the launcher would expand it and never come to the installation's
        // own folder.
        unsetenv("ProgramFiles");
        setenv("SUITE_MACHINE_REGISTRY", m_machineStore.c_str(), 1);
        setenv("SUITE_USER_REGISTRY", m_root.Narrow("user.db").c_str(), 1);
        setenv("SUITE_INSTALL_ROOT", m_root.Narrow("install").c_str(), 1);
        setenv("LAUNCHED_RECORD", Record().c_str(), 1);
    }
    void TearDown() override
    {
        // SUITE_WINDOWS_VERSION is set by one test only; clearing it here keeps it from changing
        // which program trandels picks in later tests.
        for (const char* name : { "SUITE_MACHINE_REGISTRY", "SUITE_USER_REGISTRY", "SUITE_INSTALL_ROOT",
                 "LAUNCHED_RECORD", "SUITE_WINDOWS_VERSION" })
            unsetenv(name);
        if (m_oldProgramFiles)
            setenv("ProgramFiles", m_oldProgramFiles->c_str(), 1);
    }
    std::string Record() const { return m_root.Narrow("launched.txt"); }
    // `program` copied into `folder` as `name`.
    std::string Place(const std::string& program, const std::string& folder, const std::string& name)
    {
        const fs::path into = m_root.Path() / folder;
        fs::create_directories(into);
        fs::copy_file(program, into / name, fs::copy_options::overwrite_existing);
        // The copy has to be executable, whatever permissions the built file had.
        fs::permissions(into / name, fs::perms::owner_all);
        return (into / name).string();
    }
    static void SetModule(const char* value, const std::string& path)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConverterSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr),
            ERROR_SUCCESS);
        // The length counts the closing null, which belongs to the data of a REG_SZ value.
        RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
            static_cast<DWORD>(path.size() + 1));
        RegCloseKey(key);
    }
    int Run(const std::string& launcher, const std::vector<std::string>& arguments,
        const std::vector<std::pair<std::string, std::string>>& environment = {})
    {
        CProgramRun run(launcher, arguments, environment, m_root.Narrow("errors.txt"));
        return run.Wait(60000);
    }
    // The stand-in's record: its own path, then its arguments.
    std::vector<std::string> Launched()
    {
        // The launcher returns without waiting for the program it started, so the record may
        // appear only after Run is done. The recorder renames a finished file into place, so once
        // the name exists the content is whole.
        EXPECT_TRUE(WaitUntil([&] { return fs::exists(Record()); })) << "the program was not started";
        std::vector<std::string> lines;
        std::ifstream in(Record());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    CTempDir m_root;
    CSharedMessageBoxFolder m_boxes;
    std::string m_machineStore;
    std::optional<std::string> m_oldProgramFiles;
};

TEST_F(Launcher, ARegisteredProgramThatIsGoneIsTriedAndReportedWithItsPath)
{
    // Placing the file and then removing it gives a path in a real folder where only the program
    // is missing.
    const std::string gone = Place(LAUNCHED_RECORDER, "old", "trandelw");
    fs::remove(gone);
    SetModule("Module", gone);
    // The different ending shows in the box which of the two registry values each launcher read.
    SetModule("PrevModule", gone + "-preview");
    const std::string trandels = Place(TRANDELS_PROGRAM, "desktop", "trandels");
    const std::string pevrins = Place(PEVRINS_PROGRAM, "desktop", "pevrins");
    // The launcher returns 1 whether or not the start worked, so the boxes below are what prove
    // the failure.
    EXPECT_EQ(Run(trandels, { "a.MTS" }), 1);
    EXPECT_EQ(Run(pevrins, { "a.MTS" }), 1);
    const std::vector<CSharedBoxLine> boxes = m_boxes.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, gone + " could not execute.");
    EXPECT_EQ(boxes[1].text, gone + "-preview could not execute.");
    for (const CSharedBoxLine& box : boxes) {
        EXPECT_EQ(box.flags, unsigned { MB_OK });
        EXPECT_EQ(box.caption, "Error") << "no caption of its own";
    }
    // A Japanese user reads the same message from the Japanese table.
    EXPECT_EQ(Run(trandels, {}, { { "LC_ALL", "ja_JP.UTF-8" } }), 1);
    // Boxes are kept across runs: two came from the first two launches, so the Japanese one is at
    // index 2.
    ASSERT_EQ(m_boxes.Boxes().size(), 3u);
    EXPECT_EQ(m_boxes.Boxes()[2].text, gone + " を実行できませんでした。");
}

TEST_F(Launcher, WithoutAPathTheProgramBesideTheLauncherGetsTheDroppedNamesAsGiven)
{
    const std::string trandels = Place(TRANDELS_PROGRAM, "bin", "trandels");
    const std::string converter = Place(LAUNCHED_RECORDER, "bin", "trandelw");
    // One name has a space and the other has quotes as well, so any second round of quoting or
    // splitting on the way through the launcher would change what the recorder writes down.
    const std::vector<std::string> dropped { m_root.Narrow("card/clip one.MTS"), m_root.Narrow("card/\"quoted\" two.MTS") };
    EXPECT_EQ(Run(trandels, dropped), 1);
    EXPECT_EQ(Launched(), (std::vector<std::string> { converter, dropped[0], dropped[1] }));
    EXPECT_TRUE(m_boxes.Boxes().empty());

    // Without this, Launched would find the first run's record at once and never wait for the
    // previewer's.
    fs::remove(Record());
    const std::string pevrins = Place(PEVRINS_PROGRAM, "bin", "pevrins");
    const std::string previewer = Place(LAUNCHED_RECORDER, "bin", "pevrinw");
    EXPECT_EQ(Run(pevrins, dropped), 1);
    EXPECT_EQ(Launched(), (std::vector<std::string> { previewer, dropped[0], dropped[1] }));
    EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(Launcher, NothingBesideItMeansTheInstallationsProgramFilesFolder)
{
    // No pevrinw lies beside the launcher in "desktop", so the search falls through to this folder
    // below the installation root.
    const std::string installed = Place(LAUNCHED_RECORDER, "install/lib/suite/Orvane/AVCHD converter", "pevrinw");
    const std::string pevrins = Place(PEVRINS_PROGRAM, "desktop", "pevrins");
    EXPECT_EQ(Run(pevrins, { "x.MTS" }), 1);
    EXPECT_EQ(Launched(), (std::vector<std::string> { installed, "x.MTS" }));
    // From Vista on the converter's launcher starts the Vista sibling, which
    // is not part of this suite.
    setenv("SUITE_WINDOWS_VERSION", "6.0", 1);
    const std::string trandels = Place(TRANDELS_PROGRAM, "desktop", "trandels");
    // A trandelw beside the launcher is bait: with version 6.0 the launcher asks for trandelv, so
    // this file must be left alone and the box must name trandelv in the installation's folder.
    Place(LAUNCHED_RECORDER, "desktop", "trandelw");
    EXPECT_EQ(Run(trandels, {}), 1);
    const std::vector<CSharedBoxLine> boxes = m_boxes.Boxes();
    // The pevrins run above started its program and showed no box, so the only one is from
    // trandels.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, m_root.Narrow("install/lib/suite/Orvane/AVCHD converter/trandelv") + " could not execute.");
}

} // namespace
