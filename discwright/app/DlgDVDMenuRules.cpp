/*
 * Turns plain values into decisions about the main dialog, touching no window and keeping no state
 * between calls. Control states come from a constant table indexed by page, with the busy and
 * Return entries appended behind its rows. The command line and the saved records are parsed into
 * small structs or lists, and the record readers check the byte count before they copy.
 */
#include "discwright/app/DlgDVDMenuRules.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr WORD H = PAGE_RULE_HIDE;
constexpr WORD S = PAGE_RULE_SHOW;
constexpr WORD E1 = PageRuleEnableFrom(1);
constexpr WORD E2 = PageRuleEnableFrom(2);
constexpr WORD E3 = PageRuleEnableFrom(3);
constexpr WORD E4 = PageRuleEnableFrom(4);

} // namespace

// The five cells of a row are indexed by page, Start to Write, so a new page needs a cell in each
// row. Evaluation stops at id 0, which must stay last.
const PageControlRow PageControlTable[26] = {
    { IDC_DVDMENU_PAGE_START, { S, S, S, S, S } },
    { IDC_DVDMENU_PAGE_MOVIE, { E1, E1, E1, E1, E1 } },
    { IDC_DVDMENU_PAGE_STYLE, { E2, E2, E2, E2, E2 } },
    { IDC_DVDMENU_PAGE_EDIT, { E3, E3, E3, E3, E3 } },
    { IDC_DVDMENU_PAGE_WRITE, { E4, E4, E4, E4, E4 } },
    { IDC_DVDMENU_NEW_MENU, { H, H, H, H, H } },
    { IDC_DVDMENU_OPEN_PROJECT, { H, H, H, H, H } },
    { IDC_DVDMENU_SAVE_PROJECT, { H, H, H, H, H } },
    { IDC_DVDMENU_PICTURE_AREA, { H, S, S, H, S } },
    { IDC_DVDMENU_HELP_TEXT, { H, S, S, H, S } },
    { IDC_DVDMENU_BANNER, { S, S, S, S, S } },
    { IDC_DVDMENU_STATUS_BAND, { H, S, H, H, S } },
    { IDC_DVDMENU_TITLES, { H, S, H, H, S } },
    { IDC_DVDMENU_DURATION, { H, S, H, H, S } },
    { IDC_DVDMENU_MEDIA_LABEL, { H, S, H, H, S } },
    { IDC_DVDMENU_MEDIA, { H, S, H, H, S } },
    { IDC_DVDMENU_OUTPUT_TABS, { H, H, H, H, S } },
    { IDC_DVDMENU_STYLE_GALLERY, { H, H, S, H, H } },
    { IDC_DVDMENU_STYLE_TABS, { H, H, S, H, H } },
    { IDC_DVDMENU_CANVAS, { H, H, S, S, H } },
    { IDC_DVDMENU_CANVAS_FRAME, { H, H, S, S, H } },
    { IDC_DVDMENU_SIZE_BAR, { H, S, H, H, S } },
    { IDC_DVDMENU_PERCENT, { H, S, H, H, S } },
    { IDC_DVDMENU_MEDIA_PICTURE, { H, H, H, H, S } },
    { IDC_DVDMENU_BURN, { H, H, H, H, S } },
    { 0, {} },
};

// The Write button is not listed, so it keeps its table state while busy.
const int PageLockList[6] = { IDC_DVDMENU_PAGE_START, IDC_DVDMENU_PAGE_MOVIE, IDC_DVDMENU_PAGE_STYLE,
    IDC_DVDMENU_PAGE_EDIT, IDC_DVDMENU_LOCKED, 0 };

std::vector<CPageControlState> EvaluatePageControls(const CPageControlInput& input)
{
    std::vector<CPageControlState> states;
    // Keeps the index inside the five rules: page 7 reads as 4, page -1 as 0.
    const int page = std::clamp(input.page, 0, kDvdMenuPageCount - 1);
    for (const PageControlRow* row = PageControlTable; row->id != 0; ++row) {
        CPageControlState state;
        state.id = row->id;
        // In Lumen mode the Movie button is settled here, before its enable rule is read, so its
        // enable stays -1.
        if (row->id == IDC_DVDMENU_PAGE_START || (input.lumen && row->id == IDC_DVDMENU_PAGE_MOVIE)) {
            state.show = 0;
            states.push_back(state);
            continue;
        }
        const WORD rule = row->rules[page];
        switch (rule & 0xFF) {
        case PAGE_RULE_HIDE:
            state.show = 0;
            break;
        case PAGE_RULE_SHOW:
            state.show = 1;
            break;
        // E2 is 0x0202: kind 2 in the low byte, page 2 above it. With furthestPage 1 the test 1 >=
        // 2 fails and the Style button is disabled; with 2 it is enabled, provided the item dialog
        // is hidden.
        case PAGE_RULE_ENABLE: {
            BOOL enable = input.furthestPage >= (rule >> 8) && !input.itemDialogVisible;
            if (row->id == IDC_DVDMENU_PAGE_EDIT)
                enable = enable && input.menuUsed;
            state.enable = enable ? 1 : 0;
            break;
        }
        default:
            break;
        }
        states.push_back(state);
    }
    if (input.busy)
        for (const int* id = PageLockList; *id != 0; ++id)
            states.push_back(CPageControlState { *id, -1, 0 });
    states.push_back(CPageControlState { IDC_DVDMENU_RETURN, -1, input.itemDialogVisible ? 0 : 1 });
    return states;
}

