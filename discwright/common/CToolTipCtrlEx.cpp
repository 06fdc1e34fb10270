/*
 * Builds tool tips that end with the keyboard shortcut of the command they describe.
 * AddToolWithShortcut loads the tip text, FindShortcutText looks its string id up as a command in
 * the shortcut table, and AccelToText spells the entry out from its modifiers and key. Key names
 * come from code ranges or from a table with optional Japanese names, and a string resource
 * selects the language.
 */
#include "discwright/common/CToolTipCtrlEx.h"

#include "platform/ui/ToolTip.h"

#include <cstdlib>
#include <string>

namespace {

constexpr UINT kKeyNameLanguageString = 148;
constexpr int kMaxTipWidth = 600;
// The largest signed 16-bit number, about 33 seconds; Windows tool tips take their delays in 16
// bits.
constexpr int kAutoPopMs = 32767;
constexpr int kInitialMs = 250;

struct CKeyName {
    BYTE key;
    const char* english;
    const char* japanese; // null: the English name
};

// The keys whose names are not a digit, letter, function or pad key.
constexpr CKeyName kKeyNames[] = {
    { 0x01, "MouseL", nullptr }, { 0x02, "MouseR", nullptr }, { 0x03, "Cancel", nullptr },
    { 0x04, "MouseMid", nullptr }, { 0x05, "X Button1", nullptr }, { 0x06, "XButton2", nullptr },
    { 0x08, "Back", nullptr }, { 0x09, "Tab", nullptr }, { 0x0C, "Clear", nullptr }, { 0x0D, "Enter", nullptr },
    { 0x10, "Shift", nullptr }, { 0x11, "Ctrl", nullptr }, { 0x12, "Alt", nullptr }, { 0x13, "Pause", nullptr },
    { 0x14, "CapsLock", nullptr }, { 0x15, "Kana", "カナ" }, { 0x17, "Junja", nullptr },
    { 0x18, "Final", nullptr }, { 0x19, "Kanji", nullptr }, { 0x1B, "Esc", nullptr },
    { 0x1C, "Convert", "変換" }, { 0x1D, "NonConv", "無変換" }, { 0x1E, "Accept", nullptr },
    { 0x1F, "ModeChange", nullptr }, { 0x20, "Space", nullptr }, { 0x21, "PageUp", nullptr },
    { 0x22, "PageDown", nullptr }, { 0x23, "End", nullptr }, { 0x24, "Home", nullptr },
    { 0x25, "Left arrow", "←" }, { 0x26, "Up arrow", "↑" }, { 0x27, "Right arrow", "→" },
    { 0x28, "Down arrow", "↓" }, { 0x29, "Select", nullptr }, { 0x2A, "Print", nullptr },
    { 0x2B, "Execute", nullptr }, { 0x2C, "PrtSc", nullptr }, { 0x2D, "Insert", nullptr },
    { 0x2E, "Delete", nullptr }, { 0x2F, "Help", nullptr }, { 0x5B, "Win L", nullptr }, { 0x5C, "Win R", nullptr },
    { 0x5D, "Apps", nullptr }, { 0x6A, "*", nullptr }, { 0x6B, "+", nullptr }, { 0x6C, "Separator", nullptr },
    { 0x6D, "-", nullptr }, { 0x6E, ".", nullptr }, { 0x6F, "/", nullptr }, { 0x90, "Num", nullptr },
    { 0x91, "Scroll", nullptr }, { 0x92, "Jisho", "辞書" }, { 0x93, "Masshou", "抹消" },
    { 0x94, "Touroku", "登録" }, { 0x95, "L-Oya", "親指左" }, { 0x96, "R-Oya", "親指右" },
    { 0xBA, ":", nullptr }, { 0xBB, ";", nullptr }, { 0xBC, "<", nullptr }, { 0xBD, "-", nullptr },
    { 0xBE, ">", nullptr }, { 0xBF, "/", nullptr }, { 0xC0, "@", nullptr }, { 0xDB, "[", nullptr },
    { 0xDC, "\\", nullptr }, { 0xDD, "]", nullptr }, { 0xDE, "^", nullptr }, { 0xE2, "_", nullptr },
    { 0xE5, "Process", "前候補" }, { 0xF0, "CapsLock", nullptr }, { 0xF2, "Copy", "カタカナ" },
};

// Only the number 1 selects English. atoi gives 0 for text that is no number, so such a string
// leads to the Japanese names.
bool UsesEnglishKeyNames()
{
    CString number;
    number.LoadString(kKeyNameLanguageString);
    std::string narrow;
    number.ToUtf8(narrow);
    return std::atoi(narrow.c_str()) == 1;
}

// The key's name; empty when it has none.
std::string KeyName(DWORD key, bool english)
{
    // Digit and letter key codes equal their ASCII codes, so the code itself is the name.
    if (key >= 0x30 && key <= 0x39)
        return std::string(1, static_cast<char>(key));
    if (key >= 0x41 && key <= 0x5A)
        return std::string(1, static_cast<char>(key));
    // Covers F1 to F24: 0x7B gives 11 + 1, so F12.
    if (key >= 0x70 && key <= 0x87)
        return "F" + std::to_string(key - 0x70 + 1);
    if (key >= 0x60 && key <= 0x69)
        return "Pad" + std::to_string(key - 0x60);
    for (const CKeyName& name : kKeyNames)
        if (name.key == key)
            return !english && name.japanese != nullptr ? name.japanese : name.english;
    return {};
}

void AppendPart(CString& text, const CString& part)
{
    if (!text.IsEmpty())
        text += u" + ";
    text += part;
}

} // namespace

