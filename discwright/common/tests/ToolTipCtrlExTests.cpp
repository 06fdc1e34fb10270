/*
 * Checks how a tooltip's text is put together from a command's string resource and its keyboard
 * shortcut. The fixture makes an owner window, a button and the tooltip control; its tests add the
 * button under a command number and read the text back from the control. The tests at the end call
 * the shortcut formatter directly, without windows, and compare its key names in English and
 * Japanese. All of them need the program's resources registered first.
 */
#include "discwright/common/CToolTipCtrlEx.h"
#include "discwright/common/DiscwrightResources.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/ResourceScript.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

namespace {

// Window classes must be registered before the windows are created, and the owner before its child
// and the tooltip. A failed ASSERT in SetUp keeps the test body from running on half-made windows.
class ToolTipCtrlEx : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(RegisterDiscwrightResources());
        ASSERT_TRUE(RegisterControlClasses());
        ASSERT_TRUE(m_owner.CreateEx(0, nullptr, u"owner", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr));
        ASSERT_TRUE(m_tool.CreateEx(0, u"Button", u"tool", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, m_owner, nullptr));
        ASSERT_TRUE(m_tips.Create(&m_owner));
    }

    CString TipOf(CWnd& tool)
    {
        CString text;
        m_tips.GetText(text, &tool);
        return text;
    }

    CWnd m_owner;
    CWnd m_tool;
    // Declared last, so it is destroyed before the two windows it refers to.
    CToolTipCtrlEx m_tips;
};

TEST_F(ToolTipCtrlEx, SetsItsTimesAndWidth)
{
    EXPECT_EQ(m_tips.SetTimes(), 0);
    EXPECT_EQ(m_tips.GetMaxTipWidth(), 600);
    // Times are in milliseconds; 32767 is the largest value a signed 16-bit number holds.
    EXPECT_EQ(m_tips.GetDelayTime(TTDT_AUTOPOP), 32767);
    EXPECT_EQ(m_tips.GetDelayTime(TTDT_INITIAL), 250);
}

TEST_F(ToolTipCtrlEx, ShowsThePartAfterTheFirstLineFeed)
{
    // "Volume label\n<tip>": only the tip.
    ASSERT_TRUE(m_tips.AddToolWithShortcut(&m_tool, 12617));
    EXPECT_EQ(TipOf(m_tool), u"The name of the disc: up to 31 letters of 0-9, A-Z and _");
    // Without a line feed the whole string; with two, all after the first.
    m_tips.DelTool(&m_tool);
    ASSERT_TRUE(m_tips.AddToolWithShortcut(&m_tool, 11360));
    EXPECT_EQ(TipOf(m_tool), u"This disc will be erased. Continue?");
    m_tips.DelTool(&m_tool);
    ASSERT_TRUE(m_tips.AddToolWithShortcut(&m_tool, 11386));
    // Just the text up to the first line feed is cut, so the second one now leads the tip and
    // counts among the 24 characters compared.
    EXPECT_TRUE(TipOf(m_tool).Left(24) == u"\nThe files may exceed th");
    // Each earlier add was undone by DelTool, so one tool is left.
    EXPECT_EQ(m_tips.GetToolCount(), 1);
}

