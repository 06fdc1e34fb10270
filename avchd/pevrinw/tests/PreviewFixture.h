#pragma once
// What the window's tests share: the previewer's resources, the globals as
// the previewer's entry leaves them, the window made and a renderer double
// handed over as the library callback does it.

#include "avchd/pevrinw/PreviewWindow.h"
#include "avchd/pevrinw/tests/RendererDouble.h"

#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/Modules.h"
#include "platform/ui/Windows.h"

#include <gtest/gtest.h>

#include <span>
#include <string>

std::span<const CEmbeddedScript> PreviewerResourceScripts();

class PreviewWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(RegisterProgramResources(PreviewerResourceScripts(), error)) << error;
        ASSERT_NE(LoadIconA(nullptr, "MYICON"), nullptr);
        g_pPreviewRenderer = nullptr;
        g_nPlayPauseRequest = g_nSeekRequest = g_nSeekTarget = g_nSeekInProgress = g_nStopRequest = 0;
        g_streamInfo = StreamInfo {};
        g_nPrevWndX = g_nPrevWndY = CW_USEDEFAULT;
        g_nPrevWndS = g_nPrevWndF = 0;
        g_bFullScreen = FALSE;
        ResetLastShownValues();
    }
    void TearDown() override
    {
        if (g_hPreviewWnd != nullptr)
            DestroyWindow(g_hPreviewWnd);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        g_pPreviewRenderer = nullptr;
        if (m_renderer != nullptr)
            m_renderer->Release();
        while (ShowCursor(TRUE) < 0) {
        }
        while (ShowCursor(FALSE) >= 0) {
        }
        ShowCursor(TRUE);
    }

    // The window, and the renderer given to it with the native size given
    // (none: the renderer cannot tell), the window sized for it.
    void Open(std::optional<CRendererDouble::CNative> native = CRendererDouble::CNative { 1920, 1080, 16, 9 })
    {
        // A test may open a second window: the first one's renderer goes.
        g_pPreviewRenderer = nullptr;
        if (m_renderer != nullptr)
            m_renderer->Release();
        m_renderer = nullptr;
        ASSERT_EQ(CreatePreviewWindow(), 1);
        ASSERT_NE(g_hPreviewWnd, nullptr);
        m_renderer = new CRendererDouble;
        m_renderer->native = native;
        g_pPreviewRenderer = m_renderer;
        SizePreviewWindowForVideo();
        UpdateWindow(g_hPreviewWnd);
    }
    static SIZE ClientSize()
    {
        RECT r {};
        GetClientRect(g_hPreviewWnd, &r);
        return SIZE { r.right - r.left, r.bottom - r.top };
    }

    CRendererDouble* m_renderer { nullptr };
};
