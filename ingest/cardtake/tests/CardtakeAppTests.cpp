// Cardtake's application services, headless: the program's message boxes
// through the skinned box, the about box from the version resource, the
// edition cache and the brand rule.
#include "ingest/cardtake/AboutDlg.h"
#include "ingest/cardtake/CardtakeApp.h"
#include "ingest/cardtake/CardtakeEdition.h"

#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekgui/VekGuiMenu.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/CException.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Focus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/UserInput.h"
#include "skinlib/KavelEdition.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

std::span<const CEmbeddedScript> CardtakeResourceScripts();

namespace {

// A menu whose item names the editor, as a language library's may.
constexpr char kBrandScript[] = "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
                                "901 MENU\nBEGIN\n    POPUP \"x\"\n    BEGIN\n"
                                "        MENUITEM \"Pause while &Kavel plays\", 32905, CHECKED\n"
                                "    END\nEND\n";

// A window that answers WM_HELPPROMPTADDR with its own context, or not.
DWORD g_windowContext = 0;
// Chooses which context a box should change: the window's own when this is true, otherwise the one
// in the application object.
bool g_answersPrompt = false;
LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The answer is the address of the context, not its value, so the application can set it for
    // the box and put it back afterwards.
    if (message == WM_HELPPROMPTADDR && g_answersPrompt)
        return reinterpret_cast<LRESULT>(&g_windowContext);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// What a box found while it was up.
struct CDuringBox {
    // The starting values of appContext and modelessEnabled differ from what the help test
    // expects, so a look that never happened fails the test.
    DWORD appContext { 0 };
    DWORD windowContext { 0 };
    bool modelessEnabled { true };
    bool otherEnabled { true };
};
CDuringBox g_during;
CCardtakeApp* g_app = nullptr;
HWND g_modeless = nullptr;
HWND g_other = nullptr;
// Called as the decorator of a skinned box, while the box is up. It takes a snapshot because
// DoMessageBox has restored the contexts and windows by the time it returns.
void LookDuringBox(HWND)
{
    g_during.appContext = g_app->m_dwPromptContext;
    g_during.windowContext = g_windowContext;
    g_during.modelessEnabled = IsWindowEnabled(g_modeless) != FALSE;
    g_during.otherEnabled = IsWindowEnabled(g_other) != FALSE;
}

// Gives each test an application object with a real main window, the program's resources plus the
// brand menu, and empty edition caches. The application never runs its own start; tests call its
// services directly.
class CardtakeAppTest : public CRegistryFixture {
protected:
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        std::vector<CEmbeddedScript> scripts(CardtakeResourceScripts().begin(), CardtakeResourceScripts().end());
        // The size leaves out the string's terminating null, which is not part of the script.
        scripts.push_back(CEmbeddedScript { "brand", kBrandScript, sizeof kBrandScript - 1 });
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        WNDCLASSW windowClass {};
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.lpszClassName = u"CardtakeAppTest";
        RegisterClassW(&windowClass);
        m_main = CreateWindowExW(0, u"CardtakeAppTest", u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
            nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_main, nullptr);
        // The CWnd only borrows the window made above. TearDown detaches it before destroying the
        // window by its handle.
        m_mainWnd.Attach(m_main);
        m_app.m_pMainWnd = &m_mainWnd;
        g_app = &m_app;
        g_answersPrompt = false;
        // Taking the records discards any boxes left from an earlier test, so the counts below
        // start from zero.
        CHeadlessMessageBoxes::Take();
        // There are two caches, one behind GetEditionCode and one below it. Both outlive a test,
        // so both are emptied here and again in TearDown.
        ResetEditionCodeCache();
        ResetKavelEditionCache();
        m_trellink = RegisterTrellinkModule();
    }
    void TearDown() override
    {
        // The application lets go of the main window first, so it holds no pointer to a window
        // that is being destroyed.
        m_app.m_pMainWnd = nullptr;
        m_mainWnd.Detach();
        DestroyWindow(m_main);
        user::Pump();
        ResetEditionCodeCache();
        ResetKavelEditionCache();
        CRegistryFixture::TearDown();
    }
    HWND Popup(DWORD style)
    {
        return CreateWindowExW(0, u"CardtakeAppTest", u"popup", WS_POPUP | style, 0, 0, 100, 100, m_main, nullptr,
            nullptr, nullptr);
    }
    // Writes the registry values the edition is worked out from. It leaves the caches alone, so a
    // test decides for itself whether the change can be seen.
    void SetEdition(DWORD flags)
    {
        const DWORD version = 0x500;
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"Version", REG_DWORD, &version, sizeof version);
        SetValue(HKEY_LOCAL_MACHINE, kTrellinkEditorKey, u"EditionFlags", REG_DWORD, &flags, sizeof flags);
    }

    CCardtakeApp m_app;
    HWND m_main { nullptr };
    CWnd m_mainWnd;
    HMODULE m_trellink { nullptr };
};

