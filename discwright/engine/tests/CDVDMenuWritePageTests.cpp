// The Write page against Scribewell's file drives, headless: drives and
// media as the page shows them, its timers, the erase under the progress
// dialog, the checks before writing and the folders they touch.
#include "discwright/common/DiscwrightResources.h"
#include "discwright/common/IDvdWritePageOwner.h"
#include "discwright/engine/CDVDMenuWritePage.h"
#include "discwright/engine/HostWorkFolder.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "makerlibs/scribewell/Scribewell.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Paths.h"
#include "platform/kernel/Registry.h"
#include "platform/shell/FolderBrowser.h"
#include "platform/ui/AppProfile.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Plays the page's owner. A test sets the mode flags before Open() and may change the sources at
// any time, since the page asks for them through IsSourceInFolder(); what the page reports back is
// collected in changes.
class CFakeOwner : public IDvdWritePageOwner {
public:
    BOOL IsLumenMode() const override { return lumen; }
    BOOL IsImageMode() const override { return image; }
    BOOL IsSourceInFolder(const CString& folder) const override
    {
        CString prefix = PathNormalize(folder);
        if (prefix.IsEmpty())
            return FALSE;
        // The closing slash keeps the match to whole folder names: without it a source in
        // "/out/DVD_Temp-1" would also count as lying in "/out/DVD_Temp".
        if (prefix[prefix.GetLength() - 1] != u'/')
            prefix += u"/";
        for (const CString& source : sources)
            if (source.Left(prefix.GetLength()) == prefix)
                return TRUE;
        return FALSE;
    }
    // Notifications are kept in order, so a test can look at the last one for the page's current
    // state.
    void NotifyChange(int change, LPARAM parameter) override { changes.emplace_back(change, parameter); }

    BOOL lumen { FALSE };
    BOOL image { FALSE };
    std::vector<CString> sources;
    std::vector<std::pair<int, LPARAM>> changes;
};

// One drive as DeclareDrives() writes it to the registry. The path names the file that plays the
// medium: an empty file is a blank disc, one with data a written disc, and a folder at that path
// means no disc is in the drive. A capacity of 0 or an empty text leaves that value undeclared.
struct CDrive {
    fs::path path;
    DWORD mediumType { DR_MEDIUM_DVD_R };
    ULONGLONG capacity { 0 };
    std::string speeds;
    std::string product;
};

// An ASSERT leaves just this helper, so a failed write marks the test as failed while its caller
// carries on.
void SetValue(HKEY key, const char* name, DWORD type, const void* data, DWORD size)
{
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS) << name;
}

void SetText(HKEY key, const char* name, const std::string& text)
{
    // The size of a REG_SZ value includes the closing NUL, hence the + 1.
    SetValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// A function that returns a value cannot use ASSERT, so a failure is recorded with EXPECT and the
// null key goes back. The caller closes the key.
HKEY CreateKey(const std::string& path)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    return key;
}

// The drives a test hands the recorder; real ones are never listed.
void DeclareDrives(const std::vector<CDrive>& drives)
{
    // ScanDrives is set to 0 before anything else, which keeps the machine's own recorders out of
    // the lists the tests compare.
    HKEY key = CreateKey("Software\\ORVANE\\Scribewell");
    const DWORD off = 0;
    SetValue(key, "ScanDrives", REG_DWORD, &off, 4);
    RegCloseKey(key);
    for (size_t n = 0; n < drives.size(); ++n) {
        // The subkeys are numbered from 0 in the order given; that number is the drive index the
        // library functions receive, and it shows up as the last figure in the "(255,0,1)" of a
        // listed drive.
        HKEY drive = CreateKey("Software\\ORVANE\\Scribewell\\FileDrives\\" + std::to_string(n));
        SetText(drive, "Path", drives[n].path.string());
        SetValue(drive, "MediumType", REG_DWORD, &drives[n].mediumType, 4);
        if (drives[n].capacity != 0)
            SetValue(drive, "Capacity", REG_QWORD, &drives[n].capacity, 8);
        if (!drives[n].speeds.empty())
            SetText(drive, "Speeds", drives[n].speeds);
        if (!drives[n].product.empty())
            SetText(drive, "Product", drives[n].product);
        RegCloseKey(drive);
    }
}

CString Text(HWND window)
{
    char16_t text[1024] {};
    GetWindowTextW(window, text, 1024);
    return CString(text);
}

std::vector<CString> ComboItems(HWND combo)
{
    std::vector<CString> items;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char16_t text[256] {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.emplace_back(text);
    }
    return items;
}

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

// The scribewell double's state: the first drive's query fails, and the
// library's end is counted.
std::atomic<int> g_terminated { 0 };
// Failing index 0 shifts the list against the library: the first entry in the combo box is then
// drive 1.
DWORD FailFirstDriveInfo(DWORD index, DriveInfoRecord* info)
{
    return index == 0 ? DR_RESULT_FAILED : DR_GetDriveInfo(index, info);
}
DWORD NoDvdWriterInfo(DWORD index, DriveInfoRecord* info)
{
    // The real query runs first, because it fills the record whose capabilities are replaced
    // afterwards.
    const DWORD result = DR_GetDriveInfo(index, info);
    info->capabilities = DR_MEDIUM_CD_R | DR_MEDIUM_DVD_ROM; // a CD writer that reads DVDs
    return result;
}
DWORD CountedTerminate()
{
    ++g_terminated;
    return DR_Terminate();
}

