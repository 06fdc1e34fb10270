// The screen scale on an X display of the test's own: from the pixels and
// millimetres the server reports.
#include "discwright/common/ScreenScale.h"

#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h> // after gtest: Xlib's macros clash with its names

#include <cstdlib>

TEST(ScreenScaleX11, PixelsPer10MillimetresOfTheDisplay)
{
    CXvfbServer& server = CXvfbServer::Shared();
    ASSERT_TRUE(server.Started()) << server.Failure();
    setenv("DISPLAY", server.Name().c_str(), 1);
    setenv("SUITE_DISPLAY", "x11", 1);
    ASSERT_NE(DisplayBackend(), nullptr);

    Display* display = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(display, nullptr);
    const int screen = DefaultScreen(display);
    const double perTenX = 10.0 * DisplayWidth(display, screen) / DisplayWidthMM(display, screen);
    XCloseDisplay(display);

    InitScreenScale();
    EXPECT_NEAR(g_nScreenScaleX, perTenX, 1.0);
    EXPECT_EQ(g_nScreenScaleY, g_nScreenScaleX); // the display's one resolution
}