TEST_F(CardtakeAppTest, BoxesGetTheExclamationIconOnlyForTypesWithoutOneThatAskOrTell)
{
    struct CCase {
        UINT type;
        UINT shown;
    };
    // The button type decides: OK, OK/Cancel, Yes/No and Yes/No/Cancel gain the exclamation icon,
    // while Abort/Retry/Ignore and Retry/Cancel do not. An icon already present is kept, and a
    // default-button flag does not count as one: MB_YESNO with MB_DEFBUTTON2, 0x104, becomes
    // 0x134.
    const CCase cases[] = {
        { MB_OK, MB_OK | MB_ICONEXCLAMATION },
        { MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION },
        { MB_YESNOCANCEL, MB_YESNOCANCEL | MB_ICONEXCLAMATION },
        { MB_YESNO, MB_YESNO | MB_ICONEXCLAMATION },
        { MB_ABORTRETRYIGNORE, MB_ABORTRETRYIGNORE },
        { MB_RETRYCANCEL, MB_RETRYCANCEL },
        { MB_YESNO | MB_ICONQUESTION, MB_YESNO | MB_ICONQUESTION },
        { MB_OK | MB_ICONHAND, MB_OK | MB_ICONHAND },
        { MB_YESNO | MB_DEFBUTTON2, MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION },
    };
    for (const CCase& c : cases) {
        CHeadlessMessageBoxes::QueueAnswer(IDNO);
        // The queued IDNO must come back even from boxes without a No button, which shows that the
        // answer is passed on unchanged.
        EXPECT_EQ(m_app.DoMessageBox(u"text", c.type, 0), IDNO);
        const std::vector<CMessageBoxRecord> shown = CHeadlessMessageBoxes::Take();
        ASSERT_EQ(shown.size(), 1u) << c.type;
        EXPECT_EQ(shown[0].flags, c.shown) << c.type;
        EXPECT_EQ(shown[0].kind, MessageBoxKind::Skinned);
        EXPECT_EQ(shown[0].caption, CString(u"Cardtake"));
        EXPECT_EQ(shown[0].text, CString(u"text"));
        // No owner is passed in, so this one comes from the application's main window.
        EXPECT_EQ(shown[0].owner, m_main);
    }
    // AfxMessageBox comes the same way.
    AfxMessageBox(u"through the framework", MB_YESNO);
    const std::vector<CMessageBoxRecord> shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].flags, MB_YESNO | MB_ICONEXCLAMATION);
}

TEST_F(CardtakeAppTest, TheHelpContextIsSetForTheBoxAndTheModelessWindowsWait)
{
    // A shown modeless window of the main window's, and one of no owner.
    g_modeless = Popup(WS_VISIBLE);
    // Being unowned, this window must stay enabled during the box, unlike the popup owned by the
    // main window.
    g_other = CreateWindowExW(0, u"CardtakeAppTest", u"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
        nullptr, nullptr, nullptr, nullptr);
    // Already disabled before the box: enabling every popup afterwards, rather than only those the
    // box had disabled, would show up here.
    const HWND disabled = Popup(WS_VISIBLE | WS_DISABLED);
    // The dialog library puts its own look on the skinned boxes with its
    // first box: ours comes after it.
    m_app.DoMessageBox(u"first", MB_OK, 0);
    CHeadlessMessageBoxes::Take();
    const SkinnedMessageBoxDecorator previous = SetSkinnedMessageBoxDecorator(&LookDuringBox);

    // Any value other than 0 serves, as it lets the test tell a restored context from a cleared
    // one.
    m_app.m_dwPromptContext = 7;
    m_app.DoMessageBox(u"help", MB_OK, 0x25);
    // The context is the help id added to the base 0x30000, so 0x25 gives 0x30025 while the box is
    // up and 7 returns afterwards.
    EXPECT_EQ(g_during.appContext, 0x30025u);
    EXPECT_FALSE(g_during.modelessEnabled);
    EXPECT_TRUE(g_during.otherEnabled);
    EXPECT_EQ(m_app.m_dwPromptContext, 7u);
    EXPECT_TRUE(IsWindowEnabled(g_modeless));
    EXPECT_FALSE(IsWindowEnabled(disabled)) << "a window disabled before stays so";
    EXPECT_TRUE(IsWindowEnabled(m_main));
    const std::vector<CMessageBoxRecord> shown = CHeadlessMessageBoxes::Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].helpId, 0x25u);

    // Without a help id the context stays; a window that answers for its
    // context has that one set.
    m_app.DoMessageBox(u"no help", MB_OK, 0);
    EXPECT_EQ(g_during.appContext, 7u);
    g_answersPrompt = true;
    g_windowContext = 3;
    m_app.DoMessageBox(u"window help", MB_OK, 0x40);
    // Now the window's context receives 0x30000 + 0x40, while the application's stays at 7
    // throughout.
    EXPECT_EQ(g_during.windowContext, 0x30040u);
    EXPECT_EQ(g_during.appContext, 7u);
    EXPECT_EQ(g_windowContext, 3u);

    // The decorator is shared by the whole process, so the earlier one is put back for the tests
    // that follow.
    SetSkinnedMessageBoxDecorator(previous);
    DestroyWindow(disabled);
    DestroyWindow(g_other);
    DestroyWindow(g_modeless);
}

