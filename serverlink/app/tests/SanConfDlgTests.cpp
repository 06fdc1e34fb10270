// The SAN settings dialog headless, over volumes the test declares: the
// drives it offers, what OK stores and the recent server list it writes.
#include "serverlink/app/SanConfDlg.h"

#include "serverlink/app/ComboMru.h"
#include "serverlink/app/ConnSettingsDlg.h"
#include "serverlink/app/common/tests/TestServerlinkApp.h"
#include "serverlink/app/tests/ConnDocTestSupport.h"

#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::u16string Text(const CString& text) { return std::u16string(text.GetString(), text.GetLength()); }

// Runs the real dialog class without a user. A test that opens it first declares its volumes, then
// makes a document and passes that document's settings to Open, and afterwards works on the
// controls and calls OnOK directly.
class SanConfDlgTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        ASSERT_TRUE(RegisterServerlinkResources());
        m_app.SetRegistryKey(u"Orvane");
        // Discards boxes recorded earlier, so that a test counts only its own.
        CHeadlessMessageBoxes::Take();
    }
    void TearDown() override
    {
        // The window goes first, while the registry and the declared volumes are still in place.
        Close();
        unsetenv("SUITE_VOLUMES");
        CRegistryFixture::TearDown();
    }

    // Each volume as "LETTER TYPE FILESYSTEM", its folder made unless the
    // file system is "missing-folder".
    void Declare(const std::vector<std::string>& volumes)
    {
        // The parsing relies on a one-letter drive and single spaces. For "D fixed SNFS" the
        // search from index 2 finds the space at 7, so the type is the five characters "fixed" and
        // the file system is "SNFS".
        std::string ini;
        for (const std::string& volume : volumes) {
            const char letter = volume[0];
            const size_t space = volume.find(' ', 2);
            const std::string type = volume.substr(2, space - 2);
            const std::string fileSystem = volume.substr(space + 1);
            const std::string folder = m_dir.Narrow(std::string("vol-") + letter);
            // The volume is still written to the file in this case, but its Folder entry names a
            // directory that was never made.
            if (fileSystem != "missing-folder")
                fs::create_directories(folder);
            ini += std::string("[") + letter + ":]\nFolder=" + folder + "\nType=" + type + "\nFileSystem=" + fileSystem
                + "\n";
        }
        WriteWholeFile(m_dir.Path() / "volumes.ini", ini);
        setenv("SUITE_VOLUMES", m_dir.Narrow("volumes.ini").c_str(), 1);
    }
    boost::shared_ptr<CSanDoc> Doc(LPCWSTR server, WCHAR drive, bool listed = true)
    {
        auto doc = boost::make_shared<CSanDoc>();
        SetSettingText(doc->GetTypedProp()->m_server, server);
        doc->GetTypedProp()->m_drive = drive;
        if (listed)
            m_test.documents.docs.push_back(doc);
        return doc;
    }
    // The dialog keeps the raw pointer, so the document behind prop must outlive it. m_pProp is
    // set before Create, because the controls are expected to show those settings as soon as the
    // window exists.
    HWND Open(CSanProp* prop)
    {
        Close();
        m_dialog = std::make_unique<CSanConfDlg>(nullptr);
        m_dialog->m_pProp = prop;
        EXPECT_TRUE(m_dialog->Create(IDD_SAN_CONF, nullptr));
        return m_dialog->GetSafeHwnd();
    }
    void Close()
    {
        // The object can outlast its window, so the handle is checked before destroying it.
        if (m_dialog && m_dialog->GetSafeHwnd() != nullptr)
            m_dialog->DestroyWindow();
        m_dialog.reset();
    }
    std::vector<std::u16string> Drives() const
    {
        std::vector<std::u16string> out;
        for (int i = 0; i < m_dialog->m_comboDrive.GetCount(); ++i) {
            CString text;
            m_dialog->m_comboDrive.GetLBText(i, text);
            out.push_back(Text(text));
        }
        return out;
    }
    std::u16string SelectedDrive() const
    {
        CString text;
        m_dialog->m_comboDrive.GetWindowText(text);
        return Text(text);
    }
    void TypeServer(LPCWSTR server) { m_dialog->m_comboServer.SetWindowText(server); }
    // The stored recent list, entry by entry.
    std::vector<std::u16string> Recent()
    {
        // Decodes the REG_MULTI_SZ bytes by hand, as UTF-16 units each ended by a null.
        const StoredValue value = Stored(m_key, kSanRecentServerValue);
        EXPECT_EQ(value.first, DWORD { REG_MULTI_SZ });
        std::vector<std::u16string> out;
        std::u16string entry;
        // Testing i + 1 against the size skips an odd last byte and also copes with an empty
        // value, where size() - 1 would wrap around.
        for (size_t i = 0; i + 1 < value.second.size(); i += 2) {
            // The low byte comes first: 0x61 0x00 gives 0x0061, the letter a.
            const char16_t unit = static_cast<char16_t>(value.second[i] | value.second[i + 1] << 8);
            if (unit != 0) {
                entry += unit;
            } else if (!entry.empty()) {
                // A null closes an entry, and the extra null that ends the list finds entry empty
                // and adds nothing. The stored b2, null, c3, null, null gives two entries.
                out.push_back(entry);
                entry.clear();
            }
        }
        return out;
    }

    CIsolatedRuntime m_runtime;
    CWinApp m_app { u"Serverlink" };
    CTestServerlinkApp m_test;
    // Declared last and so destroyed first, before the application objects and the runtime.
    std::unique_ptr<CSanConfDlg> m_dialog;
};

} // namespace

