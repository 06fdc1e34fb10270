// GF cards among the volumes: cards the card peer declares from a process
// of its own, the card test, the scan's order and labels, and the card
// folder picker driven headless through the folder browser.
#include "ingest/cardtake/FolderDialog.h"
#include "ingest/cardtake/GFDevice.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/DeclaredVolumes.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Profile.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Timers.h"
#include "platform/ui/Windows.h"

#include "platform/testing/TempDir.h"
#include "platform/testing/TestMedia.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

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

// The card's two description files, as the card peer writes them, or the
// bin list as a folder.
void WriteCardFiles(const fs::path& root, const std::string& infoName = "GFPAKINF.XML",
    const std::string& binListName = "BINLIST.XML", bool binListFolder = false)
{
    fs::create_directories(root);
    WriteWholeFile(root / infoName, "<?xml version=\"1.0\"?><GFPackageInfo/>");
    if (binListFolder)
        fs::create_directories(root / binListName);
    else
        WriteWholeFile(root / binListName, "<?xml version=\"1.0\"?><BinList/>");
}

class GFDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
        WriteCardFiles(m_dir.Path() / "G");
        WriteCardFiles(m_dir.Path() / "E");
        WriteCardFiles(m_dir.Path() / "lower", "gfpakinf.xml", "BinList.Xml");
        WriteCardFiles(m_dir.Path() / "binfolder", "GFPAKINF.XML", "BINLIST.XML", true);
        WriteCardFiles(m_dir.Path() / "noinfo", "OTHER.XML");
        fs::create_directories(m_dir.Path() / "plain");
    }
    void TearDown() override { unsetenv("SUITE_VOLUMES"); }

    // The card peer, in a process of its own, declares or withdraws a folder.
    void Peer(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> run { GFCARD_PEER_PATH };
        run.insert(run.end(), arguments.begin(), arguments.end());
        RunTestProgram(run, m_dir.Path() / "peer.log");
    }
    void Declare(const std::string& name, const std::string& label, const std::string& fileSystem = "FAT32")
    {
        Peer({ "--declare", m_dir.Narrow(name), label, fileSystem });
    }
    std::string Root(const std::string& name) const { return m_dir.Narrow(name) + "/"; }

    std::vector<std::string> Scanned(CGFDeviceManager& manager)
    {
        EXPECT_EQ(manager.Scan(), 0);
        std::vector<std::string> found;
        for (int i = 0; i < manager.GetDeviceCount(); ++i)
            found.push_back(Narrow(manager.GetDevice(i)->GetRoot()) + "=" + Narrow(manager.GetDevice(i)->GetLabel()));
        return found;
    }

    CTempDir m_dir;
};

TEST_F(GFDevices, ACardHoldsBothDescriptionFilesAsFiles)
{
    WritePrivateProfileStringW(u"E:", u"Folder", Wide(m_dir.Narrow("E")), Wide(m_dir.Narrow("volumes.ini")));
    const struct {
        CString folder;
        HRESULT result;
    } cases[] = {
        { Wide(Root("G")), S_OK },
        { Wide(m_dir.Narrow("G") + "\\"), S_OK },
        { Wide(Root("lower")), S_OK },          // the names in another case
        { u"E:\\", S_OK },                       // a declared letter's root
        { Wide(m_dir.Narrow("G")), E_FAIL },     // no separator: the names would run on
        { Wide(Root("binfolder")), E_FAIL },     // BINLIST.XML is a folder
        { Wide(Root("noinfo")), E_FAIL },
        { Wide(Root("plain")), E_FAIL },
        { Wide(Root("missing")), E_FAIL },
        { u"F:\\", E_FAIL },
        { CString(), E_FAIL },
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsGFCard(c.folder), c.result) << Narrow(c.folder);
}

