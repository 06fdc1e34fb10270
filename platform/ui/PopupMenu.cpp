// TrackPopupMenu: the menu's windows, its modal loop and the headless
// answers.

#include "platform/ui/Menu.h"

#include "platform/base/Rects.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Input.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/MenuLook.h"
#include "platform/ui/MenuObject.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace {

// The class name Win32 itself gives its menu windows, so code that looks windows up by that class
// also finds these.
constexpr LPCWSTR kMenuClass = u"#32768";
// Posted to the first level's window when the loop starts: the headless
// user answers once messages already waiting are handled.
constexpr UINT kAnswerMessage = WM_USER + 0x0101;

// Layout, in pixels: the raised frame, the column for the check mark, the
// column for a popup's arrow, the gap before an accelerator's text and a
// separator's height.
constexpr int kFrame = 3;
constexpr int kCheckColumn = 17;
constexpr int kArrowColumn = 17;
constexpr int kAcceleratorGap = 12;
constexpr int kSeparatorHeight = 9;
// Deepest nesting followed by RecordItems and FindChoosablePath. Depth counts from 0 and the test
// is `>`, so 17 levels are read before the recursion stops; a menu that contains itself therefore
// cannot recurse for ever.
constexpr int kRecordDepth = 16;

// UserInput leaves the loop waiting for real key and mouse messages, while the other two settle
// the menu as soon as kAnswerMessage arrives.
enum class EAnswer { Choice, Dismissal, UserInput };

struct CQueuedAnswer {
    EAnswer kind { EAnswer::Dismissal };
    UINT command { 0 };
};

// Shared by all threads of the process. The mutex guards both containers: answers are taken from
// the front, one per tracked menu, and a record is added to `shown` once its menu has closed.
struct CHeadlessState {
    std::mutex mutex;
    std::deque<CQueuedAnswer> answers;
    std::vector<CPopupMenuRecord> shown;
};

CHeadlessState& Headless()
{
    static CHeadlessState state;
    return state;
}

// One open level: a menu in its window, with the row of each entry.
struct CLevel {
    HMENU menu { nullptr };
    std::vector<CMenuEntry> entries;
    std::vector<RECT> rows; // client coordinates
    HWND window { nullptr };
    int selected { -1 };
    CMenuLook look;
};

// The state of one TrackPopupMenu call, living on that call's stack. `levels` runs from the first
// menu to the innermost open popup. The handlers only set `done` and `chosen`; the loop sees them
// after the current message and does the closing. `chosen` stays 0 when the menu is dismissed.
struct CTracker {
    HWND owner { nullptr };
    UINT flags { 0 };
    CMenuLook look;
    HWND active { nullptr };
    std::vector<std::unique_ptr<CLevel>> levels;
    bool done { false };
    UINT chosen { 0 };
};

// Non-null while this thread is inside a menu loop. TrackPopupMenu uses it to refuse a nested
// menu, and OpenWindows reads it, so that call lists only the calling thread's menus.
thread_local CTracker* t_tracker = nullptr;

std::atomic<MenuLookProvider> g_menuLookProvider { nullptr };

void FillColour(HDC dc, const RECT& rect, COLORREF colour)
{
    const HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

// Popups pass as well as commands, so this decides both what may open and what may be picked. A
// greyed row can still be highlighted, because SelectRow does not ask.
bool IsChoosable(const CMenuEntry& entry)
{
    return !(entry.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED));
}

// The text before and after the tab (an accelerator's name, right-aligned).
std::pair<CString, CString> SplitAtTab(const CString& text)
{
    // "Open\tCtrl+O" gives "Open" and "Ctrl+O"; without a tab the second part is empty, which
    // LayOut and Paint take as no accelerator.
    const int tab = text.Find(u'\t');
    if (tab < 0)
        return { text, CString() };
    return { text.Left(tab), text.Mid(tab + 1) };
}

// The character after a single '&', upper-cased; 0 for none.
char16_t MnemonicOf(const CString& text)
{
    const LPCWSTR p = text;
    for (int i = 0; p[i] != 0; ++i) {
        if (p[i] != u'&')
            continue;
        // A doubled '&' stands for a literal one, so both characters are skipped: "A && &B" gives
        // 'B'. A lone '&' at the end of the text yields the terminator, which is 0 and so means no
        // mnemonic.
        if (p[i + 1] == u'&') {
            ++i;
            continue;
        }
        return static_cast<char16_t>(std::towupper(static_cast<wint_t>(p[i + 1])));
    }
    return 0;
}

