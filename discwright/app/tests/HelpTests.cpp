#include "discwright/app/CDiscwrightApp.h"

#include "makerlibs/trellink/Trellink.h"
#include "platform/kernel/InstallLayout.h"
#include "platform/kernel/Modules.h"
#include "skinlib/KavelEdition.h"
#include "skinlib/tests/RegistryFixture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The desktop's opener stands in as a script on PATH that writes down its
// arguments.
class HelpTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        RegisterTrellinkModule();
        ResetKavelEditionCache();
        m_path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        const fs::path opener = m_dir.Path() / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << m_dir.Narrow("opened") << "'\n";
        fs::permissions(opener, fs::perms::owner_all);
        setenv("PATH", (m_dir.Narrow() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", m_path.c_str(), 1);
        for (const char* name : { "kavel.chm", "Brellin.chm" })
            fs::remove(fs::path(GetProgramFolder()) / name);
        CRegistryFixture::TearDown();
    }
    static void SetEdition(DWORD flags)
    {
        const DWORD version = 0x00050000;
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"Version", REG_DWORD, &version, sizeof version);
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"EditionFlags", REG_DWORD, &flags, sizeof flags);
    }
    static void Place(const char* name) { std::ofstream(fs::path(GetProgramFolder()) / name) << "help"; }
    // What the opener was given, once it has run (or empty after a while).
    std::string Opened(bool expectSomething)
    {
        for (int i = 0; i < (expectSomething ? 100 : 10); ++i) {
            std::ifstream in(m_dir.Narrow("opened"));
            std::stringstream text;
            text << in.rdbuf();
            if (!text.str().empty())
                return text.str();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    std::string m_path;
};

// One test: the files lie beside the program, which all tests share.
TEST_F(HelpTest, OpensTheEditionsHelpFileBesideTheProgramWhenItIsThere)
{
    SetEdition(0x10000);
    Place("kavel.chm");
    Place("Brellin.chm");
    {
        CDiscwrightApp app;
        app.OnHelp();
        EXPECT_EQ(Opened(true), (fs::path(GetProgramFolder()) / "kavel.chm").string() + "|");
    }
    fs::remove(m_dir.Path() / "opened");
    fs::remove(fs::path(GetProgramFolder()) / "Brellin.chm");

    // The Brellin edition opens its own file or nothing; kavel.chm is not
    // tried instead.
    ResetKavelEditionCache();
    SetEdition(0x200000);
    CDiscwrightApp app;
    app.OnHelp();
    EXPECT_EQ(Opened(false), "");
    Place("Brellin.chm");
    app.OnHelp();
    EXPECT_EQ(Opened(true), (fs::path(GetProgramFolder()) / "Brellin.chm").string() + "|");
}

} // namespace
