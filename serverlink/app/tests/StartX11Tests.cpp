// A second start on a display of the test's own: the first instance's
// window comes back on the screen, and the second shows nothing.
#include "serverlink/app/tests/StartFixture.h"

#include "platform/testing/XvfbServer.h"

namespace {

class StartX11Test : public CServerlinkStartTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.Failure();
        CServerlinkStartTest::SetUp();
        setenv("SUITE_DISPLAY", "headless", 1); // the test's own side needs no display
    }
    // The mapped top-level windows at least this large.
    std::vector<CXTestClient::CPlace> Shown(CXTestClient& hands, int width, int height)
    {
        std::vector<CXTestClient::CPlace> shown;
        for (const CXTestClient::CPlace& place : hands.MappedWindows())
            if (place.width >= width && place.height >= height)
                shown.push_back(place);
        return shown;
    }

    CXvfbServer m_server { 1024, 768 };
};

TEST_F(StartX11Test, ASecondStartBringsTheHiddenOrMinimisedFirstBackOnTheScreen)
{
    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun first(START_PROBE, {}, Environment(m_server.Name()), m_dir.Narrow("first"));
    const HWND window = WaitForWindowOf(first.Pid(), kServerlinkTitle, 20000);
    ASSERT_NE(window, nullptr) << first.Errors();
    // The main dialog is on the screen; the task list is not.
    ASSERT_TRUE(WaitUntil([&] { return Shown(hands, 300, 200).size() == 1; })) << first.Errors();

    ShowWindow(window, SW_HIDE);
    ASSERT_TRUE(WaitUntil([&] { return Shown(hands, 300, 200).empty(); }));
    StartSecond(m_server.Name());
    EXPECT_TRUE(WaitUntil([&] { return Noted("activated") == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return Shown(hands, 300, 200).size() == 1; }));

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    StartSecond(m_server.Name());
    EXPECT_TRUE(WaitUntil([&] { return Noted("activated") == 2; }));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(WaitUntil([&] { return Shown(hands, 300, 200).size() == 1; }));
    EXPECT_EQ(Noted("started"), 1);

    AskToExit(window);
    EXPECT_EQ(first.Wait(20000), 0) << first.Errors();
}

} // namespace
