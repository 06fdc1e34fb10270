// The X11 back end on an Xvfb server of the test's own, with no window
// manager: windows are where the layer puts them, their surfaces are what
// the screen shows, and XTEST input reaches the controls.
#include "platform/kernel/Modules.h"
#include "platform/kernel/Threads.h"
#include "platform/shell/DragDrop.h"
#include "platform/shell/OleDrop.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Menu.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"
#include "platform/ui/tests/TestBitmaps.h"
#include "platform/ui/tests/WindowPixels.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// UTF-16 text as its code units in hex, for a failure's message.
std::string Hex(const std::u16string& text)
{
    std::string out;
    char unit[8];
    for (const char16_t c : text) {
        std::snprintf(unit, sizeof unit, "%04x ", static_cast<unsigned>(c));
        out += unit;
    }
    return out;
}

constexpr char Script[] = R"(#define IDD_FORM 100
#define IDC_CHECK 1001
#define IDC_NAME 1002
#define IDC_OTHER 1003
#define IDD_CHOICE 101
#define IDC_CHOICE 1004
#define IDR_ITEM 200
IDD_FORM DIALOGEX 40, 30, 200, 90
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Form"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    EDITTEXT        IDC_NAME, 7, 7, 120, 14, ES_AUTOHSCROLL
    AUTOCHECKBOX    "Keep", IDC_CHECK, 7, 28, 60, 12
    PUSHBUTTON      "Other", IDC_OTHER, 7, 48, 50, 14
    DEFPUSHBUTTON   "OK", IDOK, 140, 7, 50, 14
    PUSHBUTTON      "Cancel", IDCANCEL, 140, 24, 50, 14
END
IDD_CHOICE DIALOGEX 40, 30, 160, 120
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Choice"
FONT 8, "MS Shell Dlg", 400, 0, 0x1
BEGIN
    COMBOBOX        IDC_CHOICE, 7, 7, 100, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
END
300 CURSOR "pointer.bmp", 3, 4
IDR_ITEM MENU
BEGIN
    POPUP "Item"
    BEGIN
        MENUITEM "&Open", 40001
        MENUITEM "&Remove", 40002
        MENUITEM "&Properties", 40003
    END
END
)";

// A 16x16 picture file for a cursor of the program's own: blue on the
// left half, green on the right (24-bit, bottom-up rows).
std::vector<unsigned char> PointerPicture()
{
    std::vector<unsigned char> file(54 + 16 * 16 * 3);
    const auto put = [&](size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<std::uint32_t>(file.size()), 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, 16, 4);
    put(22, 16, 4);
    put(26, 1, 2);
    put(28, 24, 2);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            put(54 + (y * 16 + x) * 3, x < 8 ? 0x0000FFu : 0x00FF00u, 3); // bytes blue, green, red
    return file;
}

std::uint32_t Rgb(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

RECT ScreenRectOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

POINT CentreOf(HWND hwnd)
{
    const RECT r = ScreenRectOf(hwnd);
    return POINT { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
}

INT_PTR PlainProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

class X11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The bus of this process's own, before its first window: a second
        // process a test starts meets only this one.
        static CIsolatedRuntime runtime;
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }
    void SetUp() override
    {
        static const std::vector<unsigned char> pointer = PointerPicture();
        static const CEmbeddedFile files[] = { { "pointer.bmp", pointer.data(), pointer.size() } };
        const CEmbeddedScript scripts[] = { { "dialogs", Script, sizeof Script - 1, files } };
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
        m_hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(m_hands->Connected());
    }
    void TearDown() override
    {
        if (m_dialog != nullptr)
            DestroyWindow(m_dialog);
    }

    // The form, shown and painted: its pixels are on the screen.
    void ShowForm()
    {
        m_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(100), nullptr, &PlainProc, 0);
        ASSERT_NE(m_dialog, nullptr);
        ShowWindow(m_dialog, SW_SHOW);
        UpdateWindow(m_dialog);
        const RECT r = ScreenRectOf(m_dialog);
        const std::uint32_t face = Rgb(GetSysColor(COLOR_BTNFACE));
        // Painting is done when nothing is left to paint and the bottom of
        // the client area shows the face colour.
        ASSERT_TRUE(PumpUntil(m_dialog, [&] {
            return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0
                && Capture(r.left, r.top, r.right - r.left, r.bottom - r.top)
                       .Count(r.left + 10, r.bottom - 12, r.right - 10, r.bottom - 8, face)
                > 0;
        }));
    }

    // A shown top-level window of a class of the test's own.
    static HWND MakeWindow(LPCWSTR className, WNDPROC proc, int x, int y, HCURSOR cursor = nullptr)
    {
        WNDCLASSW wc;
        wc.lpfnWndProc = proc;
        wc.hCursor = cursor;
        wc.lpszClassName = className;
        RegisterClassW(&wc); // a second window finds it registered
        return CreateWindowExW(0, className, u"W", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x, y, 300, 200, nullptr, nullptr,
            nullptr, nullptr);
    }

    // The screen as the server has it once what the windows drew is put.
    CScreenImage Capture(int x, int y, int width, int height)
    {
        FlushX11Display();
        return m_hands->Capture(x, y, width, height);
    }

    CScreenImage Shot(HWND hwnd)
    {
        const RECT r = ScreenRectOf(hwnd);
        return Capture(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

    // A second client drops `data` on the X window at (x, y) while this
    // thread runs its messages.
    static CXTestClient::CDropAnswer DropFrom(unsigned long xid, int x, int y, const std::string& data, const char* type)
    {
        CXTestClient::CDropAnswer answer;
        std::atomic<bool> done { false };
        std::thread source([&] {
            CXTestClient hand(CXvfbServer::Shared().Name());
            answer = hand.DropOn(xid, x, y, data, type);
            done = true;
        });
        PumpUntil(nullptr, [&] { return done.load(); }, std::chrono::seconds(5));
        source.join();
        PumpUntil(nullptr, [] { return false; }, std::chrono::milliseconds(50));
        return answer;
    }

    std::unique_ptr<CXTestClient> m_hands;
    HWND m_dialog { nullptr };
};

TEST_F(X11Test, DialogIsMappedWhereTheLayerPutsItWithCaptionAndControlsDrawn)
{
    ShowForm();
    const RECT r = ScreenRectOf(m_dialog);
    // One X window, at the layer's rectangle: no window manager moved it.
    int found = 0;
    for (const CXTestClient::CPlace& place : m_hands->MappedWindows()) {
        EXPECT_EQ(place.x, r.left);
        EXPECT_EQ(place.y, r.top);
        EXPECT_EQ(place.width, r.right - r.left);
        EXPECT_EQ(place.height, r.bottom - r.top);
        ++found;
    }
    EXPECT_EQ(found, 1);

    const CScreenImage shot = Shot(m_dialog);
    const int captionY = r.top + GetSystemMetrics(SM_CYDLGFRAME) + 2;
    const int captionBand = shot.Count(r.left + 4, captionY, r.right - 4, captionY + 1,
        Rgb(GetSysColor(COLOR_ACTIVECAPTION)));
    EXPECT_GT(captionBand, (r.right - r.left) / 2) << "the caption is drawn along the top";
    // What the screen shows is the window's own picture, pixel for pixel,
    // its controls included.
    const CWindowPixels own(m_dialog);
    ASSERT_TRUE(own.Ok());
    int differ = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            differ += shot.At(x, y) != Rgb(own.At(x - r.left, y - r.top));
    EXPECT_EQ(differ, 0);
    // The controls are drawn: dark text ink inside each button, the edit's
    // field.
    for (int id : { IDOK, IDCANCEL, 1003 }) {
        const RECT b = ScreenRectOf(GetDlgItem(m_dialog, id));
        int dark = 0;
        for (int y = b.top + 3; y < b.bottom - 3; ++y)
            for (int x = b.left + 3; x < b.right - 3; ++x)
                dark += (shot.At(x, y) & 0x808080) == 0;
        EXPECT_GT(dark, 5) << id;
    }
    const RECT e = ScreenRectOf(GetDlgItem(m_dialog, 1002));
    EXPECT_GT(shot.Count(e.left, e.top, e.right, e.bottom, Rgb(GetSysColor(COLOR_WINDOW))),
        (e.right - e.left) * (e.bottom - e.top) / 2);
}

TEST_F(X11Test, ClicksToggleTheCheckBoxAndItsPixels)
{
    ShowForm();
    const HWND check = GetDlgItem(m_dialog, 1001);
    const RECT c = ScreenRectOf(check);
    const auto ink = [&] {
        return Shot(m_dialog).Count(c.left, c.top, c.left + (c.bottom - c.top), c.bottom,
            Rgb(GetSysColor(COLOR_WINDOWTEXT)));
    };
    const int before = ink();
    const POINT box { c.left + 6, (c.top + c.bottom) / 2 };
    m_hands->Click(box.x, box.y);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return ink() > before + 3; })) << "the tick reaches the screen";
    m_hands->Click(box.x, box.y);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return SendMessageW(check, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }));
    EXPECT_TRUE(PumpUntil(m_dialog, [&] { return ink() == before; }));
}

