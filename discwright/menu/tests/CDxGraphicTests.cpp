/*
 * Drives CDxGraphic through a Direct3D 9 device whose creation attempts, failures and monitor
 * layout the tests can set and read back. The fixture gives each test a fresh object and a visible
 * 1000 x 500 popup window. A test creates the device, fills texture slots through a lock, begins a
 * frame and draws. Results are then read either from the locked back buffer or, after Present,
 * from the pixels the window shows. The failure setting, the monitor layout and the recorded
 * attempts and message boxes live outside the fixture, so SetUp empties the records and TearDown
 * puts the settings back.
 */
#include "discwright/menu/CDxGraphic.h"

#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/tests/PixelChannels.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

// Sizes and points compare by their fields here.
static bool operator==(const SIZE& a, const SIZE& b) { return a.cx == b.cx && a.cy == b.cy; }
// Both operators stand in the global namespace, beside the types they compare, because EXPECT_EQ
// finds them by argument-dependent lookup. Inside the unnamed namespace below they would not be
// found.
static bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

namespace {

// Blends one channel as the device does: (s * fs + d * fd) / 255.
int Mix(int s, int fs, int d, int fd) { return (s * fs + d * fd + 127) / 255; }

class DxGraphicTest : public ::testing::Test {
protected:
    // Needs the window class registered first, since CreateWindowExW looks it up by name. An
    // ASSERT failing in SetUp keeps the test body from running, so the tests may rely on m_window.
    void SetUp() override
    {
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"Test.DxGraphic";
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window = CreateWindowExW(0, u"Test.DxGraphic", u"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 500, nullptr, nullptr,
            nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        UpdateWindow(m_window);
        // Taking the records empties them. Whatever an earlier test left behind would otherwise be
        // counted in the exact numbers of attempts and boxes expected below.
        CHeadlessMessageBoxes::Take();
        TakeDeviceCreationAttempts();
    }
    void TearDown() override
    {
        // The device goes before the window it was created for, and the window before its class,
        // which cannot be unregistered while a window of it exists.
        m_graphic.ReleaseDevice();
        DestroyWindow(m_window);
        UnregisterClassW(u"Test.DxGraphic", nullptr);
        // Failure and layout are shared by all tests in the process. A failure left set would make
        // the next test's CreateDevice fail as well.
        SetDeviceCreationFailure(S_OK);
        SetMonitorLayout({});
    }

    // A slot holding a w x h image whose pixels `pixel(x, y)` gives.
    template <class F>
    void Fill(int slot, int w, int h, F pixel)
    {
        // An ASSERT failing here leaves Fill but not the calling test, which then goes on with an
        // unfilled slot.
        ASSERT_TRUE(m_graphic.CreateTexture(slot, w, h));
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_TRUE(m_graphic.LockTexture(slot, &bits, &pitch));
        // Rows are pitch bytes apart, not w * 4, because the texture is wider than the image: a 40
        // pixel wide image sits in a 64 pixel wide texture, so row 1 starts at byte 256 and not at
        // 160. Texels outside w x h keep the zero they were created with.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(bits) + y * pitch)[x] = pixel(x, y);
        ASSERT_TRUE(m_graphic.UnlockTexture(slot));
    }
    void Solid(int slot, int w, int h, std::uint32_t colour)
    {
        Fill(slot, w, h, [colour](int, int) { return colour; });
    }
    // The back buffer's pixel, read through LockBackBuffer.
    struct CBackBuffer {
        const std::uint8_t* bits { nullptr };
        int pitch { 0 };
        // The coordinates are not checked, and the pointer holds just between Lock and
        // UnlockBackBuffer.
        std::uint32_t At(int x, int y) const { return reinterpret_cast<const std::uint32_t*>(bits + y * pitch)[x]; }
    };
    // Uses EXPECT because ASSERT needs a function returning void. The caller has to call
    // UnlockBackBuffer when it has finished reading.
    CBackBuffer Lock()
    {
        CBackBuffer out;
        void* bits = nullptr;
        SIZE size {};
        int bpp = 0;
        EXPECT_TRUE(m_graphic.LockBackBuffer(&bits, &out.pitch, &size, &bpp));
        EXPECT_EQ(bpp, 32);
        EXPECT_EQ(size, m_graphic.BackBufferSize());
        out.bits = static_cast<const std::uint8_t*>(bits);
        return out;
    }

    HWND m_window { nullptr };
    // GoogleTest builds a new fixture for each test, so the texture slots and the list of monitor
    // rectangles start afresh here.
    CDxGraphic m_graphic;
};

TEST_F(DxGraphicTest, TheBackBufferCoversTheMonitorsAtMost16By9)
{
    ASSERT_TRUE(m_graphic.CreateDevice(m_window));
    EXPECT_EQ(m_graphic.BackBufferSize(), (SIZE { 1920, 1080 }));
    const auto attempts = TakeDeviceCreationAttempts();
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].format, D3DFMT_X8R8G8B8);
    // One attempt was enough, so this is the first of the ways: mixed vertex processing with the
    // multithreaded flag, which the presentation from a second thread further down depends on.
    EXPECT_EQ(attempts[0].behaviour, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);