TEST_F(SanConfDlgTest, OffersTheSanFileSystemsByExactNameOrEveryFixedDrive)
{
    // D and E match a SAN name exactly, while F and G differ only in case. H has another file
    // system, R and S are not fixed drives, and M has no folder. Showing all drives adds F, G and
    // H but still leaves out R, S and M.
    Declare({ "D fixed SNFS", "E fixed cvfs", "F fixed snfs", "G fixed CVFS", "H fixed ext4", "R removable SNFS",
        "S remote cvfs", "M fixed missing-folder" });
    const auto doc = Doc(u"dsm1", u'E');
    struct Case {
        DWORD showAll;
        std::vector<std::u16string> drives;
    };
    for (const Case& c : { Case { 0, { u"D", u"E" } }, Case { 1, { u"D", u"E", u"F", u"G", u"H" } } }) {
        SCOPED_TRACE(c.showAll);
        m_test.settings.ShowAllDrives = c.showAll;
        const HWND dialog = Open(doc->GetTypedProp());
        EXPECT_EQ(Drives(), c.drives);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SAN_CONF_DRIVE)));
        EXPECT_EQ(SelectedDrive(), u"E");
        CString server;
        m_dialog->m_comboServer.GetWindowText(server);
        EXPECT_EQ(Text(server), u"dsm1");
    }
    // ShowAllDrives is still 1 after the loop, so the result shows that the argument decides here
    // and not the setting.
    EXPECT_EQ(Text(SanDriveLetters(FALSE)), u"DE");
}

TEST_F(SanConfDlgTest, WithoutSanDrivesTheListIsDisabledAndOkStoresV)
{
    Declare({ "H fixed ext4" });
    const auto doc = Doc(u"dsm1", u'X');
    const HWND dialog = Open(doc->GetTypedProp());
    EXPECT_TRUE(Drives().empty());
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SAN_CONF_DRIVE)));
    // Neither the stored X nor the unlisted H is kept: with nothing to select, OK writes V without
    // a message.
    m_dialog->OnOK();
    EXPECT_EQ(doc->GetTypedProp()->m_drive, u'V');
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
}