BOOL CToolTipCtrlEx::AddToolWithShortcut(CWnd* tool, UINT stringId)
{
    CString text;
    text.LoadString(stringId);
    // A string such as "Open a project\nOpen" yields "Open"; one without a line feed is used
    // whole. If its shortcut is Ctrl with the O key, the tip becomes "Open" with "(Ctrl + O)" on a
    // second line.
    const int lineFeed = text.Find(u'\n');
    if (lineFeed >= 0)
        text = text.Mid(lineFeed + 1);
    CString shortcut;
    if (m_pShortcuts != nullptr && FindShortcutText(m_pShortcuts, shortcut, stringId))
        text += u"\n(" + shortcut + u")";
    return AddTool(tool, text.GetString(), nullptr, 0);
}

BOOL CToolTipCtrlEx::AddToolText(CWnd* tool, LPCWSTR text) { return AddTool(tool, text, nullptr, 0); }

int CToolTipCtrlEx::SetTimes()
{
    // A maximum width also makes a Windows tool tip multi-line, which the line break before the
    // shortcut needs.
    SetMaxTipWidth(kMaxTipWidth);
    SetDelayTime(TTDT_AUTOPOP, kAutoPopMs);
    SetDelayTime(TTDT_INITIAL, kInitialMs);
    return 0;
}

BOOL FindShortcutText(const ShortcutTable* table, CString& text, UINT command)
{
    text.Empty();
    if (table == nullptr || table->entries == nullptr)
        return FALSE;
    // The first entry wins when a command has several shortcuts.
    for (int i = 0; i < table->count; ++i) {
        if (table->entries[i].command == command) {
            AccelToText(text, table->entries[i]);
            return TRUE;
        }
    }
    return FALSE;
}

void AccelToText(CString& text, const ShortcutEntry& entry)
{
    text.Empty();
    if ((entry.modifiers & SHORTCUT_CTRL) != 0)
        AppendPart(text, u"Ctrl");
    if ((entry.modifiers & SHORTCUT_SHIFT) != 0)
        AppendPart(text, u"Shift");
    if ((entry.modifiers & SHORTCUT_ALT) != 0)
        AppendPart(text, u"Alt");
    // An entry without a key shows its modifiers alone, such as "Ctrl + Shift".
    if (entry.key == 0)
        return;
    // Names are looked up only for codes below 256; higher codes, and those without a name such as
    // 0x07, show as a question mark. Ctrl, Shift and key 0x70 give "Ctrl + Shift + F1".
    const std::string name = entry.key < 256 ? KeyName(entry.key, UsesEnglishKeyNames()) : std::string();
    CString wide;
    if (name.empty() || !CString::FromUtf8(name, wide))
        wide = u"?";
    AppendPart(text, wide);
}
