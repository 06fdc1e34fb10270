/*
 * Turns the text of a Windows resource script into the tables of a CResourceScript and answers
 * lookups by id from them. Parse goes over the text once: CScriptReader yields tokens with one
 * token of look-ahead, and a set of lambdas sharing `token`, `defines` and `error` reads each
 * statement into `out`, stopping at the first error. A #define counts from its line on, so order
 * in the script matters. Image statements record a file name; ImageFiles lists those names, and
 * FindImage has no bytes to give until SetImageFile supplies them. ReadRegularFile stands apart as
 * a size-limited file reader.
 */
#include "platform/kernel/ResourceScript.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/ResourceNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <cctype>
#include <cerrno>
#include <new>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>

namespace {

// Splits a script into words, numbers and string literals, skipping
// comments, and keeps line numbers for messages.
class CScriptReader {
public:
    // Keeps a view, not a copy: the text must outlive the reader. Tokens own their text, so they
    // may be kept after the reader has moved on.
    explicit CScriptReader(std::string_view text)
        : m_text(text)
    {
    }

    // End is an ordinary token and not an error, so a loop that reads statements has to stop on it
    // or refuse it. Punct is one single character.
    enum class Kind { End, Word, Number, String, Punct };
    // For a String, `text` is the decoded content without its quotes; for the other kinds it is
    // the spelling in the script. `line` is where the token starts, counted from 1.
    struct Token {
        Kind kind { Kind::End };
        std::string text;
        int line { 0 };
    };

    // Returns false for a malformed string literal, with `error` filled in; the end of the text
    // returns true with Kind::End. The first character decides the kind of token.
    bool Next(Token& token, std::string& error)
    {
        if (m_pending) {
            token = std::move(*m_pending);
            m_pending.reset();
            return true;
        }
        // Space goes first, so that the line stored in the token is its own and not that of the
        // blank lines or comments before it.
        SkipSpace();
        token = Token { Kind::End, {}, m_line };
        if (m_pos >= m_text.size())
            return true;
        const char c = m_text[m_pos];
        if (c == '"')
            return ReadString(token, error);
        // Takes the whole run of letters and digits, so 0x10 and 100L stay one token. Something
        // like 10abc also comes out as a Number, and ParseNumber refuses it later. A minus sign is
        // not part of the number; the expression reader handles it.
        if (std::isdigit(static_cast<unsigned char>(c))) {
            token.kind = Kind::Number;
            while (m_pos < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[m_pos])))
                token.text += m_text[m_pos++];
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
            token.kind = Kind::Word;
            // The first character is taken unchecked because '#' may start a word but not continue
            // one: #define is a single token.
            token.text += m_text[m_pos++];
            while (m_pos < m_text.size()
                && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
                token.text += m_text[m_pos++];
            return true;
        }
        // Whatever is left becomes a token of one byte, braces, commas and | included. Whether it
        // makes sense at that place is for the parser to judge.
        token.kind = Kind::Punct;
        token.text = std::string(1, c);
        ++m_pos;
        return true;
    }

    // The next call to Next gives `token` again (one token of look-ahead).
    void Unread(Token token) { m_pending = std::move(token); }

    // The rest of the current line (for #define).
    std::string RestOfLine()
    {
        std::string rest;
        while (m_pos < m_text.size() && m_text[m_pos] != '\n')
            rest += m_text[m_pos++];
        return rest;
    }

private:
    // Stops at the first character that belongs to a token, or at the end of the text. The line
    // break after a // comment is left for the next turn of the loop, which counts it.
    void SkipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                const size_t end = m_text.find("*/", m_pos + 2);
                const size_t stop = end == std::string_view::npos ? m_text.size() : end + 2;
                // Line breaks inside the comment are counted here, since jumping to `stop` passes
                // over the branch that counts them.
                for (size_t i = m_pos; i < stop; ++i)
                    m_line += m_text[i] == '\n';
                m_pos = stop;
            } else {
                break;
            }
        }
    }

    // Starts on the opening quote and ends behind the closing one, decoding escapes on the way.
    // The content is collected as UTF-8 and converted to UTF-16 by the parser.
    bool ReadString(Token& token, std::string& error)
    {
        token.kind = Kind::String;
        ++m_pos;
        for (;;) {
            // A literal has to close on the line it starts on. A forgotten quote is thus reported
            // at its own line instead of swallowing the statements after it.
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n') {
                error = "line " + std::to_string(token.line) + ": unterminated string";
                return false;
            }
            const char c = m_text[m_pos++];
            if (c == '"') {
                // Two quotes in a row stand for one: "a""b" gives a"b. Looking one character ahead
                // is what tells this from the end of the literal.
                if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    token.text += '"';
                    ++m_pos;
                    continue;
                }
                return true;
            }
            // A backslash as the very last character of the text has nothing to escape. It is
            // kept, and the next turn reports the literal as unterminated.
            if (c != '\\' || m_pos >= m_text.size()) {
                token.text += c;
                continue;
            }
            const char e = m_text[m_pos++];
            switch (e) {
            case 'n': token.text += '\n'; break;
            case 'r': token.text += '\r'; break;
            case 't': token.text += '\t'; break;
            case '\\': token.text += '\\'; break;
            case '"': token.text += '"'; break;
            case 'x': {
                // Takes up to four hex digits, which name one UTF-16 unit: \x00E9 becomes the
                // UTF-8 bytes C3 A9. Shorter forms work, but a hex digit that follows directly is
                // taken as part of the number, so \x41 before a B reads as 041B.
                std::string hex;
                while (hex.size() < 4 && m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
                    hex += m_text[m_pos++];
                if (hex.empty()) {
                    error = "line " + std::to_string(token.line) + ": \\x without digits";
                    return false;
                }
                // Kept as UTF-8 so that the whole literal converts at once.
                std::u16string unit(1, static_cast<char16_t>(std::strtoul(hex.c_str(), nullptr, 16)));
                std::string utf8;
                // Each escape is converted alone, so half of a surrogate pair, such as \xD83D, has
                // no UTF-8 form and is refused. A character beyond U+FFFF has to be written
                // directly in the text.
                if (!Utf16ToUtf8(unit, utf8)) {
                    error = "line " + std::to_string(token.line) + ": \\x names half a character";
                    return false;
                }
                token.text += utf8;
                break;
            }
            default:
                // An unknown escape keeps its backslash, so "C:\dir" comes through unchanged,
                // whereas "C:\new" would get a line break.
                token.text += '\\';
                token.text += e;
                break;
            }
        }
    }

    std::string_view m_text;
    size_t m_pos { 0 };
    int m_line { 1 };
    // The single token given back by Unread. A second Unread before the next call to Next would
    // replace the first, so callers give back one token at most.
    std::optional<Token> m_pending;
};

