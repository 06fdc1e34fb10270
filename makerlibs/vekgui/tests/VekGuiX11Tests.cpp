// The skinned look on an Xvfb display of the test's own: what the screen
// shows of a skinned dialog and a skinned message box.
#include "makerlibs/vekgui/VekGuiMenu.h"
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "makerlibs/vekgui/tests/VekGuiTestSupport.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/MessageBox.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace vekgui_test;

namespace {

// Pixels read from the screen are 0xRRGGBB words, so the constants below compare as written. A
// COLORREF holds red in its low byte and would have to be swapped first.
std::uint32_t Rgb(unsigned hex) { return hex; }

// Screen coordinates with an exclusive right and bottom: the last pixel inside the window is at
// right - 1, bottom - 1.
RECT ScreenRectOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

// Runs this thread's message loop until done() holds, or gives false after a minute. The condition
// is tested before the first wait, so one that already holds costs no time.
bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // With no handles this waits for input alone. The 20 ms limit matters because some
        // conditions change without a message here, such as a pixel on the server or another
        // client's view of the mapped windows.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

// Graphite's colours (skinlib/skins/10-graphite.vgskin).
constexpr unsigned kDialog = 0x383838, kCaption = 0x1E5A8C, kFrame = 0x101010, kFace = 0x4A4A4A;

// The server and the skins serve the whole suite, while each test gets an X client of its own that
// reads the screen as a separate connection.
class VekGuiX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        // Both variables are set before DisplayBackend() is asked for below, so a backend that
        // reads them finds the test's server and not the user's display.
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
        s_skins = std::make_unique<CShippedSkins>();
        s_skins->Apply(u"Graphite");
    }
    static void TearDownTestSuite() { s_skins.reset(); }
    void SetUp() override
    {
        // Done again for each test, because the menu test registers a script of its own.
        RegisterTestResources();
        m_hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(m_hands->Connected());
    }

    // Captures the piece of the screen under the window, so anything on top of it would show too.
    // The image is addressed in screen coordinates, which is why callers pass r.left + 40 and not
    // 40.
    CScreenImage Shot(HWND hwnd)
    {
        const RECT r = ScreenRectOf(hwnd);
        FlushX11Display(); // what the windows drew reaches the server now, not at the next gathered put
        return m_hands->Capture(r.left, r.top, r.right - r.left, r.bottom - r.top);
    }

    static std::unique_ptr<CShippedSkins> s_skins;
    std::unique_ptr<CXTestClient> m_hands;
};

std::unique_ptr<CShippedSkins> VekGuiX11Test::s_skins;

} // namespace

TEST_F(VekGuiX11Test, ASkinnedDialogShowsTheSkinsFrameCaptionAndColours)
{
    CAllControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(kAllControls));
    dialog.ShowWindow(SW_SHOW);
    dialog.UpdateWindow();
    const RECT r = ScreenRectOf(dialog);
    // The capture is taken only when no paint is flagged. The caption pixel then proves that the
    // drawing has reached the server, not merely that it was asked for.
    ASSERT_TRUE(PumpUntil([&] {
        return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && Shot(dialog).At(r.left + 40, r.top + 3) == Rgb(kCaption);
    }));
    const CScreenImage shot = Shot(dialog);
    EXPECT_EQ(shot.At(r.left, r.top), Rgb(kFrame));
    EXPECT_EQ(shot.At(r.right - 1, r.bottom - 1), Rgb(kFrame));
    // Counts along a row one pixel high. In a window 400 wide, 392 pixels are looked at and more
    // than 200 must have the caption's colour, which leaves room for the title and the buttons.
    EXPECT_GT(shot.Count(r.left + 4, r.top + 3, r.right - 4, r.top + 4, Rgb(kCaption)), (r.right - r.left) / 2);
    EXPECT_EQ(shot.At(r.right - 20, r.bottom - 10), Rgb(kDialog));
    const RECT button = ScreenRectOf(dialog.m_button);
    EXPECT_EQ(shot.At(button.left + 1, button.top + 1), Rgb(kFace));
    dialog.DestroyWindow();
}