// Empty text measures 0 by 0 without a draw call, which lets LayOut see from a zero width that no
// entry has an accelerator.
SIZE MeasureLabel(HDC dc, const CString& text)
{
    RECT box {};
    if (!text.IsEmpty())
        DrawTextW(dc, text, text.GetLength(), &box, DT_CALCRECT | DT_SINGLELINE);
    return SIZE { box.right - box.left, box.bottom - box.top };
}

// Lays the level's rows out; the window's size.
SIZE LayOut(CLevel& level)
{
    // The screen's context serves for measuring because the window does not exist yet; its size
    // depends on this result. The font must be the one Paint selects, or the text would not fit
    // the rows.
    const HDC dc = GetDC(nullptr);
    const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics {};
    GetTextMetricsW(dc, &metrics);
    const int rowHeight = std::max<int>(metrics.tmHeight + 6, 17);
    int labelWidth = 0;
    int acceleratorWidth = 0;
    for (const CMenuEntry& entry : level.entries) {
        if (entry.flags & MF_SEPARATOR)
            continue;
        const auto [label, accelerator] = SplitAtTab(entry.text);
        labelWidth = std::max<int>(labelWidth, MeasureLabel(dc, label).cx);
        acceleratorWidth = std::max<int>(acceleratorWidth, MeasureLabel(dc, accelerator).cx);
    }
    SelectObject(dc, oldFont);
    ReleaseDC(nullptr, dc);
    // With a label of 80 and an accelerator of 40 the width is 3 + 17 + 80 + 12 + 40 + 17 + 3 =
    // 172. With no accelerator in the menu both the gap and its column vanish, leaving 120.
    const int width = kFrame + kCheckColumn + labelWidth + (acceleratorWidth > 0 ? kAcceleratorGap + acceleratorWidth : 0)
        + kArrowColumn + kFrame;
    int y = kFrame;
    level.rows.clear();
    // Separators get a row too, so `rows` and `entries` share their indexes. For a font height of
    // 13 a row is 19 high: a command, a separator and a command span 3 to 22, 22 to 31 and 31 to
    // 50, and the window is 53 high.
    for (const CMenuEntry& entry : level.entries) {
        const int height = (entry.flags & MF_SEPARATOR) ? kSeparatorHeight : rowHeight;
        level.rows.push_back(RECT { kFrame, y, width - kFrame, y + height });
        y += height;
    }
    return SIZE { width, y + kFrame };
}