// Gives each test a profile of its own, a hidden parent window and an output folder. A test
// declares its drives, calls Open() and then works the page by messages, with the message boxes
// answered from a queue instead of being shown.
class WritePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The own profile comes before any setting or registry key is written, so that nothing
        // reaches the user's real settings. The resources have to be registered before Open()
        // creates the dialog from its template.
        m_environment.UseOwnProfile();
        ASSERT_TRUE(RegisterDiscwrightResources());
        RegisterScribewellModule();
        ASSERT_TRUE(m_parent.CreateEx(0, nullptr, u"main", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr));
        CHeadlessMessageBoxes::Take();
        m_output = m_environment.Folder() / "out";
        fs::create_directory(m_output);
        // Stored before the page exists, because the page reads its folder setting while it opens.
        CAppProfile::Current().WriteProfileString(u"Profiles", u"DVDOutputFolder", WidePath(m_output));
    }
    void TearDown() override
    {
        // The page goes before the parent window it was created in. Boxes a test did not collect
        // are dropped so that the next test starts with none.
        m_page.reset();
        m_parent.DestroyWindow();
        CHeadlessMessageBoxes::Take();
    }

    fs::path Disc(const std::string& name) const { return m_environment.Folder() / name; }

    // Declare the drives and store the settings before this call, since the page picks them up
    // here. Without a library of the test's own the page uses its default one.
    void Open(const CScribewellLibrary* library = nullptr)
    {
        m_page = std::make_unique<CDVDMenuWritePage>(&m_owner, library);
        m_page->m_bEmbedded = TRUE;
        ASSERT_TRUE(m_page->Create(IDD_DVD_MENU_WRITE, &m_parent));
        // The worker must have listed the drives before the page is told it is shown. Otherwise
        // the list would stay empty until the retry timer, which a test of its own covers.
        WaitForWorker();
        m_page->SendMessage(WM_SHOWWINDOW, TRUE, 0);
    }

    void WaitForWorker()
    {
        CDVDDriveWorker& worker = m_page->GetDriveWorker();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Ready means three things: the library has started, the first listing is done and no
        // command is waiting. The deadline of 20 seconds keeps a stuck worker from hanging the
        // whole run.
        while (!(worker.IsLibraryInitialized() && !worker.IsFirstEnumerationPending() && worker.GetPendingCommand() == 0)
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(worker.IsLibraryInitialized());
    }

    HWND Item(int id) const { return ::GetDlgItem(m_page->GetSafeHwnd(), id); }
    CString ItemText(int id) const { return Text(Item(id)); }
    // Reads the control's own style bit. IsWindowVisible() would also ask the ancestors, and the
    // parent stays hidden in most tests, so it would answer no for every control.
    bool Shown(int id) const { return (GetWindowLongPtrW(Item(id), GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Enabled(int id) const { return IsWindowEnabled(Item(id)) != FALSE; }
    bool Checked(int id) const { return IsDlgButtonChecked(m_page->GetSafeHwnd(), id) == BST_CHECKED; }
    // The command goes straight to the page and skips the button's own handling of a click, so a
    // check box is flipped by hand first. The page's handler then reads the new state, as after a
    // real click.
    void Click(int id)
    {
        if (GetWindowLongPtrW(Item(id), GWL_STYLE) & BS_AUTOCHECKBOX)
            CheckDlgButton(m_page->GetSafeHwnd(), id, Checked(id) ? BST_UNCHECKED : BST_CHECKED);
        m_page->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    // CB_SETCURSEL does not notify the parent, so the selection message is sent separately;
    // without it the page would go on with the old drive or speed.
    void ChooseCombo(int id, int index)
    {
        SendMessageW(Item(id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        m_page->SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
    }
    void SetItemText(int id, const CString& text) { SetWindowTextW(Item(id), text); }
    std::vector<CString> BoxTexts()
    {
        // Taking the boxes empties the record, so a second call returns just those shown since the
        // first.
        std::vector<CString> texts;
        for (const CMessageBoxRecord& box : CHeadlessMessageBoxes::Take())
            texts.push_back(box.text);
        return texts;
    }

    // Members are destroyed in reverse order, which lets the environment and its folder outlive
    // the page, the windows and the owner the page points to.
    CHostTestEnvironment m_environment;
    CFakeOwner m_owner;
    CWnd m_parent;
    std::unique_ptr<CDVDMenuWritePage> m_page;
    fs::path m_output;
};

// Follows a blank disc from the registry to the controls, the owner's notification and the speed
// list.
TEST_F(WritePage, ListsTheDvdWriterAndShowsItsBlankMedium)
{
    // A dual-layer capacity: more bytes than 32 bits hold.
    DeclareDrives({ { Disc("a.img"), DR_MEDIUM_DVD_R, 8'500'000'000ULL, "11080,5540", "" } });
    Open();
    // The text is the drive's address followed by its name; with no product declared the name is
    // the file drive's default.
    EXPECT_EQ(ComboItems(Item(IDC_WRITE_DRIVE)), (std::vector<CString> { u"(255,0,0) FILE DVD image file 1.0" }));
    EXPECT_EQ(ItemText(IDC_WRITE_TYPE), u"DVD-R");
    EXPECT_TRUE(Shown(IDC_WRITE_WRITABLE));
    EXPECT_FALSE(Shown(IDC_WRITE_ERASABLE));
    EXPECT_FALSE(Enabled(IDC_WRITE_ERASE));
    EXPECT_TRUE(Enabled(IDC_WRITE_TEST));
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), u"");
    // Whole sectors of the declared bytes: 4,150,389 x 2048.
    EXPECT_EQ(m_page->m_nCapacityMB, 8499);
    // The megabytes are decimal and cut, not rounded: 8,500,000,000 is no multiple of 2048, so
    // whole sectors hold slightly less and the result is 8499 instead of 8500. The owner must hear
    // the same figure the page keeps.
    ASSERT_FALSE(m_owner.changes.empty());
    EXPECT_EQ(m_owner.changes.back(), std::make_pair(DVDMENU_CHANGE_MEDIA_CAPACITY, LPARAM { 8499 }));
    EXPECT_NE(m_page->GetRecorderHandle(), 0u);
    EXPECT_TRUE(m_page->CanStartWrite());
    EXPECT_FALSE(m_page->m_bRewritable);
    EXPECT_FALSE(Shown(IDC_WRITE_GAUGE));

    // The speeds, and a chosen one kept across a refresh of the drives.
    EXPECT_EQ(ComboItems(Item(IDC_WRITE_SPEED)), (std::vector<CString> { u"Max Speed", u"8.0 X", u"4.0 X" }));
    EXPECT_EQ(m_page->m_dwWriteSpeed, kWriteSpeedMax);
    EXPECT_EQ(SendMessageW(Item(IDC_WRITE_SPEED), CB_GETCURSEL, 0, 0), 0);
    // Entry 0 is the maximum, so entry 1 is the first declared speed. 11080 shows as 8.0 X and
    // 5540 as 4.0 X, which is 1385 for one X.
    ChooseCombo(IDC_WRITE_SPEED, 1);
    EXPECT_EQ(m_page->m_dwWriteSpeed, 11080u);
    // Refreshing rebuilds the speeds as well; the choice has to be found again by its value or it
    // would fall back to the maximum.
    m_page->RefreshDriveList();
    EXPECT_EQ(SendMessageW(Item(IDC_WRITE_SPEED), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(m_page->m_dwWriteSpeed, 11080u);

    // Polling on, timer 450 running, until writing is prepared.
    EXPECT_TRUE(m_page->m_bDriveTimerRunning);
    EXPECT_TRUE(m_page->GetDriveWorker().IsPolling());
}

// Four drives with different media are chosen in turn on one page, so each step also shows that
// the controls left by the previous medium are put right.
TEST_F(WritePage, EachMediumShowsItsKindAndWhatMayBeDone)
{
    WriteWholeFile(Disc("rw.img"), std::string(4096, 'x'));
    WriteWholeFile(Disc("cd.img"), "");
    DeclareDrives({
        { Disc("plus.img"), DR_MEDIUM_DVD_PLUS_R, 0, "", "" },
        { Disc("rw.img"), DR_MEDIUM_DVD_RW, 0, "", "" },
        { Disc("cd.img"), DR_MEDIUM_CD_R, 0, "", "" },
        { Disc("folder"), DR_MEDIUM_DVD_R, 0, "", "" },
    });
    fs::create_directory(Disc("folder")); // no medium in this drive
    // The stored option is on before the page opens. That makes the unchecked box for DVD+R below
    // an effect of the medium and not of the setting.
    CAppProfile::Current().WriteProfileInt(u"Profiles", u"TestWrite", 1);
    Open();
    // The drive with the CD and the one with no disc are listed too: the list depends on what a
    // drive can do, not on what lies in it.
    ASSERT_EQ(ComboItems(Item(IDC_WRITE_DRIVE)).size(), 4u);

    // DVD+R: writable, not rewritable; test writing cannot be had.
    EXPECT_EQ(ItemText(IDC_WRITE_TYPE), u"DVD+R");
    EXPECT_TRUE(m_page->m_bPlusMedium);
    EXPECT_FALSE(m_page->m_bRewritable);
    EXPECT_FALSE(Enabled(IDC_WRITE_TEST));
    EXPECT_FALSE(Checked(IDC_WRITE_TEST));
    // The page remembers that the medium ruled test writing out, so the user's option is kept
    // apart from the unchecked box and returns with the DVD-RW.
    EXPECT_TRUE(m_page->m_bTestWriteUnsupported);

    // DVD-RW with data: erasable, not blank; test writing as the option says.
    ChooseCombo(IDC_WRITE_DRIVE, 1);
    EXPECT_EQ(ItemText(IDC_WRITE_TYPE), u"DVD-RW");
    EXPECT_TRUE(m_page->m_bRewritable);
    EXPECT_FALSE(Shown(IDC_WRITE_WRITABLE));
    EXPECT_TRUE(Shown(IDC_WRITE_ERASABLE));
    EXPECT_TRUE(Enabled(IDC_WRITE_ERASE));
    EXPECT_TRUE(Enabled(IDC_WRITE_TEST));
    EXPECT_TRUE(Checked(IDC_WRITE_TEST));
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), LoadText(11403));
    // An erasable disc that still holds data cannot be written until it has been erased, although
    // its type would allow it.
    EXPECT_FALSE(m_page->CanStartWrite());

    // A CD: not a DVD to write on.
    ChooseCombo(IDC_WRITE_DRIVE, 2);
    EXPECT_EQ(ItemText(IDC_WRITE_TYPE), u"CD-R");
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), LoadText(11527));
    EXPECT_FALSE(m_page->CanStartWrite());

    // No medium: the template's type text, nothing shown, nothing to erase.
    ChooseCombo(IDC_WRITE_DRIVE, 3);
    // The status is refreshed explicitly, so the checks do not hang on when a timer would have
    // done it.
    m_page->RefreshStatus();
    EXPECT_EQ(ItemText(IDC_WRITE_TYPE), u"Unknown");
    EXPECT_FALSE(Shown(IDC_WRITE_WRITABLE));
    EXPECT_FALSE(Shown(IDC_WRITE_ERASABLE));
    EXPECT_FALSE(m_page->m_bMediaKnown);
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), LoadText(11802));
    EXPECT_FALSE(Enabled(IDC_WRITE_ERASE));
}

// The change passes through two stages: the worker's thread notices it, and the page shows it when
// its own timer arrives. The test holds them apart by sending the timer message itself.
TEST_F(WritePage, PollingSeesTheMediumChange)
{
    DeclareDrives({ { Disc("a.img"), DR_MEDIUM_DVD_R, 0, "", "" } });
    Open();
    EXPECT_TRUE(Shown(IDC_WRITE_WRITABLE));
    WriteWholeFile(Disc("a.img"), std::string(2048, 'x')); // written elsewhere
    // The worker looks about once a second; timer 450 shows what it found.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits for the worker's view of the disc, not for the controls. The deadline ends the loop if
    // the change is missed, and the checks after the timer message then fail.
    while (m_page->GetDriveWorker().GetMedium().disc.blank != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(Shown(IDC_WRITE_WRITABLE)); // nothing changes before the timer
    m_page->SendMessage(WM_TIMER, WRITE_TIMER_POLL, 0);
    EXPECT_FALSE(Shown(IDC_WRITE_WRITABLE));
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), LoadText(11403));
}

// With no drive at all the page refuses to start until the option to make image files is chosen,
// since that needs no recorder.
TEST_F(WritePage, WithoutADvdWriterOnlyImageFilesCanBeMade)
{
    DeclareDrives({});
    Open();
    EXPECT_TRUE(ComboItems(Item(IDC_WRITE_DRIVE)).empty());
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), LoadText(11390));
    EXPECT_FALSE(Enabled(IDC_WRITE_DRIVE));
    EXPECT_EQ(m_page->GetRecorderHandle(), 0u);
    EXPECT_FALSE(m_page->CanStartWrite());

    Click(IDC_WRITE_ONLY_IMAGE);
    EXPECT_TRUE(m_page->CanStartWrite());
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"OnlyMakeImageFile", 0), 1u);
    // The files are kept, and the box says so.
    EXPECT_TRUE(Checked(IDC_WRITE_KEEP_FILES));
    // Image files are the sole product of this mode, so the box is checked and locked; deleting
    // the files would leave nothing.
    EXPECT_FALSE(Enabled(IDC_WRITE_KEEP_FILES));
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), u"");
    // Without a folder nothing can start.
    SetItemText(IDC_WRITE_FOLDER, u"");
    EXPECT_FALSE(m_page->CanStartWrite());
}