TEST_F(GFDevices, TheScanListsDeclaredCardsInTheWalksOrderUntilTheyAreWithdrawn)
{
    // Declared G first, E second: the walk's order puts E first.
    Declare("G", "CARD_G");
    Declare("E", "CARD_E");
    Declare("lower", "");
    Declare("binfolder", "NOT_A_CARD");
    Declare("plain", "PLAIN");
    CGFDeviceManager manager;
    const std::vector<std::string> both { Root("E") + "=CARD_E", Root("G") + "=CARD_G", Root("lower") + "=" };
    EXPECT_EQ(Scanned(manager), both);

    // Withdrawn by the peer: gone at the next scan; a card that is not
    // declared is no volume at all.
    Peer({ "--withdraw", m_dir.Narrow("G") });
    EXPECT_EQ(Scanned(manager), (std::vector<std::string> { Root("E") + "=CARD_E", Root("lower") + "=" }));
    EXPECT_FALSE(manager.GetDevice(2));
    EXPECT_FALSE(manager.GetDevice(-1));

    // The program configuration's test decides instead of the card test.
    CIngestProgramConfig config;
    config.volumeTest = [](const CString& root) -> HRESULT {
        WCHAR fileSystem[MAX_PATH] {};
        if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH))
            return E_FAIL;
        return CString(fileSystem) == u"REV UDF" ? S_OK : E_FAIL;
    };
    Declare("plain", "TARROW", "REV UDF");
    CGFDeviceManager other(config.volumeTest);
    EXPECT_EQ(Scanned(other), (std::vector<std::string> { Root("plain") + "=TARROW" }));
}

// The picker, driven from timer ticks inside its modal loop.
class CDrivenPicker : public CFolderDialog {
public:
    using CFolderDialog::CFolderDialog;
    std::vector<std::function<void(HWND)>> steps;
    size_t next { 0 };
    bool okAtStart { true };

    void OnInitialized() override
    {
        CFolderDialog::OnInitialized();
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

TEST_F(GFDevices, ThePickerAllowsOkOnlyOnACardFolder)
{
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(CardtakeResourceScripts(), error)) << error;
    CString title;
    ASSERT_TRUE(title.LoadString(IDS_SELECT_GF_FOLDER));
    EXPECT_EQ(title, CString(u"Please Select GF Folder"));

    CDrivenPicker picker(title, nullptr);
    EXPECT_EQ(picker.GetFlags(), 0x69u);
    EXPECT_EQ(picker.GetIdentifier(), kGFFolderPickerId);

    const struct {
        std::string path;
        bool ok;
    } selections[] = {
        { m_dir.Narrow("G"), true },
        { Root("G"), true },
        { m_dir.Narrow("G") + "\\", true },
        { m_dir.Narrow("lower"), true },
        { m_dir.Narrow("binfolder"), false },
        { m_dir.Narrow("plain"), false },
        { m_dir.Narrow("missing"), false },
        { "", false },
    };
    std::string shownTitle;
    std::vector<std::string> wrong;
    bool refusedWhileDisabled = false;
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
        // Through the browser itself: a folder that is no card, and OK
        // pressed while it is disabled, which the picker does not take.
        [&](HWND w) {
            const CString folder = Wide(m_dir.Narrow("binfolder"));
            SendMessageW(w, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.GetString()));
            EXPECT_FALSE(OkEnabled(w));
            SendMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
            PostMessageW(GetDlgItem(w, kFolderBrowserList), WM_KEYDOWN, VK_RETURN, 0);
        },
        [&](HWND w) {
            refusedWhileDisabled = IsWindow(w) != FALSE;
            const CString folder = Wide(m_dir.Narrow("E"));
            SendMessageW(w, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.GetString()));
            EXPECT_TRUE(OkEnabled(w));
            SendMessageW(GetDlgItem(w, IDOK), BM_CLICK, 0, 0);
        },
    };
    ASSERT_EQ(picker.DoModal(), IDOK);
    EXPECT_FALSE(picker.okAtStart); // it opens on "/", which is no card
    EXPECT_EQ(shownTitle, "Please Select GF Folder");
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_TRUE(refusedWhileDisabled);
    EXPECT_EQ(picker.next, picker.steps.size());
    EXPECT_EQ(Narrow(picker.GetFolderPath()), m_dir.Narrow("E"));
}

} // namespace
