// Tarrow media among the volumes: trees the peer declares from a process
// of its own, the volume test, the scan, the Tarrow folder picker driven
// headless through the folder browser, and the folder view's rows on the
// shell's arrival notices with Packtake's volume test.
#include "ingest/packtake/TarrowDevice.h"
#include "ingest/packtake/TarrowFolderDialog.h"

#include "ingest/listframe/ViewConfig.h"
#include "ingest/listframe/tests/ViewFixture.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Profile.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/shell/ShellChangeNotify.h"
#include "platform/shell/ShellFolders.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

std::span<const CEmbeddedScript> PacktakeResourceScripts();

namespace {

namespace fs = std::filesystem;

CString Wide(const std::string& text)
{
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    return CString(wide);
}

std::string Narrow(const CString& text)
{
    std::string narrow;
    Utf16ToUtf8(text.View(), narrow);
    return narrow;
}

// The peer, in a process of its own, declares or withdraws a tree as a
// Tarrow volume; volumes of other file-system names are declared here.
class CPeer {
public:
    explicit CPeer(const CTempDir& dir) : m_dir(dir) {}
    void Run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> run { TARROW_PEER_PATH };
        run.insert(run.end(), arguments.begin(), arguments.end());
        RunTestProgram(run, m_dir.Path() / "peer.log");
    }
    void Declare(const std::string& name, const std::string& label) const
    {
        Run({ "--declare", m_dir.Narrow(name), label });
    }
    void DeclareOther(const std::string& name, const std::string& label, const std::string& fileSystem) const
    {
        if (!DeclareVolumeFolder(Wide(m_dir.Narrow(name)), Wide(label), Wide(fileSystem)))
            throw std::runtime_error("cannot declare " + name);
    }
    std::string Root(const std::string& name) const { return m_dir.Narrow(name) + "/"; }

private:
    const CTempDir& m_dir;
};

// Folders with "Clips", one without, and a "Clips" that is a file.
void MakeFolders(const CTempDir& dir)
{
    for (const char* tree : { "T", "S", "udf", "other" })
        fs::create_directories(dir.Path() / tree / "Clips");
    fs::create_directories(dir.Path() / "plain");
    fs::create_directories(dir.Path() / "clipfile");
    WriteWholeFile(dir.Path() / "clipfile" / "Clips", "");
}

class TarrowDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
        MakeFolders(m_dir);
    }
    void TearDown() override { unsetenv("SUITE_VOLUMES"); }

    std::vector<std::string> Scanned(CTarrowDeviceManager& manager)
    {
        EXPECT_EQ(manager.Scan(), 0);
        std::vector<std::string> found;
        for (int i = 0; i < manager.GetDeviceCount(); ++i) {
            const PTypedRefObject<CTarrowDevice> device = manager.GetDevice(i);
            found.push_back(Narrow(device->GetRoot()) + "=" + Narrow(device->GetLabel()));
        }
        return found;
    }

    CTempDir m_dir;
    CPeer m_peer { m_dir };
};

TEST_F(TarrowDevices, OnlyAVolumeDeclaredWithThatFileSystemNameIsTarrow)
{
    m_peer.Declare("T", "REV_T");
    m_peer.Declare("plain", "NO_CLIPS"); // a Tarrow volume even without "Clips"
    m_peer.DeclareOther("udf", "UDF", "UDF");
    m_peer.DeclareOther("other", "LOWER", "rev udf");
    WritePrivateProfileStringW(u"E:", u"Folder", Wide(m_dir.Narrow("S")), Wide(m_dir.Narrow("volumes.ini")));
    WritePrivateProfileStringW(u"E:", u"FileSystem", u"REV UDF", Wide(m_dir.Narrow("volumes.ini")));
    const struct {
        CString root;
        HRESULT result;
    } cases[] = {
        { Wide(m_peer.Root("T")), S_OK },
        { Wide(m_dir.Narrow("T")), S_OK },
        { Wide(m_peer.Root("plain")), S_OK },
        { u"E:\\", S_OK },                          // a declared letter
        { Wide(m_peer.Root("udf")), E_FAIL },       // another file system, "Clips" and all
        { Wide(m_peer.Root("other")), E_FAIL },     // case counts
        { Wide(m_peer.Root("T") + "Clips/"), E_FAIL }, // a folder inside the volume
        { u"/", E_FAIL },
        { u"F:\\", E_FAIL },
        { CString(), E_FAIL },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsTarrowVolume(c.root), c.result) << Narrow(c.root);

    // The scan lists the Tarrow volumes in the walk's order, until one is
    // withdrawn.
    CTarrowDeviceManager manager;
    EXPECT_EQ(Scanned(manager),
        (std::vector<std::string> { m_peer.Root("T") + "=REV_T", m_peer.Root("plain") + "=NO_CLIPS", "E:\\=" }));
    m_peer.Run({ "--withdraw", m_dir.Narrow("T") });
    EXPECT_EQ(Scanned(manager), (std::vector<std::string> { m_peer.Root("plain") + "=NO_CLIPS", "E:\\=" }));
}

// The picker, driven from timer ticks inside its modal loop.
class CDrivenPicker : public CTarrowFolderDialog {
public:
    using CTarrowFolderDialog::CTarrowFolderDialog;
    std::vector<std::function<void(HWND)>> steps;
    size_t next { 0 };
    bool okAtStart { true };

    void OnInitialized() override
    {
        CTarrowFolderDialog::OnInitialized();
        okAtStart = IsWindowEnabled(GetDlgItem(GetSafeHwnd(), IDOK)) != FALSE;
        s_current = this;
        SetTimer(GetSafeHwnd(), 1, 5, &Tick);
    }

private:
    static void Tick(HWND window, UINT, UINT_PTR, DWORD)
    {
        CDrivenPicker* self = s_current;
        if (self->next < self->steps.size())
            self->steps[self->next++](window);
        else // a test that forgot to end cannot hang
            SendMessageW(GetDlgItem(window, IDCANCEL), BM_CLICK, 0, 0);
    }
    static inline CDrivenPicker* s_current = nullptr;
};