    // Two monitors side by side, 2560 x 1024 together, which is wider than 16:9. The height is
    // kept and the width cut: 1024 * 16 / 9 is 1820.4, expected as 1821.
    SetMonitorLayout({ { { 0, 0, 1280, 1024 }, { 0, 0, 1280, 1024 } }, { { 1280, 0, 2560, 1024 }, { 1280, 0, 2560, 1024 } } });
    CDxGraphic twoMonitors;
    ASSERT_TRUE(twoMonitors.CreateDevice(m_window));
    EXPECT_EQ(twoMonitors.BackBufferSize(), (SIZE { 1821, 1024 }));
    // The list grows at every creation: the first device's monitor stays in
    // it, so the back buffer never shrinks for an object.
    ASSERT_TRUE(m_graphic.CreateDevice(m_window));
    // One rectangle from the first creation and two from this one. The list now reaches 2560
    // across, but the height is still 1080, and 1080 * 16 / 9 gives 1920 again.
    EXPECT_EQ(m_graphic.MonitorRects().size(), 3u);
    EXPECT_EQ(m_graphic.BackBufferSize(), (SIZE { 1920, 1080 }));
    // A layout taller than 16:9 is kept as it is.
    SetMonitorLayout({ { { 0, 0, 800, 600 }, { 0, 0, 800, 600 } }, { { 0, 600, 800, 1200 }, { 0, 600, 800, 1200 } } });
    // A new object is needed, as m_graphic still holds the wider monitors in its list. For 1200
    // rows the limit would be 2133 columns, so the 800 stay uncut.
    CDxGraphic fresh;
    ASSERT_TRUE(fresh.CreateDevice(m_window));
    EXPECT_EQ(fresh.BackBufferSize(), (SIZE { 800, 1200 }));
}

