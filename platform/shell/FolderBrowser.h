#pragma once
// The shell's folder browser on a dialog of our own, as the file dialog
// is: the folder being looked at, its sub-folders in a list (".." first,
// except at "/"), the chosen folder's path in an edit box, OK and Cancel.
// It runs its own modal loop with the owner disabled.
//
// Choosing a list entry (LBN_SELCHANGE) selects that folder; opening one
// (LBN_DBLCLK, or Enter on it) lists its sub-folders and selects it. The
// edit box follows the selection and may be typed into: at OK a typed name
// (absolute, or relative to the folder looked at) that names a folder is
// chosen; with BIF_VALIDATE one that does not is refused through
// BFFM_VALIDATEFAILEDW (a non-zero answer keeps the dialog, 0 ends it
// with no folder), or, without a callback, with a message box. Without
// BIF_VALIDATE a typed name that is no folder leaves the selection chosen.
//
// Every entry is a file-system folder, so BIF_RETURNONLYFSDIRS and
// BIF_RETURNFSANCESTORS hold by themselves. Not built: pidlRoot other than
// the whole tree, the status text, "Make New Folder", files in the list.
//
// The dialog window's controls, for tests: kFolderBrowserList,
// kFolderBrowserName, kFolderBrowserFolder (the folder looked at),
// kFolderBrowserTitle (lpszTitle), IDOK, IDCANCEL; its class
// kFolderBrowserClass.

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_VALIDATE = 0x0020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;

// Callback messages: lParam the selection (a PIDL) for BFFM_SELCHANGED,
// the typed text (LPCWSTR) for BFFM_VALIDATEFAILEDW.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;
constexpr UINT BFFM_VALIDATEFAILEDW = 4;
// Messages to the browser window: wParam BOOL, lParam the enable flag; and
// wParam TRUE with lParam a path (LPCWSTR) or FALSE with a PIDL.
constexpr UINT BFFM_ENABLEOK = 0x0400 + 101;
constexpr UINT BFFM_SETSELECTIONW = 0x0400 + 103;

// The dialog class, as every dialog's: EndDialog on the window ends the
// browser as Cancel.
constexpr LPCWSTR kFolderBrowserClass = u"#32770";
constexpr int kFolderBrowserTitle = 0x3742;
constexpr int kFolderBrowserFolder = 0x3743;
constexpr int kFolderBrowserList = 0x3741;
constexpr int kFolderBrowserName = 0x3744;

// An item list names one folder by its path.
struct ITEMIDLIST;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;
using LPITEMIDLIST = ITEMIDLIST*;

using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM lParam, LPARAM data);

struct BROWSEINFOW {
    HWND hwndOwner { nullptr };
    PCIDLIST_ABSOLUTE pidlRoot { nullptr };
    LPWSTR pszDisplayName { nullptr }; // MAX_PATH: the chosen folder's name
    LPCWSTR lpszTitle { nullptr };
    UINT ulFlags { 0 };
    BFFCALLBACK lpfn { nullptr };
    LPARAM lParam { 0 };
    int iImage { 0 };
};

// The chosen folder (free it with ILFree), or null for Cancel or a failure.
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
// The folder's path into `path` (MAX_PATH); FALSE when it does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
// The list for a path, as the browser gives them; null for an empty path.
PIDLIST_ABSOLUTE ILCreateFromPathW(LPCWSTR path);
void ILFree(PIDLIST_ABSOLUTE list);

// The ANSI form (texts UTF-8). Its browser heads every listing with
// "Computer", which stands for no folder: choosing it gives an item list
// whose path is empty, for which SHGetPathFromIDListA writes an empty path
// and gives FALSE, as for a virtual folder. BFFM_SETSELECTIONA with
// wParam TRUE takes a path (LPCSTR); an empty one selects "Computer".
constexpr UINT BFFM_SETSELECTIONA = 0x0400 + 102;
constexpr LPCWSTR kFolderBrowserComputer = u"Computer";

struct BROWSEINFOA {
    HWND hwndOwner { nullptr };
    PCIDLIST_ABSOLUTE pidlRoot { nullptr };
    LPSTR pszDisplayName { nullptr }; // MAX_PATH bytes
    LPCSTR lpszTitle { nullptr };
    UINT ulFlags { 0 };
    BFFCALLBACK lpfn { nullptr };
    LPARAM lParam { 0 };
    int iImage { 0 };
};

PIDLIST_ABSOLUTE SHBrowseForFolderA(BROWSEINFOA* info);
// The path into `path` (MAX_PATH bytes, cut before a whole character);
// FALSE with an empty path for "Computer" or a path that does not fit.
BOOL SHGetPathFromIDListA(PCIDLIST_ABSOLUTE list, LPSTR path);
// The wide browser with "Computer" at the head of its listings.
PIDLIST_ABSOLUTE BrowseForFolderWithComputer(BROWSEINFOW* info);
// The list's path in UTF-8 without the MAX_PATH limit: its length when it
// fits in `size` bytes with the zero, else the size it needs (nothing
// written); 0 for "Computer".
DWORD GetPathFromIDListLongA(PCIDLIST_ABSOLUTE list, LPSTR path, DWORD size);