TEST_F(SanConfDlgTest, ADriveNotListedSelectsTheFirstLetter)
{
    Declare({ "D fixed SNFS", "E fixed cvfs" });
    const auto doc = Doc(u"dsm1", u'Q');
    Open(doc->GetTypedProp());
    EXPECT_EQ(SelectedDrive(), u"D");
    // Accepting the dialog untouched therefore changes the stored drive from Q to D.
    m_dialog->OnOK();
    EXPECT_EQ(doc->GetTypedProp()->m_drive, u'D');
}

TEST_F(SanConfDlgTest, TheRecentListPutsANewServerFirstOnceAndKeepsSix)
{
    Declare({ "V fixed SNFS" });
    const auto doc = Doc(u"", u'V');
    Open(doc->GetTypedProp());
    TypeServer(u"alpha");
    m_dialog->OnOK();
    EXPECT_EQ(Recent(), std::vector<std::u16string> { u"alpha" });
    EXPECT_EQ(Text(CString(doc->GetTypedProp()->m_server)), u"alpha");

    // Typed again: no second entry.
    Open(doc->GetTypedProp());
    TypeServer(u"alpha");
    m_dialog->OnOK();
    EXPECT_EQ(Recent(), std::vector<std::u16string> { u"alpha" });

    // With alpha these make seven servers, one more than the list holds, so alpha, the oldest,
    // drops out.
    for (const char16_t* server : { u"b2", u"c3", u"d4", u"e5", u"f6", u"g7" }) {
        Open(doc->GetTypedProp());
        TypeServer(server);
        m_dialog->OnOK();
    }
    EXPECT_EQ(Recent(), (std::vector<std::u16string> { u"g7", u"f6", u"e5", u"d4", u"c3", u"b2" }));
    // The dialog offers them in that order.
    Open(doc->GetTypedProp());
    CString first;
    m_dialog->m_comboServer.GetLBText(0, first);
    EXPECT_EQ(Text(first), u"g7");
}

TEST_F(SanConfDlgTest, AnUnchangedEditIsAcceptedAndADuplicateRefused)
{
    Declare({ "V fixed SNFS", "W fixed SNFS" });
    const auto mine = Doc(u"dsm1", u'V');
    Doc(u"DSM2", u'W');
    Open(mine->GetTypedProp());
    // The document is itself in the list being searched, so its own entry must not count as a
    // duplicate.
    m_dialog->OnOK();
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());
    EXPECT_EQ(m_test.documents.docs.size(), 2u);

    // The other document's settings, the server in another case.
    Open(mine->GetTypedProp());
    TypeServer(u"dsm2");
    // A start index of -1 makes SelectString search from the top of the list.
    m_dialog->m_comboDrive.SelectString(-1, u"W");
    m_dialog->OnOK();
    const auto boxes = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(Text(boxes[0].text), u"There is already a connection with the same setting.");
    EXPECT_EQ(boxes[0].owner, m_dialog->GetSafeHwnd());
    // The refusal comes before anything is stored: server and drive keep their old values and the
    // dialog stays open for a correction.
    EXPECT_EQ(Text(CString(mine->GetTypedProp()->m_server)), u"dsm1");
    EXPECT_EQ(mine->GetTypedProp()->m_drive, u'V');
    EXPECT_TRUE(IsWindow(m_dialog->GetSafeHwnd()));
    // The refused server still joined the recent list; no scratch document
    // entered the document list.
    EXPECT_EQ(Recent().front(), u"dsm2");
    EXPECT_EQ(m_test.documents.docs.size(), 2u);
}

TEST_F(SanConfDlgTest, IsTheSanKindsDialogInTheConnectionTable)
{
    RegisterSanConnection();
    // Without a CSanProp: cancelled, nothing shown.
    CTestConnDoc other(kConnDocSan);
    EXPECT_EQ(RunConnSettingsDialog(kConnDocSan, nullptr, other.GetProp().get()), IDCANCEL);
    // Clears the table entry again, so that the registration does not carry over into other tests.
    SetConnSettingsDialog(kConnDocSan, {});
}
