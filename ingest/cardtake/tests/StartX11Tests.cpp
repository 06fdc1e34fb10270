// A second start on a display of the test's own: the first instance's
// window comes back on the screen, and the second shows nothing.
#include "ingest/cardtake/tests/StartFixture.h"

#include "platform/testing/XvfbServer.h"
#include "platform/ui/WindowPlacement.h"

namespace {

// Each test gets an X server of its own, so the windows counted belong to that test's programs.
// The server is a member and so runs before SetUp, which stops at a failed start before the base
// fixture is set up. The tests read the screen through a separate X client, so they check what the
// server has mapped and not just what the window calls report.
class CardtakeStartX11Test : public CCardtakeStartTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Started()) << m_server.Failure();
        CCardtakeStartTest::SetUp();
    }
    // The mapped top-level windows at least this large.
    std::vector<CXTestClient::CPlace> Shown(CXTestClient& hands, int width, int height)
    {
        std::vector<CXTestClient::CPlace> shown;
        // Both sides must reach the limit: with 300 by 200 asked for, a window of 300 by 150 is
        // not counted.
        for (const CXTestClient::CPlace& place : hands.MappedWindows())
            if (place.width >= width && place.height >= height)
                shown.push_back(place);
        return shown;
    }

    CXvfbServer m_server { 1024, 768 };
};

TEST_F(CardtakeStartX11Test, ASecondStartBringsTheHiddenOrMinimisedFirstBackOnTheScreen)
{
    CXTestClient hands(m_server.Name());
    ASSERT_TRUE(hands.Connected());
    CProgramRun first(START_PROBE, {}, Environment(m_server.Name()), m_dir.Narrow("first"));
    const HWND window = StartFirst(first);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Shown(hands, 300, 200).size() == 1; })) << first.Errors();
    // Later checks count from here, since the first start may already have noted activations.
    const int activated = Noted("activated");

    ShowWindow(window, SW_HIDE);
    // Without this wait the check for one window after the second start could be met by the old
    // mapping, before the server has seen the hide.
    ASSERT_TRUE(PumpUntil([&] { return Shown(hands, 300, 200).empty(); }));
    StartSecond(m_server.Name());
    EXPECT_TRUE(PumpUntil([&] { return Noted("activated") == activated + 1; }));
    // Exactly one window also shows that the second start put up none of that size beside the
    // first.
    EXPECT_TRUE(PumpUntil([&] { return Shown(hands, 300, 200).size() == 1; }));

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    StartSecond(m_server.Name());
    // One more than after the hidden case: each second start is noted once.
    EXPECT_TRUE(PumpUntil([&] { return Noted("activated") == activated + 2; }));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_TRUE(PumpUntil([&] { return Shown(hands, 300, 200).size() == 1; }));

    EXPECT_EQ(ExitCardtake(first, window), 0) << first.Errors();
}

} // namespace
