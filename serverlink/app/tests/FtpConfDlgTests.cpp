// The FTP settings dialog, modal and headless, driven step by step from a
// timer of its own: what it opens with, the recent lists it writes, the
// uniqueness of the settings, and the connection test over the typed
// values against the real FTP server.
#include "serverlink/app/FtpConfDlg.h"

#include "serverlink/app/ComboMru.h"
#include "serverlink/app/ConnDocList.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/ConnDocTestSupport.h"
#include "serverlink/app/tests/DialogDriver.h"
#include "serverlink/engine/FtpLib.h"

#include "platform/net/WinInet.h"
#include "platform/net/tests/FtpTestServer.h"
#include "platform/net/tests/NetNamespace.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/WindowTree.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// Each test seeds the recent lists in a registry key and adds documents to the application's list,
// then runs the settings dialog modally over one document's properties. Run blocks in DoModal, so
// the checks made while the dialog is open live in steps, which the dialog's timer calls one after
// another; checks on the stored result follow once it returns. The steps act as a user would,
// typing into controls and posting clicks. The last test opens the dialog through the table of
// settings dialogs instead, so a thread timer and a global pointer stand in for the driver.
class CFtpTestApp : public CTestServerlinkApp {
public:
    void CreateConnDoc(ConnDocList* list, boost::shared_ptr<CQ7ConnDoc>& doc, int kind) override
    {
        NewConnDoc(list, doc, kind);
    }
};

CString ItemText(HWND dialog, int id)
{
    char16_t text[1024] {};
    GetWindowTextW(GetDlgItem(dialog, id), text, 1024);
    return CString(text);
}
void SetItemText(HWND dialog, int id, LPCWSTR text) { SetWindowTextW(GetDlgItem(dialog, id), text); }

// Reads the entries in list order, which is what the recent-list checks depend on. CB_GETLBTEXT is
// told no buffer size, so an entry has to fit in 511 characters and its terminator. If the count
// fails it is negative and the result is an empty list.
std::vector<CString> ListOf(HWND dialog, int id)
{
    HWND combo = GetDlgItem(dialog, id);
    std::vector<CString> entries;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        char16_t text[512] {};
        SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        entries.emplace_back(text);
    }
    return entries;
}

// The dialog with the driver of DialogDriver.h.
class CDrivenFtpConfDlg : public CFtpConfDlg, public CDialogDriver<CDrivenFtpConfDlg> {
public:
    CDrivenFtpConfDlg() : CFtpConfDlg(nullptr) { }

    BOOL OnInitDialog() override
    {
        // The base fills the controls before the driver starts, so the first step already finds
        // the dialog complete.
        const BOOL result = CFtpConfDlg::OnInitDialog();
        StartDriver(*this);
        return result;
    }
    // The result of Tick is dropped, so a tick of another timer does nothing here.
    void OnTimer(UINT_PTR id) { Tick(*this, id); }
    // Posted, not sent: the step returns and the driver's busy flag clears before the click is
    // handled. If it were sent, a modal window opened by the click would run its loop inside the
    // step, and later steps would be held back until the driver timed out.
    void Click(int id) { PostMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED)); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDrivenFtpConfDlg, CFtpConfDlg)
    ON_WM_TIMER()
END_MESSAGE_MAP()

class FtpConfDlgTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        ASSERT_TRUE(RegisterServerlinkResources());
        // The captions and messages compared in the tests are the English ones, so the language is
        // fixed before any dialog is made.
        SetThreadUILanguage(0x0409);
        // Drains boxes recorded earlier in the process, so a later Take returns just those of this
        // test.
        CHeadlessMessageBoxes::Take();
        m_winApp.SetRegistryKey(u"Orvane");
        m_appKey = m_winApp.GetAppRegistryKey();
        ASSERT_NE(m_appKey, nullptr);
    }
    void TearDown() override
    {
        // The properties handed out by AddDoc go with their documents here, while the registry
        // fixture is still in place.
        m_app.documents.docs.clear();
        RegCloseKey(m_appKey);
        CRegistryFixture::TearDown();
    }

    // The returned pointer is borrowed. The local reference ends with this call, so the document
    // in the application's list is what keeps the properties alive, until TearDown clears that
    // list.
    CFtpProp* AddDoc(LPCWSTR server, LPCWSTR bin)
    {
        boost::shared_ptr<CQ7ConnDoc> doc;
        AddConnDoc(&m_app.documents, doc, kConnDocFtp);
        auto* prop = static_cast<CFtpProp*>(doc->GetProp().get());
        SetSettingText(prop->m_param.server, server);
        SetSettingText(prop->m_param.folder, bin);
        return prop;
    }
    void SetList(LPCWSTR name, const std::vector<std::u16string>& entries)
    {
        // REG_MULTI_SZ layout: a null after each entry and one more to close the block. Entries a
        // and b give a, null, b, null, null: 5 units, stored as 10 bytes. An empty entry would
        // read as the end of the list.
        std::u16string block;
        for (const auto& entry : entries)
            block += entry + u'\0';
        block += u'\0';
        SetValue(m_appKey, name, REG_MULTI_SZ, block.data(), static_cast<DWORD>(block.size() * 2));
    }
    // A missing value and one larger than the 1024-byte buffer both come back as an empty list,
    // since either makes the query fail.
    std::vector<std::u16string> StoredList(LPCWSTR name)
    {
        std::u16string block(512, u'\0');
        DWORD type = 0;
        DWORD bytes = static_cast<DWORD>(block.size() * 2);
        if (RegQueryValueExW(m_appKey, name, nullptr, &type, reinterpret_cast<BYTE*>(block.data()), &bytes)
            != ERROR_SUCCESS)
            return {};
        std::vector<std::u16string> entries;
        // Stops at the empty string that closes the block, or at the end of the bytes read. For a,
        // null, b, null, null the entries start at 0 and 2, and the null at 4 ends the loop.
        for (size_t at = 0; at < bytes / 2 && block[at] != u'\0';) {
            const size_t end = block.find(u'\0', at);
            entries.push_back(block.substr(at, end - at));
            at = end + 1;
        }
        return entries;
    }
    static void SetValue(HKEY key, LPCWSTR name, DWORD type, const void* data, DWORD bytes)
    {
        // A failed assertion leaves this helper alone; the calling test records the failure and
        // runs on.
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    }
    INT_PTR Run(CDrivenFtpConfDlg& dialog, CFtpProp* prop)
    {
        // Set before DoModal, because the dialog fills its controls from these properties while it
        // opens.
        dialog.m_pProp = prop;
        const INT_PTR result = dialog.DoModal();
        // A driver timeout also ends the dialog with IDCANCEL, so the result alone can't tell it
        // from a Cancel the test clicked.
        EXPECT_FALSE(dialog.timedOut);
        return result;
    }

    // Declared ahead of the application objects, so it is built before them and destroyed after
    // them.
    CIsolatedRuntime m_runtime;
    CWinApp m_winApp { u"Serverlink" };
    CFtpTestApp m_app;
    HKEY m_appKey { nullptr };
};

} // namespace