void DrawCheck(HDC dc, const RECT& row, COLORREF colour)
{
    const HPEN pen = CreatePen(PS_SOLID, 1, colour);
    const HGDIOBJ old = SelectObject(dc, pen);
    const int x = row.left + 4;
    const int y = (row.top + row.bottom) / 2;
    // The same tick is drawn three times, each one pixel lower, to give a one-pixel pen a thicker
    // stroke.
    for (int line = 0; line < 3; ++line) {
        MoveToEx(dc, x, y - 1 + line, nullptr);
        LineTo(dc, x + 3, y + 2 + line);
        LineTo(dc, x + 8, y - 3 + line);
    }
    // The pen has to leave the context before it is deleted, since GDI does not delete an object
    // properly while it is selected.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void DrawArrow(HDC dc, const RECT& row, COLORREF colour)
{
    const HPEN pen = CreatePen(PS_SOLID, 1, colour);
    const HGDIOBJ old = SelectObject(dc, pen);
    const int x = row.right - kArrowColumn / 2 - 2;
    const int y = (row.top + row.bottom) / 2;
    // LineTo leaves out its end point, so the four columns are 7, 5, 3 and 1 pixels high: a solid
    // triangle pointing right.
    for (int i = 0; i < 4; ++i) {
        MoveToEx(dc, x + i, y - 3 + i, nullptr);
        LineTo(dc, x + i, y + 4 - i);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Paint(HWND hwnd, const CLevel& level)
{
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    RECT client {};
    GetClientRect(hwnd, &client);
    const CMenuLook& look = level.look;
    FillColour(dc, client, look.face);
    if (look.flat) {
        const HBRUSH edge = CreateSolidBrush(look.edge);
        FrameRect(dc, &client, edge);
        DeleteObject(edge);
    } else {
        DrawEdge(dc, &client, EDGE_RAISED, BF_RECT);
    }
    const HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < level.entries.size() && i < level.rows.size(); ++i) {
        const CMenuEntry& entry = level.entries[i];
        RECT row = level.rows[i];
        if (entry.flags & MF_SEPARATOR) {
            RECT line { row.left + 1, (row.top + row.bottom) / 2 - 1, row.right - 1, (row.top + row.bottom) / 2 + 1 };
            if (look.flat)
                FillColour(dc, RECT { line.left, line.top, line.right, line.top + 1 }, look.edge);
            else
                DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            continue;
        }
        const bool selected = static_cast<int>(i) == level.selected;
        if (selected)
            FillColour(dc, row, look.highlight);
        // Grey wins over the highlight's text colour, so a greyed row stays recognisable while
        // selected. An entry with only MF_DISABLED keeps its normal colours although it cannot be
        // chosen. The check mark and the arrow follow the same colour.
        const COLORREF colour = (entry.flags & MF_GRAYED) ? look.grayText
            : selected                                     ? look.highlightText
                                                           : look.text;
        SetTextColor(dc, colour);
        if (entry.flags & MF_CHECKED)
            DrawCheck(dc, row, colour);
        const auto [label, accelerator] = SplitAtTab(entry.text);
        // Label and accelerator share one box, the first aligned left and the second right; the
        // width from LayOut keeps them apart.
        RECT text { row.left + kCheckColumn, row.top, row.right - kArrowColumn, row.bottom };
        DrawTextW(dc, label, label.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        if (!accelerator.IsEmpty())
            DrawTextW(dc, accelerator, accelerator.GetLength(), &text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
        if (entry.popup != nullptr)
            DrawArrow(dc, row, colour);
    }
    SelectObject(dc, oldFont);
    EndPaint(hwnd, &ps);
}

LRESULT MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE; // the owner keeps the activation
    case WM_PAINT:
        // The pointer is null until OpenLevel has stored it, and a paint before that goes to the
        // default procedure. The level belongs to the tracker, not to the window.
        if (const auto* level = reinterpret_cast<const CLevel*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) {
            Paint(hwnd, *level);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterMenuClass()
{
    // Registration runs once per process, on first use, and later calls get the same result, a
    // failure included.
    static const bool registered = [] {
        WNDCLASSW wc {};
        wc.lpfnWndProc = MenuWindowProc;
        wc.lpszClassName = kMenuClass;
        // Win32 takes a system colour plus one in place of a brush handle here.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_MENU + 1));
        return RegisterClassW(&wc) != 0;
    }();
    return registered;
}

// Moves a window of `size` placed at `at` back onto the screen: to the other
// side of `flipX` when it would pass the right edge, up when it would pass
// the bottom.
POINT KeepOnScreen(POINT at, SIZE size, int flipX)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // On a screen 800 wide, a window 200 wide at x 700 with `flipX` 650 moves to 450, its right
    // edge on `flipX`. The clamps to 0 come last, so a window too large for the screen keeps its
    // top left corner visible.
    if (at.x + size.cx > screenWidth)
        at.x = flipX - size.cx;
    if (at.y + size.cy > screenHeight)
        at.y = screenHeight - size.cy;
    at.x = std::max<LONG>(at.x, 0);
    at.y = std::max<LONG>(at.y, 0);
    return at;
}

void SelectRow(CLevel& level, int index)
{
    // Mouse moves within a row arrive often; leaving early here avoids a repaint for each of them.
    if (level.selected == index)
        return;
    level.selected = index;
    InvalidateRect(level.window, nullptr, TRUE);
}

// Opens `menu` as the next level at `at` (flipping round `flipX`).
bool OpenLevel(CTracker& tracker, HMENU menu, POINT at, int flipX)
{
    std::optional<std::vector<CMenuEntry>> entries = MenuEntries(menu);
    if (!entries)
        return false;
    // Each level is allocated on its own because its window keeps a raw pointer to it. That
    // address, and any reference held by a caller such as Activate, must survive growth of the
    // `levels` vector.
    auto level = std::make_unique<CLevel>();
    level->menu = menu;
    level->entries = std::move(*entries);
    level->look = tracker.look;
    const SIZE size = LayOut(*level);
    at = KeepOnScreen(at, size, flipX);
    level->window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kMenuClass, nullptr, WS_POPUP, at.x, at.y,
        size.cx, size.cy, tracker.owner, nullptr, nullptr, nullptr);
    if (level->window == nullptr)
        return false;
    // The pointer has to be in place before the window is shown, so that its first WM_PAINT finds
    // the rows to draw.
    SetWindowLongPtrW(level->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(level.get()));
    ShowWindow(level->window, SW_SHOWNOACTIVATE);
    tracker.levels.push_back(std::move(level));
    return true;
}

void CloseLevelsAfter(CTracker& tracker, size_t keep)
{
    // Innermost first, and the window before its level: the window procedure reads the level
    // through the stored pointer, which must not outlive it.
    while (tracker.levels.size() > keep) {
        DestroyWindow(tracker.levels.back()->window);
        tracker.levels.pop_back();
    }
}

// The entry at `index` of level `depth` is chosen, as a click or Enter would:
// a popup opens (its first choosable entry selected when asked), a command
// closes the menu with it, anything else does nothing.
void Activate(CTracker& tracker, size_t depth, int index, bool selectFirst)
{
    CLevel& level = *tracker.levels[depth];
    if (index < 0 || static_cast<size_t>(index) >= level.entries.size())
        return;
    SelectRow(level, index);
    const CMenuEntry& entry = level.entries[static_cast<size_t>(index)];
    if (!IsChoosable(entry))
        return;
    if (entry.popup == nullptr) {
        tracker.chosen = entry.id;
        tracker.done = true;
        return;
    }
    if (tracker.levels.size() > depth + 1 && tracker.levels[depth + 1]->menu == entry.popup)
        return; // open already
    // A popup opened from another row of this level, with everything below it, goes first, so the
    // new level always lands at `depth` + 1.
    CloseLevelsAfter(tracker, depth + 1);
    RECT frame {};
    GetWindowRect(level.window, &frame);
    const RECT& row = level.rows[static_cast<size_t>(index)];
    // Taking kFrame off the top lines the popup's first row up with its parent row: with the
    // parent's top at 50 and the row at 22 the popup starts at 69 and its first row at 72. It
    // overlaps the parent by the frame's width, and when it must flip, its right edge goes just
    // inside the parent's left edge.
    if (!OpenLevel(tracker, entry.popup, POINT { frame.right - kFrame, frame.top + row.top - kFrame }, frame.left + kFrame))
        return;
    if (selectFirst) {
        CLevel& opened = *tracker.levels.back();
        for (size_t i = 0; i < opened.entries.size(); ++i) {
            if (!(opened.entries[i].flags & MF_SEPARATOR)) {
                SelectRow(opened, static_cast<int>(i));
                break;
            }
        }
    }
}

// The path to `command` from the first level when every step can be
// chosen: the entry indexes, one per level.
bool FindChoosablePath(HMENU menu, UINT command, std::vector<int>& path, int depth = 0)
{
    const std::optional<std::vector<CMenuEntry>> entries = MenuEntries(menu);
    if (!entries || depth > kRecordDepth)
        return false;
    for (size_t i = 0; i < entries->size(); ++i) {
        const CMenuEntry& entry = (*entries)[i];
        if (!IsChoosable(entry))
            continue;
        path.push_back(static_cast<int>(i));
        if (entry.popup == nullptr ? entry.id == command : FindChoosablePath(entry.popup, command, path, depth + 1))
            return true;
        // Undo the step, so that a failed branch leaves no trace in the path.
        path.pop_back();
    }
    return false;
}

void ApplyAnswer(CTracker& tracker, const CQueuedAnswer& answer)
{
    switch (answer.kind) {
    case EAnswer::UserInput:
        return;
    case EAnswer::Dismissal:
        tracker.done = true;
        return;
    case EAnswer::Choice: {
        std::vector<int> path;
        // A command that is absent, greyed or behind a greyed popup cannot be reached by a user
        // either, so the menu closes with nothing chosen.
        if (!FindChoosablePath(tracker.levels.front()->menu, answer.command, path)) {
            tracker.done = true;
            return;
        }
        // Through the popups as a user would go, then the command.
        for (size_t depth = 0; depth < path.size() && !tracker.done; ++depth)
            Activate(tracker, depth, path[depth], false);
        return;
    }
    }
}

void MoveSelection(CLevel& level, int step)
{
    const int count = static_cast<int>(level.entries.size());
    if (count == 0)
        return;
    int index = level.selected;
    for (int tries = 0; tries < count; ++tries) {
        // Adding `count` keeps the remainder from going negative: from row 0 of 3, a step of -1
        // gives (0 - 1 + 3) % 3 = 2. With no selection, down starts at the first row and up at the
        // last. Separators are passed over, and the limit on tries ends the search in a menu made
        // only of them.
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        if (!(level.entries[static_cast<size_t>(index)].flags & MF_SEPARATOR)) {
            SelectRow(level, index);
            return;
        }
    }
}

void OnKey(CTracker& tracker, const MSG& msg)
{
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)
        return;
    // Keys go to the innermost level. There is one on every call: the loop starts with the first
    // level open, and the closing branches below run only at a depth above 0, so they never remove
    // it.
    const size_t depth = tracker.levels.size() - 1;
    CLevel& level = *tracker.levels.back();
    const WPARAM vk = LOWORD(msg.wParam);
    switch (vk) {
    case VK_ESCAPE:
        if (depth == 0)
            tracker.done = true;
        else
            CloseLevelsAfter(tracker, depth);
        return;
    case VK_LEFT:
        if (depth > 0)
            CloseLevelsAfter(tracker, depth);
        return;
    case VK_UP:
        MoveSelection(level, -1);
        return;
    case VK_DOWN:
        MoveSelection(level, 1);
        return;
    case VK_RIGHT:
        if (level.selected >= 0 && level.entries[static_cast<size_t>(level.selected)].popup != nullptr)
            Activate(tracker, depth, level.selected, true);
        return;
    case VK_RETURN:
        Activate(tracker, depth, level.selected, true);
        return;
    default:
        break;
    }
    // VK_PACKET carries its character in the high word of wParam, which is why the switch above
    // looks at the low word alone. Other keys are mapped to their character, then upper-cased to
    // compare with MnemonicOf.
    const UINT typed = vk == VK_PACKET ? HIWORD(msg.wParam) : MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_CHAR);
    const char16_t key = static_cast<char16_t>(std::towupper(static_cast<wint_t>(typed & 0xFFFF)));
    if (key == 0)
        return;
    // One entry with the mnemonic is chosen; several take turns at being
    // selected.
    std::vector<int> matches;
    for (size_t i = 0; i < level.entries.size(); ++i) {
        if (!(level.entries[i].flags & MF_SEPARATOR) && MnemonicOf(level.entries[i].text) == key)
            matches.push_back(static_cast<int>(i));
    }
    if (matches.size() == 1) {
        Activate(tracker, depth, matches.front(), true);
    } else if (!matches.empty()) {
        // `matches` is in ascending order, so this finds the next one below the selection and
        // wraps. With matches {1, 4, 6}, selection 4 moves to 6, and 6 goes back to 1; no
        // selection (-1) starts at 1.
        const auto next = std::upper_bound(matches.begin(), matches.end(), level.selected);
        SelectRow(level, next == matches.end() ? matches.front() : *next);
    }
}

bool IsMouseMessage(UINT message)
{
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK);
}