TEST_F(VekGuiX11Test, ASkinnedMessageBoxShowsTheSkinsFrameAndColours)
{
    // While the box is up its loop handles this window's message, which
    // draws the box and reads the screen.
    static CXTestClient* s_hands = nullptr;
    // Static, because a window procedure is a plain function pointer and a lambda that captures
    // does not convert to one. Both are set afresh below on each run.
    static std::vector<std::uint32_t> s_seen;
    s_hands = m_hands.get();
    s_seen.clear();
    WNDCLASSW wc {};
    wc.lpszClassName = u"VekGuiX11Test.Probe";
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wp, LPARAM lp) -> LRESULT {
        if (message != WM_APP)
            return DefWindowProcW(hwnd, message, wp, lp);
        // Without a box the list of samples stays empty, and the size check after the box has
        // closed reports it.
        const HWND box = FindWindowW(nullptr, u"Skinned box");
        if (box == nullptr)
            return 0;
        // RDW_UPDATENOW paints the box and its children before the call returns, so the capture
        // needs no waiting loop, only the flush.
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const RECT r = ScreenRectOf(box);
        FlushX11Display();
        const CScreenImage shot = s_hands->Capture(r.left, r.top, r.right - r.left, r.bottom - r.top);
        RECT button {};
        GetWindowRect(FindWindowExW(box, nullptr, u"Button", nullptr), &button);
        // The order is frame corner, caption, body near the lower left, button face. The
        // expectations at the end go by these positions.
        s_seen = { shot.At(r.left, r.top), shot.At(r.left + 40, r.top + 3), shot.At(r.left + 6, r.bottom - 6),
            shot.At(button.left + 1, button.top + 1) };
        return 0;
    };
    RegisterClassW(&wc);
    const HWND probe = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Posted, not sent: a sent message would run the procedure at once, before the box exists.
    // This one waits in the queue until the box's own loop fetches it.
    PostMessageW(probe, WM_APP, 0, 0);
    // On a display the user answers; this one is given beforehand.
    CHeadlessMessageBoxes::QueueAnswer(IDOK);
    EXPECT_EQ(VekGuiMessageBox(u"The connection test passed.", MB_OK | MB_ICONINFORMATION, 0, u"Skinned box", nullptr,
                  nullptr),
        IDOK);
    DestroyWindow(probe);
    CHeadlessMessageBoxes::Take();
    // An assertion and not an expectation, since the lines below index the four samples.
    ASSERT_EQ(s_seen.size(), 4u) << "the box was not up when its loop ran";
    EXPECT_EQ(s_seen[0], Rgb(kFrame));
    EXPECT_EQ(s_seen[1], Rgb(kCaption));
    EXPECT_EQ(s_seen[2], Rgb(kDialog));
    EXPECT_EQ(s_seen[3], Rgb(kFace));
}