// The drive exists and answers its query, but can write CDs and merely read DVDs. It must be left
// out of the list and must not be opened behind it.
TEST_F(WritePage, ADriveThatCannotWriteADvdIsNeitherListedNorOpened)
{
    DeclareDrives({ { Disc("a.img"), DR_MEDIUM_DVD_R, 0, "", "" } });
    CScribewellLibrary library;
    library.Load();
    // One entry is replaced after Load() and before Open(); the other functions stay the library's
    // own.
    library.GetDriveInfo = &NoDvdWriterInfo;
    Open(&library);
    EXPECT_TRUE(ComboItems(Item(IDC_WRITE_DRIVE)).empty());
    EXPECT_EQ(m_page->GetRecorderHandle(), 0u);
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), LoadText(11390));
    // A refresh takes its own path to opening a drive, so the absence of a handle is checked again
    // after it.
    m_page->RefreshDriveList();
    EXPECT_EQ(m_page->GetRecorderHandle(), 0u);
}

// Guards the mapping from a list entry to a drive index. With the first query failing, entry 0 is
// drive 1; opening by entry number would show a blank DVD-R under the name of the second drive.
TEST_F(WritePage, TheDriveShownIsTheDriveOpenedWhenAQueryFails)
{
    WriteWholeFile(Disc("second.img"), std::string(2048, 'x'));
    DeclareDrives({ { Disc("first.img"), DR_MEDIUM_DVD_R, 0, "", "First" },
        { Disc("second.img"), DR_MEDIUM_DVD_PLUS_RW, 0, "", "Second" } });
    CScribewellLibrary library;
    library.Load();
    library.GetDriveInfo = &FailFirstDriveInfo;
    library.Terminate = &CountedTerminate;
    // The counter is global, so it is set back here and counts just this page's library.
    g_terminated = 0;
    Open(&library);
    EXPECT_EQ(ComboItems(Item(IDC_WRITE_DRIVE)), (std::vector<CString> { u"(255,0,1) FILE Second 1.0" }));
    // The second drive's medium, not the first's.
    EXPECT_EQ(ItemText(IDC_WRITE_TYPE), u"DVD+RW");
    EXPECT_TRUE(Shown(IDC_WRITE_ERASABLE));

    // The page's end ends the worker, which ends the library.
    m_page.reset();
    // The count is read right after the page is gone, so the worker must have ended the library
    // before the page's destructor returned.
    EXPECT_EQ(g_terminated.load(), 1);
}