void OnMouse(CTracker& tracker, const MSG& msg)
{
    // The words are signed: with the capture held, a point left of or above the window has
    // negative coordinates.
    POINT point { static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam)) };
    const bool clientMessage = msg.message >= WM_MOUSEFIRST && msg.message <= WM_MOUSELAST;
    if (msg.message == WM_MOUSEWHEEL || msg.message == WM_MOUSEHWHEEL)
        return;
    // Client messages carry coordinates relative to their window, whereas non-client ones are
    // already on the screen. All are brought to screen coordinates because the capture sends the
    // mouse to the first level's window even when the pointer is over another level.
    if (clientMessage && msg.hwnd != nullptr)
        ClientToScreen(msg.hwnd, &point);
    // The innermost level under the point and the row there.
    std::optional<size_t> depth;
    int row = -1;
    // Popups overlap their parents, so the search starts from the innermost level and stops at the
    // first hit. `row` stays -1 on the frame, which still counts as inside the menu.
    for (size_t d = tracker.levels.size(); d-- > 0;) {
        CLevel& level = *tracker.levels[d];
        RECT frame {};
        GetWindowRect(level.window, &frame);
        if (!PtInRect(&frame, point))
            continue;
        depth = d;
        const POINT local { point.x - frame.left, point.y - frame.top };
        for (size_t i = 0; i < level.rows.size(); ++i) {
            if (PtInRect(&level.rows[i], local))
                row = static_cast<int>(i);
        }
        break;
    }
    const bool rightButtonChooses = (tracker.flags & TPM_RIGHTBUTTON) != 0;
    switch (msg.message) {
    // Moving only highlights; a popup opens on a press. Leaving the rows keeps the last highlight.
    case WM_MOUSEMOVE:
        if (depth && row >= 0)
            SelectRow(*tracker.levels[*depth], row);
        return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
        if (!depth) {
            tracker.done = true; // a press outside the menu
            return;
        }
        // Popups open on the press but commands wait for the release, so a press on a command can
        // still be dragged to another row.
        if (row >= 0 && tracker.levels[*depth]->entries[static_cast<size_t>(row)].popup != nullptr)
            Activate(tracker, *depth, row, false);
        return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        if (msg.message == WM_RBUTTONUP && !rightButtonChooses)
            return;
        // Popup rows are left out, since the press already dealt with them, and a release outside
        // the menu does nothing.
        if (depth && row >= 0 && tracker.levels[*depth]->entries[static_cast<size_t>(row)].popup == nullptr)
            Activate(tracker, *depth, row, false);
        return;
    default:
        return;
    }
}

