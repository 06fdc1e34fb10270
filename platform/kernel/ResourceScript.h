#pragma once
// A resource script: the text form in which each program keeps its
// resources, one script per language. The same form serves as a language
// resource library, which is read as data and never run.
//
//     // comment
//     #define IDS_APP_TITLE 57344
//     LANGUAGE LANG_JAPANESE, SUBLANG_DEFAULT
//     STRINGTABLE
//     BEGIN
//         IDS_APP_TITLE   "Discwright"
//         11525           "Line one\nline two ""quoted"""
//     END
//
//     #define IDD_ABOUT 100
//     IDD_ABOUT DIALOGEX 0, 0, 186, 95
//     STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
//     CAPTION "About"
//     FONT 8, "MS Shell Dlg"
//     BEGIN
//         DEFPUSHBUTTON   "OK", IDOK, 129, 7, 50, 14
//         LTEXT           "Version", IDC_STATIC, 7, 7, 100, 8
//         EDITTEXT        1001, 7, 20, 100, 14, ES_AUTOHSCROLL | NOT WS_TABSTOP
//         CONTROL         "", 1002, "msctls_progress32", PBS_SMOOTH, 7, 40, 100, 10
//     END
//
// Strings take the escapes \n \r \t \\ \" \xHHHH, and "" for a quote. The
// file is UTF-8. Without a LANGUAGE statement a script is English.
//
// Dialogs (DIALOG and DIALOGEX) keep their numbers in dialog units. A style
// expression joins numbers and style names with | (or +); NOT clears bits
// from the statement's default style, as the resource compiler does. Each
// control statement adds its own default style (PUSHBUTTON: BS_PUSHBUTTON |
// WS_TABSTOP, LTEXT: SS_LEFT | WS_GROUP, ...) and WS_CHILD | WS_VISIBLE.
// A dialog without STYLE is WS_POPUP | WS_BORDER | WS_SYSMENU; CAPTION adds
// WS_CAPTION and FONT adds DS_SETFONT.
//
// Menus give each entry its text, its command and its options (GRAYED,
// INACTIVE, CHECKED, MENUBREAK, MENUBARBREAK, HELP, by commas or spaces);
// a POPUP holds entries of its own:
//
//     #define IDR_ITEM 479
//     IDR_ITEM MENU
//     BEGIN
//         POPUP "Item"
//         BEGIN
//             MENUITEM "&Open",   33137
//             MENUITEM SEPARATOR
//             POPUP "&Move", GRAYED
//             BEGIN
//                 MENUITEM "Up",  33138, CHECKED
//             END
//         END
//     END
//
// Pictures are named by file, beside the script, and built in with it:
//
//     #define IDB_LOGO 200
//     IDB_LOGO BITMAP "logo.png"
//     300 ICON "warning.png"
//     489 CURSOR "size-we.png", 16, 16
//
// A CURSOR names its hot spot after the file: the picture's pixel that
// lies on the pointer.
//
// A table of keyboard accelerators gives each entry its key, its command
// and its options (VIRTKEY or ASCII, then NOINVERT, ALT, SHIFT, CONTROL):
//
//     #define IDR_ACCEL 135
//     IDR_ACCEL ACCELERATORS
//     BEGIN
//         "A",     32783, VIRTKEY, CONTROL, NOINVERT
//         VK_F5,   32790, VIRTKEY
//         "^C",    32791          // a character: the one Ctrl+C types
//         "x",     32792, ASCII, ALT
//     END
//
// A key in quotes is one character (a virtual key of a letter is its
// capital); a number or a VK_ name is a virtual key with VIRTKEY and a
// character code without. SHIFT and CONTROL need VIRTKEY.
//
// The version resource names its numbers, then its string tables (one per
// language and code page) and the translations they come in:
//
//     1 VERSIONINFO
//     FILEVERSION 1,5,0,0
//     PRODUCTVERSION 1,5,0,0
//     FILEFLAGSMASK 0x3f
//     FILEOS 0x4
//     FILETYPE 0x1
//     BEGIN
//         BLOCK "StringFileInfo"
//         BEGIN
//             BLOCK "040904b0"
//             BEGIN
//                 VALUE "FileVersion", "1.5.0.0"
//                 VALUE "OriginalFilename", "Discwright.exe"
//             END
//         END
//         BLOCK "VarFileInfo"
//         BEGIN
//             VALUE "Translation", 0x409, 1200
//         END
//     END
//
// A script has at most one. Numbers may carry the resource compiler's L
// suffix.
//
// The script keeps the names; whoever reads the script (the build, or
// LoadLibraryW for a library on disk) gives it the files' bytes
// (SetImageFile). A name is a file's own name, without a folder.

#include "platform/base/WinTypes.h"
#include "platform/kernel/Locales.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr LANGID LANG_ENGLISH_US = 0x0409;
constexpr LANGID LANG_JAPANESE_JP = 0x0411;