// The file's size tells whether the erase took place: 65,536 bytes after a No, 0 after a Yes.
TEST_F(WritePage, ErasesUnderTheProgressDialogThatEndsWithTheErase)
{
    WriteWholeFile(Disc("rw.img"), std::string(64 * 1024, 'x'));
    DeclareDrives({ { Disc("rw.img"), DR_MEDIUM_DVD_RW, 0, "", "" } });
    Open();
    ASSERT_TRUE(Enabled(IDC_WRITE_ERASE));
    ASSERT_EQ(ItemText(IDC_WRITE_STATUS), LoadText(11403));

    // No first: nothing happens.
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    Click(IDC_WRITE_ERASE);
    EXPECT_EQ(fs::file_size(Disc("rw.img")), 64u * 1024);
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    // This click returns after the erase has ended and the progress dialog has closed, so the
    // checks that follow need no waiting.
    Click(IDC_WRITE_ERASE);
    // Two questions and nothing else: a successful erase brings up no further box.
    EXPECT_EQ(BoxTexts(), (std::vector<CString> { LoadText(11360), LoadText(11360) }));
    EXPECT_EQ(m_page->GetDriveWorker().GetLastEraseResult(), DR_RESULT_SUCCESS);
    EXPECT_EQ(fs::file_size(Disc("rw.img")), 0u);
    // The blank medium shows at once, and polling goes on.
    EXPECT_TRUE(Shown(IDC_WRITE_WRITABLE));
    EXPECT_EQ(ItemText(IDC_WRITE_STATUS), u"");
    EXPECT_TRUE(m_page->CanStartWrite());
    EXPECT_TRUE(m_page->m_bDriveTimerRunning);
}

TEST_F(WritePage, TheToolTipsCarryTheirStrings)
{
    DeclareDrives({});
    Open();
    EXPECT_EQ(m_page->GetToolTip().GetSafeHwnd(), nullptr); // a second after the page shows
    // Sending the timer message stands in for the wait of a second.
    m_page->SendMessage(WM_TIMER, WRITE_TIMER_TOOLTIPS, 0);
    const CToolTipCtrlEx& tips = m_page->GetToolTip();
    ASSERT_NE(tips.GetSafeHwnd(), nullptr);
    EXPECT_EQ(tips.GetToolCount(), 13);
    const std::pair<int, UINT> tools[] = { { IDC_WRITE_LABEL, 12617 }, { IDC_WRITE_KEEP_FILES, 12648 },
        { IDC_WRITE_EJECT, 12627 }, { IDC_WRITE_DETAIL, 12629 } };
    for (const auto& [id, string] : tools) {
        CString text;
        tips.GetText(text, CWnd::FromHandle(Item(id)));
        const CString whole = LoadText(string);
        // The tip is the part of the string after the line break. Where there is none, Find()
        // gives -1, the + 1 makes it 0 and the whole string is expected.
        EXPECT_EQ(text, whole.Mid(whole.Find(u'\n') + 1)) << id;
    }
    EXPECT_EQ(tips.GetMaxTipWidth(), 600);
}