TEST_F(FtpConfDlgTest, OpensWithThePropertiesAndBothRecentLists)
{
    SetList(kRecentServerValue, { u"server1", u"server2" });
    SetList(kRecentQ7BinValue, { u"/GXF", u"/clips" });
    CFtpProp* prop = AddDoc(u"server2", u"/clips");
    SetSettingText(prop->m_param.user, u"q7user");
    SetSettingText(prop->m_param.password, u"Secr3t!");
    prop->m_param.flag = 1;
    // Copied after the last setup write, since the whole structure is compared byte by byte once
    // the dialog has closed.
    const tagFTPPARAM before = prop->m_param;

    CDrivenFtpConfDlg dialog;
    dialog.steps = { [](CDrivenFtpConfDlg& d) {
        const HWND w = d.GetSafeHwnd();
        EXPECT_EQ(ItemText(w, IDC_FTPCONF_SERVER), CString(u"server2"));
        EXPECT_EQ(ItemText(w, IDC_FTPCONF_BIN), CString(u"/clips"));
        EXPECT_EQ(ItemText(w, IDC_FTPCONF_USER), CString(u"q7user"));
        EXPECT_EQ(ItemText(w, IDC_FTPCONF_PASSWORD), CString(u"Secr3t!"));
        // The style masks what is drawn; the window text read just above is still the plain
        // password.
        EXPECT_EQ(GetWindowLongW(GetDlgItem(w, IDC_FTPCONF_PASSWORD), GWL_STYLE) & ES_PASSWORD, ES_PASSWORD);
        EXPECT_EQ(SendMessageW(GetDlgItem(w, IDC_FTPCONF_SAVE_LOGIN), BM_GETCHECK, 0, 0), BST_CHECKED);
        EXPECT_EQ(ListOf(w, IDC_FTPCONF_SERVER), (std::vector<CString> { u"server1", u"server2" }));
        EXPECT_EQ(ListOf(w, IDC_FTPCONF_BIN), (std::vector<CString> { u"/GXF", u"/clips" }));
        EXPECT_EQ(ItemText(w, 0), CString());
        char16_t caption[64] {};
        GetWindowTextW(w, caption, 64);
        EXPECT_EQ(CString(caption), CString(u"FTP setting"));
        d.Click(IDCANCEL);
        return true;
    } };
    EXPECT_EQ(Run(dialog, prop), IDCANCEL);
    EXPECT_EQ(memcmp(&before, &prop->m_param, sizeof before), 0) << "Cancel leaves the properties";
}