TEST_F(CardtakeAppTest, TheAboutBoxShowsTheVersionAndNoticeOfTheProgramsVersionResource)
{
    EXPECT_EQ(ProgramVersionText(u"FileVersion"), CString(u"2.0.0.0"));
    // An entry missing from the version resource gives an empty text, not an error.
    EXPECT_EQ(ProgramVersionText(u"NoSuchEntry"), CString());
    CAboutDlg about;
    ASSERT_TRUE(about.Create(IDD_ABOUTBOX));
    WCHAR text[128] {};
    GetDlgItemTextW(about.GetSafeHwnd(), IDC_ABOUT_VERSION, text, 128);
    EXPECT_EQ(std::u16string(text), u"Cardtake Version 2.0.0.0");
    GetDlgItemTextW(about.GetSafeHwnd(), IDC_ABOUT_LEGAL, text, 128);
    EXPECT_EQ(std::u16string(text), u"Copyright (C) Orvane. All rights reserved.");
    GetWindowTextW(about.GetSafeHwnd(), text, 128);
    EXPECT_EQ(std::u16string(text), u"About Cardtake");
    about.DestroyWindow();
}

TEST_F(CardtakeAppTest, TheEditionIsKeptOnceKnownAndAskedAgainWhileUnknown)
{
    // No editor installed: unknown, and asked again.
    EXPECT_EQ(GetEditionCode(), 0);
    SetEdition(0x200000);
    // No cache was reset after the unknown answer, so this passes only if "unknown" is not stored
    // at either level.
    EXPECT_EQ(GetEditionCode(), KAVEL_EDITION_BRELLIN);
    // Known: another edition installed later is not seen by this process.
    SetEdition(0x40000);
    // Only the lower cache is emptied, so the old answer must come from the one that
    // GetEditionCode keeps.
    ResetKavelEditionCache();
    EXPECT_EQ(GetEditionCode(), KAVEL_EDITION_BRELLIN);
    // With this cache emptied too, the flags 0x40000 written above are read at last and give
    // edition 1.
    ResetEditionCodeCache();
    EXPECT_EQ(GetEditionCode(), 1);
}

TEST_F(CardtakeAppTest, TheBrandRuleRenamesTheEditorOnlyForEditionFour)
{
    struct CCase {
        DWORD flags;
        const char16_t* shown;
    };
    const CCase cases[] = {
        { 0x200000, u"Pause while &Brellin plays" }, // 4
        { 0x40000, u"Pause while &Kavel plays" },    // 1
        { 0x20000, u"Pause while &Kavel plays" },    // 3
        { 0, u"Pause while &Kavel plays" },          // unknown
    };
    for (const CCase& c : cases) {
        // Without both resets every case after the first would still see edition 4.
        ResetEditionCodeCache();
        ResetKavelEditionCache();
        SetEdition(c.flags);
        CVekGuiMenu menu;
        ASSERT_TRUE(menu.LoadMenu(901));
        CVekGuiMenu* popup = menu.GetSubMenu(0);
        ASSERT_NE(popup, nullptr);
        // 32905 is the id of ID_TRAY_PAUSE_DURING_PLAYBACK, so the test menu has the same item
        // that the tray menu passes to this rule.
        ApplyBrandRule(*popup, 32905);
        EXPECT_EQ(popup->GetMenuString(32905, MF_BYCOMMAND), CString(c.shown)) << c.flags;
        EXPECT_NE(popup->GetMenuState(32905, MF_BYCOMMAND) & MF_CHECKED, 0u) << "the state is kept";
        CString text(u"Copy into the Kavel project folder.");
        // The text overload returns true only when the rule applies, which here means edition 4.
        EXPECT_EQ(ApplyBrandRule(text), c.flags == 0x200000);
    }
}

} // namespace

namespace {

TEST_F(CardtakeAppTest, TheConflictTextKeepsItsQuotesAndLineBreaksWhenFilled)
{
    CString text;
    // The resource text holds a placeholder for the clip's name. Comparing the whole result also
    // covers the doubled quotes, the line breaks and the trailing blanks of the script.
    text.LoadString(189);
    CString filled;
    filled.Format(text.GetString(), u"CLIP01");
    EXPECT_EQ(filled,
        CString(u"A clip with the same name \"CLIP01\" exists in the work folder. \nThe operation was cancelled.\n"
                u"Please change the work folder. "));
}

} // namespace