TEST_F(X11Test, TypedKeysReachTheEditAndTabMovesTheFocus)
{
    ShowForm();
    const HWND edit = GetDlgItem(m_dialog, 1002);
    const POINT middle = CentreOf(edit);
    m_hands->Click(middle.x, middle.y);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return GetFocus() == edit; }));
    m_hands->Type("Hi There");
    const auto text = [&] {
        char16_t buffer[64] {};
        GetWindowTextW(edit, buffer, 64);
        return std::u16string(buffer);
    };
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return text() == u"Hi There"; })) << "got " << text().size() << " units";
    // Characters no key of the keyboard carries, as a Japanese layout
    // gives them: each comes as its Unicode key symbol.
    m_hands->Type(" \u65E5\u672C\u8A9E \u00E9\u0153");
    EXPECT_TRUE(PumpUntil(m_dialog, [&] { return text() == u"Hi There \u65E5\u672C\u8A9E \u00E9\u0153"; }))
        << "got " << Hex(text());

    m_hands->Key("Tab");
    EXPECT_TRUE(PumpUntil(m_dialog, [&] { return GetFocus() == GetDlgItem(m_dialog, 1001); }));

    m_hands->Key("ISO_Left_Tab");
    m_hands->Key("Tab");
    m_hands->Key("Tab");
    EXPECT_TRUE(PumpUntil(m_dialog, [&] { return GetFocus() == GetDlgItem(m_dialog, 1003); }));
}

TEST_F(X11Test, CaptionDragMovesTheWindowAndMinimiseRestoreRoundTrips)
{
    ShowForm();
    const RECT before = ScreenRectOf(m_dialog);
    const POINT grip { before.left + 30, before.top + GetSystemMetrics(SM_CYDLGFRAME) + 5 };
    m_hands->MoveTo(grip.x, grip.y);
    m_hands->Button(1, true);
    m_hands->MoveTo(grip.x + 20, grip.y + 10);
    m_hands->MoveTo(grip.x + 50, grip.y + 30);
    m_hands->Button(1, false);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return ScreenRectOf(m_dialog).left == before.left + 50; }));
    const RECT moved = ScreenRectOf(m_dialog);
    EXPECT_EQ(moved.top, before.top + 30);
    EXPECT_EQ(moved.right - moved.left, before.right - before.left);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] {
        const auto mapped = m_hands->MappedWindows();
        return mapped.size() == 1 && mapped[0].x == moved.left && mapped[0].y == moved.top;
    }));

    ShowWindow(m_dialog, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(m_dialog));
    EXPECT_TRUE(m_hands->MappedWindows().empty()) << "no window manager: an iconic window is not shown";
    ShowWindow(m_dialog, SW_RESTORE);
    EXPECT_FALSE(IsIconic(m_dialog));
    EXPECT_EQ(ScreenRectOf(m_dialog).left, moved.left);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] {
        const auto mapped = m_hands->MappedWindows();
        return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && mapped.size() == 1 && mapped[0].x == moved.left;
    }));
    // Iconified and restored by a window manager (its WM_STATE), the
    // window's placement follows.
    const unsigned long xid = m_hands->MappedWindows()[0].window;
    m_hands->SetWmState(xid, 3);
    EXPECT_TRUE(PumpUntil(m_dialog, [&] { return IsIconic(m_dialog) != FALSE; }));
    m_hands->SetWmState(xid, 1);
    EXPECT_TRUE(PumpUntil(m_dialog, [&] { return !IsIconic(m_dialog) && m_hands->MappedWindows().size() == 1; }));
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0; }));

    const CWindowPixels own(m_dialog);
    const CScreenImage shot = Shot(m_dialog);
    int differ = 0;
    for (int y = moved.top; y < moved.bottom; ++y)
        for (int x = moved.left; x < moved.right; ++x)
            differ += shot.At(x, y) != Rgb(own.At(x - moved.left, y - moved.top));
    EXPECT_EQ(differ, 0) << "restored, the screen shows the window again";
}