// Base 0 lets the prefix choose: 0x10 is 16, 010 is octal 8, 10 is ten. The whole text has to be
// used up, so 08 and 10abc give nullopt, as does anything above 0xFFFFFFFF; strtoull's overflow
// result lies above that bound too.
std::optional<UINT> ParseNumber(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // The resource compiler's long suffix changes nothing.
    if (end != text.c_str() && (*end == 'L' || *end == 'l'))
        ++end;
    if (end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<UINT>(v);
}

const std::map<std::string, UINT>& LanguageNames()
{
    // Primary and sub-language names share one table, and equal values are expected: a
    // sub-language has a meaning just together with its primary one. A language not listed here
    // can be given as a number or through a #define.
    static const std::map<std::string, UINT> names {
        { "LANG_NEUTRAL", 0x00 },
        { "LANG_ENGLISH", 0x09 },
        { "LANG_JAPANESE", 0x11 },
        { "SUBLANG_NEUTRAL", 0x00 },
        { "SUBLANG_DEFAULT", 0x01 },
        { "SUBLANG_ENGLISH_US", 0x01 },
    };
    return names;
}

// The names a style expression or a control id may use, with the values
// Windows documents for them.
const std::map<std::string, UINT>& StyleNames()
{
    // Looked up by exact spelling, after the script's own defines. Several names share a value
    // because its meaning depends on the window class: WS_GROUP and WS_MINIMIZEBOX are both
    // 0x00020000. A name that is missing here and not defined by the script makes the expression
    // fail, so new names have to be added before scripts use them.
    static const std::map<std::string, UINT> names {
        { "WS_OVERLAPPED", 0x00000000 }, { "WS_POPUP", 0x80000000 }, { "WS_CHILD", 0x40000000 },
        { "WS_MINIMIZE", 0x20000000 }, { "WS_VISIBLE", 0x10000000 }, { "WS_DISABLED", 0x08000000 },
        { "WS_CLIPSIBLINGS", 0x04000000 }, { "WS_CLIPCHILDREN", 0x02000000 }, { "WS_MAXIMIZE", 0x01000000 },
        { "WS_CAPTION", 0x00C00000 }, { "WS_BORDER", 0x00800000 }, { "WS_DLGFRAME", 0x00400000 },
        { "WS_VSCROLL", 0x00200000 }, { "WS_HSCROLL", 0x00100000 }, { "WS_SYSMENU", 0x00080000 },
        { "WS_THICKFRAME", 0x00040000 }, { "WS_GROUP", 0x00020000 }, { "WS_TABSTOP", 0x00010000 },
        { "WS_MINIMIZEBOX", 0x00020000 }, { "WS_MAXIMIZEBOX", 0x00010000 }, { "WS_OVERLAPPEDWINDOW", 0x00CF0000 },
        { "WS_POPUPWINDOW", 0x80880000 }, { "WS_CHILDWINDOW", 0x40000000 },
        { "WS_EX_DLGMODALFRAME", 0x1 }, { "WS_EX_NOPARENTNOTIFY", 0x4 }, { "WS_EX_TOPMOST", 0x8 },
        { "WS_EX_ACCEPTFILES", 0x10 }, { "WS_EX_TRANSPARENT", 0x20 }, { "WS_EX_TOOLWINDOW", 0x80 },
        { "WS_EX_WINDOWEDGE", 0x100 }, { "WS_EX_CLIENTEDGE", 0x200 }, { "WS_EX_CONTEXTHELP", 0x400 },
        { "WS_EX_RIGHT", 0x1000 }, { "WS_EX_STATICEDGE", 0x20000 }, { "WS_EX_CONTROLPARENT", 0x10000 },
        { "WS_EX_APPWINDOW", 0x40000 },
        { "DS_ABSALIGN", 0x1 }, { "DS_SYSMODAL", 0x2 }, { "DS_3DLOOK", 0x4 }, { "DS_FIXEDSYS", 0x8 },
        { "DS_NOFAILCREATE", 0x10 }, { "DS_LOCALEDIT", 0x20 }, { "DS_SETFONT", 0x40 }, { "DS_MODALFRAME", 0x80 },
        { "DS_NOIDLEMSG", 0x100 }, { "DS_SETFOREGROUND", 0x200 }, { "DS_CONTROL", 0x400 }, { "DS_CENTER", 0x800 },
        { "DS_CENTERMOUSE", 0x1000 }, { "DS_CONTEXTHELP", 0x2000 }, { "DS_SHELLFONT", 0x48 },
        { "BS_PUSHBUTTON", 0x0 }, { "BS_DEFPUSHBUTTON", 0x1 }, { "BS_CHECKBOX", 0x2 }, { "BS_AUTOCHECKBOX", 0x3 },
        { "BS_RADIOBUTTON", 0x4 }, { "BS_3STATE", 0x5 }, { "BS_AUTO3STATE", 0x6 }, { "BS_GROUPBOX", 0x7 },
        { "BS_USERBUTTON", 0x8 }, { "BS_AUTORADIOBUTTON", 0x9 }, { "BS_PUSHBOX", 0xA }, { "BS_OWNERDRAW", 0xB },
        { "BS_LEFTTEXT", 0x20 }, { "BS_RIGHTBUTTON", 0x20 }, { "BS_TEXT", 0x0 }, { "BS_ICON", 0x40 },
        { "BS_BITMAP", 0x80 }, { "BS_LEFT", 0x100 }, { "BS_RIGHT", 0x200 }, { "BS_CENTER", 0x300 },
        { "BS_TOP", 0x400 }, { "BS_BOTTOM", 0x800 }, { "BS_VCENTER", 0xC00 }, { "BS_PUSHLIKE", 0x1000 },
        { "BS_MULTILINE", 0x2000 }, { "BS_NOTIFY", 0x4000 }, { "BS_FLAT", 0x8000 },
        { "ES_LEFT", 0x0 }, { "ES_CENTER", 0x1 }, { "ES_RIGHT", 0x2 }, { "ES_MULTILINE", 0x4 },
        { "ES_UPPERCASE", 0x8 }, { "ES_LOWERCASE", 0x10 }, { "ES_PASSWORD", 0x20 }, { "ES_AUTOVSCROLL", 0x40 },
        { "ES_AUTOHSCROLL", 0x80 }, { "ES_NOHIDESEL", 0x100 }, { "ES_OEMCONVERT", 0x400 },
        { "ES_READONLY", 0x800 }, { "ES_WANTRETURN", 0x1000 }, { "ES_NUMBER", 0x2000 },
        { "CBS_SIMPLE", 0x1 }, { "CBS_DROPDOWN", 0x2 }, { "CBS_DROPDOWNLIST", 0x3 }, { "CBS_OWNERDRAWFIXED", 0x10 },
        { "CBS_OWNERDRAWVARIABLE", 0x20 }, { "CBS_AUTOHSCROLL", 0x40 }, { "CBS_OEMCONVERT", 0x80 },
        { "CBS_SORT", 0x100 }, { "CBS_HASSTRINGS", 0x200 }, { "CBS_NOINTEGRALHEIGHT", 0x400 },
        { "CBS_DISABLENOSCROLL", 0x800 }, { "CBS_UPPERCASE", 0x2000 }, { "CBS_LOWERCASE", 0x4000 },
        { "LBS_NOTIFY", 0x1 }, { "LBS_SORT", 0x2 }, { "LBS_NOREDRAW", 0x4 }, { "LBS_MULTIPLESEL", 0x8 },
        { "LBS_OWNERDRAWFIXED", 0x10 }, { "LBS_OWNERDRAWVARIABLE", 0x20 }, { "LBS_HASSTRINGS", 0x40 },
        { "LBS_USETABSTOPS", 0x80 }, { "LBS_NOINTEGRALHEIGHT", 0x100 }, { "LBS_MULTICOLUMN", 0x200 },
        { "LBS_WANTKEYBOARDINPUT", 0x400 }, { "LBS_EXTENDEDSEL", 0x800 }, { "LBS_DISABLENOSCROLL", 0x1000 },
        { "LBS_NODATA", 0x2000 }, { "LBS_NOSEL", 0x4000 }, { "LBS_STANDARD", 0x00A00003 },
        { "SS_LEFT", 0x0 }, { "SS_CENTER", 0x1 }, { "SS_RIGHT", 0x2 }, { "SS_ICON", 0x3 }, { "SS_BLACKRECT", 0x4 },
        { "SS_GRAYRECT", 0x5 }, { "SS_WHITERECT", 0x6 }, { "SS_BLACKFRAME", 0x7 }, { "SS_GRAYFRAME", 0x8 },
        { "SS_WHITEFRAME", 0x9 }, { "SS_SIMPLE", 0xB }, { "SS_LEFTNOWORDWRAP", 0xC }, { "SS_OWNERDRAW", 0xD },
        { "SS_BITMAP", 0xE }, { "SS_ETCHEDHORZ", 0x10 }, { "SS_ETCHEDVERT", 0x11 }, { "SS_ETCHEDFRAME", 0x12 },
        { "SS_NOPREFIX", 0x80 }, { "SS_NOTIFY", 0x100 }, { "SS_CENTERIMAGE", 0x200 }, { "SS_RIGHTJUST", 0x400 },
        { "SS_SUNKEN", 0x1000 }, { "SS_ENDELLIPSIS", 0x4000 }, { "SS_PATHELLIPSIS", 0x8000 },
        { "SS_WORDELLIPSIS", 0xC000 },
        { "SBS_HORZ", 0x0 }, { "SBS_VERT", 0x1 },
        { "TBS_AUTOTICKS", 0x1 }, { "TBS_VERT", 0x2 }, { "TBS_HORZ", 0x0 }, { "TBS_TOP", 0x4 }, { "TBS_BOTTOM", 0x0 },
        { "TBS_LEFT", 0x4 }, { "TBS_RIGHT", 0x0 }, { "TBS_BOTH", 0x8 }, { "TBS_NOTICKS", 0x10 },
        { "TBS_ENABLESELRANGE", 0x20 }, { "TBS_FIXEDLENGTH", 0x40 }, { "TBS_NOTHUMB", 0x80 },
        { "TBS_TOOLTIPS", 0x100 }, { "TBS_REVERSED", 0x200 }, { "TBS_DOWNISLEFT", 0x400 },
        { "PBS_SMOOTH", 0x1 }, { "PBS_VERTICAL", 0x4 }, { "PBS_MARQUEE", 0x8 },
        { "TCS_TABS", 0x0 }, { "TCS_SINGLELINE", 0x0 }, { "TCS_FOCUSONBUTTONDOWN", 0x1000 }, { "TCS_FOCUSNEVER", 0x8000 },
        { "LVS_ICON", 0x0 }, { "LVS_REPORT", 0x1 }, { "LVS_SMALLICON", 0x2 }, { "LVS_LIST", 0x3 },
        { "LVS_SINGLESEL", 0x4 }, { "LVS_SHOWSELALWAYS", 0x8 }, { "LVS_SHAREIMAGELISTS", 0x40 },
        { "LVS_NOLABELWRAP", 0x80 }, { "LVS_AUTOARRANGE", 0x100 }, { "LVS_ALIGNTOP", 0x0 }, { "LVS_ALIGNLEFT", 0x800 },
        { "LVS_NOCOLUMNHEADER", 0x4000 }, { "LVS_NOSORTHEADER", 0x8000 },
        { "TVS_HASBUTTONS", 0x1 }, { "TVS_HASLINES", 0x2 }, { "TVS_LINESATROOT", 0x4 }, { "TVS_SHOWSELALWAYS", 0x20 },
        { "TTS_ALWAYSTIP", 0x1 }, { "TTS_NOPREFIX", 0x2 },
        { "IDOK", 1 }, { "IDCANCEL", 2 }, { "IDABORT", 3 }, { "IDRETRY", 4 }, { "IDIGNORE", 5 }, { "IDYES", 6 },
        { "IDNO", 7 }, { "IDCLOSE", 8 }, { "IDHELP", 9 }, { "IDC_STATIC", 0xFFFFFFFF },
    };
    return names;
}

// A control statement's class and the style the resource compiler gives it
// before the statement's own style is applied.
struct CControlKind {
    const char16_t* className;
    // The type bits and the defaults that belong to the statement. WS_CHILD and WS_VISIBLE are not
    // included; Parse adds them to every control.
    DWORD style;
    // Whether the statement starts with a text before the id, as in LTEXT "Name", 100, ... but not
    // in EDITTEXT 100, ...
    bool hasText;
};

const std::map<std::string, CControlKind>& ControlStatements()
{
    // These are WS_TABSTOP, WS_GROUP and WS_BORDER. A script can take such a default away with
    // NOT, for instance NOT WS_TABSTOP on a button.
    constexpr DWORD tab = 0x00010000;
    constexpr DWORD group = 0x00020000;
    constexpr DWORD border = 0x00800000;
    static const std::map<std::string, CControlKind> kinds {
        { "PUSHBUTTON", { u"Button", 0x0 | tab, true } },
        { "DEFPUSHBUTTON", { u"Button", 0x1 | tab, true } },
        { "CHECKBOX", { u"Button", 0x2 | tab, true } },
        { "AUTOCHECKBOX", { u"Button", 0x3 | tab, true } },
        { "RADIOBUTTON", { u"Button", 0x4 | tab, true } },
        { "STATE3", { u"Button", 0x5 | tab, true } },
        { "AUTO3STATE", { u"Button", 0x6 | tab, true } },
        { "GROUPBOX", { u"Button", 0x7, true } },
        { "AUTORADIOBUTTON", { u"Button", 0x9 | tab, true } },
        { "PUSHBOX", { u"Button", 0xA | tab, true } },
        { "LTEXT", { u"Static", 0x0 | group, true } },
        { "CTEXT", { u"Static", 0x1 | group, true } },
        { "RTEXT", { u"Static", 0x2 | group, true } },
        { "ICON", { u"Static", 0x3, true } },
        { "EDITTEXT", { u"Edit", 0x0 | border | tab, false } },
        { "COMBOBOX", { u"ComboBox", 0x1 | tab, false } },
        { "LISTBOX", { u"ListBox", 0x1 | border, false } },
        { "SCROLLBAR", { u"ScrollBar", 0x0, false } },
    };
    return kinds;
}

// The options a menu entry may carry, with their MF_ values.
const std::map<std::string, UINT>& MenuOptions()
{
    static const std::map<std::string, UINT> options {
        { "GRAYED", 0x1 }, { "INACTIVE", 0x2 }, { "CHECKED", 0x8 }, { "MENUBARBREAK", 0x20 },
        { "MENUBREAK", 0x40 }, { "HELP", 0x4000 },
    };
    return options;
}

// An accelerator entry's options (ASCII is the absence of VIRTKEY).
const std::map<std::string, BYTE>& AcceleratorOptions()
{
    // Parse ORs these bits into the entry's flags and later tests 0x01, 0x04 and 0x08 by number,
    // so the values here and the tests there have to agree.
    static const std::map<std::string, BYTE> options {
        { "VIRTKEY", 0x01 }, { "NOINVERT", 0x02 }, { "SHIFT", 0x04 }, { "CONTROL", 0x08 }, { "ALT", 0x10 },
    };
    return options;
}

// The virtual keys scripts name for accelerators.
const std::map<std::string, UINT>& VirtualKeyNames()
{
    // Built once, on first use, because the function keys are added by a loop. Parse asks this
    // table after the defines and the style names.
    static const std::map<std::string, UINT> names = [] {
        std::map<std::string, UINT> keys {
            { "VK_BACK", 0x08 }, { "VK_TAB", 0x09 }, { "VK_RETURN", 0x0D }, { "VK_ESCAPE", 0x1B }, { "VK_SPACE", 0x20 },
            { "VK_PRIOR", 0x21 }, { "VK_NEXT", 0x22 }, { "VK_END", 0x23 }, { "VK_HOME", 0x24 }, { "VK_LEFT", 0x25 },
            { "VK_UP", 0x26 }, { "VK_RIGHT", 0x27 }, { "VK_DOWN", 0x28 }, { "VK_INSERT", 0x2D }, { "VK_DELETE", 0x2E },
        };
        // The function keys follow each other from 0x70: VK_F1 is 0x6F + 1 and VK_F12 is 0x6F + 12
        // = 0x7B.
        for (UINT f = 1; f <= 12; ++f)
            keys["VK_F" + std::to_string(f)] = 0x6F + f;
        return keys;
    }();
    return names;
}

// Popups deeper than this are refused, so that a language library cannot
// take the reader's stack.
constexpr int kMenuDepthLimit = 16;

} // namespace