TEST_F(DxGraphicTest, CreationTriesTheFourWaysAndGivesUpAfterTenRounds)
{
    // The first two ways fail: the third, the display's format, serves.
    SetDeviceCreationFailure(D3DERR_NOTAVAILABLE, 2);
    ASSERT_TRUE(m_graphic.CreateDevice(m_window));
    auto attempts = TakeDeviceCreationAttempts();
    // Two refusals and the attempt that succeeded. Creation stops there, and no message box
    // appears for failures that a later way makes good.
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[1].behaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    EXPECT_EQ(attempts[2].behaviour, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED);
    EXPECT_TRUE(CHeadlessMessageBoxes::Take().empty());

    // Given without a count, the failure lasts until it is set again, so all the attempts fail.
    // The object still has the device from the call above, and the refusals at the end show that a
    // failed creation leaves it without one.
    SetDeviceCreationFailure(D3DERR_OUTOFVIDEOMEMORY);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_graphic.CreateDevice(m_window));
    // Ten rounds have nine pauses of 50 ms between them, 450 ms in all. Just the lower bound is
    // checked, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(9 * 50));
    attempts = TakeDeviceCreationAttempts();
    // Four ways in each of ten rounds. Mixed and software processing alternate, so the odd indices
    // carry the software flag.
    ASSERT_EQ(attempts.size(), 40u);
    for (size_t i = 0; i < attempts.size(); ++i)
        EXPECT_EQ(attempts[i].behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING, i % 2 == 1 ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : 0u) << i;
    const auto boxes = CHeadlessMessageBoxes::Take();
    // One box for the whole series and not one per attempt, with the name of the error code as its
    // text.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"D3DERR_OUTOFVIDEOMEMORY");
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, MB_ICONSTOP);

    // Without a device every operation is refused and nothing is drawn.
    void* bits = nullptr;
    int pitch = 0, bpp = 0;
    SIZE size {};
    EXPECT_FALSE(m_graphic.CreateTexture(0, 4, 4));
    EXPECT_FALSE(m_graphic.LockTexture(0, &bits, &pitch));
    EXPECT_FALSE(m_graphic.UnlockTexture(0));
    EXPECT_FALSE(m_graphic.BeginFrame());
    EXPECT_FALSE(m_graphic.DrawTexture(0, 0, 0, 4, 4, 0));
    EXPECT_FALSE(m_graphic.Present(CDxGraphic::kZoomOne));
    EXPECT_FALSE(m_graphic.LockBackBuffer(&bits, &pitch, &size, &bpp));
    // These two report nothing. They just have to return without a device, even for a range that
    // runs past the last slot.
    m_graphic.UnlockBackBuffer();
    m_graphic.ReleaseTextures(0, 500);
}

TEST_F(DxGraphicTest, TexturesArePowersOfTwoAboveTheSizeAndSlotsStayInRange)
{
    ASSERT_TRUE(m_graphic.CreateDevice(m_window));
    struct Case {
        int width, height;
        SIZE texture;
    };
    // Each side becomes the next power of two strictly above it: 720 gives 1024, and 512, already
    // a power, also gives 1024. A side of 0 is accepted and gives 2.
    const Case cases[] = { { 720, 480, { 1024, 512 } }, { 1, 1, { 2, 2 } }, { 512, 256, { 1024, 512 } }, { 0, 3, { 2, 4 } } };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Slot 7 is used again for each case without a release, so creating a texture also has to
        // replace the one already there.
        ASSERT_TRUE(m_graphic.CreateTexture(7, c.width, c.height));
        EXPECT_EQ(m_graphic.TextureSize(7), c.texture);
        void* bits = nullptr;
        int pitch = 0;
        ASSERT_TRUE(m_graphic.LockTexture(7, &bits, &pitch));
        EXPECT_EQ(pitch, c.texture.cx * 4);
        // Counting the bytes that are not zero gives one failure with a number instead of one for
        // each byte. The inner loop runs over bytes, up to the pitch, so the whole texture is
        // covered.
        int nonZero = 0;
        for (int y = 0; y < c.texture.cy; ++y)
            for (int x = 0; x < pitch; ++x)
                nonZero += static_cast<const std::uint8_t*>(bits)[y * pitch + x] != 0 ? 1 : 0;
        EXPECT_EQ(nonZero, 0);
        ASSERT_TRUE(m_graphic.UnlockTexture(7));
    }
    // Too large for any texture: refused, the slot left empty.
    EXPECT_FALSE(m_graphic.CreateTexture(7, 0x7FFFFFFF, 16));
    // The 2 x 4 texture of the last case is gone as well, so a refused creation does not keep the
    // old contents.
    EXPECT_EQ(m_graphic.TextureSize(7), (SIZE { 0, 0 }));
    void* bits = nullptr;
    int pitch = 0;
    EXPECT_FALSE(m_graphic.LockTexture(7, &bits, &pitch));

    // Valid slots are 0 to 199. The smallest int is written as a subtraction because 2147483648
    // does not fit an int, and the list needs elements of one type.
    for (int slot : { -1, 200, -2147483647 - 1 }) {
        SCOPED_TRACE(slot);
        EXPECT_FALSE(m_graphic.CreateTexture(slot, 4, 4));
        EXPECT_FALSE(m_graphic.LockTexture(slot, &bits, &pitch));
        EXPECT_FALSE(m_graphic.UnlockTexture(slot));
        EXPECT_FALSE(m_graphic.DrawTexture(slot, 0, 0, 4, 4, 0));
    }
    ASSERT_TRUE(m_graphic.CreateTexture(199, 4, 4));
    ASSERT_TRUE(m_graphic.CreateTexture(0, 4, 4));
    // The range runs past both ends and has to be cut to the slots that exist. The first and the
    // last slot, filled just above, show that both ends are still reached.
    m_graphic.ReleaseTextures(-5, 1000);
    EXPECT_EQ(m_graphic.TextureSize(0), (SIZE { 0, 0 }));
    EXPECT_EQ(m_graphic.TextureSize(199), (SIZE { 0, 0 }));
}