std::atomic<int> g_closes { 0 };

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
        ++g_closes;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Another client's WM_DELETE_WINDOW closes the window through WM_CLOSE; the
// window names itself, its program, class and process to the desktop.
TEST_F(X11Test, WindowManagerProtocolsAndProperties)
{
    const HWND window = MakeWindow(u"Test.X11.Counting", &CountingProc, 50, 60, LoadCursorW(nullptr, IDC_CROSS));
    ASSERT_NE(window, nullptr);
    SetWindowTextW(window, u"Gr\u00F6\u00DFe \u65E5\u672C");
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    const unsigned long xid = m_hands->MappedWindows()[0].window;
    EXPECT_EQ(m_hands->Property(xid, "_NET_WM_NAME"), "Gr\xC3\xB6\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(m_hands->Property(xid, "WM_NAME").substr(0, 6), "Gr\xF6\xDF" "e ") << "Latin-1 or compound text";
    EXPECT_EQ(m_hands->Property(xid, "WM_CLASS"), std::string("platform_ui_x11_tests\0Test.X11.Counting\0", 40));
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    EXPECT_EQ(m_hands->Property(xid, "_NET_WM_PID"), std::string(reinterpret_cast<const char*>(&pid), 4));
    EXPECT_EQ(m_hands->Property(xid, "_MOTIF_WM_HINTS").substr(8, 4), std::string(4, '\0')) << "no decorations";

    // The cursor is what the window asks for where the pointer is: its
    // class's cross in the client area, the arrow on the caption.
    m_hands->MoveTo(200, 150);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return GetCursor() == LoadCursorW(nullptr, IDC_CROSS); }));
    const auto cross = m_hands->CursorImage();
    m_hands->MoveTo(100, 60 + GetSystemMetrics(SM_CYFRAME) + 5);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return GetCursor() == LoadCursorW(nullptr, IDC_ARROW); }));
    const auto arrow = m_hands->CursorImage();
    EXPECT_FALSE(cross.empty());
    EXPECT_NE(cross, arrow);
    m_hands->MoveTo(210, 150);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return m_hands->CursorImage() == cross; }));

    SetCursorPos(123, 145);
    EXPECT_EQ(m_hands->Pointer(), std::make_pair(123, 145)) << "SetCursorPos warps the pointer";

    // A disabled window (one a message box waits over) is not closed: the
    // window it waits on comes forward instead.
    const HWND box = CreateWindowExW(0, u"Test.X11.Counting", u"Box", WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 300, 120,
        80, window, nullptr, nullptr, nullptr);
    ASSERT_NE(box, nullptr);
    EnableWindow(window, FALSE);
    SetForegroundWindow(box);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return GetForegroundWindow() == box; }));
    const HWND elsewhere = MakeWindow(u"Test.X11.Counting", &CountingProc, 600, 400);
    SetForegroundWindow(elsewhere);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return GetForegroundWindow() == elsewhere; }));
    m_hands->AskToClose(xid);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return GetForegroundWindow() == box; }));
    EXPECT_EQ(g_closes.load(), 0);
    DestroyWindow(box);
    DestroyWindow(elsewhere);
    EnableWindow(window, TRUE);
    m_hands->AskToClose(xid);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return !IsWindow(window); }));
    EXPECT_EQ(g_closes.load(), 1);
    EXPECT_TRUE(m_hands->MappedWindows().empty());
    UnregisterClassW(u"Test.X11.Counting", nullptr);
}