void SplitCommandLineOption(const CString& option, CString& name, CString& value)
{
    name = option;
    value = CString();
    // For -path="D:\Work" the name becomes -path, dash included, and the value D:\Work.
    const int equals = option.ReverseFind(u'=');
    if (equals >= 0) {
        name = option.Left(equals);
        value = option.Mid(equals + 1);
        value.Trim(u'"');
    }
}

CMainCommandLine ParseMainCommandLine(const std::vector<CString>& arguments)
{
    CMainCommandLine line;
    bool haveProject = false;
    for (CString argument : arguments) {
        argument.Trim();
        if (argument.IsEmpty())
            continue; // no option and no path
        if (argument[0] == u'-') {
            CString name;
            CString value;
            SplitCommandLineOption(argument, name, value);
            if (name.CompareNoCase(u"-Mode") == 0) {
                if (value.CompareNoCase(u"Lumen") == 0)
                    line.lumen = TRUE;
            } else if (name.CompareNoCase(u"-Continue") == 0) {
                line.resume = TRUE;
            } else if (name.CompareNoCase(u"-path") == 0) {
                if (line.lumen)
                    line.workFolders.push_back(value);
            } else if (name.CompareNoCase(u"-dvdimage") == 0) {
                line.imageOnly = TRUE;
            }
            continue;
        }
        // A flag instead of an emptiness test: a first bare argument of just two quotes still
        // counts, leaving project empty and later bare arguments ignored.
        if (!haveProject) {
            argument.Trim(u'"');
            line.project = argument;
            haveProject = true;
        }
    }
    return line;
}

std::vector<CString> ReadCommandLineRecord(const void* data, DWORD bytes)
{
    std::vector<CString> texts;
    if (data == nullptr || bytes < 4)
        return texts;
    const auto* block = static_cast<const BYTE*>(data);
    DWORD count = 0;
    // Copied instead of cast, as the bytes need not be aligned for a DWORD.
    std::memcpy(&count, block, 4);
    std::size_t at = 4;
    std::u16string text;
    // Room for a whole unit is checked before each read, so an odd last byte is ignored. With
    // count 2 and the units A, 0, B, 0, C the loop ends after the second 0 and C is not read.
    while (texts.size() < count && at + 2 <= bytes) {
        char16_t unit = 0;
        std::memcpy(&unit, block + at, 2);
        at += 2;
        if (unit == 0) {
            texts.push_back(CString(std::u16string_view(text)));
            text.clear();
        } else {
            text.push_back(unit);
        }
    }
    return texts;
}

CSavedPlacement ReadSavedPlacement(const BYTE* data, UINT bytes)
{
    CSavedPlacement placement;
    if (data == nullptr || bytes < 16)
        return placement;
    int32_t values[5] {};
    // With 16 to 19 bytes just the rectangle is copied; the fifth value stays 0, so maximize stays
    // false.
    std::memcpy(values, data, bytes >= 20 ? 20 : 16);
    placement.move = TRUE;
    placement.rect = RECT { values[0], values[1], values[2], values[3] };
    placement.maximize = bytes >= 20 && values[4] == 3; // SW_SHOWMAXIMIZED
    return placement;
}

std::vector<BYTE> MakeSavedPlacement(const RECT& normal, UINT showCommand)
{
    const int32_t values[5] { static_cast<int32_t>(normal.left), static_cast<int32_t>(normal.top),
        static_cast<int32_t>(normal.right), static_cast<int32_t>(normal.bottom), static_cast<int32_t>(showCommand) };
    std::vector<BYTE> bytes(20);
    std::memcpy(bytes.data(), values, 20);
    return bytes;
}

RECT FitRectToWorkArea(RECT rect, const RECT& work)
{
    // A rectangle turned inside out counts as empty at its left-top corner.
    const LONG width = std::clamp<LONG>(rect.right - rect.left, 0, work.right - work.left);
    const LONG height = std::clamp<LONG>(rect.bottom - rect.top, 0, work.bottom - work.top);
    // The sizes are already cut to the work area, so work.right - width cannot fall below
    // work.left and the clamp's bounds stay in order. On a work area from 0 to 1920, a rectangle
    // from 1800 to 2200 keeps its width of 400 and lands at 1520 to 1920.
    const LONG left = std::clamp<LONG>(rect.left, work.left, work.right - width);
    const LONG top = std::clamp<LONG>(rect.top, work.top, work.bottom - height);
    return RECT { left, top, left + width, top + height };
}