// On the screen as on the pictures: the rows of a skinned list view (the
// selection with the focus) and of a drop list read at 4.5:1 and more.
TEST_F(VekGuiX11Test, ListRowsReadOnTheScreen)
{
    CAllControlsDialog dialog;
    ASSERT_TRUE(dialog.Create(kAllControls));
    dialog.ShowWindow(SW_SHOW);
    dialog.m_list.InsertColumn(0, u"Title", LVCFMT_LEFT, 90);
    for (const char16_t* text : { u"Title one", u"Title two" })
        dialog.m_list.InsertItem(dialog.m_list.GetItemCount(), text);
    // One row is selected with the focus and the next is left plain, so both looks can be measured
    // in one capture.
    dialog.m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    dialog.m_list.SetFocus();
    for (const char16_t* text : { u"Two", u"Three" })
        dialog.m_combo.AddString(text);
    dialog.UpdateWindow();
    CRect row;
    dialog.m_list.GetItemRect(0, &row, LVIR_BOUNDS);
    POINT origin { 0, 0 };
    // Item rectangles are relative to the list's client area. Adding its screen origin makes them
    // fit the captured image.
    ClientToScreen(dialog.m_list, &origin);
    // Turns the screen's 0xRRGGBB into the COLORREF that InkOf takes: 0xC8A050 becomes 0x0050A0C8.
    auto screenInk = [&](const CScreenImage& shot, RECT r) {
        return InkOf(r, [&](int x, int y) {
            const std::uint32_t rgb = shot.At(x, y);
            return static_cast<COLORREF>(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
        });
    };
    const RECT selected { origin.x + row.left + 2, origin.y + row.top, origin.x + row.left + 60, origin.y + row.bottom };
    // The row straight below the selected one, taken to be of the same height.
    const RECT plain { selected.left, selected.bottom, selected.right, selected.bottom + row.Height() };
    ASSERT_TRUE(PumpUntil([&] {
        return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && screenInk(Shot(dialog), selected).ground == Hex(0xC8A050);
    }));
    for (const RECT& r : { selected, plain }) {
        const CInk ink = screenInk(Shot(dialog), r);
        EXPECT_GE(ink.contrast, 4.5);
        EXPECT_GE(ink.readable, 8);
    }
    dialog.m_combo.ShowDropDown(TRUE);
    // An open drop list holds the mouse capture, which gives its window without a search.
    const HWND dropped = GetCapture();
    ASSERT_NE(dropped, nullptr);
    const LONG height = static_cast<LONG>(SendMessageW(dropped, LB_GETITEMHEIGHT, 0, 0));
    POINT top { 0, 0 };
    ClientToScreen(dropped, &top);
    for (int i = 0; i < 2; ++i) {
        const RECT r { top.x, top.y + i * height, top.x + 50, top.y + (i + 1) * height };
        // Declared outside the condition so that the contrast checked below comes from the same
        // capture that ended the wait.
        CInk ink;
        ASSERT_TRUE(PumpUntil([&] {
            ink = screenInk(Shot(dropped), r);
            return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && ink.readable >= 8;
        })) << i;
        EXPECT_GE(ink.contrast, 4.5) << i;
    }
    dialog.m_combo.ShowDropDown(FALSE);
    dialog.DestroyWindow();
}

// The skinned menu on the screen: the skin's face, text and greyed text,
// and an XTEST click on an item returns its command, posting nothing.
TEST_F(VekGuiX11Test, TheSkinnedMenuShowsInTheSkinsColoursAndAClickChooses)
{
    // Static, so that the pointer and size in the entry below stay valid even when a failed
    // assertion leaves the test early.
    static const std::string script = std::string("#define IDD_ALL 200\n") + kScript + kMenuScript;
    const CEmbeddedScript scripts[] = { { "vekgui-menu", script.c_str(), script.size() } };
    std::string error;
    ASSERT_TRUE(RegisterProgramResources(scripts, error)) << error;
    CAllControlsDialog owner;
    ASSERT_TRUE(owner.Create(kAllControls));
    owner.ShowWindow(SW_SHOW);
    // Exactly the dialog must be mapped before the menu opens, because the thread below knows the
    // menu by the count rising to two.
    ASSERT_TRUE(PumpUntil([&] { return m_hands->MappedWindows().size() == 1; }));
    ASSERT_TRUE(SetForegroundWindow(owner));
    CVekGuiMenu menu;
    ASSERT_TRUE(menu.LoadMenu(kTestMenu));
    CVekGuiMenu* popup = menu.GetSubMenu(0);
    ASSERT_NE(popup, nullptr);
    // Greys one item under its old id, so that there is greyed text to look for.
    ASSERT_TRUE(popup->ModifyMenu(32794, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 32794, u"&Delete"));

    // Graphite's menu colours: face, its text, the greyed text.
    constexpr std::uint32_t kMenuFace = 0x4A4A4A, kMenuText = 0xF0F0F0, kMenuGrey = 0x8A8A8A;
    struct CSeen {
        int face { 0 }, text { 0 }, grey { 0 };
        bool clicked { false };
    } seen;
    // TrackPopupMenu keeps this thread in its own loop, so the click has to come from another one
    // with its own connection. `seen` needs no lock, as it is read only after join(). Nothing
    // between here and join() may return early: destroying a joinable std::thread ends the
    // program.
    std::thread hands([&seen] {
        CXTestClient other(CXvfbServer::Shared().Name());
        // The menu's window and its drawing, with room for a busy machine.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto mapped = other.MappedWindows();
            if (mapped.size() != 2) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The dialog was mapped alone before, so the second entry is taken as the menu.
            const CXTestClient::CPlace& place = mapped[1];
            const CScreenImage shot = other.Capture(place.x, place.y, place.width, place.height);
            const int x1 = place.x + place.width, y1 = place.y + place.height;
            seen.face = shot.Count(place.x, place.y, x1, y1, kMenuFace);
            seen.text = shot.Count(place.x, place.y, x1, y1, kMenuText);
            seen.grey = shot.Count(place.x, place.y, x1, y1, kMenuGrey);
            // A menu caught half drawn is looked at again: the face must fill at least half of it,
            // and both text colours must appear.
            if (seen.face < place.width * place.height / 2 || seen.text == 0 || seen.grey == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5)); // not drawn yet
                continue;
            }
            // Three rows of one height round a 9-pixel separator, 3-pixel frame.
            const int row = (place.height - 6 - 9) / 3;
            // Aims at the middle of the third row. A menu 75 high has rows of (75 - 15) / 3 = 20,
            // so the click lands at 3 + 40 + 9 + 10 = 62, inside the row from 52 to 72.
            other.Click(place.x + 30, place.y + 3 + 2 * row + 9 + row / 2);
            seen.clicked = true;
            return;
        }
    });
    const UINT chosen = popup->TrackPopupMenu(TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, 150, 160, &owner);
    hands.join();
    EXPECT_TRUE(seen.clicked) << "face " << seen.face << " text " << seen.text << " grey " << seen.grey;
    EXPECT_EQ(chosen, 32796u);
    MSG msg;
    // The filter takes only this owner's WM_COMMAND, so other waiting messages cannot upset the
    // check.
    EXPECT_FALSE(PeekMessageW(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE)) << "returned, not posted";
    ASSERT_TRUE(PumpUntil([&] { return m_hands->MappedWindows().size() == 1; })) << "the menu's window is gone";
    owner.DestroyWindow();
    RegisterTestResources();
}
