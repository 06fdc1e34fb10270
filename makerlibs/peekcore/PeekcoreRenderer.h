#pragma once
// The renderer a playing file hands over: each new picture scaled into the
// window's video area and drawn into the window's surface, the current one
// kept for RepaintVideo. A window that is gone (or was once seen gone) is
// never drawn into again.

#include "makerlibs/ffmpeg/FfmpegOwners.h"
#include "makerlibs/ffmpeg/FfmpegScaler.h"
#include "makerlibs/peekcore/Peekcore.h"
#include "platform/com/UnknownImpl.h"

#include <cstdint>
#include <mutex>
#include <vector>

struct CVideoShape {
    int width { 0 };
    int height { 0 };
    int aspectX { 16 };
    int aspectY { 9 };
};

class CVideoRenderer : public CUnknownImpl<IVMRWindowlessControl> {
public:
    // The video area starts as the window's client area; pictures are
    // scaled on `threads` threads.
    CVideoRenderer(HWND window, const CVideoShape& shape, int threads);

    HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY) override;
    HRESULT SetVideoPosition(const RECT* source, const RECT* destination) override;
    HRESULT RepaintVideo(HWND window, HDC dc) override;
    HRESULT DisplayModeChanged() override;

    // The library's side: a new picture (kept by reference) drawn now; false
    // when memory ran out.
    bool Show(const AVFrame& picture);
    // After the last picture: nothing is drawn any more.
    void Withdraw();

    ~CVideoRenderer() override;

private:
    // Scales the current picture into pixels of the area's size; false
    // when there is nothing to draw.
    bool ScaleCurrent();
    void DrawInto(HDC dc);

    // Recursive: a paint that the drawing itself brings about may repaint.
    std::recursive_mutex m_lock;
    HWND m_window;
    bool m_windowLost { false };
    CVideoShape m_shape;
    RECT m_area {};
    CFramePtr m_current;
    int m_threads;
    CSwsContextPtr m_scaler;
    int m_scaledFrom[3] {};
    LONG m_scaledTo[2] {};
    std::vector<uint32_t> m_pixels; // 32-bit, top-down, the area's size
    bool m_scaled { false };
};