// Each click must reach both the stored setting and the state the page works with.
TEST_F(WritePage, TheOptionsAreStoredAndSetTheCleanUp)
{
    DeclareDrives({ { Disc("a.img"), DR_MEDIUM_DVD_R, 0, "", "" } });
    Open();
    Click(IDC_WRITE_KEEP_FILES);
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"DontDeleteImageFile", 0), 1u);
    // The setting and the flag are opposites: keeping the files stores 1 and turns the deletion
    // off.
    EXPECT_FALSE(g_bDeleteWorkFiles.load());
    Click(IDC_WRITE_KEEP_FILES);
    // The default given is 1, so a value missing from the profile could not pass for a stored 0.
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"DontDeleteImageFile", 1), 0u);
    EXPECT_TRUE(g_bDeleteWorkFiles.load());
    Click(IDC_WRITE_TEST);
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"TestWrite", 0), 1u);

    // The detail setting shows the folder group.
    EXPECT_FALSE(Shown(IDC_WRITE_FOLDER));
    Click(IDC_WRITE_DETAIL);
    EXPECT_TRUE(Shown(IDC_WRITE_FOLDER));
    EXPECT_TRUE(Shown(IDC_WRITE_ONLY_IMAGE));
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"HighMode", 0), 1u);
    EXPECT_EQ(ItemText(IDC_WRITE_FOLDER_GROUP), u"Folder Settings");
    EXPECT_EQ(ItemText(IDC_WRITE_FOLDER_CAPTION), u"Work &Folder");
    EXPECT_EQ(ItemText(IDC_WRITE_FOLDER), WidePath(m_output));
    EXPECT_EQ(ItemText(IDC_WRITE_LABEL), u"DVD");
}

TEST_F(WritePage, InLumenModeNothingIsStoredAndTheFolderIsTheWorkFolder)
{
    m_owner.lumen = TRUE;
    const fs::path base = m_environment.Folder() / "lumen";
    fs::create_directory(base);
    // Set before the page opens, because in this mode the folder shown comes from the work folder,
    // here "DVD_Temp" below the base, and not from the profile.
    SetWorkFolder(WidePath(base), FALSE, FALSE, FALSE); // as -path does
    DeclareDrives({});
    Open();
    EXPECT_EQ(ItemText(IDC_WRITE_FOLDER), WidePath(base / "DVD_Temp"));
    EXPECT_FALSE(Shown(IDC_WRITE_DETAIL));
    Click(IDC_WRITE_ONLY_IMAGE);
    Click(IDC_WRITE_TEST);
    // The default 7 is a value these options do not take, so getting it back proves that neither
    // click wrote anything.
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"OnlyMakeImageFile", 7), 7u);
    EXPECT_EQ(CAppProfile::Current().GetProfileInt(u"Profiles", u"TestWrite", 7), 7u);
}

// A folder dialog driven by a timer of the page inside the dialog's loop.
fs::path g_pick;
// Fires every few milliseconds and returns at once until the folder dialog exists. It then stops
// itself, so it cannot act twice, types the folder from g_pick and presses OK, which lets the
// dialog's loop end.
void PickFolder(HWND page, UINT, UINT_PTR id, DWORD)
{
    const HWND browser = FindWindowW(kFolderBrowserClass, nullptr);
    if (browser == nullptr)
        return;
    KillTimer(page, id);
    std::u16string wide;
    NativePathToWide(g_pick.string(), wide);
    SetWindowTextW(GetDlgItem(browser, kFolderBrowserName), wide.c_str());
    SendMessageW(GetDlgItem(browser, IDOK), BM_CLICK, 0, 0);
}

TEST_F(WritePage, TheFolderDialogSetsTheFolderAndItsSetting)
{
    DeclareDrives({});
    Open();
    g_pick = m_environment.Folder() / "picked";
    fs::create_directory(g_pick);
    // The timer must be running before the click: the click does not return while the dialog is
    // open, and nothing else would close it.
    SetTimer(m_page->GetSafeHwnd(), 77, 10, &PickFolder);
    Click(IDC_WRITE_BROWSE);
    EXPECT_EQ(ItemText(IDC_WRITE_FOLDER), WidePath(g_pick));
    EXPECT_EQ(m_page->GetOutputFolder(), WidePath(g_pick));
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"DVDOutputFolder"), WidePath(g_pick));
}