void RecordItems(HMENU menu, std::vector<CPopupMenuItemRecord>& out, int depth)
{
    const std::optional<std::vector<CMenuEntry>> entries = MenuEntries(menu);
    if (!entries || depth > kRecordDepth)
        return;
    for (const CMenuEntry& entry : *entries) {
        CPopupMenuItemRecord item;
        item.text = entry.text;
        // Popups are recorded with id 0, so a reader tells commands apart by id and finds a
        // popup's contents in `items`.
        item.id = entry.popup != nullptr ? 0 : entry.id;
        item.flags = entry.flags;
        if (entry.popup != nullptr)
            RecordItems(entry.popup, item.items, depth + 1);
        out.push_back(std::move(item));
    }
}

bool IsOwnerOfThisThread(HWND owner)
{
    return owner != nullptr && IsWindow(owner) && GetWindowThreadProcessId(owner, nullptr) == GetCurrentThreadId();
}

// Clears the thread's tracker however the loop ends.
struct CTrackingScope {
    explicit CTrackingScope(CTracker& tracker) { t_tracker = &tracker; }
    ~CTrackingScope() { t_tracker = nullptr; }
    CTrackingScope(const CTrackingScope&) = delete;
    CTrackingScope& operator=(const CTrackingScope&) = delete;
};

} // namespace

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (!IsOwnerOfThisThread(owner)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Checked before the owner is told anything, so a refused call has no side effects on it.
    if (t_tracker != nullptr) {
        SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
        return FALSE;
    }
    if (!RegisterMenuClass())
        return FALSE;

    // The owner sets the items' states first.
    if ((flags & TPM_NONOTIFY) == 0 && owner != nullptr)
        SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);

    CPopupMenuRecord record;
    record.owner = owner;
    record.point = POINT { x, y };
    record.flags = flags;
    // Recorded after WM_INITMENUPOPUP, so the record shows the texts and states the owner has just
    // set.
    RecordItems(menu, record.items, 0);
    // On a display the user answers; headless, with nothing queued, the
    // menu is dismissed.
    CQueuedAnswer answer;
    if (DisplayBackend() != nullptr)
        answer.kind = EAnswer::UserInput;
    {
        // A queued answer takes precedence over the display's default too. The lock ends with this
        // block; holding it through the loop would deadlock any handler there that queues an
        // answer or calls Take.
        CHeadlessState& state = Headless();
        std::lock_guard lock(state.mutex);
        if (!state.answers.empty()) {
            answer = state.answers.front();
            state.answers.pop_front();
        }
    }

    CTracker tracker;
    tracker.owner = owner;
    tracker.flags = flags;
    tracker.active = GetActiveWindow();
    tracker.look = MenuLookOf(menu);
    // Declared after `tracker`, so it is destroyed first and the thread's pointer is cleared
    // before the tracker goes, on the early return below as well.
    CTrackingScope scope(tracker);
    if (!OpenLevel(tracker, menu, POINT { x, y }, x))
        return FALSE;
    const HWND first = tracker.levels.front()->window;
    // The capture brings presses outside the menu here, where OnMouse turns them into a dismissal.
    SetCapture(first);
    PostMessageW(first, kAnswerMessage, 0, 0);

    MSG msg {};
    while (!tracker.done) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT was meant for the thread's outer loop, so it is posted again with its exit
            // code before this loop ends. A result of -1 is an error and just ends the loop.
            if (got == 0)
                PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Keys and mouse messages are consumed by the menu and not dispatched, so the owner does
        // not react to them; everything else, such as paints and timers, runs as usual.
        if (msg.hwnd == first && msg.message == kAnswerMessage)
            ApplyAnswer(tracker, answer);
        else if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST)
            OnKey(tracker, msg);
        else if (IsMouseMessage(msg.message))
            OnMouse(tracker, msg);
        else
            DispatchMessageW(&msg);
        // The owner's window losing the activation, going, or the capture
        // taken away close the menu.
        if (GetActiveWindow() != tracker.active || !IsWindow(owner) || GetCapture() != first)
            tracker.done = true;
    }
    // Only the menu's own capture is released; if another window took it, that is what ended the
    // loop and it keeps it.
    if (GetCapture() == first)
        ReleaseCapture();
    CloseLevelsAfter(tracker, 0);

    record.chosen = tracker.chosen;
    {
        CHeadlessState& state = Headless();
        std::lock_guard lock(state.mutex);
        state.shown.push_back(std::move(record));
    }
    // The caller gets the id itself, 0 for a dismissal, and no WM_COMMAND is posted. Without this
    // flag the result is TRUE even when nothing was chosen.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(tracker.chosen);
    // Posted rather than sent, so the owner handles the command after this call has returned. The
    // owner is checked again because messages dispatched in the loop may have destroyed it.
    if (tracker.chosen != 0 && IsWindow(owner))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(tracker.chosen), 0), 0);
    return TRUE;
}