// The caption's buttons through XTEST with no window manager: maximise to
// the work area, restore, minimise, close; then, with a client playing a
// window manager, maximising is asked of it and followed from it.
TEST_F(X11Test, CaptionButtonsAndMaximisingWithAndWithoutAWindowManager)
{
    const HWND window = MakeWindow(u"Test.X11.Caption", &DefWindowProcW, 100, 80);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    const unsigned long xid = m_hands->MappedWindows()[0].window;
    const auto placedAt = [&](int x, int y, int width, int height) {
        return PumpUntil(nullptr, [&] {
            const auto mapped = m_hands->MappedWindows();
            return mapped.size() == 1 && mapped[0].x == x && mapped[0].y == y && mapped[0].width == width
                && mapped[0].height == height && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0;
        });
    };
    // Buttons 16 wide, 2 below the caption's top: close 2 in from the
    // sizing frame, maximise 2 left of it, minimise next to that.
    const auto button = [&](int index) {
        const RECT r = ScreenRectOf(window);
        const int frame = GetSystemMetrics(SM_CXFRAME);
        return POINT { r.right - frame - 2 - 8 - index * 18 + (index == 2 ? 2 : 0), r.top + frame + 8 };
    };
    const POINT maximise = button(1);
    m_hands->Click(maximise.x, maximise.y);
    ASSERT_TRUE(placedAt(0, 0, 1024, 768)) << "no window manager: the work area is the screen";
    EXPECT_TRUE(IsZoomed(window));
    // The restore button is drawn where the maximise button was.
    const POINT restore = button(1);
    const CScreenImage shot = Capture(restore.x - 8, restore.y - 6, 16, 14);
    EXPECT_GT(shot.Count(restore.x - 8, restore.y - 6, restore.x + 8, restore.y + 8, Rgb(GetSysColor(COLOR_BTNTEXT))), 15);
    m_hands->Click(restore.x, restore.y);
    ASSERT_TRUE(placedAt(100, 80, 300, 200));
    EXPECT_FALSE(IsZoomed(window));
    const POINT minimise = button(2);
    m_hands->Click(minimise.x, minimise.y);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return IsIconic(window) && m_hands->MappedWindows().empty(); }));
    ShowWindow(window, SW_RESTORE);
    ASSERT_TRUE(placedAt(100, 80, 300, 200));

    m_hands->PretendWindowManager();
    const auto asked = [&](const char* type) { return m_hands->NextRootMessage(type); };
    const long vertical = m_hands->AtomOf("_NET_WM_STATE_MAXIMIZED_VERT");
    const long horizontal = m_hands->AtomOf("_NET_WM_STATE_MAXIMIZED_HORZ");
    ShowWindow(window, SW_MAXIMIZE);
    EXPECT_EQ(asked("_NET_WM_STATE"), (std::vector<long> { static_cast<long>(xid), 1, vertical, horizontal, 1, 0 }));
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(asked("_NET_WM_STATE"), (std::vector<long> { static_cast<long>(xid), 0, vertical, horizontal, 1, 0 }));
    // Maximised and restored by the window manager: IsZoomed follows.
    m_hands->SetNetWmState(xid, { "_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ" });
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return IsZoomed(window) != FALSE; }));
    m_hands->SetNetWmState(xid, { "_NET_WM_STATE_MAXIMIZED_VERT" });
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return !IsZoomed(window); })) << "one direction is not maximised";
    EXPECT_TRUE(asked("_NET_WM_STATE").empty()) << "what the window manager did is not asked back";
    SetForegroundWindow(window);
    const std::vector<long> active = asked("_NET_ACTIVE_WINDOW");
    ASSERT_EQ(active.size(), 6u);
    EXPECT_EQ(active[0], static_cast<long>(xid));
    EXPECT_EQ(active[1], 1) << "asked by an application";
    m_hands->StopPretending();

    ASSERT_TRUE(placedAt(100, 80, 300, 200));
    const POINT close = button(0);
    m_hands->Click(close.x, close.y);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return !IsWindow(window); }));
    UnregisterClassW(u"Test.X11.Caption", nullptr);
}

LRESULT LimitedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_GETMINMAXINFO) {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize = POINT { 200, 150 };
        info->ptMaxTrackSize = POINT { 600, 500 };
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A square icon of one colour: alpha in the top byte, as ARGB.
HICON SolidIcon(int side, std::uint32_t argb)
{
    const HBITMAP colour = SolidBitmap(side, side, argb);
    const HBITMAP mask = CreateBitmap(side, side, 1, 1, nullptr);
    ICONINFO icon {};
    icon.hbmColor = colour;
    icon.hbmMask = mask;
    const HICON made = CreateIconIndirect(&icon);
    DeleteObject(colour);
    DeleteObject(mask);
    return made;
}

// Window-manager hints: WM_GETMINMAXINFO as the size hints of a sizable
// window, one size for a dialog, and the window's icons as _NET_WM_ICON.
TEST_F(X11Test, SizeHintsAndIcons)
{
    const HWND window = MakeWindow(u"Test.X11.Limited", &LimitedProc, 100, 80);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    const unsigned long xid = m_hands->MappedWindows()[0].window;
    // WM_NORMAL_HINTS: flags, x, y, width, height, min, max, ...
    const auto hints = [&](unsigned long of) {
        const std::string bytes = m_hands->Property(of, "WM_NORMAL_HINTS");
        std::vector<std::uint32_t> values(bytes.size() / 4);
        std::memcpy(values.data(), bytes.data(), values.size() * 4);
        return values;
    };
    std::vector<std::uint32_t> h = hints(xid);
    ASSERT_GE(h.size(), 9u);
    EXPECT_EQ(h[0] & 0x30, 0x30u) << "PMinSize | PMaxSize";
    EXPECT_EQ((std::vector<std::uint32_t>(h.begin() + 5, h.begin() + 9)), (std::vector<std::uint32_t> { 200, 150, 600, 500 }));

    EXPECT_EQ(m_hands->Property(xid, "_NET_WM_ICON"), "") << "no icon yet";
    const HICON big = SolidIcon(32, 0xFF2040C0), small = SolidIcon(16, 0x80FF0000);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
    const std::string icon = m_hands->Property(xid, "_NET_WM_ICON");
    ASSERT_EQ(icon.size(), (2 + 32 * 32 + 2 + 16 * 16) * 4u);
    std::vector<std::uint32_t> cards(icon.size() / 4);
    std::memcpy(cards.data(), icon.data(), icon.size());
    EXPECT_EQ(cards[0], 32u);
    EXPECT_EQ(cards[1], 32u);
    EXPECT_EQ(cards[2], 0xFF2040C0u);
    EXPECT_EQ(cards[2 + 32 * 32 + 0], 16u);
    EXPECT_EQ(cards[2 + 32 * 32 + 2 + 100], 0x80FF0000u);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
    EXPECT_EQ(m_hands->Property(xid, "_NET_WM_ICON").size(), (2 + 32 * 32) * 4u);
    DestroyWindow(window);
    DestroyIcon(big);
    DestroyIcon(small);

    // A dialog that cannot be sized keeps its one size, also when the
    // program sizes it.
    ShowForm();
    const unsigned long dialog = m_hands->MappedWindows()[0].window;
    RECT r = ScreenRectOf(m_dialog);
    h = hints(dialog);
    ASSERT_GE(h.size(), 9u);
    EXPECT_EQ((std::vector<std::uint32_t>(h.begin() + 5, h.begin() + 9)),
        (std::vector<std::uint32_t> { static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top),
            static_cast<std::uint32_t>(r.right - r.left), static_cast<std::uint32_t>(r.bottom - r.top) }));
    SetWindowPos(m_dialog, nullptr, 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER);
    h = hints(dialog);
    EXPECT_EQ((std::vector<std::uint32_t>(h.begin() + 5, h.begin() + 9)), (std::vector<std::uint32_t> { 320, 200, 320, 200 }));
    UnregisterClassW(u"Test.X11.Limited", nullptr);
}