// Reads the whole script in one pass. True means the end of the text was reached with every
// statement understood; `error` is then left as it was. On false, `error` names a line, and `out`
// still holds the resources stored before that point, so a caller should not use it as a complete
// script.
bool CResourceScript::Parse(std::string_view text, CResourceScript& out, std::string& error)
{
    // Nothing of an earlier script may remain, as later statements add to these tables or replace
    // single entries. Pointers handed out by the Find methods of `out` do not survive this.
    out = CResourceScript {};
    // A UTF-8 byte order mark would otherwise be read as punctuation and fail as an unknown
    // statement.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    CScriptReader reader(text);
    // The script's own names. They live for this call alone; what is stored in `out` has numbers
    // in their place.
    std::map<std::string, UINT> defines;
    using Kind = CScriptReader::Kind;
    CScriptReader::Token token;

    // The line number comes from the shared `token`. A helper that reads into a token of its own
    // therefore copies it to `token` before failing, or the message would point at an earlier
    // line. Returning false lets callers write return fail(...).
    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(token.line) + ": " + what;
        return false;
    };
    // Turns a single token into a number. The script's defines are asked first, so a script may
    // give a name such as IDOK another value. Strings, punctuation and unknown words give nullopt,
    // and the caller words the message.
    auto value = [&](const CScriptReader::Token& t) -> std::optional<UINT> {
        if (t.kind == Kind::Number)
            return ParseNumber(t.text);
        if (t.kind == Kind::Word) {
            if (const auto d = defines.find(t.text); d != defines.end())
                return d->second;
            if (const auto l = LanguageNames().find(t.text); l != LanguageNames().end())
                return l->second;
            if (const auto n = StyleNames().find(t.text); n != StyleNames().end())
                return n->second;
        }
        return std::nullopt;
    };
    auto next = [&](CScriptReader::Token& t) { return reader.Next(t, error); };
    // Terms joined by | or +; NOT clears bits of what came before (starting
    // from `start`, the statement's default). `ored` collects the bits the
    // expression itself sets.
    auto expression = [&](DWORD start, DWORD& result, DWORD* ored = nullptr) {
        // `start` replaces whatever `result` held. With a start of 0x50020000, NOT WS_GROUP gives
        // 0x50000000; with a start of 0, NOT has nothing to clear.
        result = start;
        for (;;) {
            CScriptReader::Token t;
            if (!next(t))
                return false;
            const bool negate = t.kind == Kind::Word && t.text == "NOT";
            if (negate && !next(t))
                return false;
            const bool minus = t.kind == Kind::Punct && t.text == "-";
            if (minus && !next(t))
                return false;
            const auto v = value(t);
            if (!v) {
                token = t;
                return fail("a number or a style name is needed, not '" + t.text + "'");
            }
            // Negative numbers wrap in 32 bits: -1 becomes 0xFFFFFFFF. Callers that store the
            // value as a short or an int get -1 back.
            const DWORD n = minus ? 0u - *v : *v;
            if (negate) {
                result &= ~n;
            } else {
                result |= n;
                // `ored` leaves out the start value and the terms after NOT. The control code
                // needs this to see which type bits the script itself named.
                if (ored)
                    *ored |= n;
            }
            CScriptReader::Token op;
            if (!next(op))
                return false;
            // The first token that does not continue the expression belongs to the caller, for
            // example a comma or the next statement, and is given back.
            if (op.kind != Kind::Punct || (op.text != "|" && op.text != "+")) {
                reader.Unread(std::move(op));
                return true;
            }
        }
    };
    // True (and the comma taken) when a comma follows.
    auto comma = [&](bool& found) {
        CScriptReader::Token t;
        if (!next(t))
            return false;
        found = t.kind == Kind::Punct && t.text == ",";
        if (!found)
            reader.Unread(std::move(t));
        return true;
    };
    auto needComma = [&]() {
        CScriptReader::Token t;
        if (!next(t))
            return false;
        if (t.kind == Kind::Punct && t.text == ",")
            return true;
        error = "line " + std::to_string(t.line) + ": ',' expected";
        return false;
    };
    // Takes a token of any kind, so that ICON 101 and ICON "name" are both read. Inside this
    // helper `out` is the text to fill and hides the script being built.
    auto literal = [&](std::u16string& out) {
        CScriptReader::Token t;
        if (!next(t))
            return false;
        // ICON and the like name a resource; the name is kept as the text.
        if (!Utf8ToUtf16(t.text, out)) {
            token = t;
            return fail("the text is not UTF-8");
        }
        return true;
    };
    // Reads one dialog from its position to its END: first the four coordinates, then the optional
    // statements before BEGIN, then the controls. The dialog is built in `d` and stored at the
    // end, so an error part way leaves no half-read dialog in the script.
    auto dialog = [&](UINT id, bool extended) {
        CDialogResource d;
        d.id = id;
        d.extended = extended;
        DWORD numbers[4] {};
        for (int i = 0; i < 4; ++i) {
            if ((i > 0 && !needComma()) || !expression(0, numbers[i]))
                return false;
        }
        // The cast to short brings negative coordinates back: -5 was read as 0xFFFFFFFB and
        // becomes -5 again.
        d.x = static_cast<short>(numbers[0]);
        d.y = static_cast<short>(numbers[1]);
        d.cx = static_cast<short>(numbers[2]);
        d.cy = static_cast<short>(numbers[3]);
        bool more = false;
        DWORD ignored = 0;
        // A fifth number is accepted and dropped. It has to be read all the same, or it would be
        // taken for the next statement.
        if (!comma(more) || (more && !expression(0, ignored))) // help id
            return false;
        bool hasStyle = false;
        for (;;) {
            if (!next(token))
                return false;
            if (token.text == "BEGIN" || token.text == "{")
                break;
            if (token.text == "STYLE") {
                // Remembered separately from the value, because a dialog that says STYLE 0 differs
                // from one without a STYLE: the defaults further down are for the second alone.
                hasStyle = true;
                if (!expression(0, d.style))
                    return false;
            } else if (token.text == "EXSTYLE") {
                if (!expression(0, d.exStyle))
                    return false;
            } else if (token.text == "CAPTION") {
                if (!literal(d.caption))
                    return false;
                d.style |= 0x00C00000; // WS_CAPTION
            } else if (token.text == "FONT") {
                DWORD size = 0;
                if (!expression(0, size) || !needComma() || !literal(d.faceName))
                    return false;
                d.pointSize = static_cast<WORD>(size);
                // The numbers after the face name are optional and are read without being kept.
                // The loop ends at the first token that is not a comma.
                for (;;) { // weight, italic, charset
                    if (!comma(more))
                        return false;
                    if (!more)
                        break;
                    if (!expression(0, ignored))
                        return false;
                }
            } else if (token.text == "MENU" || token.text == "CLASS" || token.text == "CHARACTERISTICS"
                || token.text == "VERSION") {
                // Each of these statements has one operand, which is skipped unread so that the
                // next token is a statement again.
                CScriptReader::Token skipped;
                if (!next(skipped))
                    return false;
            } else {
                // The end of the text arrives here too, as a token with an empty text, so a dialog
                // without BEGIN cannot loop for ever.
                return fail("a dialog needs BEGIN, not '" + token.text + "'");
            }
        }
        if (!hasStyle)
            d.style |= 0x80000000 | 0x00800000 | 0x00080000; // WS_POPUP | WS_BORDER | WS_SYSMENU
        // The style bit follows from the FONT statement, so a script need not name DS_SETFONT
        // itself. A size of 0 counts as no font.
        if (d.pointSize != 0)
            d.style |= 0x40; // DS_SETFONT
        for (;;) {
            if (!next(token))
                return false;
            if (token.text == "END" || token.text == "}")
                break;
            // WS_CHILD and WS_VISIBLE. They are the starting value of each control's style, so NOT
            // WS_VISIBLE in the script can hide a control.
            constexpr DWORD childVisible = 0x40000000 | 0x10000000;
            CDialogItemResource item;
            DWORD id = 0;
            // The order is that of the short statements, such as LTEXT. CONTROL writes its style
            // before the position, so that branch fills index 4 first and 0 to 3 after it.
            DWORD fields[7] {}; // x, y, cx, cy, style, exStyle, help id
            int count = 0;
            // The general form names everything itself: text, id, class, style, then x, y, cx and
            // cy, all required. The extended style and the help id may follow. No type bits are
            // replaced here, as there is no statement default to replace.
            if (token.kind == Kind::Word && token.text == "CONTROL") {
                if (!literal(item.text) || !needComma() || !expression(0, id) || !needComma() || !literal(item.className)
                    || !needComma() || !expression(childVisible, fields[4]))
                    return false;
                for (int i = 0; i < 4; ++i) {
                    if (!needComma() || !expression(0, fields[i]))
                        return false;
                }
                for (int i = 5; i < 7; ++i) {
                    if (!comma(more))
                        return false;
                    if (!more)
                        break;
                    if (!expression(0, fields[i]))
                        return false;
                }
            } else {
                const auto kind = ControlStatements().find(token.text);
                // The end of the text is not a word, so a dialog without END fails here instead of
                // reading on.
                if (token.kind != Kind::Word || kind == ControlStatements().end())
                    return fail("unknown control statement '" + token.text + "'");
                item.className = kind->second.className;
                if (kind->second.hasText && (!literal(item.text) || !needComma()))
                    return false;
                if (token.text == "ICON") {
                    // The icon's name: a number or a defined name stands for
                    // the icon of that number.
                    std::string name;
                    // The names in `defines` are UTF-8, so the text is converted back to look it
                    // up. With #define IDI_APP 101, ICON IDI_APP becomes "#101", and ICON 7
                    // becomes "#7". Any other text stays as written, as the name of a resource.
                    Utf16ToUtf8(item.text, name);
                    const auto d = defines.find(name);
                    if (d != defines.end()) {
                        const std::string number = std::to_string(d->second);
                        item.text = u"#" + std::u16string(number.begin(), number.end());
                    }
                    else if (!name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                        item.text = u"#" + item.text;
                }
                if (!expression(0, id))
                    return false;
                // Set before the optional fields are read: if the statement ends after its size,
                // this default is the final style.
                fields[4] = kind->second.style | childVisible;
                // A style that names its own button, static or combo box type
                // takes the place of the statement's.
                const DWORD typeMask = item.className == u"Button" ? 0xF
                    : item.className == u"Static"                 ? 0x1F
                    : item.className == u"ComboBox"               ? 0x3
                                                                  : 0;
                // `count` ends as the number of fields given, which the check below the loop
                // relies on. The fields are taken in order, so one can be left out at the end but
                // not in the middle.
                for (; count < 7; ++count) {
                    if (!comma(more))
                        return false;
                    if (!more)
                        break;
                    DWORD ored = 0;
                    // The style starts from the statement's default, so the script's bits add to
                    // it and NOT can remove parts of it. The other fields start from 0.
                    if (!expression(count == 4 ? fields[4] : 0, fields[count], &ored))
                        return false;
                    // Type codes are numbers, not separate bits, and must not be ORed together.
                    // COMBOBOX starts with type 1; CBS_DROPDOWN is 2, and 1 | 2 would be 3, which
                    // is CBS_DROPDOWNLIST. Clearing the mask and putting in the script's own bits
                    // gives 2. A style without type bits, such as WS_VSCROLL, leaves the
                    // statement's type in place.
                    if (count == 4 && (ored & typeMask) != 0)
                        fields[4] = (fields[4] & ~typeMask) | (ored & typeMask);
                }
                // An ICON may leave out its size, which then stays 0 by 0. All other statements
                // need the four numbers.
                if (count < 2 || (count < 4 && token.text != "ICON"))
                    return fail(token.text + " needs a position and a size");
            }
            // IDC_STATIC, 0xFFFFFFFF, becomes -1 here.
            item.id = static_cast<int>(id);
            item.x = static_cast<short>(fields[0]);
            item.y = static_cast<short>(fields[1]);
            item.cx = static_cast<short>(fields[2]);
            item.cy = static_cast<short>(fields[3]);
            item.style = fields[4];
            item.exStyle = fields[5];
            d.items.push_back(std::move(item));
        }
        // A later dialog with the same id replaces the earlier one. Menus and accelerator tables
        // are stored in the same way.
        out.m_dialogs[id] = std::move(d);
        return true;
    };

    // The entries of one BEGIN .. END block of a menu, popups read into
    // their own entries.
    std::function<bool(std::vector<CMenuItemResource>&, int)> menuItems =
        [&](std::vector<CMenuItemResource>& items, int depth) {
            // The menu itself is depth 0, so 16 popups inside one another are accepted and the
            // 17th is refused.
            if (depth > kMenuDepthLimit)
                return fail("popups nest too deeply");
            if (!next(token))
                return false;
            if (token.text != "BEGIN" && token.text != "{")
                return fail("a menu needs BEGIN, not '" + token.text + "'");
            for (;;) {
                if (!next(token))
                    return false;
                if (token.text == "END" || token.text == "}")
                    return true;
                const bool popup = token.kind == Kind::Word && token.text == "POPUP";
                if (!popup && (token.kind != Kind::Word || token.text != "MENUITEM"))
                    return fail("a menu holds MENUITEM and POPUP, not '" + token.text + "'");
                CMenuItemResource item;
                CScriptReader::Token t;
                if (!next(t))
                    return false;
                // The bare word only: MENUITEM "SEPARATOR" is a string token and gives an ordinary
                // entry with that text. A separator has neither text nor id and takes no options.
                if (!popup && t.kind == Kind::Word && t.text == "SEPARATOR") {
                    item.flags = 0x800; // MF_SEPARATOR
                    items.push_back(std::move(item));
                    continue;
                }
                if (t.kind != Kind::String) {
                    token = t;
                    return fail("a menu entry needs a text, not '" + token.text + "'");
                }
                // The kind had to be checked first, as literal accepts other tokens too. Giving
                // the token back lets literal do the conversion and report bad UTF-8.
                reader.Unread(std::move(t));
                if (!literal(item.text))
                    return false;
                // A popup has no id of its own; its options follow the text directly.
                if (!popup) {
                    DWORD id = 0;
                    if (!needComma() || !expression(0, id))
                        return false;
                    item.id = id;
                }
                for (;;) { // options, after commas or spaces
                    CScriptReader::Token option;
                    if (!next(option))
                        return false;
                    const bool separated = option.kind == Kind::Punct && option.text == ",";
                    if (separated && !next(option))
                        return false;
                    const auto known = MenuOptions().find(option.text);
                    // `known` was looked up by text alone, so the kind has to be checked as well:
                    // a string that happens to read GRAYED is not an option.
                    if (option.kind == Kind::Word && known != MenuOptions().end()) {
                        item.flags |= known->second;
                        continue;
                    }
                    // After a comma an option must follow, so an unknown word is an error. Without
                    // a comma the same word is the start of the next entry, or END, and is given
                    // back.
                    if (separated) {
                        token = option;
                        return fail("unknown menu option '" + option.text + "'");
                    }
                    reader.Unread(std::move(option));
                    break;
                }
                if (popup) {
                    item.flags |= 0x10; // MF_POPUP
                    // The entries are read into the item before it is moved into the list, so a
                    // popup's own block comes complete with it.
                    if (!menuItems(item.items, depth + 1))
                        return false;
                }
                items.push_back(std::move(item));
            }
        };
    // Memory options of old scripts come before BEGIN and mean nothing here.
    auto skipMemoryOptions = [&]() {
        static const char* const kMemoryOptions[] = { "DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE" };
        for (;;) {
            CScriptReader::Token t;
            if (!next(t))
                return false;
            // The first other token, normally BEGIN, is given back for the caller to check.
            if (t.kind != Kind::Word || std::find(std::begin(kMemoryOptions), std::end(kMemoryOptions), t.text) == std::end(kMemoryOptions)) {
                reader.Unread(std::move(t));
                return true;
            }
        }
    };
    auto menu = [&](UINT id) {
        CMenuResource m;
        m.id = id;
        if (!skipMemoryOptions() || !menuItems(m.items, 0))
            return false;
        out.m_menus[id] = std::move(m);
        return true;
    };
    // Reads entries of the form key, command, options. The options may come in any order, so what
    // they mean for the key is checked after the last of them.
    auto accelerators = [&](UINT id) {
        CAcceleratorResource table;
        table.id = id;
        if (!skipMemoryOptions() || !next(token))
            return false;
        if (token.text != "BEGIN" && token.text != "{")
            return fail("ACCELERATORS needs BEGIN");
        for (;;) {
            if (!next(token))
                return false;
            if (token.text == "END" || token.text == "}")
                break;
            if (token.kind == Kind::End)
                return fail("ACCELERATORS ends without END");
            // The key: a character in quotes, or a number or name.
            const CScriptReader::Token key = token;
            std::u16string character;
            std::optional<UINT> code;
            if (key.kind == Kind::String) {
                if (!Utf8ToUtf16(key.text, character))
                    return fail("the text is not UTF-8");
                // A caret and a letter stand for a control character: "^C" is 0x43 - 0x40 = 3, and
                // the letter's case does not matter. The caret is one byte in UTF-8, so
                // key.text[1] is the first byte of the second character.
                if (character.size() == 2 && character[0] == u'^' && std::isalpha(static_cast<unsigned char>(key.text[1])))
                    character = std::u16string(1, static_cast<char16_t>(std::toupper(static_cast<unsigned char>(key.text[1])) - '@'));
                else if (character.size() != 1)
                    return fail("an accelerator's key in quotes is one character, or ^ and a letter");
            } else {
                // The virtual key names come last, so a script can define a name such as VK_F5
                // itself. Without a definition VK_F5 is 0x74. Codes have to fit 16 bits.
                code = value(key);
                if (!code)
                    code = VirtualKeyNames().contains(key.text) ? std::optional<UINT>(VirtualKeyNames().at(key.text)) : std::nullopt;
                if (!code || *code > 0xFFFF)
                    return fail("an accelerator needs a key, not '" + key.text + "'");
            }
            CAcceleratorEntryResource entry;
            DWORD command = 0;
            if (!needComma() || !expression(0, command))
                return false;
            // Commands are stored in a WORD, so a larger number is refused instead of being cut. A
            // negative one has wrapped to a large value and is refused too.
            if (command > 0xFFFF)
                return fail("an accelerator's command is a 16-bit number");
            entry.command = static_cast<WORD>(command);
            bool ascii = false;
            for (;;) {
                bool more = false;
                if (!comma(more))
                    return false;
                if (!more)
                    break;
                if (!next(token))
                    return false;
                const auto option = AcceleratorOptions().find(token.text);
                if (token.kind == Kind::Word && token.text == "ASCII")
                    ascii = true;
                else if (token.kind == Kind::Word && option != AcceleratorOptions().end())
                    entry.flags |= option->second;
                else
                    return fail("unknown accelerator option '" + token.text + "'");
            }
            // Without VIRTKEY the entry stands for a character, in which Shift and Control are
            // already contained; that is why those two options need VIRTKEY. ALT is accepted with
            // either kind.
            const bool virtualKey = (entry.flags & 0x01) != 0;
            if (ascii && virtualKey) {
                token = key;
                return fail("an accelerator is VIRTKEY or ASCII, not both");
            }
            if (!virtualKey && (entry.flags & (0x04 | 0x08))) {
                token = key;
                return fail("SHIFT and CONTROL need VIRTKEY");
            }
            // A key given in quotes has its character here. An empty one means that the key was a
            // number or a name, and then `code` has passed its check above and holds a value.
            if (!character.empty()) {
                if (virtualKey && key.text.starts_with("^")) {
                    token = key;
                    return fail("a ^ key is a character, not VIRTKEY");
                }
                char16_t c = character[0];
                // The virtual key codes of letters are their upper-case ASCII codes, so "a" with
                // VIRTKEY is stored as 0x41. Without VIRTKEY the case is kept, as "a" and "A" are
                // different characters.
                if (virtualKey && c >= u'a' && c <= u'z')
                    c = static_cast<char16_t>(c - u'a' + u'A');
                entry.key = c;
            } else {
                entry.key = static_cast<WORD>(*code);
            }
            table.entries.push_back(entry);
        }
        out.m_accelerators[id] = std::move(table);
        return true;
    };

    // BEGIN (or "{"); false with a message naming `what` otherwise.
    auto begin = [&](const char* what) {
        if (!next(token))
            return false;
        if (token.text == "BEGIN" || token.text == "{")
            return true;
        return fail(std::string(what) + " needs BEGIN");
    };
    auto isEnd = [](const CScriptReader::Token& t) { return t.text == "END" || t.text == "}"; };
    // Stricter than literal: it works on a token already read and insists on a string, so that a
    // bare word is not taken for a version text.
    auto wideLiteral = [&](const CScriptReader::Token& t, std::u16string& out) {
        if (t.kind != Kind::String) {
            token = t;
            return fail("a text is needed, not '" + t.text + "'");
        }
        if (!Utf8ToUtf16(t.text, out)) {
            token = t;
            return fail("the text is not UTF-8");
        }
        return true;
    };
    // Reads the fixed numbers up to BEGIN and then the nested blocks. The result reaches the
    // script as the last step, so a failure leaves m_version empty.
    auto versionInfo = [&](UINT id) {
        if (out.m_version)
            return fail("a second VERSIONINFO");
        auto version = std::make_shared<CVersionResource>();
        version->id = id;
        // The fixed numbers: FILEVERSION and PRODUCTVERSION take up to four
        // 16-bit parts, the others one expression each.
        for (;;) {
            if (!next(token))
                return false;
            if (token.text == "BEGIN" || token.text == "{")
                break;
            if (token.text == "FILEVERSION" || token.text == "PRODUCTVERSION") {
                const bool file = token.text == "FILEVERSION";
                // Parts that are not given stay 0. For 1,2,3,4 the upper half becomes 0x00010002
                // and the lower 0x00030004; each part has to fit 16 bits or it would spill into
                // its neighbour.
                DWORD parts[4] {};
                bool more = true;
                for (int i = 0; i < 4 && more; ++i) {
                    if (!expression(0, parts[i]))
                        return false;
                    if (parts[i] > 0xFFFF)
                        return fail("a version part is above 65535");
                    // No comma is looked for after the fourth part, so a fifth one is reported as
                    // an unknown statement.
                    if (i < 3 && !comma(more))
                        return false;
                }
                (file ? version->fileVersionMS : version->productVersionMS) = (parts[0] << 16) | parts[1];
                (file ? version->fileVersionLS : version->productVersionLS) = (parts[2] << 16) | parts[3];
                continue;
            }
            // Picks the field to fill by the statement's name; null stands for an unknown
            // statement, and for the end of the text.
            DWORD* field = token.text == "FILEFLAGSMASK" ? &version->fileFlagsMask
                : token.text == "FILEFLAGS"              ? &version->fileFlags
                : token.text == "FILEOS"                 ? &version->fileOS
                : token.text == "FILETYPE"               ? &version->fileType
                : token.text == "FILESUBTYPE"            ? &version->fileSubtype
                                                         : nullptr;
            if (field == nullptr)
                return fail("VERSIONINFO needs BEGIN, not '" + token.text + "'");
            if (!expression(0, *field))
                return false;
        }
        // The statements up to END, each handed to `each` with its first
        // token in `token`.
        auto statements = [&](const auto& each) {
            // `each` finds the first token in `token` and has to read the rest of its statement.
            // The end of the text is also handed to `each`. The handlers used below check for
            // their keyword first and so refuse it, which ends the loop; a new handler has to do
            // the same.
            for (;;) {
                if (!next(token))
                    return false;
                if (isEnd(token))
                    return true;
                if (!each())
                    return false;
            }
        };
        // BLOCK "name" BEGIN: the name in `name`.
        auto block = [&](CScriptReader::Token& name, const char* what) {
            if (token.text != "BLOCK")
                return fail(std::string(what) + " is needed, not '" + token.text + "'");
            // The name may be any token; its kind is checked by the caller. It is kept apart from
            // `token`, which begin overwrites.
            return next(name) && begin(what);
        };
        auto stringTable = [&]() {
            CScriptReader::Token key;
            CVersionStringTable table;
            if (!block(key, "a string table block") || !wideLiteral(key, table.key))
                return false;
            const bool read = statements([&]() {
                if (token.text != "VALUE")
                    return fail("a string table holds VALUE statements, not '" + token.text + "'");
                CScriptReader::Token valueName, text;
                std::u16string wideName, wideText;
                // The token is read into its own variable before each conversion, and && stops at
                // the first failure, so the order of name, comma and text is enforced by this one
                // condition.
                if (!next(valueName) || !wideLiteral(valueName, wideName) || !needComma() || !next(text)
                    || !wideLiteral(text, wideText))
                    return false;
                table.values.emplace_back(std::move(wideName), std::move(wideText));
                return true;
            });
            // The table is added even when reading it failed. That has no effect, because the
            // failure travels up and the whole version object is dropped.
            version->stringTables.push_back(std::move(table));
            return read;
        };
        auto translation = [&]() {
            if (token.text != "VALUE")
                return fail("VarFileInfo holds the Translation value only");
            if (!next(token))
                return false;
            if (token.text != "Translation")
                return fail("VarFileInfo holds the Translation value only");
            // Each turn takes a comma and a number. The token after the number is looked at and
            // given back: a comma makes needComma succeed on the next turn, and anything else is
            // the next statement. "Translation", 0x409, 1200 gives 0x0409 and 0x04B0.
            for (bool more = true; more;) {
                DWORD number = 0;
                if (!needComma() || !expression(0, number))
                    return false;
                if (number > 0xFFFF)
                    return fail("a translation number is above 65535");
                version->translations.push_back(static_cast<WORD>(number));
                CScriptReader::Token t;
                if (!next(t))
                    return false;
                more = t.kind == Kind::Punct && t.text == ",";
                reader.Unread(std::move(t));
            }
            return true;
        };
        // Three levels are read here: version blocks, then string tables within StringFileInfo,
        // then their VALUE lines. VarFileInfo holds its VALUE lines directly.
        const bool blocks = statements([&]() {
            CScriptReader::Token name;
            if (!block(name, "a version block"))
                return false;
            if (name.kind == Kind::String && name.text == "StringFileInfo")
                return statements(stringTable);
            if (name.kind == Kind::String && name.text == "VarFileInfo")
                return statements(translation);
            token = name;
            return fail("unknown version block '" + name.text + "'");
        });
        if (!blocks)
            return false;
        out.m_version = std::move(version);
        return true;
    };

    for (;;) {
        if (!reader.Next(token, error))
            return false;
        // The one way out of Parse that returns true. Between statements is the only place where
        // the text may end.
        if (token.kind == Kind::End)
            return true;
        if (token.kind == Kind::Word && token.text == "#define") {
            CScriptReader::Token name, number;
            if (!reader.Next(name, error) || !reader.Next(number, error))
                return false;
            // The value is a single token: a number, or a name already known, in which case its
            // present value is copied. Signs, brackets and sums are not read here.
            const auto v = value(number);
            if (name.kind != Kind::Word || !v)
                return fail("#define needs a name and a number");
            // Defining a name again replaces its value for the statements that follow; resources
            // read earlier keep the number they got.
            defines[name.text] = *v;
            continue;
        }
        if (token.kind == Kind::Word && token.text == "LANGUAGE") {
            CScriptReader::Token primary, comma, sub;
            if (!reader.Next(primary, error) || !reader.Next(comma, error) || !reader.Next(sub, error))
                return false;
            const auto p = value(primary);
            const auto s = value(sub);
            if (!p || !s || comma.text != ",")
                return fail("LANGUAGE needs a primary and a sub-language");
            // The sub-language sits above the ten bits of the primary one: LANG_ENGLISH,
            // SUBLANG_ENGLISH_US gives (1 << 10) | 0x09 = 0x0409. The script has one language in
            // all, so the last LANGUAGE statement counts.
            out.m_language = static_cast<LANGID>((*s << 10) | *p);
            continue;
        }
        if (token.kind == Kind::Word && token.text == "STRINGTABLE") {
            if (!reader.Next(token, error))
                return false;
            if (token.text != "BEGIN" && token.text != "{")
                return fail("STRINGTABLE needs BEGIN");
            for (;;) {
                if (!reader.Next(token, error))
                    return false;
                if (token.text == "END" || token.text == "}")
                    break;
                // The end of the text has no value, so a table without END fails here.
                const auto id = value(token);
                if (!id)
                    return fail("a string needs a number or a defined name, not '" + token.text + "'");
                if (!reader.Next(token, error))
                    return false;
                // The comma between id and text is optional.
                if (token.kind == Kind::Punct && token.text == ",") {
                    if (!reader.Next(token, error))
                        return false;
                }
                if (token.kind != Kind::String)
                    return fail("a string table entry needs a text");
                std::u16string wide;
                if (!Utf8ToUtf16(token.text, wide))
                    return fail("the text is not UTF-8");
                // Strings of all the script's tables share one map, and a repeated id takes the
                // later text.
                out.m_strings[*id] = std::move(wide);
            }
            continue;
        }
        // A word no #define names, followed by a resource type, is the
        // resource's name (ResourceNames.h).
        bool named = false;
        // A #define wins over a name, so such words are left to the numeric path below. The type
        // is read just to look at it and is given back for the shared code to read again.
        if (token.kind == Kind::Word && !defines.contains(token.text) && token.text != "VS_VERSION_INFO") {
            CScriptReader::Token type;
            if (!reader.Next(type, error))
                return false;
            static const std::set<std::string> kTypes { "BITMAP", "ICON", "CURSOR", "DIALOG", "DIALOGEX", "MENU", "ACCELERATORS" };
            // The order of the tests matters: NamedResourceId makes a number on first use, so it
            // is called after the type is known to fit. Otherwise any mistyped word would take up
            // a place in the process-wide table. It gives 0 when that table is full, and the word
            // then counts as an unknown statement.
            named = type.kind == Kind::Word && kTypes.contains(type.text) && NamedResourceId(token.text) != 0;
            reader.Unread(std::move(type));
        }
        if (token.kind == Kind::Number || (token.kind == Kind::Word && (defines.contains(token.text) || token.text == "VS_VERSION_INFO")) || named) {
            // VS_VERSION_INFO stands for 1 unless the script defines it. A number too large for 32
            // bits leaves `id` empty, which is why each branch below tests it before use.
            const auto id = named ? std::optional<UINT>(NamedResourceId(token.text))
                : token.text == "VS_VERSION_INFO" && !defines.contains(token.text) ? std::optional<UINT>(1)
                                                                                   : value(token);
            CScriptReader::Token type;
            if (!reader.Next(type, error))
                return false;
            if (id && type.kind == Kind::Word && (type.text == "BITMAP" || type.text == "ICON" || type.text == "CURSOR")) {
                CScriptReader::Token file;
                if (!reader.Next(file, error))
                    return false;
                // The name must be a plain entry of one folder: no separators, and not . or .., so
                // a script cannot lead its reader to another directory.
                if (file.kind != Kind::String || file.text.empty() || file.text.find_first_of("/\\") != std::string::npos
                    || file.text == "." || file.text == "..") {
                    token = file;
                    return fail(type.text + " needs the name of a file beside the script");
                }
                const auto kind = type.text == "BITMAP" ? ResourceImageKind::Bitmap
                    : type.text == "ICON"                ? ResourceImageKind::Icon
                                                         : ResourceImageKind::Cursor;
                if (kind == ResourceImageKind::Cursor) {
                    // ", x, y": the hot spot.
                    LONG spot[2] {};
                    // Both coordinates are required and lie between 0 and 65535. Each turn reads a
                    // comma and a number.
                    for (LONG& v : spot) {
                        CScriptReader::Token comma, number;
                        if (!reader.Next(comma, error) || !reader.Next(number, error))
                            return false;
                        const auto n = value(number);
                        if (comma.text != "," || !n || *n > 0xFFFF) {
                            token = number;
                            return fail("CURSOR needs its hot spot after the file: \"file\", x, y");
                        }
                        v = static_cast<LONG>(*n);
                    }
                    // Kept in a table of its own, found by the same id as the image, since bitmaps
                    // and icons have no hot spot.
                    out.m_cursorHotSpots[*id] = POINT { spot[0], spot[1] };
                }
                // Keyed by kind and id together, so a bitmap and an icon may both be number 1. The
                // bytes are null until SetImageFile is called with this file name.
                out.m_images[{ kind, *id }] = CImageEntry { file.text, nullptr };
                continue;
            }
            if (id && type.kind == Kind::Word && (type.text == "DIALOG" || type.text == "DIALOGEX")) {
                if (!dialog(*id, type.text == "DIALOGEX"))
                    return false;
                continue;
            }
            if (id && type.kind == Kind::Word && type.text == "VERSIONINFO") {
                if (!versionInfo(*id))
                    return false;
                continue;
            }
            if (id && type.kind == Kind::Word && type.text == "MENU") {
                if (!menu(*id))
                    return false;
                continue;
            }
            if (id && type.kind == Kind::Word && type.text == "ACCELERATORS") {
                if (!accelerators(*id))
                    return false;
                continue;
            }
            token = type;
            return fail("unknown resource type '" + type.text + "'");
        }
        return fail("unknown statement '" + token.text + "'");
    }
}

