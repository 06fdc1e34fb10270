#pragma once
// The main dialog's rules as data and small functions that need no window:
// which controls each page shows and enables, the command line, and the
// saved window placement. CDlgDVDMenu applies them to its windows.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

#include <vector>

// The pages of the main dialog, in page-button order.
constexpr int DVDMENU_PAGE_START = 0;
constexpr int DVDMENU_PAGE_MOVIE = 1;
constexpr int DVDMENU_PAGE_STYLE = 2;
constexpr int DVDMENU_PAGE_EDIT = 3;
constexpr int DVDMENU_PAGE_WRITE = 4;
constexpr int kDvdMenuPageCount = 5;

// Controls of dialog 329 that the rules name.
enum DlgDVDMenuControl : int {
    IDC_DVDMENU_BURN = 1,
    IDC_DVDMENU_HELP_TEXT = 1004,
    IDC_DVDMENU_PERCENT = 1226,
    IDC_DVDMENU_SIZE_BAR = 1238,
    IDC_DVDMENU_PAGE_START = 1278,
    IDC_DVDMENU_PAGE_MOVIE = 1279,
    IDC_DVDMENU_PAGE_STYLE = 1280,
    IDC_DVDMENU_PAGE_EDIT = 1281,
    IDC_DVDMENU_PAGE_WRITE = 1282,
    IDC_DVDMENU_CANVAS = 1376,
    IDC_DVDMENU_PAGE_TAB = 1378, // not in the template: its handler never runs
    IDC_DVDMENU_CANVAS_FRAME = 1380,
    IDC_DVDMENU_STYLE_GALLERY = 1424,
    IDC_DVDMENU_DURATION = 1433,
    IDC_DVDMENU_OPEN_PROJECT = 1453,
    IDC_DVDMENU_SAVE_PROJECT = 1454,
    IDC_DVDMENU_NEW_MENU = 1458,
    IDC_DVDMENU_RETURN = 1494,
    IDC_DVDMENU_MAKE_LABEL = 1495,
    IDC_DVDMENU_BANNER = 1506,
    IDC_DVDMENU_STYLE_TABS = 1544,
    IDC_DVDMENU_OUTPUT_TABS = 1556,
    IDC_DVDMENU_MEDIA_PICTURE = 1595,
    IDC_DVDMENU_PAGE_TITLE = 1596,
    IDC_DVDMENU_PICTURE_AREA = 1606,
    IDC_DVDMENU_STATUS_BAND = 1608,
    IDC_DVDMENU_MEDIA = 1618,
    IDC_DVDMENU_TITLES = 1620,
    IDC_DVDMENU_MEDIA_LABEL = 1622,
    IDC_DVDMENU_LOCKED = 1639, // locked while busy; not in the template
};

// A rule's low byte is its kind; an enable rule's second byte is the page
// the furthest page must have reached.
constexpr WORD PAGE_RULE_HIDE = 0;
constexpr WORD PAGE_RULE_SHOW = 1;
constexpr WORD PAGE_RULE_ENABLE = 2;
constexpr WORD PageRuleEnableFrom(int page) { return static_cast<WORD>(PAGE_RULE_ENABLE | (page << 8)); }

struct PageControlRow {
    int id;
    WORD rules[kDvdMenuPageCount];
};

// 25 rows and a row of id 0.
extern const PageControlRow PageControlTable[26];
// The controls disabled while the Burn sequence writes a built image;
// ended by 0.
extern const int PageLockList[6];

// What ApplyPageControls decides for one control: -1 leaves the state.
struct CPageControlState {
    int id { 0 };
    int show { -1 };
    int enable { -1 };
};

struct CPageControlInput {
    int page { 0 };
    int furthestPage { 0 };
    BOOL lumen { FALSE };
    BOOL itemDialogVisible { FALSE };
    BOOL menuUsed { FALSE };
    BOOL busy { FALSE };
};

// The table's rows for the page in order, then (while busy) the lock list
// disabled, then the Return button enabled exactly while the item dialog is
// hidden. Later entries for an id override earlier ones.
std::vector<CPageControlState> EvaluatePageControls(const CPageControlInput& input);

// The command line of the first instance (argument 1 onwards).
struct CMainCommandLine {
    BOOL lumen { FALSE };
    BOOL resume { FALSE };
    BOOL imageOnly { FALSE };
    // Each -path value given after Lumen mode was set, in order.
    std::vector<CString> workFolders;
    // The first bare argument without its quotes; empty when none.
    CString project;
};
CMainCommandLine ParseMainCommandLine(const std::vector<CString>& arguments);
// An option "-name=value" split at its last "=", the value without its
// double quotes; without "=" the whole text is the name.
void SplitCommandLineOption(const CString& option, CString& name, CString& value);

// The texts of a second start's record (a u32 count, then that many UTF-16
// texts, each ending in 0), read only within its `bytes`: a count beyond
// the texts present, or a last text without its 0, ends the reading there,
// and the unended text is dropped.
std::vector<CString> ReadCommandLineRecord(const void* data, DWORD bytes);

// The saved WindowDVDMenu value: a RECT (16 bytes) and, from 20 bytes on,
// the show command.
struct CSavedPlacement {
    BOOL move { FALSE };
    BOOL maximize { FALSE };
    RECT rect {};
};
CSavedPlacement ReadSavedPlacement(const BYTE* data, UINT bytes);
// The 20 bytes SaveWindowPlacement writes.
std::vector<BYTE> MakeSavedPlacement(const RECT& normal, UINT showCommand);
// The rectangle moved onto the work area with its size kept, shrunk only
// where it is larger than the work area.
RECT FitRectToWorkArea(RECT rect, const RECT& work);
