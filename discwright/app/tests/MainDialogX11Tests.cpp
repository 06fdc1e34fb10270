// The program's main dialog on a display of the test's own: the skinned
// window shows, and clicks on its page buttons (XTEST) change the page,
// which the screen shows by the controls the page table shows and hides.
#include "discwright/app/tests/X11ProgramRun.h"

#include "platform/testing/XvfbServer.h"

#include <filesystem>
#include <functional>
#include <map>

namespace {

constexpr const char16_t* kTitle = u"Orvane Discwright";
// The window's frame as the layer draws it: sizing frame 4, caption 19.
constexpr int kFrame = 4;
constexpr int kCaption = 19;
// In Lumen mode the page buttons show from the left: Style, Edit, Write,
// each 130 x 35 at the client area's top.
constexpr int kButtonWidth = 130;
constexpr int kButtonHeight = 35;

class MainDialogX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.Failure();
        std::filesystem::create_directory(m_dir.Path() / "run");
        std::filesystem::permissions(m_dir.Path() / "run", std::filesystem::perms::owner_all);
        std::filesystem::create_directory(m_dir.Path() / "temp");
        setenv("XDG_RUNTIME_DIR", m_dir.Narrow("run").c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        return { { "DISPLAY", m_server.Name() }, { "SUITE_DISPLAY", "x11" },
            { "XDG_RUNTIME_DIR", m_dir.Narrow("run") }, { "SUITE_USER_REGISTRY", m_dir.Narrow("user.db") },
            { "SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db") }, { "TEMP", m_dir.Narrow("temp") } };
    }

    // The main window's place once it is mapped at its size.
    CXTestClient::CPlace WaitForMainWindow(CXTestClient& hands)
    {
        return MainWindowOnScreen(hands, 800, 600);
    }

    CXvfbServer m_server { 1024, 768 };
    CTempDir m_dir;
};

// The colours of a rectangle of the client area and how many pixels each.
std::map<std::uint32_t, int> Colours(const CScreenImage& image, const CXTestClient::CPlace& window, RECT client)
{
    std::map<std::uint32_t, int> colours;
    const int x0 = window.x + kFrame + client.left;
    const int y0 = window.y + kFrame + kCaption + client.top;
    for (int y = y0; y < y0 + client.bottom - client.top; ++y)
        for (int x = x0; x < x0 + client.right - client.left; ++x)
            ++colours[image.At(x, y)];
    return colours;
}

int Share(const std::map<std::uint32_t, int>& colours, std::uint32_t colour)
{
    int all = 0;
    for (const auto& [c, n] : colours)
        all += n;
    const auto found = colours.find(colour);
    return found == colours.end() || all == 0 ? 0 : found->second * 100 / all;
}

TEST_F(MainDialogX11Test, ClicksOnThePageButtonsChangeThePage)
{
    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, { "-Mode=Lumen" }, Environment(), m_dir.Narrow("errors"));
    ASSERT_NE(WaitForWindowOf(program.Pid(), kTitle, 60000), nullptr) << program.Errors();
    const CXTestClient::CPlace window = WaitForMainWindow(hands);
    ASSERT_NE(window.window, 0u) << program.Errors();

    // The screen as soon as it shows what `shows` asks, or as it stands
    // after a generous wait: a busy machine paints later, never otherwise.
    const auto capture = [&](const std::function<bool(const CScreenImage&)>& shows) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        CScreenImage image = hands.Capture(window.x, window.y, window.width, window.height);
        while (!shows(image) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            image = hands.Capture(window.x, window.y, window.width, window.height);
        }
        return image;
    };
    const auto clickPage = [&](int slot) {
        hands.Click(window.x + kFrame + slot * kButtonWidth + kButtonWidth / 2,
            window.y + kFrame + kCaption + kButtonHeight / 2);
    };
    // The dialog's own background, beside the page buttons.
    const RECT besideButtons { 400, 8, 540, 28 };
    // Below the canvas, where the Style page's gallery lies and the Write
    // page shows nothing.
    const RECT gallery { 10, 560, 400, 650 };
    // Where the output tab holds the Write page.
    const RECT writePage { 440, 240, 880, 520 };

    // Lumen mode starts on the Style page: the gallery shows.
    std::uint32_t background = 0;
    const auto galleryShown = [&](const CScreenImage& image) {
        background = image.At(window.x + kFrame + 450, window.y + kFrame + kCaption + 15);
        return Share(Colours(image, window, gallery), background) < 50;
    };
    const auto galleryGone = [&](const CScreenImage& image) {
        return Share(Colours(image, window, gallery), background) >= 95;
    };
    CScreenImage image = capture(galleryShown);
    // The rest of the page may be painted later than the gallery (on a
    // busy machine by far): the whole window drawn first, then looked at.
    EXPECT_TRUE(StillIn(hands, RECT { window.x, window.y, window.x + window.width, window.y + window.height }));
    image = capture(galleryShown);
    EXPECT_GE(Share(Colours(image, window, besideButtons), background), 95);
    EXPECT_LT(Share(Colours(image, window, gallery), background), 50);
    const auto stylePageWrite = Colours(image, window, writePage);

    // The Write button (third): the gallery goes, the Write page comes.
    // The gallery can go a moment before the Write page is painted.
    clickPage(2);
    image = capture([&](const CScreenImage& shown) {
        const auto write = Colours(shown, window, writePage);
        return galleryGone(shown) && write != stylePageWrite && write.size() >= 3u;
    });
    EXPECT_GE(Share(Colours(image, window, gallery), background), 95);
    const auto writePageShown = Colours(image, window, writePage);
    EXPECT_NE(writePageShown, stylePageWrite);
    // The Write page's boxes and texts: more than the background there.
    EXPECT_GE(writePageShown.size(), 3u);

    // Back with the Style button (first).
    clickPage(0);
    image = capture([&](const CScreenImage& shown) {
        return galleryShown(shown) && Colours(shown, window, writePage) == stylePageWrite;
    });
    EXPECT_LT(Share(Colours(image, window, gallery), background), 50);
    EXPECT_EQ(Colours(image, window, writePage), stylePageWrite);

    EXPECT_EQ(CloseProgram(hands, window.window, program), 0) << program.Errors();
}

} // namespace
