#pragma once
// What the X11 tests of Serverlink's skinned dialogs share: the shared Xvfb
// as the display, an isolated registry and settings folder, the program's
// resources and the skin selector on Harbor (no skin chosen: skin 0), and a
// second client as the user's hands.

#include "serverlink/app/common/ServerlinkServices.h"
#include "serverlink/engine/TaskMan.h"

#include "makerlibs/trellink/Trellink.h"
#include "makerlibs/vekguiselector/VekGuiSelector.h"
#include "makerlibs/vekserializer/VekSerializer.h"
#include "platform/testing/IsolatedRuntime.h"
#include "platform/testing/XvfbServer.h"
#include "platform/ui/DisplayBackend.h"
#include "platform/ui/Windows.h"
#include "skinlib/CVekGuiLoadSkin.h"
#include "skinlib/CVekGuiSkinSelector.h"
#include "skinlib/tests/RegistryFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

inline RECT ScreenRect(HWND window)
{
    RECT r {};
    GetWindowRect(window, &r);
    return r;
}

class CSkinnedX11Fixture : public CRegistryFixture {
protected:
    static void SetUpTestSuite()
    {
        CXvfbServer& server = CXvfbServer::Shared();
        ASSERT_TRUE(server.Started()) << server.Failure();
        setenv("DISPLAY", server.Name().c_str(), 1);
        setenv("SUITE_DISPLAY", "x11", 1);
    }
    void SetUp() override
    {
        CRegistryFixture::SetUp();
        ASSERT_NE(DisplayBackend(), nullptr);
        // The skin's settings document of the test's own: none, so skin 0.
        setenv("XDG_CONFIG_HOME", m_dir.Narrow("config").c_str(), 1);
        ASSERT_TRUE(RegisterServerlinkResources());
        RegisterVekGuiSelectorModule();
        RegisterVekSerializerModule();
        RegisterTrellinkModule();
        m_selector = std::make_unique<CVekGuiSkinSelector>(CString(u"SERVERLINK"));
        ASSERT_TRUE(m_selector->Init());
        m_hands = std::make_unique<CXTestClient>(CXvfbServer::Shared().Name());
        ASSERT_TRUE(m_hands->Connected());
        g_bQueueRunning = false;
    }
    // After the test's own windows are gone.
    void TearDown() override
    {
        if (m_selector && m_selector->Loader() != nullptr)
            m_selector->Loader()->ReleaseInterfaces();
        m_selector.reset();
        CRegistryFixture::TearDown();
    }

    CIsolatedRuntime m_runtime;
    std::unique_ptr<CVekGuiSkinSelector> m_selector;
    std::unique_ptr<CXTestClient> m_hands;
};