bool OkEnabled(HWND window) { return IsWindowEnabled(GetDlgItem(window, IDOK)) != FALSE; }

TEST_F(TarrowDevices, ThePickerAllowsOkOnAnyFolderThatHasClips)
{
    // A declared volume of another file system is still picked by hand.
    m_peer.DeclareOther("udf", "UDF", "UDF");
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(PacktakeResourceScripts(), error)) << error;
    CString title;
    ASSERT_TRUE(title.LoadString(IDS_SELECT_TARROW_FOLDER));
    EXPECT_EQ(title, CString(u"Please Select Tarrow Folder"));

    CDrivenPicker picker(title, nullptr);
    EXPECT_EQ(picker.GetFlags(), kGFFolderPickerFlags);
    EXPECT_EQ(picker.GetIdentifier(), kGFFolderPickerId);

    const struct {
        std::string path;
        bool ok;
    } selections[] = {
        { m_dir.Narrow("T"), true },
        { m_peer.Root("T"), true },
        { m_dir.Narrow("T") + "\\", true },
        { m_dir.Narrow("udf"), true },
        { m_dir.Narrow("plain"), false },
        { m_dir.Narrow("clipfile"), false }, // "Clips" is a file
        { m_dir.Narrow("T") + "/Clips", false },
        { m_dir.Narrow("missing"), false },
        { "", false },
    };
    std::string shownTitle;
    std::vector<std::string> wrong;
    picker.steps = {
        [&](HWND w) {
            WCHAR text[MAX_PATH] {};
            GetWindowTextW(GetDlgItem(w, kFolderBrowserTitle), text, MAX_PATH);
            shownTitle = Narrow(text);
            for (const auto& s : selections) {
                picker.OnSelChanged(Wide(s.path));
                if (OkEnabled(w) != s.ok)
                    wrong.push_back(s.path);
            }
        },
        // Through the browser itself: a folder without "Clips", then one
        // with it, and OK.
        [&](HWND w) {
            const CString folder = Wide(m_dir.Narrow("plain"));
            SendMessageW(w, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.GetString()));
            EXPECT_FALSE(OkEnabled(w));
            const CString tree = Wide(m_dir.Narrow("S"));
            SendMessageW(w, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(tree.GetString()));
            EXPECT_TRUE(OkEnabled(w));
            SendMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
        },
    };
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_FALSE(picker.okAtStart); // it opens on "/", which has no "Clips"
    EXPECT_EQ(shownTitle, "Please Select Tarrow Folder");
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(picker.next, picker.steps.size());
    EXPECT_EQ(Narrow(picker.GetFolderPath()), m_dir.Narrow("S"));
}

// The folder view with Packtake's volume test.
class TarrowFolderView : public views_test::ViewFixture {
protected:
    void SetUp() override
    {
        ViewFixture::SetUp();
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
        MakeFolders(m_dir);
        CIngestProgramConfig config;
        config.volumeTest = &IsTarrowVolume;
        SetIngestViewConfig(config);
    }
    void TearDown() override
    {
        if (m_notices != 0)
            SHChangeNotifyDeregister(m_notices);
        ViewFixture::TearDown();
        SetIngestViewConfig(CIngestProgramConfig {});
        unsetenv("SUITE_VOLUMES");
    }
    // The view's window hears of volumes as the main dialog registers it.
    void RegisterNotices()
    {
        ITEMIDLIST* desktop = nullptr;
        ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
        const SHChangeNotifyEntry entry { desktop, TRUE };
        m_notices = SHChangeNotifyRegister(Folders().GetSafeHwnd(), SHCNRF_ShellLevel,
            SHCNE_MEDIAINSERTED | SHCNE_MEDIAREMOVED | SHCNE_DRIVEREMOVED | SHCNE_DRIVEADD, WM_SHELL_CHANGE, 1, &entry);
        ILFree(desktop);
        ASSERT_NE(m_notices, 0u);
    }
    CString Row(const std::string& name, const std::string& label) const
    {
        return Wide(m_peer.Root(name) + " [" + label + "]");
    }

    CTempDir m_dir;
    CPeer m_peer { m_dir };
    ULONG m_notices { 0 };
};

TEST_F(TarrowFolderView, ATarrowVolumeThatArrivesJoinsTheDeviceRows)
{
    m_peer.Declare("T", "REV_T");
    m_peer.DeclareOther("udf", "UDF", "UDF");
    MakeFrame();
    RegisterNotices();
    EXPECT_EQ(Rows(Folders().List()), (std::vector<CString> { Row("T", "REV_T") }));

    // A volume of another file system adds no row, though it has "Clips";
    // the Tarrow volume declared after it does.
    m_peer.DeclareOther("other", "OTHER", "FAT32");
    m_peer.Declare("S", "REV_S");
    EXPECT_TRUE(user::PumpUntil([&] { return Folders().List().GetItemCount() == 2; }, 30000));
    EXPECT_EQ(Rows(Folders().List()), (std::vector<CString> { Row("S", "REV_S"), Row("T", "REV_T") }));

    m_peer.Run({ "--withdraw", m_dir.Narrow("T") });
    EXPECT_TRUE(user::PumpUntil([&] { return Folders().List().GetItemCount() == 1; }, 30000));
    EXPECT_EQ(Rows(Folders().List()), (std::vector<CString> { Row("S", "REV_S") }));
}

} // namespace