// The result points into the script's own table. It is good while the script lives and is not
// parsed into again; the same holds for the other Find methods here. Null means that there is no
// such entry.
const std::u16string* CResourceScript::FindString(UINT id) const
{
    const auto it = m_strings.find(id);
    return it == m_strings.end() ? nullptr : &it->second;
}

bool CResourceScript::HasStringBlock(UINT id) const
{
    // Windows keeps strings in blocks of 16 consecutive ids. Clearing the low four bits gives the
    // first of the block: id 37 belongs to 32 to 47, and one string anywhere in that range is
    // enough.
    const UINT first = id & ~15u;
    for (UINT i = first; i < first + 16; ++i)
        if (m_strings.count(i) != 0)
            return true;
    return false;
}

// Searches the first string table alone, whatever its language, and compares names without case.
// Null when there is no table or no such name; if a name occurs twice, the first one counts.
const std::u16string* CVersionResource::FindText(std::u16string_view name) const
{
    if (stringTables.empty())
        return nullptr;
    for (const auto& [key, text] : stringTables.front().values) {
        if (EqualsNoCase(key, name))
            return &text;
    }
    return nullptr;
}

const CDialogResource* CResourceScript::FindDialog(UINT id) const
{
    const auto it = m_dialogs.find(id);
    return it == m_dialogs.end() ? nullptr : &it->second;
}