// A cursor of the program's own resources shows as its picture, with its
// hot spot.
TEST_F(X11Test, TheProgramsOwnCursorIsShown)
{
    const HCURSOR own = LoadCursorW(GetModuleHandleW(nullptr), MakeCursorId(300));
    ASSERT_NE(own, nullptr);
    const HWND window = MakeWindow(u"Test.X11.OwnCursor", &DefWindowProcW, 50, 60, own);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    m_hands->MoveTo(200, 150);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return GetCursor() == own; }));
    std::vector<std::uint32_t> image;
    EXPECT_TRUE(PumpUntil(nullptr, [&] {
        image = m_hands->CursorImage();
        return image.size() == 4 + 16 * 16;
    }));
    ASSERT_EQ(image.size(), 4u + 16 * 16);
    EXPECT_EQ((std::vector<std::uint32_t>(image.begin(), image.begin() + 4)), (std::vector<std::uint32_t> { 16, 16, 3, 4 }));
    EXPECT_EQ(image[4 + 0], 0xFF0000FFu) << "blue at the left";
    EXPECT_EQ(image[4 + 5 * 16 + 15], 0xFF00FF00u) << "green at the right";
    DestroyWindow(window);
    UnregisterClassW(u"Test.X11.OwnCursor", nullptr);
}

std::atomic<int> g_movesOutside { 0 };

LRESULT PointerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_MOUSEMOVE) {
        POINT p { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        ClientToScreen(hwnd, &p);
        if (p.x >= 900)
            ++g_movesOutside;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// SetForegroundWindow raises and focuses the window with no window manager;
// the capture holds the pointer so that moves outside every window still
// reach it.
TEST_F(X11Test, ForegroundRaisesAndFocusesAndTheCaptureGrabsThePointer)
{
    const HWND first = MakeWindow(u"Test.X11.Pointer", &PointerProc, 100, 100);
    const HWND second = MakeWindow(u"Test.X11.Pointer", &PointerProc, 200, 100);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 2; }));
    const auto placed = m_hands->MappedWindows(); // bottom first
    ASSERT_EQ(placed[1].x, 200) << "the later window is on top";
    ASSERT_TRUE(SetForegroundWindow(first));
    const auto raised = m_hands->MappedWindows();
    EXPECT_EQ(raised[1].x, 100);
    EXPECT_EQ(m_hands->Focused(), raised[1].window);

    // Moved and sized by another client (as a window manager does), the
    // window follows.
    m_hands->Configure(raised[1].window, 150, 120, 320, 240);
    EXPECT_TRUE(PumpUntil(nullptr, [&] {
        const RECT r = ScreenRectOf(first);
        return r.left == 150 && r.top == 120 && r.right == 470 && r.bottom == 360;
    }));

    // Focus another client gives activates the window.
    m_hands->FocusWindow(raised[0].window);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return GetForegroundWindow() == second && GetActiveWindow() == second; }));

    SetCapture(first);
    m_hands->MoveTo(950, 600);
    m_hands->MoveTo(960, 610);
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return g_movesOutside.load() > 0; }));
    ReleaseCapture();
    const int seen = g_movesOutside.load();
    m_hands->MoveTo(950, 650);
    PumpUntil(nullptr, [] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(g_movesOutside.load(), seen) << "released, the pointer outside reaches nothing";
    DestroyWindow(first);
    DestroyWindow(second);

    // The window of a thread that ends goes from the screen with it.
    std::thread worker([&] {
        MakeWindow(u"Test.X11.Pointer", &PointerProc, 300, 300);
        PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; });
    });
    worker.join();
    EXPECT_TRUE(m_hands->MappedWindows().empty());
    UnregisterClassW(u"Test.X11.Pointer", nullptr);
}

// A window placed right behind another is restacked below it on the
// server, not only in the layer's order.
TEST_F(X11Test, AWindowPlacedBehindAnotherIsStackedRightBelowIt)
{
    const HWND first = MakeWindow(u"Test.X11.Stack", &DefWindowProcW, 100, 100);
    const HWND second = MakeWindow(u"Test.X11.Stack", &DefWindowProcW, 200, 100);
    const HWND third = MakeWindow(u"Test.X11.Stack", &DefWindowProcW, 300, 100);
    const auto order = [&] {
        std::vector<int> xs; // bottom first
        for (const CXTestClient::CPlace& place : m_hands->MappedWindows())
            xs.push_back(place.x);
        return xs;
    };
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return order() == std::vector<int> { 100, 200, 300 }; }));
    struct Case {
        HWND hwnd, behind;
        std::vector<int> expected;
    } cases[] = {
        { third, first, { 300, 100, 200 } },  // from the top to the middle
        { second, third, { 200, 300, 100 } }, // to the bottom
        { first, second, { 100, 200, 300 } }, // from the top to the bottom
        { first, third, { 200, 100, 300 } },  // from the bottom to right below the top
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SetWindowPos(c.hwnd, c.behind, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        EXPECT_EQ(order(), c.expected);
    }
    for (HWND hwnd : { first, second, third })
        DestroyWindow(hwnd);
    UnregisterClassW(u"Test.X11.Stack", nullptr);
}