TEST_F(ToolTipCtrlEx, AppendsTheShortcutOfTheCommand)
{
    // Two entries share the command, and the first one wins: the tip names Ctrl + Shift + S
    // (0x53), not A (0x41).
    const ShortcutEntry entries[] = { { 12617, 0x53, SHORTCUT_CTRL | SHORTCUT_SHIFT }, { 12617, 0x41, 0 } };
    const ShortcutTable table { entries, 2 };
    // The control is given a pointer to the table, which itself points to the entries, so both
    // must outlive their use.
    m_tips.m_pShortcuts = &table;
    ASSERT_TRUE(m_tips.AddToolWithShortcut(&m_tool, 12617));
    EXPECT_EQ(TipOf(m_tool), u"The name of the disc: up to 31 letters of 0-9, A-Z and _\n(Ctrl + Shift + S)");
    // A key without a name, and an entry of nothing at all.
    const ShortcutEntry odd[] = { { 12617, 0x07, SHORTCUT_ALT } };
    const ShortcutTable oddTable { odd, 1 };
    m_tips.m_pShortcuts = &oddTable;
    m_tips.DelTool(&m_tool);
    ASSERT_TRUE(m_tips.AddToolWithShortcut(&m_tool, 12617));
    EXPECT_EQ(TipOf(m_tool), u"The name of the disc: up to 31 letters of 0-9, A-Z and _\n(Alt + ?)");
    // An entry with neither key nor modifier still counts as found, so the brackets appear with
    // nothing between them.
    const ShortcutEntry none[] = { { 12617, 0, 0 } };
    const ShortcutTable noneTable { none, 1 };
    m_tips.m_pShortcuts = &noneTable;
    m_tips.DelTool(&m_tool);
    ASSERT_TRUE(m_tips.AddToolWithShortcut(&m_tool, 12617));
    EXPECT_EQ(TipOf(m_tool), u"The name of the disc: up to 31 letters of 0-9, A-Z and _\n()");
    // A command without an entry gets no brackets.
    CString text;
    EXPECT_FALSE(FindShortcutText(&table, text, 999));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(ShortcutText, NamesModifiersAndKeys)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    struct CCase {
        ShortcutEntry entry;
        const char16_t* text;
    };
    // Key 0 adds no name at all, while other codes without a name give a question mark. Function
    // keys count up from 0x70 for F1, so 0x70 + 23 is F24.
    const CCase cases[] = {
        { { 1, 0x53, SHORTCUT_CTRL | SHORTCUT_SHIFT }, u"Ctrl + Shift + S" },
        { { 1, 0x07, SHORTCUT_ALT }, u"Alt + ?" },  // a key without a name
        { { 1, 0, 0 }, u"" },
        { { 1, 0x70 + 23, SHORTCUT_CTRL | SHORTCUT_ALT }, u"Ctrl + Alt + F24" },
        { { 1, 0x63, 0 }, u"Pad3" },
        { { 1, 0x25, SHORTCUT_SHIFT }, u"Shift + Left arrow" },
        { { 1, 0x2E, 0 }, u"Delete" },
        { { 1, 300, 0 }, u"?" },
    };
    for (const CCase& c : cases) {
        CString text;
        AccelToText(text, c.entry);
        EXPECT_EQ(text, c.text) << c.entry.key;
    }
}

// String 148 of the Japanese table ("0") chooses the Japanese key names;
// keys without one of their own keep the English name.
TEST(ShortcutText, FollowsTheLanguageOfTheStringTable)
{
    ASSERT_TRUE(RegisterDiscwrightResources());
    struct CCase {
        DWORD key;
        const char16_t* english;
        const char16_t* japanese;
    };
    const CCase cases[] = {
        { 0x15, u"Kana", u"カナ" }, { 0x1C, u"Convert", u"変換" }, { 0x1D, u"NonConv", u"無変換" },
        { 0x25, u"Left arrow", u"←" }, { 0x26, u"Up arrow", u"↑" }, { 0x27, u"Right arrow", u"→" },
        { 0x28, u"Down arrow", u"↓" }, { 0x92, u"Jisho", u"辞書" }, { 0x93, u"Masshou", u"抹消" },
        { 0x94, u"Touroku", u"登録" }, { 0x95, u"L-Oya", u"親指左" }, { 0x96, u"R-Oya", u"親指右" },
        { 0xE5, u"Process", u"前候補" }, { 0xF2, u"Copy", u"カタカナ" },
        { 0x41, u"A", u"A" }, { 0x39, u"9", u"9" }, { 0x69, u"Pad9", u"Pad9" }, { 0x70, u"F1", u"F1" },
        { 0xDC, u"\\", u"\\" }, { 0x05, u"X Button1", u"X Button1" }, { 0xF0, u"CapsLock", u"CapsLock" },
        { 0xFF, u"?", u"?" },
    };
    for (const LANGID language : { LANG_ENGLISH_US, LANG_JAPANESE_JP }) {
        // The formatter takes no language argument; it follows the UI language of the calling
        // thread.
        SetThreadUILanguage(language);
        for (const CCase& c : cases) {
            CString text;
            AccelToText(text, ShortcutEntry { 1, c.key, SHORTCUT_CTRL });
            // The modifier reads the same in both languages; just the key name changes.
            const CString expected = CString(u"Ctrl + ") + (language == LANG_JAPANESE_JP ? c.japanese : c.english);
            // std::hex stays in force, so the language is printed in hexadecimal too.
            EXPECT_EQ(text, expected) << std::hex << c.key << " in " << language;
        }
    }
    // The setting belongs to the thread and would outlast this test, turning key names Japanese
    // for later tests that expect English.
    SetThreadUILanguage(LANG_ENGLISH_US);
}

} // namespace