const CMenuResource* CResourceScript::FindMenu(UINT id) const
{
    const auto it = m_menus.find(id);
    return it == m_menus.end() ? nullptr : &it->second;
}

const CAcceleratorResource* CResourceScript::FindAccelerators(UINT id) const
{
    const auto it = m_accelerators.find(id);
    return it == m_accelerators.end() ? nullptr : &it->second;
}

// Each file name appears once, even when several resources use it, so a caller can load each file
// a single time and pass it to SetImageFile.
std::vector<std::string> CResourceScript::ImageFiles() const
{
    std::vector<std::string> files;
    for (const auto& [key, entry] : m_images) {
        if (std::find(files.begin(), files.end(), entry.file) == files.end())
            files.push_back(entry.file);
    }
    return files;
}

void CResourceScript::SetImageFile(const std::string& file, const std::vector<BYTE>& bytes)
{
    // One copy of the bytes is shared by all entries that name this file, and it lives as long as
    // any of them holds it. A name that no entry uses changes nothing in the script.
    const auto shared = std::make_shared<const std::vector<BYTE>>(bytes);
    for (auto& [key, entry] : m_images) {
        if (entry.file == file)
            entry.bytes = shared;
    }
}

const POINT* CResourceScript::FindCursorHotSpot(UINT id) const
{
    const auto it = m_cursorHotSpots.find(id);
    return it == m_cursorHotSpots.end() ? nullptr : &it->second;
}