// First the plain case, where TMPDIR names a private folder; then a shared one, with "DVD_Image"
// and "DVD_Temp" already made there by another user.
TEST_F(WritePage, TheFolderFallsBackToTheUsersTempFolder)
{
    // An empty setting is what sends the page to the temporary folder, and TEMP is removed so that
    // TMPDIR decides.
    CAppProfile::Current().WriteProfileString(u"Profiles", u"DVDOutputFolder", u"");
    unsetenv("TEMP");
    setenv("TMPDIR", m_environment.Temp().c_str(), 1);
    DeclareDrives({});
    Open();
    EXPECT_EQ(m_page->GetOutputFolder(), WidePath(m_environment.Temp()));
    EXPECT_EQ(m_page->GetImageFolder(), WidePath(m_environment.Temp() / "DVD_Image"));

    // A shared temporary folder (as /tmp is) is never taken, even where
    // the variable names it: the private folder in the user's cache serves
    // instead, and what another user made where the output would have gone
    // changes nothing.
    const fs::path cache = m_environment.Folder() / "cache", shared = m_environment.Folder() / "shared";
    fs::create_directory(cache);
    fs::create_directory(shared);
    // 01777 lets everyone write and limits deletion to the owners, as in a system's shared
    // temporary folder.
    chmod(shared.c_str(), 01777);
    // Becoming another user takes root. Without it the shared folder stays empty and the test
    // still checks that it is not used.
    if (geteuid() == 0) {
        // Others get search permission on the test's folder for a moment, since the child process
        // could not reach the shared folder below it otherwise. The permission is taken back after
        // the child has ended.
        chmod(m_environment.Folder().c_str(), 0711);
        const std::string image = (shared / "DVD_Image").string(), work = (shared / "DVD_Temp").string();
        const std::string target = m_output.string();
        const pid_t other = fork();
        if (other == 0) {
            // The groups are dropped before the user, because a process that is no longer root may
            // not change its groups. The link named "DVD_Temp" points to m_output, where anything
            // written through it would be seen.
            const bool ok = setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0
                && mkdir(image.c_str(), 0777) == 0 && symlink(target.c_str(), work.c_str()) == 0;
            // Leaves without running the test program's exit handlers or flushing its buffers a
            // second time; the parent reads the outcome from the exit code.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(other, &status, 0), other);
        chmod(m_environment.Folder().c_str(), 0700);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    setenv("TMPDIR", shared.c_str(), 1);
    // Reads the setting again with the new variables in place. They are removed straight after, so
    // they do not carry over into later code.
    m_page->LoadFolderSetting();
    unsetenv("XDG_CACHE_HOME");
    unsetenv("TMPDIR");
    const fs::path own = cache / "suite-temp";
    EXPECT_EQ(m_page->GetOutputFolder(), WidePath(own));
    EXPECT_EQ(fs::status(own).permissions() & fs::perms::all, fs::perms::owner_all);
    // PrepareWrite() works from the folder box, so the new folder is put there. Making image files
    // alone then leaves out the checks on the disc.
    SetItemText(IDC_WRITE_FOLDER, m_page->GetOutputFolder());
    Click(IDC_WRITE_ONLY_IMAGE);
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(m_page->GetImageFolder(), WidePath(own / "DVD_Image"));
    EXPECT_EQ(GetWorkFolder(), WidePath(own / "DVD_Temp") + u"/");
    // m_output is still empty, so nothing was written through the link.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_output), {}), 0);
}

// In this mode the folder has its own setting, "DVDImageFolder", and the page opens the folder
// dialog by a timer and not by a click.
TEST_F(WritePage, InImageModeTheImageFolderIsAskedForAsSoonAsThePageShows)
{
    m_owner.image = TRUE;
    const fs::path images = m_environment.Folder() / "images";
    fs::create_directory(images);
    CAppProfile::Current().WriteProfileString(u"Profiles", u"DVDImageFolder", WidePath(images));
    DeclareDrives({});
    Open();
    EXPECT_EQ(m_page->GetOutputFolder(), WidePath(images));
    EXPECT_EQ(ItemText(IDC_WRITE_FOLDER_CAPTION), u"Image &Folder");
    EXPECT_FALSE(Shown(IDC_WRITE_DETAIL));

    // Timer 3 waits for the page to be visible, then opens the folder dialog.
    g_pick = m_environment.Folder() / "chosen";
    fs::create_directory(g_pick);
    // The parent is still hidden here, so the timer must not open the dialog; no helper is running
    // yet that could close it.
    m_page->SendMessage(WM_TIMER, WRITE_TIMER_IMAGE_BROWSE, 0);
    m_parent.ShowWindow(SW_SHOW);
    m_page->ShowWindow(SW_SHOW);
    SetTimer(m_page->GetSafeHwnd(), 77, 10, &PickFolder);
    m_page->SendMessage(WM_TIMER, WRITE_TIMER_IMAGE_BROWSE, 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    MSG msg {};
    // The dialog need not open within the timer message itself, so messages are handled until the
    // chosen folder arrives or ten seconds have passed.
    while (m_page->GetOutputFolder() != WidePath(g_pick) && std::chrono::steady_clock::now() < deadline) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(ItemText(IDC_WRITE_FOLDER), WidePath(g_pick));
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"DVDImageFolder"), WidePath(g_pick));
    // The output folder's setting keeps its old value, so a choice made in image mode does not
    // leak into normal writing.
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"DVDOutputFolder"), WidePath(m_output));
}

// The recorder's start held until the test lets it go, so the page is
// shown while it is still starting, however busy the machine.
std::promise<void> g_initializeGate;
// The shared future is what the recorder's start waits on; it is made from the gate before the
// page, and with it the worker, exists.
std::shared_future<void> g_initializeOpen;

DWORD SlowInitialize()
{
    g_initializeOpen.wait();
    return DR_Initialize();
}

// Lets the recorder start, also when the test ends early.
struct CInitializeRelease {
    bool released { false };
    void Release()
    {
        // A promise can be fulfilled once and throws on a second try. The exchange makes later
        // calls do nothing, so the destructor may follow an explicit Release().
        if (!std::exchange(released, true))
            g_initializeGate.set_value();
    }
    ~CInitializeRelease() { Release(); }
};

TEST_F(WritePage, ADriveListAskedForTooEarlyIsTriedAgainByItsTimer)
{
    DeclareDrives({ { Disc("a.img"), DR_MEDIUM_DVD_R, 0, "", "" } });
    CScribewellLibrary library;
    library.Load();
    // A used promise cannot be closed again, so each run starts with a new one.
    g_initializeGate = std::promise<void>();
    g_initializeOpen = g_initializeGate.get_future().share();
    CInitializeRelease release;
    library.Initialize = &SlowInitialize;
    // Open() is not used, because it waits for the worker and the worker is being held.
    m_page = std::make_unique<CDVDMenuWritePage>(&m_owner, &library);
    ASSERT_TRUE(m_page->Create(IDD_DVD_MENU_WRITE, &m_parent));
    m_page->SendMessage(WM_SHOWWINDOW, TRUE, 0); // the recorder is still starting
    EXPECT_TRUE(ComboItems(Item(IDC_WRITE_DRIVE)).empty());
    release.Release();
    WaitForWorker();
    m_page->SendMessage(WM_TIMER, WRITE_TIMER_DRIVE_RETRY, 0);
    EXPECT_EQ(ComboItems(Item(IDC_WRITE_DRIVE)).size(), 1u);
    EXPECT_EQ(ItemText(IDC_WRITE_TYPE), u"DVD-R");
}

// Adds an opened page with one blank DVD-R, ready for the checks made before writing. Boxes from
// opening are dropped, so a test sees just those of PrepareWrite().
class PrepareWrite : public WritePage {
protected:
    void SetUp() override
    {
        WritePage::SetUp();
        DeclareDrives({ { Disc("a.img"), DR_MEDIUM_DVD_R, 0, "", "" } });
        Open();
        CHeadlessMessageBoxes::Take();
    }
};