TEST_F(DxGraphicTest, FlagsChooseBlendingScaleAndBorder)
{
    ASSERT_TRUE(m_graphic.CreateDevice(m_window));
    constexpr std::uint32_t kGreen = 0xFF00FF00, kHalfRed = 0x80FF0000;
    // The green strip lies under the next three quads, at x 0, 10 and 20. Its last ten columns
    // stay bare for comparison.
    Solid(0, 40, 10, kGreen);
    Solid(1, 10, 10, kHalfRed);
    // A 6 x 6 image: a red border of one texel round a blue inside.
    Fill(2, 6, 6, [](int x, int y) { return x == 0 || y == 0 || x == 5 || y == 5 ? 0xFFFF0000u : 0xFF0000FFu; });
    // Begins a frame just to read the clear colour, opaque black, at the corner and far from it.
    // The next BeginFrame starts over without a Present between them.
    ASSERT_TRUE(m_graphic.BeginFrame());
    {
        const CBackBuffer cleared = Lock();
        EXPECT_EQ(cleared.At(0, 0), 0xFF000000u);
        EXPECT_EQ(cleared.At(1820, 1079), 0xFF000000u);
        m_graphic.UnlockBackBuffer();
    }
    ASSERT_TRUE(m_graphic.BeginFrame());
    ASSERT_TRUE(m_graphic.DrawTexture(0, 0, 0, 40, 10, CDxGraphic::kDrawOpaque));
    ASSERT_TRUE(m_graphic.DrawTexture(1, 0, 0, 10, 10, CDxGraphic::kDrawOpaque));
    ASSERT_TRUE(m_graphic.DrawTexture(1, 10, 0, 10, 10, 0));
    // The inverse of opaque green is 255 in red and blue and 0 in green and alpha. Red is then
    // 255, green 255 * 127 / 255 = 127, blue 0 and alpha 127.
    ASSERT_TRUE(m_graphic.DrawTexture(1, 20, 0, 10, 10, CDxGraphic::kDrawInverting));
    // The 6 x 6 image goes into 4 x 4 pixels. With the flag the inner 4 x 4 texels fall one to a
    // pixel, so all 16 must be pure blue. Without it, six texels are squeezed into four pixels and
    // red gets in.
    ASSERT_TRUE(m_graphic.DrawTexture(2, 50, 0, 4, 4, CDxGraphic::kDrawInnerTexels));
    ASSERT_TRUE(m_graphic.DrawTexture(2, 60, 0, 4, 4, 0));
    ASSERT_TRUE(m_graphic.DrawTexture(3, 70, 0, 4, 4, 0)); // an empty slot draws nothing
    const CBackBuffer b = Lock();
    // Flag 1: the texel as it is, its alpha kept in the fourth byte.
    EXPECT_EQ(b.At(5, 5), kHalfRed);
    // Source alpha over the green.
    EXPECT_TRUE(Near(b.At(15, 5), D3DCOLOR_ARGB(Mix(128, 128, 255, 127), Mix(255, 128, 0, 127), Mix(0, 128, 255, 127), 0)));
    // Flag 4: source by the target's inverse colour, target by the inverse
    // source alpha.
    EXPECT_TRUE(Near(b.At(25, 5),
        D3DCOLOR_ARGB(Mix(128, 0, 255, 127), Mix(255, 255, 0, 127), Mix(0, 0, 255, 127), Mix(0, 255, 0, 127))));
    EXPECT_EQ(b.At(35, 5), kGreen);
    // Flag 8 shows only the inside; without it the border comes in.
    int inside = 0, red = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            inside += b.At(50 + x, y) == 0xFF0000FFu ? 1 : 0;
            red += Part(b.At(60 + x, y), 16) > 0 ? 1 : 0;
        }
    EXPECT_EQ(inside, 16);
    // How much red arrives depends on the sampling, so the test asks just for some.
    EXPECT_GT(red, 0);
    // Drawing the empty slot reported success above, yet the background there is still the clear
    // colour.
    EXPECT_EQ(b.At(71, 1), 0xFF000000u);
    m_graphic.UnlockBackBuffer();
}