// Null has two causes: the script has no such image, or its file has not been supplied through
// SetImageFile. An empty file that was supplied gives a non-null, empty vector.
const std::vector<BYTE>* CResourceScript::FindImage(ResourceImageKind kind, UINT id) const
{
    const auto it = m_images.find({ kind, id });
    return it == m_images.end() ? nullptr : it->second.bytes.get();
}

// Reads a whole regular file of at most `limit` bytes. An empty file succeeds with an empty
// vector. On false the content of `bytes` means nothing, as it may be partly filled.
bool ReadRegularFile(const std::string& nativePath, unsigned long long limit, std::vector<BYTE>& bytes)
{
    bytes.clear();
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; the type
    // check that follows then refuses it. For regular files it makes no difference.
    const int fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    // The check is made on the open descriptor and not on the path, so it concerns the same file
    // that is read afterwards. The size is compared before memory is taken for it.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<unsigned long long>(info.st_size) <= limit;
    if (ok) {
        try {
            // A failed allocation is turned into an ordinary false, and the descriptor is still
            // closed below.
            bytes.resize(static_cast<size_t>(info.st_size));
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    size_t done = 0;
    while (ok && done < bytes.size()) {
        // A read may return less than asked, so the loop goes on from `done`. An interrupted call
        // is repeated. A result of 0 means the file has become shorter since its size was taken,
        // and that counts as failure; bytes added since then are not read.
        const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ::close(fd);
    return ok;
}
