// The main dialog on an Xvfb display of the test's own: what the screen
// shows of its page buttons, banner and status band at the smallest size and
// a large one, and its corner dragged with XTEST.

#include "discwright/app/DlgDVDMenuLayout.h"
#include "discwright/common/ColourScheme.h"
#include "discwright/app/tests/MainDialogStart.h"
#include "platform/gdi/Drawing.h"
#include "platform/testing/ScreenWait.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/tests/X11TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// A picture of the program's, tinted as the dialog tints it, read pixel by
// pixel as 0x00RRGGBB.
class CTintedPicture {
public:
    explicit CTintedPicture(UINT id)
        : m_bitmap(TintBitmap(LoadBitmapW(AfxFindBitmapResourceHandle(id), MAKEINTRESOURCEW(id))))
    {
        m_dc = CreateCompatibleDC(nullptr);
        SelectObject(m_dc, m_bitmap);
        BITMAP info {};
        GetObjectW(m_bitmap, sizeof info, &info);
        width = info.bmWidth;
        height = info.bmHeight;
    }
    ~CTintedPicture()
    {
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    CTintedPicture(const CTintedPicture&) = delete;
    CTintedPicture& operator=(const CTintedPicture&) = delete;

    std::uint32_t At(int x, int y) const
    {
        const COLORREF c = GetPixel(m_dc, x, y);
        return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    }

    int width { 0 };
    int height { 0 };

private:
    HBITMAP m_bitmap { nullptr };
    HDC m_dc { nullptr };
};

std::uint32_t Screen(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }

class MainDialogX11 : public ::testing::Test {
protected:
    // The server lives as long as the process: the window layer keeps its
    // connection to the end, and the server ends with the process.
    static void SetUpTestSuite()
    {
        s_server = new CXvfbServer(1400, 1100);
        ASSERT_TRUE(s_server->Started()) << s_server->Failure();
        setenv("DISPLAY", s_server->Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
    }
    void SetUp() override
    {
        m_started.Start(MainDialogMode::Normal);
        ASSERT_FALSE(HasFatalFailure());
        m_hands = std::make_unique<CXTestClient>(s_server->Name());
        ASSERT_TRUE(m_hands->Connected());
        SetWindowPos(Dialog(), nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        Settle();
    }

    HWND Dialog() const { return m_started.Hwnd(); }

    // The dialog's messages handled and its picture drawn: it holds still
    // on the screen (a busy machine takes longer, never a wrong picture).
    void Settle()
    {
        PumpUntil(nullptr, [] { return false; }, std::chrono::milliseconds(300));
        FlushX11Display();
        RECT r {};
        GetWindowRect(Dialog(), &r);
        EXPECT_TRUE(WaitForStillPicture(*m_hands, r.left, r.top, Width(r), Height(r), testing_wait::kGenerous, [] {
            PumpUntil(nullptr, [] { return false; }, std::chrono::milliseconds(20));
            FlushX11Display();
        })) << "the dialog's picture keeps changing";
    }

    CScreenImage Shot()
    {
        RECT r {};
        GetWindowRect(Dialog(), &r);
        return m_hands->Capture(r.left, r.top, Width(r), Height(r));
    }

    // A control's rectangle on the screen.
    RECT OnScreen(int id) const
    {
        RECT r {};
        GetWindowRect(GetDlgItem(Dialog(), id), &r);
        return r;
    }

    // The page buttons show their sheets' cells: Movie pressed, the pages
    // not reached yet disabled (no title yet). The top and bottom rows and
    // the side columns hold no text.
    void ExpectPageButtons(const CScreenImage& shot)
    {
        const int states[kDvdMenuPageCount] = { 0, BIS_PRESSED, BIS_DISABLED, BIS_DISABLED, BIS_DISABLED };
        for (int page = 1; page < kDvdMenuPageCount; ++page) {
            const CTintedPicture sheet(kPageSheets[page]);
            ASSERT_EQ(sheet.width, 780);
            const RECT r = OnScreen(IDC_DVDMENU_PAGE_START + page);
            ASSERT_EQ(Width(r), 130);
            int wrong = 0;
            for (int y : { 0, 1, 2, 32, 33, 34 })
                for (int x = 0; x < 130; ++x)
                    wrong += shot.At(r.left + x, r.top + y) != sheet.At(states[page] * 130 + x, y) ? 1 : 0;
            for (int y = 0; y < 35; ++y)
                for (int x : { 0, 1, 128, 129 })
                    wrong += shot.At(r.left + x, r.top + y) != sheet.At(states[page] * 130 + x, y) ? 1 : 0;
            EXPECT_EQ(wrong, 0) << "page button " << page;
        }
    }

    // The banner's first and last columns are the picture's.
    void ExpectBanner(const CScreenImage& shot)
    {
        const CTintedPicture banner(IDB_DVDMENU_BANNER);
        const RECT r = OnScreen(IDC_DVDMENU_BANNER);
        ASSERT_EQ(Height(r), banner.height);
        int wrong = 0;
        for (int y = 0; y < banner.height; ++y) {
            wrong += shot.At(r.left, r.top + y) != banner.At(0, y) ? 1 : 0;
            wrong += shot.At(r.right - 1, r.top + y) != banner.At(banner.width - 1, y) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
    }

    // The status band's two frames and its fill, at the band's full width.
    void ExpectStatusBand(const CScreenImage& shot)
    {
        const RECT r = OnScreen(IDC_DVDMENU_STATUS_BAND);
        RECT client {};
        GetClientRect(Dialog(), &client);
        EXPECT_EQ(Width(r), Width(client) - 14);
        EXPECT_EQ(shot.At(r.left + 3, r.top), Screen(TintColor(0x99A8AC)));
        EXPECT_EQ(shot.At(r.right - 1, r.top + 3), 0xFFFFFFu);
        EXPECT_EQ(shot.At(r.left + 3, r.top + 1), Screen(TintColor(0x646F71)));
        EXPECT_EQ(shot.At(r.right - 2, r.bottom - 3), Screen(TintColor(0xE2EFF1)));
        EXPECT_EQ(shot.At(r.left + 2, r.top + 2), Screen(GetSkinColor(15)));
    }

    // The rules that follow the client size.
    void ExpectLaidOutFor(const RECT& client)
    {
        const RECT back = RectInDialog(Dialog(), GetDlgItem(Dialog(), IDC_DVDMENU_RETURN));
        EXPECT_EQ(back.right, client.right - 4);
        EXPECT_EQ(Width(RectInDialog(Dialog(), GetDlgItem(Dialog(), IDC_DVDMENU_BANNER))), Width(client));
        const RECT burn = RectInDialog(Dialog(), GetDlgItem(Dialog(), IDC_DVDMENU_BURN));
        EXPECT_EQ(burn.right, client.right - 4);
        EXPECT_EQ(burn.bottom, client.bottom - 4);
        EXPECT_EQ(RectInDialog(Dialog(), GetDlgItem(Dialog(), IDC_DVDMENU_OUTPUT_TABS)).right, client.right);
    }

    static CXvfbServer* s_server;
    CStartedMainDialog m_started;
    std::unique_ptr<CXTestClient> m_hands;
};

CXvfbServer* MainDialogX11::s_server = nullptr;

TEST_F(MainDialogX11, SmallestAndLargeSizesShowButtonsBannerAndStatusBand)
{
    for (const SIZE size : { SIZE { 1, 1 }, SIZE { 1280, 1000 } }) {
        SetWindowPos(Dialog(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        Settle();
        RECT window {};
        GetWindowRect(Dialog(), &window);
        if (size.cx == 1) {
            MINMAXINFO limits {};
            SendMessageW(Dialog(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            EXPECT_EQ(Width(window), limits.ptMinTrackSize.x);
            EXPECT_EQ(Height(window), limits.ptMinTrackSize.y);
            // The window manager is told the same smallest size.
            unsigned long xid = 0;
            for (const CXTestClient::CPlace& place : m_hands->MappedWindows())
                if (place.x == window.left && place.y == window.top)
                    xid = place.window;
            ASSERT_NE(xid, 0u);
            const std::string bytes = m_hands->Property(xid, "WM_NORMAL_HINTS");
            std::vector<std::uint32_t> hints(bytes.size() / 4);
            std::memcpy(hints.data(), bytes.data(), hints.size() * 4);
            ASSERT_GE(hints.size(), 7u);
            EXPECT_EQ(hints[0] & 0x10, 0x10u) << "PMinSize";
            EXPECT_EQ(hints[5], static_cast<std::uint32_t>(limits.ptMinTrackSize.x));
            EXPECT_EQ(hints[6], static_cast<std::uint32_t>(limits.ptMinTrackSize.y));
        } else {
            EXPECT_EQ(Width(window), 1280);
            EXPECT_EQ(Height(window), 1000);
        }
        const CScreenImage shot = Shot();
        ExpectPageButtons(shot);
        ExpectBanner(shot);
        ExpectStatusBand(shot);
    }
}

TEST_F(MainDialogX11, DraggingTheCornerLaysTheDialogOutAgain)
{
    RECT before {};
    GetWindowRect(Dialog(), &before);
    // The hands run beside the dialog's thread, which is in the sizing loop
    // while the button is down.
    std::atomic<bool> done { false };
    std::thread hands([&] {
        CXTestClient drag(s_server->Name());
        drag.MoveTo(before.right - 2, before.bottom - 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        drag.Button(1, true);
        for (int step = 1; step <= 10; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            drag.MoveTo(before.right - 2 + step * 20, before.bottom - 2 + step * 15);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        drag.Button(1, false);
        done = true;
    });
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return done.load(); }, std::chrono::seconds(10)));
    hands.join();
    // The release handled: the dialog has its new size.
    RECT after {};
    PumpUntil(nullptr, [&] {
        GetWindowRect(Dialog(), &after);
        return Width(after) == Width(before) + 200 && Height(after) == Height(before) + 150;
    });
    Settle();
    GetWindowRect(Dialog(), &after);
    EXPECT_EQ(Width(after), Width(before) + 200);
    EXPECT_EQ(Height(after), Height(before) + 150);
    RECT client {};
    GetClientRect(Dialog(), &client);
    ExpectLaidOutFor(client);
    const CScreenImage shot = Shot();
    ExpectBanner(shot);
    ExpectStatusBand(shot);
}

} // namespace
