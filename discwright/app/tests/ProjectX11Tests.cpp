// The program on a display of the test's own: a movie dropped on the main
// window from another X client becomes a title, and Ctrl+S saves the
// project through the Save dialog, both played through XDND and XTEST.
#include "discwright/app/tests/X11ProgramRun.h"

#include "platform/testing/TestMedia.h"
#include "platform/testing/XvfbServer.h"

#include <filesystem>
#include <iterator>

namespace {

constexpr const char16_t* kTitle = u"Orvane Discwright";

class ProjectX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.Failure();
        for (const char* folder : { "run", "documents", "temp", "movies" })
            std::filesystem::create_directory(m_dir.Path() / folder);
        std::filesystem::permissions(m_dir.Path() / "run", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", m_dir.Narrow("run").c_str(), 1);
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 6;
        m_movie = MakeTestMedia(m_dir.Path() / "movies", "Holiday.mpg", options);
    }
    std::vector<std::pair<std::string, std::string>> Environment() const
    {
        return DesktopEnvironment(m_server.Name(), m_dir);
    }
    // The mapped top-level windows larger than `width` x `height`.
    static std::vector<CXTestClient::CPlace> Larger(CXTestClient& hands, int width, int height)
    {
        std::vector<CXTestClient::CPlace> found;
        for (const CXTestClient::CPlace& place : hands.MappedWindows())
            if (place.width > width && place.height > height)
                found.push_back(place);
        return found;
    }

    CXvfbServer m_server { 1024, 768 };
    CTempDir m_dir;
    std::filesystem::path m_movie;
};

TEST_F(ProjectX11Test, ADroppedMovieBecomesATitleThatCtrlSSaves)
{
    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun program(DISCWRIGHT_PROGRAM, {}, Environment(), m_dir.Narrow("errors"));
    ASSERT_NE(WaitForWindowOf(program.Pid(), kTitle, 60000), nullptr) << program.Errors();
    CXTestClient::CPlace main {};
    WaitFor(
        [&] {
            if (const auto found = Larger(hands, 300, 200); found.size() == 1)
                main = found[0];
            return main.window != 0;
        },
        std::chrono::seconds(30));
    ASSERT_NE(main.window, 0u);

    const CXTestClient::CDropAnswer answer = hands.DropOn(main.window, main.x + main.width / 2,
        main.y + main.height / 2, "file://" + m_movie.string() + "\r\n", "text/uri-list");
    EXPECT_TRUE(answer.accepted);
    EXPECT_TRUE(answer.finishedAccepted);

    // Ctrl+S on the main window, then the path typed into the Save dialog.
    hands.FocusWindow(main.window);
    hands.HoldKey("Control_L", true);
    hands.Key("s");
    hands.HoldKey("Control_L", false);
    CXTestClient::CPlace dialog {};
    WaitFor(
        [&] {
            for (const CXTestClient::CPlace& place : Larger(hands, 100, 100))
                if (place.window != main.window)
                    dialog = place;
            return dialog.window != 0;
        },
        std::chrono::seconds(30));
    ASSERT_NE(dialog.window, 0u) << program.Errors();
    const std::filesystem::path saved = m_dir.Path() / "documents" / "dropped.qmp";
    EXPECT_TRUE(TypeIntoDialog(hands, dialog.window, saved.string(), [&] { return std::filesystem::exists(saved); }));
    ASSERT_TRUE(std::filesystem::exists(saved)) << program.Errors();

    // The project names the dropped movie.
    EXPECT_TRUE(ProjectHolds(saved, "Holiday.mpg"));

    EXPECT_EQ(CloseProgram(hands, main.window, program), 0) << program.Errors();
}

} // namespace
