// The skinned look on an Xvfb display of the test's own: what the screen
// shows of a skinned dialog and a skinned message box.
#include "makerlibs/vekgui/VekGuiMessageBox.h"
#include "makerlibs/vekgui/tests/VekGuiTestSupport.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/MessageBox.h"

#include <chrono>
#include <cstdlib>
#include <memory>

using namespace vekgui_test;

namespace {

std::uint32_t Rgb(unsigned hex) { return hex; }

RECT ScreenRectOf(HWND hwnd)
{
    RECT r {};
    GetWindowRect(hwnd, &r);
    return r;
}

bool PumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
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

class VekGuiX11Test : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
        s_skins = std::make_unique<CShippedSkins>();
        s_skins->Apply(u"Graphite");
    }
    static void TearDownTestSuite() { s_skins.reset(); }
    void SetUp() override
    {
        RegisterTestResources();
        m_hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(m_hands->Connected());
    }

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
    ASSERT_TRUE(PumpUntil([&] {
        return (GetQueueStatus(QS_PAINT) & QS_PAINT) == 0 && Shot(dialog).At(r.left + 40, r.top + 3) == Rgb(kCaption);
    }));
    const CScreenImage shot = Shot(dialog);
    EXPECT_EQ(shot.At(r.left, r.top), Rgb(kFrame));
    EXPECT_EQ(shot.At(r.right - 1, r.bottom - 1), Rgb(kFrame));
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
    static std::vector<std::uint32_t> s_seen;
    s_hands = m_hands.get();
    s_seen.clear();
    WNDCLASSW wc {};
    wc.lpszClassName = u"VekGuiX11Test.Probe";
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wp, LPARAM lp) -> LRESULT {
        if (message != WM_APP)
            return DefWindowProcW(hwnd, message, wp, lp);
        const HWND box = FindWindowW(nullptr, u"Skinned box");
        if (box == nullptr)
            return 0;
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        const RECT r = ScreenRectOf(box);
        FlushX11Display();
        const CScreenImage shot = s_hands->Capture(r.left, r.top, r.right - r.left, r.bottom - r.top);
        RECT button {};
        GetWindowRect(FindWindowExW(box, nullptr, u"Button", nullptr), &button);
        s_seen = { shot.At(r.left, r.top), shot.At(r.left + 40, r.top + 3), shot.At(r.left + 6, r.bottom - 6),
            shot.At(button.left + 1, button.top + 1) };
        return 0;
    };
    RegisterClassW(&wc);
    const HWND probe = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    PostMessageW(probe, WM_APP, 0, 0);
    // On a display the user answers; this one is given beforehand.
    CHeadlessMessageBoxes::QueueAnswer(IDOK);
    EXPECT_EQ(VekGuiMessageBox(u"The connection test passed.", MB_OK | MB_ICONINFORMATION, 0, u"Skinned box", nullptr,
                  nullptr),
        IDOK);
    DestroyWindow(probe);
    CHeadlessMessageBoxes::Take();
    ASSERT_EQ(s_seen.size(), 4u) << "the box was not up when its loop ran";
    EXPECT_EQ(s_seen[0], Rgb(kFrame));
    EXPECT_EQ(s_seen[1], Rgb(kCaption));
    EXPECT_EQ(s_seen[2], Rgb(kDialog));
    EXPECT_EQ(s_seen[3], Rgb(kFace));
}
