/*
 * Keeps the current picture and draws it scaled into the window's video area. A new picture from
 * Show and a repaint asked for by the caller both end in DrawInto, which has ScaleCurrent bring
 * the pixels up to date first. m_scaled says whether they still match picture and area; a new
 * picture or a changed area clears it, so repeated repaints cost no scaling. Both sides share this
 * state under m_lock, and after Withdraw the object may live on in the caller's hands but draws
 * nothing.
 */
#include "makerlibs/peekcore/PeekcoreRenderer.h"

#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/WindowSurface.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowDC.h"
#include "platform/ui/WindowPlacement.h"

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <new>

namespace {

// A scaler of the picture's size and format to 32-bit pictures of the
// video area, slicing the work over `threads`.
SwsContext* MakeScaler(const AVFrame& picture, LONG width, LONG height, int threads)
{
    SwsContext* scaler = sws_alloc_context();
    if (scaler == nullptr)
        return nullptr;
    // Options count only if set before sws_init_context. BGR0 matches the 32-bit pixel layout that
    // DrawInto hands to GDI.
    if (av_opt_set_int(scaler, "srcw", picture.width, 0) < 0 || av_opt_set_int(scaler, "srch", picture.height, 0) < 0
        || av_opt_set_int(scaler, "src_format", picture.format, 0) < 0
        || av_opt_set_int(scaler, "dstw", width, 0) < 0 || av_opt_set_int(scaler, "dsth", height, 0) < 0
        || av_opt_set_int(scaler, "dst_format", AV_PIX_FMT_BGR0, 0) < 0
        || av_opt_set_int(scaler, "sws_flags", SWS_FAST_BILINEAR, 0) < 0
        || av_opt_set_int(scaler, "threads", std::max(threads, 1), 0) < 0
        || sws_init_context(scaler, nullptr, nullptr) < 0) {
        sws_freeContext(scaler);
        return nullptr;
    }
    return scaler;
}

} // namespace

CVideoRenderer::CVideoRenderer(HWND window, const CVideoShape& shape, int threads)
    : m_window(window)
    , m_shape(shape)
    , m_threads(threads)
{
    if (m_window != nullptr && IsWindow(m_window))
        GetClientRect(m_window, &m_area);
    else
        m_windowLost = true;
}

CVideoRenderer::~CVideoRenderer() = default;

HRESULT CVideoRenderer::GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY)
{
    // Single nulls are skipped below; only a call that asks for nothing at all is an error.
    if (width == nullptr && height == nullptr && aspectX == nullptr && aspectY == nullptr)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (width != nullptr)
        *width = m_shape.width;
    if (height != nullptr)
        *height = m_shape.height;
    if (aspectX != nullptr)
        *aspectX = m_shape.aspectX;
    if (aspectY != nullptr)
        *aspectY = m_shape.aspectY;
    return S_OK;
}

HRESULT CVideoRenderer::SetVideoPosition(const RECT* source, const RECT* destination)
{
    if (destination == nullptr)
        return E_POINTER;
    if (source != nullptr
        && (source->left != 0 || source->top != 0 || source->right != m_shape.width
            || source->bottom != m_shape.height))
        return E_INVALIDARG;
    const LONG width = destination->right - destination->left;
    const LONG height = destination->bottom - destination->top;
    // An empty area is accepted and simply draws nothing. Negative corners are allowed too, so the
    // picture may lie partly outside the window.
    if (width < 0 || height < 0 || width > kMaxSurfaceSide || height > kMaxSurfaceSide
        || destination->left < -kMaxSurfaceSide || destination->left > kMaxSurfaceSide
        || destination->top < -kMaxSurfaceSide || destination->top > kMaxSurfaceSide)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    // Setting the same area again keeps the scaled pixels. Nothing is drawn here: a new area shows
    // with the next picture or repaint.
    if (destination->left != m_area.left || destination->top != m_area.top || destination->right != m_area.right
        || destination->bottom != m_area.bottom)
        m_scaled = false;
    m_area = *destination;
    return S_OK;
}

HRESULT CVideoRenderer::RepaintVideo(HWND window, HDC dc)
{
    if (dc == nullptr)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    if (window != m_window || m_windowLost)
        return E_INVALIDARG;
    // S_OK is given even when there is no picture yet and nothing was drawn.
    DrawInto(dc);
    return S_OK;
}

