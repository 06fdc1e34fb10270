// The program on a display of the test's own: its main window appears on
// the screen, and a second start there hands over its command line.
#include "discwright/app/tests/X11ProgramRun.h"

#include "platform/testing/XvfbServer.h"

#include <filesystem>
#include <set>

namespace {

constexpr const char16_t* kTitle = u"Orvane Discwright";

class StartX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.Failure();
        std::filesystem::create_directory(m_dir.Path() / "run");
        std::filesystem::permissions(m_dir.Path() / "run", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", m_dir.Narrow("run").c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        return { { "DISPLAY", m_server.Name() }, { "SUITE_DISPLAY", "x11" },
            { "XDG_RUNTIME_DIR", m_dir.Narrow("run") }, { "SUITE_USER_REGISTRY", m_dir.Narrow("user.db") },
            { "SUITE_MACHINE_REGISTRY", m_dir.Narrow("machine.db") },
            { "DISCWRIGHT_PROBE_RECORD", m_dir.Narrow("records") } };
    }

    CXvfbServer m_server { 1024, 768 };
    CTempDir m_dir;
};

TEST_F(StartX11Test, TheMainWindowAppearsOnTheScreen)
{
    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, {}, Environment(), m_dir.Narrow("errors"));
    ASSERT_NE(WaitForWindowOf(program.Pid(), kTitle, 60000), nullptr) << program.Errors();

    // A mapped window of the dialog's size, drawn in more than one colour.
    const CXTestClient::CPlace shown = MainWindowOnScreen(hands, 300, 200);
    ASSERT_NE(shown.window, 0u);
    std::set<std::uint32_t> colours;
    WaitFor(
        [&] {
            const CScreenImage image = hands.Capture(shown.x, shown.y, shown.width, shown.height);
            colours = std::set<std::uint32_t>(image.pixels.begin(), image.pixels.end());
            return colours.size() >= 2;
        },
        std::chrono::seconds(30));
    EXPECT_GE(colours.size(), 2u);

    EXPECT_EQ(CloseProgram(hands, shown.window, program), 0) << program.Errors();
}

TEST_F(StartX11Test, ASecondStartOnTheDisplayHandsItsArgumentsOver)
{
    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun first(START_PROBE, {}, Environment(), m_dir.Narrow("first"));
    ASSERT_NE(WaitForWindowOf(first.Pid(), kTitle, 60000), nullptr) << first.Errors();
    const CXTestClient::CPlace main = MainWindowOnScreen(hands, 300, 200);
    ASSERT_NE(main.window, 0u);
    {
        // The second waits long enough for a user to answer the first's box.
        std::vector<std::pair<std::string, std::string>> environment = Environment();
        environment.emplace_back("DISCWRIGHT_PROBE_SEND_TIMEOUT", "30000");
        CProgramRun second(START_PROBE, { "-Continue", "C:\\a b.qmp" }, environment, m_dir.Narrow("second"));
        // The first opens the project it was handed and tells its user
        // that there is none; the second waits for that answer.
        EXPECT_TRUE(AnswerTheBox(hands, main.window, std::chrono::seconds(20)));
        EXPECT_EQ(second.Wait(10000), 0) << second.Errors();
    }
    std::ifstream in(m_dir.Narrow("records"), std::ios::binary);
    uint32_t size = 0;
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(&size), 4));
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(CloseProgram(hands, main.window, first), 0) << first.Errors();
}

} // namespace