// A label may have up to 31 characters. One with a space is refused even in capitals, and an empty
// one passes and becomes "DVD".
TEST_F(PrepareWrite, ChecksTheVolumeLabel)
{
    struct CCase {
        const char16_t* label;
        UINT refusal; // 0: passes
    };
    const CCase cases[] = {
        { u"ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123", 0 },  // 31
        { u"ABCDEFGHIJKLMNOPQRSTUVWXYZ_01234", 11410 }, // 32
        { u"MY disc", 11409 },
        { u"MY DISC", 11409 },
        { u"", 0 },
    };
    // A small project keeps the question about the disc's capacity out of the boxes compared
    // below.
    m_page->m_nProjectSizeMB = 100;
    for (const CCase& c : cases) {
        SetItemText(IDC_WRITE_LABEL, c.label);
        EXPECT_EQ(m_page->PrepareWrite(), c.refusal == 0) << c.refusal;
        const std::vector<CString> boxes = BoxTexts();
        if (c.refusal != 0)
            EXPECT_EQ(boxes, (std::vector<CString> { LoadText(c.refusal) }));
        else
            EXPECT_TRUE(boxes.empty());
    }
    EXPECT_EQ(m_page->m_strVolumeLabel, u"DVD"); // the empty label
    // Writing is prepared: polling stops.
    EXPECT_FALSE(m_page->m_bDriveTimerRunning);
    EXPECT_FALSE(m_page->GetDriveWorker().IsPolling());
}

// The drive declares no capacity, so its default of about 4700 MB applies. 4650 is 98.9 percent
// and passes in silence, 4660 is 99.1 and brings the milder question, 4700 reaches 100 and brings
// the warning. A Yes lets even 9000 through.
TEST_F(PrepareWrite, AsksWhenTheMoviesComeCloseToTheCapacity)
{
    struct CCase {
        int projectMB;
        int answer;
        UINT asked; // 0: nothing asked
        bool passes;
    };
    const CCase cases[] = {
        { 4650, IDYES, 0, true },     // 98 %
        { 4660, IDNO, 11386, false }, // 99 %
        { 4660, IDYES, 11386, true },
        { 4700, IDNO, 11385, false }, // 100 %
        { 9000, IDYES, 11385, true },
    };
    for (const CCase& c : cases) {
        m_page->m_nProjectSizeMB = c.projectMB;
        // An answer is queued just where a question is expected; an unused one could otherwise
        // answer a later case.
        if (c.asked != 0)
            CHeadlessMessageBoxes::QueueAnswer(c.answer);
        EXPECT_EQ(m_page->PrepareWrite(), c.passes) << c.projectMB;
        const auto boxes = CHeadlessMessageBoxes::Take();
        ASSERT_EQ(boxes.size(), c.asked != 0 ? 1u : 0u) << c.projectMB;
        if (c.asked != 0) {
            EXPECT_EQ(boxes[0].text, LoadText(c.asked));
            EXPECT_EQ(boxes[0].flags, MB_YESNO | (c.asked == 11386 ? MB_ICONQUESTION : MB_ICONEXCLAMATION));
        }
    }
    // Image files only: no capacity to check.
    Click(IDC_WRITE_ONLY_IMAGE);
    m_page->m_nProjectSizeMB = 9000;
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_TRUE(BoxTexts().empty());
}

// Three folders are tried: a missing one, a relative one and one that cannot be made because part
// of its path is a file.
TEST_F(PrepareWrite, CreatesAMissingFolderWhenAskedAndResolvesRelativeOnesBelowTheRoot)
{
    m_page->m_nProjectSizeMB = 100;
    const fs::path target = m_environment.Folder() / "new" / "deeper";
    SetItemText(IDC_WRITE_FOLDER, WidePath(target));
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_FALSE(m_page->PrepareWrite());
    // After a No the folder must not have been made in advance.
    EXPECT_FALSE(fs::exists(target));
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ(BoxTexts(), (std::vector<CString> { LoadText(11399), LoadText(11399) }));

    // A relative name is taken below "/", never below the current folder, which stays as it was.
    const fs::path elsewhere = m_environment.Folder() / "cwd";
    fs::create_directory(elsewhere);
    char16_t before[4096] {};
    const fs::path keep = fs::current_path();
    fs::current_path(elsewhere);
    GetCurrentDirectoryW(4096, before);
    const fs::path relative = m_environment.Folder() / "relative";
    // Taking off the root turns "/a/relative" into "a/relative". Read below "/" it names the same
    // folder again, while read below the current folder it would land in elsewhere.
    SetItemText(IDC_WRITE_FOLDER, WidePath(relative.relative_path()));
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    const BOOL prepared = m_page->PrepareWrite();
    char16_t after[4096] {};
    GetCurrentDirectoryW(4096, after);
    // The current folder belongs to the whole process, so it is put back before the results are
    // checked.
    fs::current_path(keep);
    EXPECT_TRUE(prepared);
    EXPECT_TRUE(fs::is_directory(relative));
    EXPECT_FALSE(fs::exists(elsewhere / relative.relative_path()));
    EXPECT_EQ(std::u16string(before), std::u16string(after));
    EXPECT_EQ(m_page->GetOutputFolder(), WidePath(relative));
    EXPECT_EQ(CAppProfile::Current().GetProfileString(u"Profiles", u"DVDOutputFolder"), WidePath(relative));
    EXPECT_EQ(BoxTexts(), (std::vector<CString> { LoadText(11399) }));

    // A folder that cannot be made.
    WriteWholeFile(m_environment.Folder() / "file", "x");
    // The question is asked first, and the failure is reported after the Yes, hence two different
    // boxes.
    SetItemText(IDC_WRITE_FOLDER, WidePath(m_environment.Folder() / "file" / "sub"));
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    EXPECT_FALSE(m_page->PrepareWrite());
    EXPECT_EQ(BoxTexts(), (std::vector<CString> { LoadText(11399), LoadText(11400) }));
}

// A No must leave the old folder whole and stop the preparation; a Yes removes it and goes on.
TEST_F(PrepareWrite, AsksBeforeDeletingAnEarlierImage)
{
    m_page->m_nProjectSizeMB = 100;
    const fs::path videoTs = m_output / "DVD_Image" / "VIDEO_TS";
    fs::create_directories(videoTs);
    WriteWholeFile(videoTs / "VIDEO_TS.IFO", "old");
    CHeadlessMessageBoxes::QueueAnswer(IDNO);
    EXPECT_FALSE(m_page->PrepareWrite());
    EXPECT_TRUE(fs::exists(videoTs));
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_FALSE(fs::exists(videoTs));
    // The question names the folder that would go.
    const CString named = u"The folder already exists.\n" + WidePath(videoTs) + u"\nDelete this folder?";
    EXPECT_EQ(BoxTexts(), (std::vector<CString> { named, named }));
    // Nothing left: nothing asked.
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_TRUE(BoxTexts().empty());
}