// Returns the previous provider, so a caller can put it back later.
MenuLookProvider SetMenuLookProvider(MenuLookProvider provider) { return g_menuLookProvider.exchange(provider); }

CMenuLook MenuLookOf(HMENU menu)
{
    CMenuLook look;
    if (const MenuLookProvider provider = g_menuLookProvider.load(); provider != nullptr && provider(menu, look))
        return look;
    // A provider that declines may already have written some fields, so the system colours start
    // from a fresh look.
    look = CMenuLook {};
    look.face = GetSysColor(COLOR_MENU);
    look.text = GetSysColor(COLOR_MENUTEXT);
    look.highlight = GetSysColor(COLOR_HIGHLIGHT);
    look.highlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
    look.grayText = GetSysColor(COLOR_GRAYTEXT);
    look.edge = GetSysColor(COLOR_BTNSHADOW);
    return look;
}

// Must be queued before the menu is tracked: TrackPopupMenu takes its answer before it opens the
// first level.
void CHeadlessPopupMenus::QueueChoice(UINT command)
{
    CHeadlessState& state = Headless();
    std::lock_guard lock(state.mutex);
    state.answers.push_back(CQueuedAnswer { EAnswer::Choice, command });
}

void CHeadlessPopupMenus::QueueDismissal()
{
    CHeadlessState& state = Headless();
    std::lock_guard lock(state.mutex);
    state.answers.push_back(CQueuedAnswer { EAnswer::Dismissal, 0 });
}

void CHeadlessPopupMenus::QueueUserInput()
{
    CHeadlessState& state = Headless();
    std::lock_guard lock(state.mutex);
    state.answers.push_back(CQueuedAnswer { EAnswer::UserInput, 0 });
}

std::vector<CPopupMenuRecord> CHeadlessPopupMenus::Take()
{
    CHeadlessState& state = Headless();
    std::lock_guard lock(state.mutex);
    // Swapping empties the shared list under the lock, so each record is handed out once.
    std::vector<CPopupMenuRecord> shown;
    shown.swap(state.shown);
    return shown;
}

std::vector<HWND> CHeadlessPopupMenus::OpenWindows()
{
    std::vector<HWND> windows;
    if (t_tracker != nullptr) {
        for (const auto& level : t_tracker->levels)
            windows.push_back(level->window);
    }
    return windows;
}
