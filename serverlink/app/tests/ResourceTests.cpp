// Serverlink's own resources in both languages: the title and version
// strings, the icon, and the two dialogs with every control their
// windows look for.
#include "serverlink/app/CServerlinkApp.h"

#include "makerlibs/vekgui/VekGuiDialog.h"
#include "platform/gdi/Icons.h"
#include "platform/kernel/Modules.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/ui/CMenu.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

namespace {

// The initializer of m_language runs during construction, so English (0x0409) is selected before
// SetUp registers the resources. A test that needs Japanese (0x0411) has to switch the thread
// itself.
class ResourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RegisterServerlinkResources()); }
    void TearDown() override { SetThreadUILanguage(m_language); }

    // Reads the string in whatever language the thread has at that moment. The result of
    // LoadString is dropped, so a string that cannot be loaded shows up only when the caller
    // compares the text.
    static CString Text(UINT id)
    {
        CString text;
        text.LoadString(id);
        return text;
    }
    // Every control ID of the template's window is there.
    static void ExpectControls(UINT templateId, std::initializer_list<int> ids)
    {
        CVekGuiDialog dialog(templateId);
        // A fatal assertion needs a void function and leaves only this helper, so the calling test
        // still goes on to its next dialog.
        ASSERT_TRUE(dialog.Create(templateId, nullptr));
        // Checks one way only: an ID missing from the template is reported, but an extra control
        // in it goes unnoticed.
        for (int id : ids)
            EXPECT_NE(GetDlgItem(dialog.GetSafeHwnd(), id), nullptr) << templateId << ": " << id;
        EXPECT_FALSE(IsWindowVisible(dialog.GetSafeHwnd()));
        dialog.DestroyWindow();
    }

    CIsolatedRuntime m_runtime;
    LANGID m_language { SetThreadUILanguage(0x0409) };
};

// The lists sit at namespace scope because an initializer_list does not own its elements. Their
// arrays live as long as these constants, so passing the lists by value is fine.
const std::initializer_list<int> kMainControls { 401, 406, 407, 408, 1034, 1006, 1045, 410, 400, 1037, 1007, 1002,
    1009, 1003, 1004, 1005, 1040, 1008, 1012, 1010, 404, 1036 };
const std::initializer_list<int> kTaskListControls { 413, 409, 417, 421, 418, 420, 419, 2, 1038, 1041 };
// 1 and 2 are the standard IDOK and IDCANCEL.
const std::initializer_list<int> kSettingsControls { 1030, 1022, 1023, 1024, 1025, 1026, 1002, 405, 411, 1031, 1, 2 };

TEST_F(ResourceTest, EnglishAndJapaneseHoldTheTitleTheVersionAndBothDialogs)
{
    for (const LANGID language : { LANGID { 0x0409 }, LANGID { 0x0411 } }) {
        SetThreadUILanguage(language);
        // The title, the units and the folder prompt are expected in the same English wording
        // under both languages. Translating one of them means splitting its expectation by
        // language, as is done for the version string below.
        EXPECT_EQ(Text(IDS_SERVERLINK_TITLE), CString(u"Serverlink"));
        EXPECT_EQ(Text(IDS_BYTE_UNITS), CString(u"Bytes,KB,MB,GB,TB"));
        ExpectControls(IDD_SERVERLINK_MAIN, kMainControls);
        ExpectControls(IDD_SERVERLINK_TASKLIST, kTaskListControls);
        ExpectControls(103, kSettingsControls);
        EXPECT_EQ(Text(102), CString(u"Choose a destination folder"));
        // LoadIconW returns a shared icon, which must not be destroyed, so nothing is released
        // here.
        EXPECT_NE(LoadIconW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(IDI_SERVERLINK)), nullptr);
    }
    // A language library must be made for the table it stands in for.
    SetThreadUILanguage(0x0409);
    EXPECT_EQ(Text(SERVERLINK_VERSION_STRING), CString(u"4.0.0.0"));
    SetThreadUILanguage(0x0411);
    EXPECT_EQ(Text(SERVERLINK_VERSION_STRING), CString(u"4.0.0.0 JPN"));
}