// The combo box's list is a popup, so an X window of its own: a click on
// the field opens it under the field, a click on a row chooses it.
TEST_F(X11Test, ComboBoxListOpensAsItsOwnWindowAndAClickSelects)
{
    m_dialog = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(101), nullptr, &PlainProc, 0);
    ASSERT_NE(m_dialog, nullptr);
    const HWND combo = GetDlgItem(m_dialog, 1004);
    for (const char16_t* text : { u"Alpha", u"Bravo", u"Charlie", u"Delta", u"Echo" })
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    ShowWindow(m_dialog, SW_SHOW);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] { return m_hands->MappedWindows().size() == 1; }));
    const RECT field = ScreenRectOf(combo);
    m_hands->Click((field.left + field.right) / 2, field.top + 5);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] {
        return m_hands->MappedWindows().size() == 2 && (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0;
    }));
    const CXTestClient::CPlace list = m_hands->MappedWindows()[1]; // on top
    EXPECT_EQ(list.x, field.left);
    EXPECT_GE(list.y, field.top + 10) << "under the field";
    EXPECT_EQ(list.width, field.right - field.left);
    const int rows = 5, row = (list.height - 2) / rows;
    // The current row is lit, the others are on the window colour.
    const CScreenImage shown = Capture(list.x, list.y, list.width, list.height);
    const std::uint32_t lit = Rgb(GetSysColor(COLOR_HIGHLIGHT));
    EXPECT_GT(shown.Count(list.x + 2, list.y + 1, list.x + list.width - 2, list.y + 1 + row, lit), row * 10);
    EXPECT_EQ(shown.Count(list.x + 2, list.y + 1 + 3 * row, list.x + list.width - 2, list.y + 1 + 4 * row, lit), 0);

    m_hands->Click(list.x + 10, list.y + 1 + 3 * row + row / 2);
    ASSERT_TRUE(PumpUntil(m_dialog, [&] {
        return SendMessageW(combo, CB_GETCURSEL, 0, 0) == 3 && m_hands->MappedWindows().size() == 1;
    })) << "chosen: " << SendMessageW(combo, CB_GETCURSEL, 0, 0);
    char16_t text[16] {};
    GetWindowTextW(combo, text, 16);
    EXPECT_EQ(std::u16string(text), u"Delta");
    EXPECT_EQ(GetCapture(), nullptr);
}

std::vector<UINT> g_commands;