TEST_F(FtpConfDlgTest, OkKeepsTheRecentListsAndRefusesADuplicate)
{
    SetList(kRecentServerValue, { u"a", u"b", u"c", u"d", u"e", u"f" });
    SetList(kRecentQ7BinValue, { u"/GXF" });
    AddDoc(u"server1", u"/GXF");
    CFtpProp* fresh = AddDoc(u"", u"/GXF");
    const size_t docs = m_app.documents.docs.size();

    // SERVER1 with the other document's bin: refused, the dialog stays;
    // the lists are written all the same, the new server first, six kept.
    // Then a repeated server adds nothing, and another bin is taken.
    CDrivenFtpConfDlg dialog;
    dialog.steps = {
        [](CDrivenFtpConfDlg& d) {
            // The other document is stored as server1, so the refusal also shows that server names
            // are compared without regard to case.
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_SERVER, u"SERVER1");
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_BIN, u"/GXF");
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_USER, u"q7user");
            d.Click(IDOK);
            return true;
        },
        [this](CDrivenFtpConfDlg& d) {
            // Retried on each tick until the box has been recorded. Take also empties the record,
            // so the check at the end of the test sees only what the second OK raised.
            const auto boxes = CHeadlessMessageBoxes::Take();
            if (boxes.empty())
                return false;
            EXPECT_EQ(boxes[0].text, CString(u"There is already a connection with the same setting."));
            EXPECT_EQ(boxes[0].owner, d.GetSafeHwnd());
            EXPECT_TRUE(IsWindow(d.GetSafeHwnd()));
            EXPECT_EQ(ItemText(d.GetSafeHwnd(), IDC_FTPCONF_SERVER), CString(u"SERVER1"));
            // Checked before the second OK, which goes through the lists again and would hide a
            // refusal that had written nothing.
            EXPECT_EQ(StoredList(kRecentServerValue),
                (std::vector<std::u16string> { u"SERVER1", u"a", u"b", u"c", u"d", u"e" }));
            EXPECT_EQ(StoredList(kRecentQ7BinValue), (std::vector<std::u16string> { u"/GXF" }));
            // SERVER1 with /clips matches no other document, so this OK goes through.
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_BIN, u"/clips");
            SendMessageW(GetDlgItem(d.GetSafeHwnd(), IDC_FTPCONF_SAVE_LOGIN), BM_SETCHECK, BST_CHECKED, 0);
            d.Click(IDOK);
            return true;
        },
    };
    EXPECT_EQ(Run(dialog, fresh), IDOK);
    EXPECT_EQ(CString(fresh->m_param.server), CString(u"SERVER1"));
    EXPECT_EQ(CString(fresh->m_param.folder), CString(u"/clips"));
    EXPECT_EQ(CString(fresh->m_param.user), CString(u"q7user"));
    EXPECT_EQ(fresh->m_param.flag, 1);
    EXPECT_EQ(StoredList(kRecentServerValue),
        (std::vector<std::u16string> { u"SERVER1", u"a", u"b", u"c", u"d", u"e" }));
    EXPECT_EQ(StoredList(kRecentQ7BinValue), (std::vector<std::u16string> { u"/clips", u"/GXF" }));
    EXPECT_EQ(m_app.documents.docs.size(), docs) << "the scratch document never entered the list";
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(FtpConfDlgTest, AnEditWithoutChangesIsAccepted)
{
    // The document being edited holds this very pair, so acceptance shows it is not counted as its
    // own duplicate. The second document shares only the bin.
    CFtpProp* prop = AddDoc(u"server1", u"/GXF");
    AddDoc(u"server2", u"/GXF");
    CDrivenFtpConfDlg dialog;
    dialog.steps = { [](CDrivenFtpConfDlg& d) {
        d.Click(IDOK);
        return true;
    } };
    EXPECT_EQ(Run(dialog, prop), IDOK);
    EXPECT_EQ(CString(prop->m_param.server), CString(u"server1"));
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(FtpConfDlgTest, ConnectionTestRunsOverTheTypedValuesAndChangesNothing)
{
    SUITE_NEEDS_ICMP();
    // Set with a null handle, so WinINet takes the whole process as online.
    INTERNET_CONNECTED_INFO online { INTERNET_STATE_CONNECTED, 0 };
    ASSERT_TRUE(InternetSetOptionW(nullptr, INTERNET_OPTION_CONNECTED_STATE, &online, sizeof online));
    CFtpTestServer server;
    ASSERT_TRUE(server.Running());
    server.AddFolder("clips");
    SetList(kRecentServerValue, { u"server1" });
    CFtpProp* prop = AddDoc(u"server1", u"/GXF");
    const tagFTPPARAM before = prop->m_param;
    const CString user = Utf8ToText(server.User().c_str());
    const CString password = Utf8ToText(server.Password().c_str());

    CString log;
    CDrivenFtpConfDlg dialog;
    dialog.steps = {
        [&](CDrivenFtpConfDlg& d) {
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_SERVER, u"127.0.0.1");
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_BIN, u"/clips");
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_USER, user);
            SetItemText(d.GetSafeHwnd(), IDC_FTPCONF_PASSWORD, password);
            d.Click(IDC_FTPCONF_TEST);
            return true;
        },
        [&](CDrivenFtpConfDlg&) {
            HWND test = FindWindowW(nullptr, u"Connection Test");
            if (test == nullptr)
                return false;
            char16_t text[4096] {};
            GetWindowTextW(GetDlgItem(test, 1043), text, 4096);
            log = text;
            // Either verdict ends the wait. A failed connection test then shows up in the log
            // expectations below, not as a driver timeout.
            if (log.Find(u"Passed this") == -1 && log.Find(u"test failed.") == -1)
                return false;
            PostMessageW(test, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return true;
        },
        [](CDrivenFtpConfDlg& d) {
            // Cancel waits until the test window is gone, so the settings dialog isn't ended
            // beneath it.
            if (FindWindowW(nullptr, u"Connection Test") != nullptr)
                return false;
            d.Click(IDCANCEL);
            return true;
        },
    };
    EXPECT_EQ(Run(dialog, prop), IDCANCEL);
    EXPECT_NE(log.Find(u"The bin is found: /clips"), -1) << "the typed bin was tested";
    EXPECT_NE(log.Find(u"Passed this connection test."), -1);
    EXPECT_EQ(memcmp(&before, &prop->m_param, sizeof before), 0);
    EXPECT_EQ(StoredList(kRecentServerValue), (std::vector<std::u16string> { u"server1" }));
    EXPECT_TRUE(StoredList(kRecentQ7BinValue).empty());
}