// The about box and menu 130: the notification icon's popup and the
// connection tree's context menu, its texts in each language.
TEST_F(ResourceTest, EnglishAndJapaneseHoldTheAboutBoxAndMenu130)
{
    struct CLanguage {
        LANGID id;
        const char16_t* tree[3];
    };
    // Both languages keep C, D and M as the mnemonic letters; the Japanese texts carry them in
    // brackets at the end.
    const CLanguage languages[] = {
        { 0x0409, { u"&Create new connection", u"&Delete", u"&Modify" } },
        { 0x0411, { u"\u65B0\u3057\u3044\u63A5\u7D9A(&C)", u"\u63A5\u7D9A\u3092\u524A\u9664(&D)",
                      u"\u8A2D\u5B9A\u3092\u5909\u66F4(&M)" } },
    };
    for (const CLanguage& language : languages) {
        SetThreadUILanguage(language.id);
        CVekGuiDialog about(100);
        ASSERT_TRUE(about.Create(100, nullptr));
        CString caption;
        about.GetWindowText(caption);
        EXPECT_EQ(caption, CString(u"About Orvane Serverlink..."));
        EXPECT_NE(GetDlgItem(about.GetSafeHwnd(), IDOK), nullptr);
        about.DestroyWindow();

        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(130));
        // Popup 0 is the notification icon's menu and popup 1 the connection tree's.
        ASSERT_EQ(menu.GetMenuItemCount(), 2);
        // The expected command IDs in menu order. A 0 stands for a separator, which has no command
        // ID.
        const std::vector<UINT> tray { 32781, 32789, 0, 32777, 0, 32780, 32778 };
        CMenu* trayMenu = menu.GetSubMenu(0);
        ASSERT_NE(trayMenu, nullptr);
        // Fatal, so that the loop below compares the two lists position by position only when
        // their lengths agree.
        ASSERT_EQ(trayMenu->GetMenuItemCount(), static_cast<int>(tray.size()));
        for (size_t i = 0; i < tray.size(); ++i)
            EXPECT_EQ(trayMenu->GetMenuItemID(static_cast<int>(i)), tray[i]) << i;
        CMenu* treeMenu = menu.GetSubMenu(1);
        ASSERT_NE(treeMenu, nullptr);
        const UINT ids[] { 32793, 32794, 32796 };
        ASSERT_EQ(treeMenu->GetMenuItemCount(), 3);
        // The texts as the popup tracker records them.
        CHeadlessPopupMenus::QueueDismissal();
        // TrackPopupMenu needs an owner window, and this bare Static control exists only for that
        // call.
        const HWND owner = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        treeMenu->TrackPopupMenu(TPM_RETURNCMD, 0, 0, CWnd::FromHandle(owner));
        DestroyWindow(owner);
        // Exactly one record is expected in the second language's pass too, so Take must also
        // clear what it returns.
        const std::vector<CPopupMenuRecord> shown = CHeadlessPopupMenus::Take();
        ASSERT_EQ(shown.size(), 1u);
        ASSERT_EQ(shown[0].items.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(shown[0].items[i].id, ids[i]);
            // The recorded text keeps its ampersand, so a lost or moved mnemonic fails here as
            // well.
            EXPECT_EQ(shown[0].items[i].text, CString(language.tree[i])) << language.id << " " << i;
        }
    }
}

TEST_F(ResourceTest, TheConnectionTreesTextsAndItsTenPicturesAreThereInBothLanguages)
{
    struct CLanguage {
        LANGID id;
        const char16_t* roots[3];
    };
    // A \x escape takes in every hex digit after it. Each one here is followed by a backslash, a
    // space or the closing quote; a letter from A to F directly after one would change the
    // character.
    const CLanguage languages[] {
        { 0x0409, { u"Q7 Server (FTP)", u"Q7 Server (SAN)", u"Local Storage" } },
        { 0x0411, { u"Q7 \x30B5\x30FC\x30D0\x30FC (FTP)", u"Q7 \x30B5\x30FC\x30D0\x30FC (SAN)",
                      u"\x30ED\x30FC\x30AB\x30EB \x30B9\x30C8\x30EC\x30FC\x30B8" } },
    };
    for (const CLanguage& language : languages) {
        SetThreadUILanguage(language.id);
        // String IDs 210, 211 and 212 follow the order of the roots array.
        for (UINT i = 0; i < 3; ++i)
            EXPECT_EQ(Text(210 + i), CString(language.roots[i])) << language.id << " " << i;
        EXPECT_EQ(Text(128), CString(u"New connection...")) << language.id;
        EXPECT_EQ(Text(147), CString(u"Delete the connection setting?")) << language.id;
        // The icon IDs have gaps, hence the written list. Icon 147 and string 147 do not clash,
        // since resource IDs are separate for each type.
        for (const UINT id : { 147u, 148u, 149u, 150u, 151u, 152u, 155u, 156u, 164u, 165u }) {
            const HICON icon = static_cast<HICON>(
                LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, 16, 16, 0));
            ASSERT_NE(icon, nullptr) << id;
            ICONINFO info {};
            // GetIconInfo creates new bitmaps that the caller owns, so both are deleted below
            // along with the icon, which was loaded without LR_SHARED.
            ASSERT_TRUE(GetIconInfo(icon, &info)) << id;
            BITMAP bitmap {};
            // An icon without a colour bitmap leaves the zeroed struct as it is, and the width
            // check then fails.
            GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
            EXPECT_EQ(bitmap.bmWidth, 16) << id;
            EXPECT_EQ(bitmap.bmHeight, 16) << id;
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            DestroyIcon(icon);
        }
    }
}

} // namespace