HRESULT CVideoRenderer::DisplayModeChanged()
{
    // Window surfaces are 32-bit whatever the display: nothing to redo.
    return S_OK;
}

bool CVideoRenderer::Show(const AVFrame& picture)
{
    std::lock_guard guard(m_lock);
    if (!m_current)
        m_current.reset(av_frame_alloc());
    if (!m_current)
        return false;
    // The old reference must go first, as av_frame_ref expects an empty frame. The new one keeps
    // the picture's data alive after the decoding loop has emptied its own frame.
    av_frame_unref(m_current.get());
    if (av_frame_ref(m_current.get(), &picture) < 0)
        return false;
    m_scaled = false;
    // True means only that memory did not run out. A lost window does not end the preview, which
    // still reports and plays sound.
    if (m_windowLost)
        return true;
    if (!IsWindow(m_window)) {
        // Remembered for good, because the system may give the same handle value to another window
        // later.
        m_windowLost = true;
        return true;
    }
    HDC dc = GetDC(m_window);
    if (dc == nullptr)
        return true;
    DrawInto(dc);
    ReleaseDC(m_window, dc);
    return true;
}

void CVideoRenderer::Withdraw()
{
    std::lock_guard guard(m_lock);
    // Doubles as the mark of withdrawal: from here RepaintVideo answers E_INVALIDARG. Picture and
    // pixels are freed now, since the caller may hold its reference for much longer.
    m_windowLost = true;
    m_current.reset();
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_scaled = false;
}

bool CVideoRenderer::ScaleCurrent()
{
    const LONG width = m_area.right - m_area.left;
    const LONG height = m_area.bottom - m_area.top;
    if (!m_current || width <= 0 || height <= 0)
        return false;
    // Clearing m_scaled is how the other methods ask for new pixels; while it is set, those in
    // m_pixels are current.
    if (m_scaled)
        return true;
    try {
        m_pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        // A huge video area draws nothing rather than throw through the
        // interface.
        m_pixels.clear();
        return false;
    }
    const AVFrame& picture = *m_current;
    // The scaler depends on sizes and format only, so it serves one picture after another and
    // survives a mere move of the area. After a failed attempt it is null, and the next draw tries
    // again.
    if (!m_scaler || picture.width != m_scaledFrom[0] || picture.height != m_scaledFrom[1]
        || picture.format != m_scaledFrom[2] || width != m_scaledTo[0] || height != m_scaledTo[1]) {
        m_scaler.reset(MakeScaler(picture, width, height, m_threads));
        m_scaledFrom[0] = picture.width;
        m_scaledFrom[1] = picture.height;
        m_scaledFrom[2] = picture.format;
        m_scaledTo[0] = width;
        m_scaledTo[1] = height;
    }
    if (!m_scaler)
        return false;
    uint8_t* planes[4] = { reinterpret_cast<uint8_t*>(m_pixels.data()), nullptr, nullptr, nullptr };
    // One packed plane of 4 bytes a pixel with no padding: a 1920 wide area has rows of 7680
    // bytes.
    int strides[4] = { static_cast<int>(width * 4), 0, 0, 0 };
    // sws_scale returns the rows it wrote. Fewer than the area's height leaves m_scaled false, so
    // incomplete pixels are not drawn.
    if (sws_scale(m_scaler.get(), picture.data, picture.linesize, 0, picture.height, planes, strides) != height)
        return false;
    m_scaled = true;
    return true;
}

void CVideoRenderer::DrawInto(HDC dc)
{
    if (!ScaleCurrent())
        return;
    const LONG width = m_scaledTo[0];
    const LONG height = m_scaledTo[1];
    BITMAPINFO info {};
    info.bmiHeader.biWidth = width;
    // A negative height marks the rows as top-down, the order in which the scaler wrote them; a
    // positive one would turn the picture upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biBitCount = 32;
    // The pixels already have the area's size, so they are copied one to one without stretching.
    SetDIBitsToDevice(dc, m_area.left, m_area.top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
        static_cast<UINT>(height), m_pixels.data(), &info, DIB_RGB_COLORS);
}