// The two output folders are treated differently. A work folder holding a source is left alone and
// replaced by a new one; an image folder holding a source stops the preparation, since its name is
// fixed.
TEST_F(PrepareWrite, NeverDeletesASourceInTheWorkFolder)
{
    m_page->m_nProjectSizeMB = 100;
    const fs::path work = m_output / "DVD_Temp";
    fs::create_directories(work);
    WriteWholeFile(work / "movie.mpg", "source");
    m_owner.sources.push_back(WidePath(work / "movie.mpg"));
    fs::create_directories(m_output / "DVD_Image" / "AUDIO_TS");
    // One answer is enough: the question concerns AUDIO_TS, and the work folder with the source is
    // not asked about.
    CHeadlessMessageBoxes::QueueAnswer(IDYES);
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_EQ(BoxTexts(),
        (std::vector<CString> {
            u"The folder already exists.\n" + WidePath(m_output / "DVD_Image" / "AUDIO_TS") + u"\nDelete this folder?" }));
    EXPECT_TRUE(fs::exists(work / "movie.mpg"));
    EXPECT_FALSE(fs::exists(m_output / "DVD_Image" / "AUDIO_TS"));
    // A fresh work folder of its own, beside the one that holds the source.
    const CString fresh = GetWorkFolder();
    EXPECT_EQ(fresh.Left(WidePath(m_output / "DVD_Temp-").GetLength()), WidePath(m_output / "DVD_Temp-"));
    // Copies the characters one by one into bytes, which is right for a path of plain ASCII.
    EXPECT_TRUE(fs::is_directory(std::string(fresh.Str().begin(), fresh.Str().end())));

    // An image folder that holds a source is refused, and kept.
    const fs::path videoTs = m_output / "DVD_Image" / "VIDEO_TS";
    fs::create_directories(videoTs);
    WriteWholeFile(videoTs / "VTS_01_1.VOB", "source");
    m_owner.sources.push_back(WidePath(videoTs / "VTS_01_1.VOB"));
    // No answer is queued: the source is noticed before any question about deleting, and the sole
    // box is the refusal.
    EXPECT_FALSE(m_page->PrepareWrite());
    EXPECT_EQ(BoxTexts(), (std::vector<CString> { LoadText(11400) }));
    EXPECT_TRUE(fs::exists(videoTs / "VTS_01_1.VOB"));
}

// A link, or a folder someone else made, where the image or the work
// folder goes is refused: nothing is followed, deleted or written there.
TEST_F(PrepareWrite, RefusesLinksAndOtherUsersFoldersWhereTheOutputGoes)
{
    m_page->m_nProjectSizeMB = 100;
    const fs::path elsewhere = m_environment.Folder() / "elsewhere";
    fs::create_directories(elsewhere / "VIDEO_TS");
    WriteWholeFile(elsewhere / "VIDEO_TS" / "VIDEO_TS.IFO", "kept");
    struct CCase {
        const char* name;
        bool link; // else a folder of another owner
    };
    // Both folder names are tried as a link and as a folder owned by someone else, one at a time,
    // so a refusal can be traced to a single cause.
    for (const CCase c : { CCase { "DVD_Image", true }, CCase { "DVD_Temp", true }, CCase { "DVD_Image", false },
             CCase { "DVD_Temp", false } }) {
        const fs::path planted = m_output / c.name;
        if (c.link)
            fs::create_directory_symlink(elsewhere, planted);
        else {
            if (geteuid() != 0)
                continue; // only root can give a folder away
            fs::create_directories(planted / "VIDEO_TS");
            ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
        }
        // A Yes is ready in case something is asked, so the refusal cannot come from a declined
        // question.
        CHeadlessMessageBoxes::QueueAnswer(IDYES);
        EXPECT_FALSE(m_page->PrepareWrite()) << c.name;
        EXPECT_EQ(BoxTexts(), (std::vector<CString> { LoadText(11400) })) << c.name;
        EXPECT_EQ(ReadWholeFile(elsewhere / "VIDEO_TS" / "VIDEO_TS.IFO"), "kept");
        EXPECT_EQ(fs::is_symlink(planted), c.link) << c.name;
        EXPECT_TRUE(c.link || fs::exists(planted / "VIDEO_TS")) << c.name;
        // For a link this removes the link itself and not the folder it points to, so the target
        // is there for the next round.
        fs::remove_all(planted);
    }
    // With the planted entries gone the same page succeeds, which shows that they alone caused the
    // refusals.
    EXPECT_TRUE(m_page->PrepareWrite());
}

// In this mode the image folder lies inside the work folder, so clearing the one must not take a
// source in the other. There is no question to fall back on, which leaves the owner's list of
// sources as the guard.
TEST_F(WritePage, InLumenModeTheOldOutputGoesWithoutAskingButNeverASource)
{
    m_owner.lumen = TRUE;
    const fs::path base = m_environment.Folder() / "lumen";
    fs::create_directory(base);
    SetWorkFolder(WidePath(base), FALSE, FALSE, FALSE);
    const fs::path work = base / "DVD_Temp";
    DeclareDrives({ { Disc("a.img"), DR_MEDIUM_DVD_R, 0, "", "" } });
    Open();
    m_page->m_nProjectSizeMB = 100;
    CHeadlessMessageBoxes::Take();

    // A source in the work folder: only the image's folders go.
    WriteWholeFile(work / "movie.mpg", "source");
    m_owner.sources.push_back(WidePath(work / "movie.mpg"));
    fs::create_directories(work / "DVD_Image" / "VIDEO_TS");
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(fs::exists(work / "movie.mpg"));
    EXPECT_FALSE(fs::exists(work / "DVD_Image" / "VIDEO_TS"));

    // Without one the work folder goes too.
    m_owner.sources.clear();
    EXPECT_TRUE(m_page->PrepareWrite());
    EXPECT_FALSE(fs::exists(work / "movie.mpg"));
    EXPECT_TRUE(BoxTexts().empty());
}

} // namespace
