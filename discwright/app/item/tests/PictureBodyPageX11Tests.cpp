// The picture page's preview on an Xvfb display of the test's own: the
// zoom's drawing read back with PrintWindow, as the headless tests read it.

#include "discwright/app/item/tests/PictureBodyPageFixture.h"

#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"

#include <cstdlib>

// The main dialog's, which these tests stand in for.
std::atomic<BOOL> g_bHookEnabled { TRUE };

namespace {

class PictureBodyPageX11Test : public CPictureBodyPageFixture {
protected:
    void SetUp() override
    {
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
        ASSERT_NE(DisplayBackend(), nullptr);
        CPictureBodyPageFixture::SetUp();
    }
};

TEST_F(PictureBodyPageX11Test, TheZoomShrinksThePictureInsideAFrameOnly) { CheckZoomDrawing(); }

} // namespace