namespace {

// The open FTP settings dialog's texts, noted by a thread timer that then
// cancels it.
struct CSeenDialog {
    CString caption;
    CString saveLogin;
    std::vector<int> missing; // control IDs the dialog lacks
};
// A timer callback gets no pointer of the caller's, so the record is reached through this global.
// It has to be set before the timer starts.
CSeenDialog* g_seen = nullptr;

void NoteAndCancel(HWND, UINT, UINT_PTR timer, DWORD)
{
    // Until the settings dialog is the active window the callback just returns and the timer tries
    // again; the server control identifies the dialog.
    HWND dialog = GetActiveWindow();
    if (dialog == nullptr || GetDlgItem(dialog, IDC_FTPCONF_SERVER) == nullptr)
        return;
    // A timer without a window is killed by the ID passed in. Stopping it here means the texts are
    // noted once.
    KillTimer(nullptr, timer);
    char16_t text[256] {};
    GetWindowTextW(dialog, text, 256);
    g_seen->caption = text;
    g_seen->saveLogin = ItemText(dialog, IDC_FTPCONF_SAVE_LOGIN);
    for (int id : { IDC_FTPCONF_SERVER, IDC_FTPCONF_BIN, IDC_FTPCONF_USER, IDC_FTPCONF_PASSWORD,
             IDC_FTPCONF_SAVE_LOGIN, IDC_FTPCONF_TEST, IDOK, IDCANCEL })
        if (GetDlgItem(dialog, id) == nullptr)
            g_seen->missing.push_back(id);
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

} // namespace

TEST_F(FtpConfDlgTest, TheTableOfSettingsDialogsRunsItInEachLanguage)
{
    RegisterFtpConfDlg();
    CFtpProp* prop = AddDoc(u"server1", u"/GXF");
    struct Case {
        LANGID language;
        const char16_t* saveLogin;
    } cases[] = {
        { 0x0409, u"S&ave the username and password." },
        { 0x0411,
            u"\u30E6\u30FC\u30B6\u30FC\u540D\u3068\u30D1\u30B9\u30EF\u30FC\u30C9\u3092"
            u"\u4FDD\u5B58\u3059\u308B(&A)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before the dialog is created, as its texts are loaded for the thread's language at
        // that time.
        SetThreadUILanguage(c.language);
        CSeenDialog seen;
        g_seen = &seen;
        ASSERT_NE(SetTimer(nullptr, 0, 10, &NoteAndCancel), 0u);
        EXPECT_EQ(RunConnSettingsDialog(kConnDocFtp, nullptr, prop), IDCANCEL);
        // The caption is the same in both languages; the label of the check box is what tells them
        // apart.
        EXPECT_EQ(seen.caption, CString(u"FTP setting"));
        EXPECT_EQ(seen.saveLogin, CString(c.saveLogin));
        EXPECT_TRUE(seen.missing.empty());
        // The record is a local of this pass, so the pointer is cleared before it goes out of
        // scope.
        g_seen = nullptr;
    }
    // The language and the table entry outlive the fixture, so both are put back for tests that
    // run later in the process.
    SetThreadUILanguage(0x0409);
    SetConnSettingsDialog(kConnDocFtp, {});
}