// One control of a dialog template, as the script gives it.
struct CDialogItemResource {
    std::u16string className; // "Button", "Edit", ... or the CONTROL statement's class
    std::u16string text;
    int id { 0 };             // IDC_STATIC is -1
    DWORD style { 0 };
    DWORD exStyle { 0 };
    short x { 0 };
    short y { 0 };
    short cx { 0 };
    short cy { 0 };
};

// A dialog template: the dialog's frame and its controls in creation order.
struct CDialogResource {
    UINT id { 0 };
    bool extended { false }; // DIALOGEX
    DWORD style { 0 };
    DWORD exStyle { 0 };
    short x { 0 };
    short y { 0 };
    short cx { 0 };
    short cy { 0 };
    std::u16string caption;
    WORD pointSize { 0 };    // 0 without FONT
    std::u16string faceName;
    std::vector<CDialogItemResource> items;
};

// One entry of a menu: a command, a separator or a popup with its own
// entries. The flags are the menu calls' MF_ values: MF_GRAYED (GRAYED),
// MF_DISABLED (INACTIVE), MF_CHECKED, MF_POPUP, MF_SEPARATOR, MF_MENUBREAK,
// MF_MENUBARBREAK, MF_HELP.
struct CMenuItemResource {
    std::u16string text;
    UINT id { 0 };       // 0 for a separator or a popup
    UINT flags { 0 };
    std::vector<CMenuItemResource> items;
};

struct CMenuResource {
    UINT id { 0 };
    std::vector<CMenuItemResource> items;
};

// One entry of an accelerator table; the flags are the table's FVIRTKEY
// (0x01), FNOINVERT (0x02), FSHIFT (0x04), FCONTROL (0x08) and FALT (0x10).
struct CAcceleratorEntryResource {
    BYTE flags { 0 };
    WORD key { 0 };
    WORD command { 0 };
};

struct CAcceleratorResource {
    UINT id { 0 };
    std::vector<CAcceleratorEntryResource> entries;
};

// A VERSIONINFO statement: the fixed numbers (each version as its high and
// low 32 bits, two 16-bit parts in each) and the named texts of each string
// table, in the script's order.
struct CVersionStringTable {
    std::u16string key; // language and code page in hex, "040904b0"
    std::vector<std::pair<std::u16string, std::u16string>> values;
};

struct CVersionResource {
    UINT id { 1 };
    DWORD fileVersionMS { 0 };
    DWORD fileVersionLS { 0 };
    DWORD productVersionMS { 0 };
    DWORD productVersionLS { 0 };
    DWORD fileFlagsMask { 0 };
    DWORD fileFlags { 0 };
    DWORD fileOS { 0 };
    DWORD fileType { 0 };
    DWORD fileSubtype { 0 };
    std::vector<CVersionStringTable> stringTables;
    std::vector<WORD> translations; // language, code page, language, ...

    // The first string table's text of that name (names without case);
    // null when it has none.
    const std::u16string* FindText(std::u16string_view name) const;
};

enum class ResourceImageKind { Bitmap, Icon, Cursor };

// The whole of a regular file of at most `limit` bytes. A FIFO, a folder or
// a device is refused without waiting on it.
bool ReadRegularFile(const std::string& nativePath, unsigned long long limit, std::vector<BYTE>& bytes);

class CResourceScript {
public:
    // False with a message naming the line when the text is not a script.
    static bool Parse(std::string_view text, CResourceScript& out, std::string& error);

    LANGID GetLanguage() const { return m_language; }
    // Null when the table has no such string.
    const std::u16string* FindString(UINT id) const;
    // Whether the script holds any string of id's block of sixteen.
    bool HasStringBlock(UINT id) const;
    // Null when the script has no such dialog.
    const CDialogResource* FindDialog(UINT id) const;
    // Null when the script has no such menu.
    const CMenuResource* FindMenu(UINT id) const;
    // Null when the script has no such accelerator table.
    const CAcceleratorResource* FindAccelerators(UINT id) const;

    // Null when the script has no VERSIONINFO.
    const CVersionResource* FindVersion() const { return m_version.get(); }

    // The files the BITMAP and ICON statements name, each once.
    std::vector<std::string> ImageFiles() const;
    // Gives every picture that names `file` its bytes.
    void SetImageFile(const std::string& file, const std::vector<BYTE>& bytes);
    // The file's bytes of picture `id`; null when the script has none or
    // was never given its file.
    const std::vector<BYTE>* FindImage(ResourceImageKind kind, UINT id) const;
    // Null when the script has no such cursor.
    const POINT* FindCursorHotSpot(UINT id) const;

private:
    LANGID m_language { LANG_ENGLISH_US };
    std::unordered_map<UINT, std::u16string> m_strings;
    std::unordered_map<UINT, CDialogResource> m_dialogs;
    std::unordered_map<UINT, CMenuResource> m_menus;
    std::unordered_map<UINT, CAcceleratorResource> m_accelerators;
    std::shared_ptr<const CVersionResource> m_version;
    struct CImageEntry {
        std::string file;
        std::shared_ptr<const std::vector<BYTE>> bytes;
    };
    std::map<std::pair<ResourceImageKind, UINT>, CImageEntry> m_images;
    std::unordered_map<UINT, POINT> m_cursorHotSpots;
};