TEST_F(DxGraphicTest, DesignPixelsScaleToTheOutputUnlessFlag2)
{
    ASSERT_TRUE(m_graphic.CreateDevice(m_window));
    // 360 / 720 and 240 / 480 both give a scale of one half.
    m_graphic.m_designWidth = 720;
    m_graphic.m_designHeight = 480;
    m_graphic.m_outputWidth = 360;
    m_graphic.m_outputHeight = 240;
    Solid(0, 8, 8, 0xFFFFFFFF);
    ASSERT_TRUE(m_graphic.BeginFrame());
    // Halved: the quad's corner (9.5, 9.5) lands at (4.75, 4.75), so (5, 5)
    // is its first pixel and it is 4 pixels wide.
    ASSERT_TRUE(m_graphic.DrawTexture(0, 10, 10, 8, 8, 0));
    ASSERT_TRUE(m_graphic.DrawTexture(0, 100, 10, 8, 8, CDxGraphic::kDrawUnscaled));
    const CBackBuffer b = Lock();
    // Counts the pixels of row y in [from, to) that are not the clear colour.
    const auto row = [&](int y, int from, int to) {
        int lit = 0;
        for (int x = from; x < to; ++x)
            lit += b.At(x, y) != 0xFF000000u ? 1 : 0;
        return lit;
    };
    EXPECT_EQ(b.At(4, 5), 0xFF000000u);
    EXPECT_EQ(b.At(5, 4), 0xFF000000u);
    EXPECT_NE(b.At(5, 5), 0xFF000000u);
    // The right edge at 17.5 lands at 8.75, so columns 5 to 8 are lit. The count stops at 60, well
    // before the unscaled quad at 100.
    EXPECT_EQ(row(6, 0, 60), 4);
    EXPECT_EQ(row(12, 90, 120), 8);
    // Unscaled, texels and pixels match one to one, so the first and last pixels must be exactly
    // white. The halved quad is just asked to be lit.
    EXPECT_EQ(b.At(100, 10), 0xFFFFFFFFu);
    EXPECT_EQ(b.At(107, 17), 0xFFFFFFFFu);
    m_graphic.UnlockBackBuffer();
}