LRESULT CommandProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_commands.push_back(LOWORD(wParam));
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The popup menu under Xvfb: TrackPopupMenu shows it as a window at the
// point; a click on an item posts its command once the menu is gone, and
// Escape closes it sending nothing. The user's hands act from another
// thread while the menu's loop runs.
TEST_F(X11Test, PopupMenuOpensAtThePointAndAClickPostsItsCommand)
{
    const HWND owner = MakeWindow(u"Test.X11.Menu", &CommandProc, 100, 100);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    ASSERT_TRUE(SetForegroundWindow(owner));
    const HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(200));
    const HMENU popup = GetSubMenu(bar, 0);
    ASSERT_NE(popup, nullptr);
    // Waits for the menu's window, then acts on it.
    const auto hands = [&](std::function<void(CXTestClient&, const CXTestClient::CPlace&)> act) {
        return std::thread([act = std::move(act)] {
            CXTestClient other(CXvfbServer::Shared().Name());
            // A menu that never comes leaves the menu's loop waiting: the
            // bound is generous, for a busy machine.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                const auto mapped = other.MappedWindows();
                if (mapped.size() == 2) {
                    // Acted on once drawn: its face and its items' text.
                    const CXTestClient::CPlace menu = mapped[1];
                    const CScreenImage shot = other.Capture(menu.x, menu.y, menu.width, menu.height);
                    if (std::set<std::uint32_t>(shot.pixels.begin(), shot.pixels.end()).size() >= 2) {
                        act(other, menu);
                        return;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    };
    std::vector<CXTestClient::CPlace> seen;
    std::thread clicking = hands([&](CXTestClient& other, const CXTestClient::CPlace& menu) {
        seen.push_back(menu);
        // Three items of equal height: the second's middle.
        other.Click(menu.x + 20, menu.y + menu.height / 2);
    });
    g_commands.clear();
    EXPECT_TRUE(TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, 150, 160, 0, owner, nullptr));
    clicking.join();
    EXPECT_EQ(seen.size(), 1u);
    if (seen.empty())
        seen.push_back({});
    EXPECT_EQ(seen[0].x, 150);
    EXPECT_EQ(seen[0].y, 160);
    EXPECT_TRUE(g_commands.empty()) << "posted, not sent";
    EXPECT_TRUE(PumpUntil(nullptr, [] { return !g_commands.empty(); }));
    EXPECT_EQ(g_commands, std::vector<UINT> { 40002 });
    EXPECT_EQ(m_hands->MappedWindows().size(), 1u) << "the menu's window is gone";

    std::thread escaping = hands([](CXTestClient& other, const CXTestClient::CPlace&) { other.Key("Escape"); });
    g_commands.clear();
    EXPECT_EQ(TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RETURNCMD, 150, 160, 0, owner, nullptr), 0);
    escaping.join();
    PumpUntil(nullptr, [] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(g_commands.empty());
    DestroyMenu(bar);
    DestroyWindow(owner);
    UnregisterClassW(u"Test.X11.Menu", nullptr);
}

// A second process of the user's (a program started while the first
// runs, say) brings the first one's window forward through the bus: the
// window is raised and takes the keyboard focus on the screen.
TEST_F(X11Test, ASecondProcessRaisesAndFocusesAWindowThroughTheBus)
{
    const HWND wanted = MakeWindow(u"Test.X11.Bus", &DefWindowProcW, 100, 100);
    const HWND other = MakeWindow(u"Test.X11.Pointer", &DefWindowProcW, 200, 100);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 2; }));
    ASSERT_TRUE(SetForegroundWindow(other));
    ASSERT_EQ(m_hands->MappedWindows()[1].x, 200);

    // The test program itself, headless, runs the second process's part.
    char exe[4096] {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    std::string filter = "--gtest_filter=X11BusPeer.BringsTheWindowForward";
    char* argv[] = { exe, filter.data(), nullptr };
    std::vector<std::string> environment { "SUITE_DISPLAY=headless", "SUITE_X11_BUS_PEER=1" };
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "SUITE_DISPLAY=", 14) != 0)
            environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t peer = -1;
    ASSERT_EQ(posix_spawn(&peer, exe, nullptr, nullptr, argv, envp.data()), 0);
    int status = -1;
    const bool ended = PumpUntil(nullptr, [&] { return waitpid(peer, &status, WNOHANG) == peer; }, std::chrono::seconds(10));
    if (!ended) {
        kill(peer, SIGKILL);
        waitpid(peer, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second process's part failed";
    EXPECT_TRUE(PumpUntil(nullptr, [&] {
        const auto mapped = m_hands->MappedWindows();
        return GetForegroundWindow() == wanted && mapped.size() == 2 && mapped[1].x == 100
            && m_hands->Focused() == mapped[1].window;
    }));
    DestroyWindow(wanted);
    DestroyWindow(other);
    UnregisterClassW(u"Test.X11.Bus", nullptr);
    UnregisterClassW(u"Test.X11.Pointer", nullptr);
}

// The second process of the test above; run by it alone.
TEST(X11BusPeer, BringsTheWindowForward)
{
    if (std::getenv("SUITE_X11_BUS_PEER") == nullptr)
        GTEST_SKIP() << "run by ASecondProcessRaisesAndFocusesAWindowThroughTheBus";
    const HWND found = FindWindowW(u"Test.X11.Bus", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(SetForegroundWindow(found));
}

std::vector<std::u16string> g_dropped;
int g_drops = 0;

LRESULT DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DROPFILES) {
        const HDROP drop = reinterpret_cast<HDROP>(wParam);
        ++g_drops;
        for (UINT i = 0; i < DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0); ++i) {
            char16_t path[512] {};
            DragQueryFileW(drop, i, path, 512);
            g_dropped.emplace_back(path);
        }
        DragFinish(drop);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Another client drops files with XDND: local file URIs arrive as one
// WM_DROPFILES; a remote or non-file URI and another type are refused.
// A window that takes files by its style alone (WS_EX_ACCEPTFILES, as a
// dialog template gives it), with no DragAcceptFiles in the program, gets
// them from the display; one without it refuses. Before any DragAcceptFiles
// of this process.
TEST_F(X11Test, FilesDropOnAWindowThatTakesThemByStyleAlone)
{
    g_drops = 0;
    g_dropped.clear();
    const struct {
        DWORD exStyle;
        bool taken;
    } cases[] = { { WS_EX_ACCEPTFILES, true }, { 0, false } };
    for (const auto& c : cases) {
        WNDCLASSW wc;
        wc.lpfnWndProc = &DropProc;
        wc.lpszClassName = u"Test.X11.StyleDrop";
        RegisterClassW(&wc);
        const HWND window = CreateWindowExW(c.exStyle, u"Test.X11.StyleDrop", u"W", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
            100, 100, 300, 200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
        const CXTestClient::CDropAnswer answer
            = DropFrom(m_hands->MappedWindows()[0].window, 200, 180, "file:///tmp/one.txt\r\n", "text/uri-list");
        EXPECT_EQ(answer.accepted, c.taken);
        EXPECT_EQ(answer.finishedAccepted, c.taken);
        EXPECT_EQ(g_drops, c.taken ? 1 : 0);
        g_drops = 0;
        DestroyWindow(window);
        UnregisterClassW(u"Test.X11.StyleDrop", nullptr);
    }
    EXPECT_EQ(g_dropped, std::vector<std::u16string> { u"/tmp/one.txt" });
    g_dropped.clear();
}

TEST_F(X11Test, XdndDropsOfFilesAndRefusals)
{
    const HWND window = MakeWindow(u"Test.X11.Drop", &DropProc, 100, 100);
    DragAcceptFiles(window, TRUE);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    const unsigned long xid = m_hands->MappedWindows()[0].window;
    const auto drop = [&](const std::string& data, const char* type) { return DropFrom(xid, 200, 180, data, type); };

    auto answer = drop("# two files\r\nfile:///tmp/a%20b.txt\r\nfile://localhost/tmp/%E6%97%A5.mpg\r\n", "text/uri-list");
    EXPECT_TRUE(answer.status && answer.accepted && answer.finished && answer.finishedAccepted);
    EXPECT_EQ(g_drops, 1);
    EXPECT_EQ(g_dropped, (std::vector<std::u16string> { u"/tmp/a b.txt", u"/tmp/\u65E5.mpg" }));

    const struct {
        const char* data;
        const char* type;
        bool accepted;
    } refused[] = {
        { "http://example.com/a.txt\r\n", "text/uri-list", true },
        { "file://otherhost/tmp/a.txt\r\n", "text/uri-list", true },
        { "file:///tmp/a%2\r\n", "text/uri-list", true },
        { "file:///tmp/a.txt\r\n", "text/plain", false },
    };
    for (const auto& c : refused) {
        answer = drop(c.data, c.type);
        EXPECT_TRUE(answer.status) << c.data;
        EXPECT_EQ(answer.accepted, c.accepted) << c.data;
        EXPECT_FALSE(answer.finishedAccepted) << c.data;
    }
    EXPECT_EQ(g_drops, 1) << "nothing more was dropped";
    DestroyWindow(window);
    UnregisterClassW(u"Test.X11.Drop", nullptr);
}

// A window with an OLE drop target gets an XDND drop of files from another
// client as OLE steps, the paths in the data object.
TEST_F(X11Test, XdndDropsReachAnOleDropTarget)
{
    struct CTarget : COleDropTarget {
        DROPEFFECT OnDragEnter(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
        DROPEFFECT OnDragOver(CWnd*, COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
        BOOL OnDrop(CWnd*, COleDataObject* data, DROPEFFECT, CPoint) override
        {
            files = data->GetFileList();
            ++drops;
            return TRUE;
        }
        std::vector<std::u16string> files;
        int drops { 0 };
    };
    const HWND window = MakeWindow(u"Test.X11.OleDrop", &DefWindowProcW, 100, 100);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    CWnd wnd;
    wnd.Attach(window);
    CTarget target;
    ASSERT_TRUE(target.Register(&wnd));
    const auto answer
        = DropFrom(m_hands->MappedWindows()[0].window, 200, 180, "file:///tmp/a%20b.txt\r\nfile:///tmp/c.mpg\r\n", "text/uri-list");
    EXPECT_TRUE(answer.status && answer.accepted && answer.finished && answer.finishedAccepted);
    EXPECT_EQ(target.drops, 1);
    EXPECT_EQ(target.files, (std::vector<std::u16string> { u"/tmp/a b.txt", u"/tmp/c.mpg" }));
    target.Revoke();
    wnd.Detach();
    DestroyWindow(window);
    UnregisterClassW(u"Test.X11.OleDrop", nullptr);
}

// Escape typed on the screen ends a modal dialog whose timer keeps firing;
// the dialog is marked modal and kept with its owner.
TEST_F(X11Test, EscapeEndsAModalDialogWhileItsTimerFires)
{
    struct CState {
        CXTestClient* hands;
        int ticks { 0 };
        std::string transientFor;
        std::string state;
        unsigned long ownerXid { 0 };
        unsigned long dialogXid { 0 };
        unsigned long focused { 0 };
    };
    static CState state;
    state = CState {};
    state.hands = m_hands.get();
    const auto proc = [](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            SetTimer(dialog, 1, 15, nullptr);
            SetTimer(dialog, 2, 3000, nullptr); // the bound on a test that hangs
            return TRUE;
        }
        if (message == WM_TIMER && wParam == 1 && ++state.ticks == 3) {
            // The top window is the dialog, kept with its disabled owner.
            const auto mapped = state.hands->MappedWindows();
            state.transientFor = state.hands->Property(mapped.back().window, "WM_TRANSIENT_FOR");
            state.state = state.hands->Property(mapped.back().window, "_NET_WM_STATE");
            state.dialogXid = mapped.back().window;
            // Focus given to the disabled owner goes to the dialog.
            state.hands->FocusWindow(state.ownerXid);
        }
        if (message == WM_TIMER && wParam == 1 && state.ticks == 6) {
            state.focused = state.hands->Focused();
            const POINT middle = CentreOf(dialog);
            state.hands->MoveTo(middle.x, middle.y);
            state.hands->Key("Escape");
        }
        if (message == WM_TIMER && wParam == 2)
            EndDialog(dialog, -2);
        return FALSE;
    };
    const HWND owner = MakeWindow(u"Test.X11.Owner", &DefWindowProcW, 20, 20);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    const std::uint32_t ownerXid = static_cast<std::uint32_t>(m_hands->MappedWindows()[0].window);
    state.ownerXid = ownerXid;
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(100), owner, proc, 0), IDCANCEL);
    EXPECT_GE(state.ticks, 6);
    EXPECT_EQ(state.focused, state.dialogXid);
    EXPECT_EQ(state.transientFor, std::string(reinterpret_cast<const char*>(&ownerXid), 4));
    const std::uint32_t modal = m_hands->AtomOf("_NET_WM_STATE_MODAL");
    EXPECT_EQ(state.state, std::string(reinterpret_cast<const char*>(&modal), 4));
    DestroyWindow(owner);
}

// On a display a message box waits for the user: it sits centred on its
// owner, and Enter, Esc, Tab and a button's letter answer it as typed.
TEST_F(X11Test, AMessageBoxWaitsForTheUsersKeysAndSitsCentredOnItsOwner)
{
    struct CCase {
        UINT flags;
        std::vector<const char*> keys;
        int answer;
    };
    const CCase cases[] = {
        { MB_YESNOCANCEL, { "n" }, IDNO },
        { MB_OKCANCEL, { "Escape" }, IDCANCEL },
        { MB_YESNO, { "Escape", "Tab", "Return" }, IDNO },
        { MB_OK | MB_ICONEXCLAMATION, { "Return" }, IDOK },
    };
    struct CState {
        CXTestClient* hands { nullptr };
        const CCase* current { nullptr };
        int ticks { 0 };
        RECT box {};
    };
    static CState state;
    state = CState {};
    state.hands = m_hands.get();
    const HWND owner = MakeWindow(u"Test.X11.BoxOwner", &DefWindowProcW, 100, 60);
    ASSERT_TRUE(PumpUntil(nullptr, [&] { return m_hands->MappedWindows().size() == 1; }));
    const RECT around = ScreenRectOf(owner);
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
        ++state.ticks;
        if (state.ticks == 4) {
            // Nothing has answered the box by itself meanwhile.
            const HWND box = FindWindowW(nullptr, u"Asked");
            state.box = box != nullptr ? ScreenRectOf(box) : RECT {};
            state.hands->FocusWindow(state.hands->MappedWindows().back().window);
        }
        if (state.ticks == 6)
            for (const char* key : state.current->keys)
                state.hands->Key(key);
        if (state.ticks == 60) // the bound on a box that never ends
            if (const HWND box = FindWindowW(nullptr, u"Asked"))
                PostMessageW(box, WM_COMMAND, 0x7FFF, 0);
    });
    for (const CCase& c : cases) {
        state.current = &c;
        state.ticks = 0;
        EXPECT_EQ(MessageBoxW(owner, u"Go on?", u"Asked", c.flags), c.answer) << c.flags;
        EXPECT_GE(state.ticks, 6) << c.flags;
        EXPECT_NEAR((state.box.left + state.box.right) / 2, (around.left + around.right) / 2, 1) << c.flags;
        EXPECT_NEAR((state.box.top + state.box.bottom) / 2, (around.top + around.bottom) / 2, 1) << c.flags;
    }
    KillTimer(nullptr, timer);
    // A test that queues the answer still gets it at once.
    CHeadlessMessageBoxes::QueueAnswer(IDRETRY);
    EXPECT_EQ(MessageBoxW(owner, u"Again?", u"Asked", MB_RETRYCANCEL), IDRETRY);
    CHeadlessMessageBoxes::Take();
    DestroyWindow(owner);
}

// Asked for X11 with no server, and losing the server: a message and a
// failing exit, never a hang.
TEST(X11DisplayChoice, NoServerOrALostOneEndsTheProgramWithAMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DISPLAY", ":9876", 1);
            setenv("SUITE_DISPLAY", "x11", 1);
            DisplayBackend();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Cannot use the X11 display \":9876\"");
    EXPECT_EXIT(
        {
            setenv("SUITE_DISPLAY", "wayland", 1);
            DisplayBackend();
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "SUITE_DISPLAY must be");
    EXPECT_EXIT(
        {
            CXvfbServer server(320, 240);
            setenv("DISPLAY", server.Name().c_str(), 1);
            setenv("SUITE_DISPLAY", "x11", 1);
            if (DisplayBackend() == nullptr)
                std::exit(2);
            server.Stop();
            // The loss ends the process as soon as it is seen; the bound
            // only keeps a fault from hanging the test.
            Sleep(60000);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "connection to the X server was lost");
}

} // namespace