TEST_F(DxGraphicTest, ZoomedPresentationAndPointMapping)
{
    ASSERT_TRUE(m_graphic.CreateDevice(m_window));
    m_graphic.m_designWidth = 1000;
    m_graphic.m_designHeight = 500;
    m_graphic.m_outputWidth = 1000;
    m_graphic.m_outputHeight = 500;
    constexpr COLORREF kShownGreen = RGB(0, 255, 0), kShownRed = RGB(255, 0, 0);
    Solid(0, 80, 40, 0xFFFF0000);  // the corner the safe-area zoom leaves out
    Solid(1, 80, 40, 0xFF00FF00);  // round the centre
    // Draws the same picture for each zoom. The checks are EXPECTs because the lambda returns a
    // value, and because it also runs on the second thread.
    const auto frame = [&](int zoom) {
        EXPECT_TRUE(m_graphic.BeginFrame());
        EXPECT_TRUE(m_graphic.DrawTexture(0, 0, 0, 80, 40, 0));
        EXPECT_TRUE(m_graphic.DrawTexture(1, 460, 230, 80, 40, 0));
        return m_graphic.Present(zoom);
    };
    ASSERT_TRUE(frame(CDxGraphic::kZoomOne));
    EXPECT_EQ(m_graphic.PresentSourceRect(), (RECT { 0, 0, 1000, 500 }));
    {
        CWindowPixels shown(m_window, PW_CLIENTONLY);
        EXPECT_EQ(shown.Count(RECT { 0, 0, 80, 40 }, kShownRed), 80 * 40);
        EXPECT_EQ(shown.Count(RECT { 460, 230, 540, 270 }, kShownGreen), 80 * 40);
        // The whole window holds as much green as the rectangle alone, so none is shown anywhere
        // else.
        EXPECT_EQ(shown.Count(RECT { 0, 0, 1000, 500 }, kShownGreen), 80 * 40);
    }

    // The safe-area zoom, presented from a second thread while this one,
    // the window's, waits for it.
    bool presented = false;
    // While join blocks, the window's thread handles no messages, so a Present that had to wait
    // for it would hang here. The result is read after join and needs no lock.
    std::thread other([&] { presented = frame(0xEB85); });
    other.join();
    ASSERT_TRUE(presented);
    EXPECT_EQ(m_graphic.PresentSourceRect(), (RECT { 80, 40, 919, 459 }));
    {
        // 839 x 419 shown on 1000 x 500: each window pixel shows the source
        // pixel under its centre, so the green's columns 460..539 show at
        // 453..547 and its rows 230..269 at 227..273.
        CWindowPixels shown(m_window, PW_CLIENTONLY);
        // The red quad ends at column 79 and row 39, one short of the source rectangle's corner at
        // (80, 40).
        EXPECT_EQ(shown.Count(RECT { 0, 0, 1000, 500 }, kShownRed), 0);
        EXPECT_EQ(shown.Count(RECT { 453, 227, 548, 274 }, kShownGreen), 95 * 47);
        // The wider box holds no green beyond those 95 x 47 pixels, and the count above leaves no
        // blended pixel inside them.
        EXPECT_EQ(shown.CountOther(RECT { 440, 200, 560, 300 }, kShownGreen), 120 * 100 - 95 * 47);
    }

    struct Case {
        POINT window, backBuffer;
    };
    // Uses the rectangle of the last Present: 500 * 839 / 1000 + 80 = 499.5, cut to 499, and 250 *
    // 419 / 500 + 40 = 249.5, cut to 249. A point outside the window is held to the rectangle's
    // edges, here left 80 and bottom 459.
    const Case cases[] = { { { 500, 250 }, { 499, 249 } }, { { 0, 0 }, { 80, 40 } }, { { -20, 9999 }, { 80, 459 } } };
    for (const Case& c : cases) {
        POINT p = c.window;
        m_graphic.WindowToBackBuffer(&p);
        EXPECT_EQ(p, c.backBuffer);
    }
    m_graphic.m_designWidth = 720;
    m_graphic.m_designHeight = 480;
    // The point the first case ended with. WindowToDesign just scales it: 499 * 720 / 1000 =
    // 359.28 and 249 * 480 / 500 = 239.04. Going through the zoom again would give row 238.
    POINT p { 499, 249 };
    m_graphic.WindowToDesign(&p);
    EXPECT_EQ(p, (POINT { 359, 239 }));
    m_graphic.m_outputWidth = 0; // unknown sizes map nothing
    m_graphic.WindowToBackBuffer(&p);
    m_graphic.WindowToDesign(&p);
    EXPECT_EQ(p, (POINT { 359, 239 }));
}

} // namespace
