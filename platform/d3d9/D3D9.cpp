/*
 * Implements Direct3D 9 in software for windowed sprite drawing. Direct3DCreate9 hands out a
 * CDirect3D, whose CreateDevice makes a CSoftDevice with a back buffer in ordinary memory. State
 * calls check and store values; DrawPrimitiveUP then rasterises triangles by that state, going
 * from DrawTriangle through Shade and Sample, and Present scales the result into a bitmap and
 * copies it to the window. Drawing needs an open scene, the sprite vertex format and an unlocked
 * back buffer. The creation settings are shared by the whole process and let a caller force
 * failures and read back the attempts.
 */
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Testing.h"

#include "platform/gdi/WindowSurface.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

// The largest texture side the device offers.
constexpr UINT kMaxTextureSide = 8192;
// The one vertex format that DrawPrimitiveUP accepts: positions already in screen space, two
// colours and one pair of texture coordinates.
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// The caller's vertex memory is read through this struct, so the field order has to follow
// kSpriteFvf. z, rhw and specular are there for the layout; the rasteriser does not read them.
struct CSpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
// 16 bytes of position, 8 of colours and 8 of texture coordinates. Padding would shift each vertex
// after the first.
static_assert(sizeof(CSpriteVertex) == 32);

// What CreateDevice should pretend, and what it was asked. failures is the number of calls still
// to fail: 0 means none, and a negative number means no limit, as it is not counted down. lock
// guards the other fields.
struct CCreationSettings {
    std::mutex lock;
    HRESULT failure { S_OK };
    int failures { 0 };
    std::vector<CDeviceCreationAttempt> attempts;
};

CCreationSettings& Creation()
{
    static CCreationSettings settings;
    return settings;
}

// Supplies the reference count for the interfaces below. An object starts with one reference,
// which belongs to whoever created it, and deletes itself when the last is released, so it must be
// made with new.
template <class Interface>
class CRefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        // The result of the decrement is kept in a local: once the count has dropped, another
        // thread may free the object, and m_refs must not be read again.
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<ULONG> m_refs { 1 };
};

// 32-bit pixels as 0xAARRGGBB, rows of `width` pixels.
struct CPixels {
    UINT width { 0 };
    UINT height { 0 };
    std::vector<std::uint32_t> data;
    // One lock at a time. While it is set, the device refuses to draw into or present the back
    // buffer.
    bool locked { false };

    HRESULT Allocate(UINT w, UINT h)
    {
        try {
            // The cast comes before the multiplication, so the product is computed in size_t and
            // not in 32 bits. The pixels start as 0, transparent black.
            data.assign(static_cast<size_t>(w) * h, 0);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // The size is stored after the allocation has succeeded, so width and height do not
        // describe memory that is not there.
        width = w;
        height = h;
        return D3D_OK;
    }
    // Gives direct access to the pixels, without a copy. The pitch is that of the full row even
    // when a part is locked, so the caller steps from row to row with it.
    HRESULT Lock(D3DLOCKED_RECT* out, const RECT* rect)
    {
        if (out == nullptr || locked)
            return D3DERR_INVALIDCALL;
        RECT r { 0, 0, static_cast<LONG>(width), static_cast<LONG>(height) };
        if (rect != nullptr) {
            // Right and bottom are exclusive, so they may equal the size. An empty or inverted
            // rectangle is refused rather than clipped.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom
                || rect->right > r.right || rect->bottom > r.bottom)
                return D3DERR_INVALIDCALL;
            r = *rect;
        }
        locked = true;
        out->Pitch = static_cast<INT>(width * 4);
        // For a width of 100 and a rectangle starting at left 3, top 2, this points at pixel 203.
        out->pBits = data.data() + static_cast<size_t>(r.top) * width + r.left;
        return D3D_OK;
    }
    HRESULT Unlock()
    {
        if (!locked)
            return D3DERR_INVALIDCALL;
        locked = false;
        return D3D_OK;
    }
};

void Describe(const CPixels& pixels, D3DFORMAT format, D3DRESOURCETYPE type, D3DPOOL pool, D3DSURFACE_DESC* desc)
{
    *desc = D3DSURFACE_DESC { format, type, 0, pool, D3DMULTISAMPLE_NONE, 0, pixels.width, pixels.height };
}

// The back buffer's surface. It has a count of its own, so a caller who got it from GetBackBuffer
// may keep it after the device is gone.
class CSoftSurface final : public CRefCounted<IDirect3DSurface9> {
public:
    CSoftSurface(D3DFORMAT format)
        : m_format(format)
    {
    }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        if (desc == nullptr)
            return D3DERR_INVALIDCALL;
        Describe(pixels, m_format, D3DRTYPE_SURFACE, D3DPOOL_DEFAULT, desc);
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override { return pixels.Lock(locked, rect); }
    HRESULT UnlockRect() override { return pixels.Unlock(); }

    CPixels pixels;

private:
    D3DFORMAT m_format;
};

// A texture with a single level: calls for another level fail.
class CSoftTexture final : public CRefCounted<IDirect3DTexture9> {
public:
    CSoftTexture(D3DFORMAT format, D3DPOOL pool)
        : m_format(format)
        , m_pool(pool)
    {
    }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override
    {
        if (level != 0 || desc == nullptr)
            return D3DERR_INVALIDCALL;
        Describe(pixels, m_format, D3DRTYPE_TEXTURE, m_pool, desc);
        return D3D_OK;
    }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override
    {
        return level == 0 ? pixels.Lock(locked, rect) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT level) override { return level == 0 ? pixels.Unlock() : D3DERR_INVALIDCALL; }

    // The X8R8G8B8 format leaves the top byte undefined, and Sample uses this to treat such texels
    // as opaque.
    bool HasAlpha() const { return m_format == D3DFMT_A8R8G8B8; }
    CPixels pixels;

private:
    D3DFORMAT m_format;
    D3DPOOL m_pool;
};

int Channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// One colour as four channels 0..255 in the order b, g, r, a (the shifts
// 0, 8, 16, 24).
struct CColor {
    int c[4];
    static CColor Of(std::uint32_t pixel)
    {
        return CColor { { Channel(pixel, 0), Channel(pixel, 8), Channel(pixel, 16), Channel(pixel, 24) } };
    }
    // Channels are clamped here, so blending may leave sums above 255 in c. For example 300 is
    // stored as 255 and does not spill into the next channel.
    std::uint32_t Pack() const
    {
        std::uint32_t out = 0;
        for (int i = 0; i < 4; ++i)
            out |= static_cast<std::uint32_t>(std::clamp(c[i], 0, 255)) << (8 * i);
        return out;
    }
};

// Multiplies two channels as fractions of 255, rounded to nearest. Adding 127 does the rounding:
// 128 times 128 gives 16511 / 255 = 64, and multiplying by 255 leaves a value unchanged.
int Modulate(int a, int b) { return (a * b + 127) / 255; }

// The device. The public methods that touch drawing state take m_lock, which is not recursive; the
// private helpers expect it to be held and must not call back into those methods. Init has to
// succeed before the device is handed out, because the back buffer has no pixels until then.
class CSoftDevice final : public CRefCounted<IDirect3DDevice9> {
public:
    CSoftDevice(HWND window, D3DFORMAT format)
        : m_window(window)
        , m_backBuffer(new CSoftSurface(format))
    {
    }
    ~CSoftDevice() override
    {
        if (m_texture != nullptr)
            m_texture->Release();
        m_backBuffer->Release();
        // The DC goes before the bitmap, because GDI does not delete a bitmap that is still
        // selected into a DC.
        if (m_presentDc != nullptr)
            DeleteDC(m_presentDc);
        if (m_presentBitmap != nullptr)
            DeleteObject(m_presentBitmap);
    }

    // Separate from the constructor so that a failed allocation can be returned as an HRESULT.
    HRESULT Init(UINT width, UINT height) { return m_backBuffer->pixels.Allocate(width, height); }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DTexture9** texture, void* sharedHandle) override
    {
        if (texture == nullptr)
            return D3DERR_INVALIDCALL;
        *texture = nullptr;
        // Levels 0 and 1 both give the single level that is kept.
        if (width == 0 || height == 0 || width > kMaxTextureSide || height > kMaxTextureSide || levels > 1
            || usage != 0 || sharedHandle != nullptr)
            return D3DERR_INVALIDCALL;
        if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)
            return D3DERR_INVALIDCALL;
        auto* made = new (std::nothrow) CSoftTexture(format, pool);
        if (made == nullptr)
            return E_OUTOFMEMORY;
        // The half-made texture is released, and running out of ordinary memory is reported as
        // running out of video memory, the error a Direct3D caller expects here.
        if (const HRESULT hr = made->pixels.Allocate(width, height); FAILED(hr)) {
            made->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *texture = made;
        return D3D_OK;
    }

    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float, DWORD) override
    {
        std::lock_guard lock(m_lock);
        // A count without rectangles, or rectangles without a count, is refused. With neither, the
        // whole target is cleared.
        if ((count != 0) != (rects != nullptr))
            return D3DERR_INVALIDCALL;
        if ((flags & D3DCLEAR_TARGET) == 0)
            return D3D_OK; // the depth buffer is not kept: every z is the same
        CPixels& target = m_backBuffer->pixels;
        const D3DRECT whole { 0, 0, static_cast<LONG>(target.width), static_cast<LONG>(target.height) };
        // Runs once when count is 0, for the whole target. Each rectangle is clipped to the
        // target, and one that is empty after clipping fills nothing.
        for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
            const D3DRECT& r = count == 0 ? whole : rects[i];
            const LONG x1 = std::max<LONG>(r.x1, 0), y1 = std::max<LONG>(r.y1, 0);
            const LONG x2 = std::min(r.x2, whole.x2), y2 = std::min(r.y2, whole.y2);
            for (LONG y = y1; y < y2; ++y)
                std::fill_n(target.data.begin() + static_cast<size_t>(y) * target.width + x1, std::max<LONG>(x2 - x1, 0),
                    color);
        }
        return D3D_OK;
    }

    HRESULT BeginScene() override
    {
        std::lock_guard lock(m_lock);
        if (m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = true;
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        std::lock_guard lock(m_lock);
        if (!m_inScene)
            return D3DERR_INVALIDCALL;
        m_inScene = false;
        return D3D_OK;
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        std::lock_guard lock(m_lock);
        // States not listed here fail, so a caller finds out at once that a setting would have no
        // effect.
        switch (state) {
        case D3DRS_ZENABLE:
        case D3DRS_ZWRITEENABLE:
            return D3D_OK; // z is not kept
        case D3DRS_ALPHABLENDENABLE:
            m_blend = value != 0;
            return D3D_OK;
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND:
            if (value < D3DBLEND_ZERO || value > D3DBLEND_INVDESTCOLOR)
                return D3DERR_INVALIDCALL;
            (state == D3DRS_SRCBLEND ? m_srcBlend : m_destBlend) = static_cast<D3DBLEND>(value);
            return D3D_OK;
        }
        return D3DERR_INVALIDCALL;
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override
    {
        std::lock_guard lock(m_lock);
        // Only sampler 0 exists, as a draw uses one texture. Filters below D3DTEXF_LINEAR are
        // accepted and sample the nearest texel.
        if (sampler != 0 || (type != D3DSAMP_MAGFILTER && type != D3DSAMP_MINFILTER) || value > D3DTEXF_LINEAR)
            return D3DERR_INVALIDCALL;
        (type == D3DSAMP_MAGFILTER ? m_magLinear : m_minLinear) = value == D3DTEXF_LINEAR;
        return D3D_OK;
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override
    {
        std::lock_guard lock(m_lock);
        if (stage != 0 || type < D3DTSS_COLOROP || type > D3DTSS_ALPHAARG2)
            return D3DERR_INVALIDCALL;
        // Operations and arguments have different sets of allowed values. Checking them here lets
        // Combine go without error handling.
        const bool op = type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP;
        if (op ? (value < D3DTOP_DISABLE || value > D3DTOP_MODULATE) : (value != D3DTA_DIFFUSE && value != D3DTA_TEXTURE))
            return D3DERR_INVALIDCALL;
        // m_stage is indexed by the state type itself; the range check above keeps the index
        // inside the array.
        m_stage[type] = value;
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override
    {
        std::lock_guard lock(m_lock);
        if (stage != 0)
            return D3DERR_INVALIDCALL;
        // The new texture gains its reference before the old one loses its own. Setting the
        // current texture again would otherwise free it if the device held the last reference.
        if (texture != nullptr)
            texture->AddRef();
        if (m_texture != nullptr)
            m_texture->Release();
        // The cast is unchecked, so the texture must come from this file's CreateTexture.
        m_texture = static_cast<CSoftTexture*>(texture);
        return D3D_OK;
    }
    // Vertices come already transformed, so null, meaning no shader, is the one value accepted.
    HRESULT SetVertexShader(void* shader) override { return shader == nullptr ? D3D_OK : D3DERR_INVALIDCALL; }
    HRESULT SetFVF(DWORD fvf) override
    {
        std::lock_guard lock(m_lock);
        // Stored without a check; DrawPrimitiveUP compares it with the format it can read.
        m_fvf = fvf;
        return D3D_OK;
    }

    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride) override
    {
        std::lock_guard lock(m_lock);
        // The stride must match exactly because the vertices are indexed as an array of
        // CSpriteVertex. The locked check keeps drawing away from pixels that a caller is writing
        // through LockRect.
        if (type != D3DPT_TRIANGLELIST || vertices == nullptr || m_fvf != kSpriteFvf || stride != sizeof(CSpriteVertex)
            || !m_inScene || m_backBuffer->pixels.locked)
            return D3DERR_INVALIDCALL;
        if (m_texture == nullptr)
            return D3D_OK; // a stage without a texture draws nothing
        const auto* v = static_cast<const CSpriteVertex*>(vertices);
        // A triangle list shares no vertices: triangle 1 uses vertices 3, 4 and 5.
        for (UINT i = 0; i < primitives; ++i)
            DrawTriangle(v[3 * i], v[3 * i + 1], v[3 * i + 2]);
        return D3D_OK;
    }

    // Shows the back buffer in the window. Source and target rectangles default to the whole
    // buffer and the whole client area, and differing sizes are scaled. The back buffer keeps its
    // contents afterwards.
    HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow, const void*) override
    {
        std::lock_guard lock(m_lock);
        const CPixels& back = m_backBuffer->pixels;
        if (back.locked)
            return D3DERR_INVALIDCALL;
        const RECT whole { 0, 0, static_cast<LONG>(back.width), static_cast<LONG>(back.height) };
        const RECT src = source != nullptr ? *source : whole;
        if (src.left < 0 || src.top < 0 || src.right > whole.right || src.bottom > whole.bottom || src.left >= src.right
            || src.top >= src.bottom)
            return D3DERR_INVALIDCALL;
        const HWND window = destWindow != nullptr ? destWindow : m_window;
        RECT client {};
        if (!GetClientRect(window, &client))
            return D3DERR_INVALIDCALL;
        const RECT dst = dest != nullptr ? *dest : client;
        const LONG width = dst.right - dst.left, height = dst.bottom - dst.top;
        // A window without a client area, such as a minimised one, counts as success, so a render
        // loop does not take it for a device error.
        if (width <= 0 || height <= 0)
            return D3D_OK; // nothing of the window to show it in
        if (!Scale(src, width, height))
            return E_OUTOFMEMORY;
        const HDC dc = GetDC(window);
        if (dc == nullptr)
            return D3DERR_INVALIDCALL;
        const BOOL copied = BitBlt(dc, dst.left, dst.top, width, height, m_presentDc, 0, 0, SRCCOPY);
        ReleaseDC(window, dc);
        return copied ? D3D_OK : D3DERR_INVALIDCALL;
    }

    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override
    {
        if (surface == nullptr)
            return D3DERR_INVALIDCALL;
        *surface = nullptr;
        if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
            return D3DERR_INVALIDCALL;
        // The caller gets a reference of its own and has to release it.
        m_backBuffer->AddRef();
        *surface = m_backBuffer;
        return D3D_OK;
    }

private:
    // The source rectangle of the back buffer, scaled to width x height
    // (each target pixel takes the source pixel under its centre), in the
    // presentation bitmap.
    bool Scale(const RECT& src, LONG width, LONG height)
    {
        // The bitmap is kept between frames and rebuilt when the target size changes. A failure
        // leaves m_presentBits null, so the next call tries again instead of writing into a
        // deleted bitmap.
        if (m_presentBits == nullptr || m_presentSize.cx != width || m_presentSize.cy != height) {
            if (m_presentDc != nullptr)
                DeleteDC(m_presentDc);
            if (m_presentBitmap != nullptr)
                DeleteObject(m_presentBitmap);
            m_presentDc = nullptr;
            m_presentBits = nullptr;
            BITMAPINFO info {};
            info.bmiHeader.biWidth = width;
            // A negative height makes the bitmap top-down, so row y starts at y * width, in the
            // same order as the back buffer. Rows of 32-bit pixels need no padding.
            info.bmiHeader.biHeight = -height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            void* bits = nullptr;
            m_presentBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (m_presentBitmap == nullptr)
                return false;
            m_presentDc = CreateCompatibleDC(nullptr);
            // The bitmap stays selected for as long as both exist, so Present can copy from the DC
            // straight away.
            SelectObject(m_presentDc, m_presentBitmap);
            m_presentBits = static_cast<std::uint32_t*>(bits);
            m_presentSize = SIZE { width, height };
        }
        const CPixels& back = m_backBuffer->pixels;
        const std::int64_t srcWidth = src.right - src.left, srcHeight = src.bottom - src.top;
        // The source column of each target column, worked out once and reused for each row. Going
        // from 2 pixels to 4, the columns come out as (2x + 1) * 2 / 8, which is 0, 0, 1, 1. The
        // result stays below the source width, so no clamp is needed.
        std::vector<LONG> columns(static_cast<size_t>(width));
        for (LONG x = 0; x < width; ++x)
            columns[static_cast<size_t>(x)] = src.left + static_cast<LONG>((2 * x + 1) * srcWidth / (2 * std::int64_t { width }));
        for (LONG y = 0; y < height; ++y) {
            // The same rule for rows, in 64 bits, since the product of two sides can exceed 32.
            const LONG sy = src.top + static_cast<LONG>((2 * y + 1) * srcHeight / (2 * std::int64_t { height }));
            const std::uint32_t* row = back.data.data() + static_cast<size_t>(sy) * back.width;
            std::uint32_t* out = m_presentBits + static_cast<size_t>(y) * width;
            for (LONG x = 0; x < width; ++x)
                out[x] = row[columns[static_cast<size_t>(x)]];
        }
        return true;
    }

    // Reads the texture at u, v, where 0 to 1 spans it once and values beyond repeat it. Needs
    // m_texture set, which DrawPrimitiveUP has checked.
    CColor Sample(double u, double v, bool linear) const
    {
        const CPixels& t = m_texture->pixels;
        // Texels inside the texture, as nearly all are, need no division.
        const auto wrap = [](std::int64_t i, UINT n) {
            // The second remainder handles negative indices, for which % gives a negative result:
            // -1 in a side of 4 becomes (-1 + 4) % 4 = 3.
            return static_cast<size_t>(i >= 0 && i < std::int64_t { n } ? i : ((i % n) + n) % n);
        };
        const auto texel = [&](std::int64_t x, std::int64_t y) {
            std::uint32_t p = t.data[wrap(y, t.height) * t.width + wrap(x, t.width)];
            // Texels without an alpha channel count as fully opaque, whatever their top byte
            // holds.
            if (!m_texture->HasAlpha())
                p |= 0xFF000000u;
            return CColor::Of(p);
        };
        if (!linear)
            return texel(static_cast<std::int64_t>(std::floor(u * t.width)), static_cast<std::int64_t>(std::floor(v * t.height)));
        // Texel centres lie at half coordinates, so half a texel is taken off to find the
        // neighbour to the upper left. In a texture 2 wide, u = 0.5 gives tx = 0.5, an even mix of
        // texels 0 and 1. At u = 0 it gives -0.5, and texel -1 wraps round to the far edge.
        const double tx = u * t.width - 0.5, ty = v * t.height - 0.5;
        // floor, unlike a cast, goes down for negative values too, which keeps fx and fy between 0
        // and 1.
        const double fx0 = std::floor(tx), fy0 = std::floor(ty);
        const double fx = tx - fx0, fy = ty - fy0;
        const auto x0 = static_cast<std::int64_t>(fx0), y0 = static_cast<std::int64_t>(fy0);
        const CColor c00 = texel(x0, y0), c10 = texel(x0 + 1, y0), c01 = texel(x0, y0 + 1), c11 = texel(x0 + 1, y0 + 1);
        CColor out;
        for (int i = 0; i < 4; ++i) {
            const double top = c00.c[i] + (c10.c[i] - c00.c[i]) * fx;
            const double bottom = c01.c[i] + (c11.c[i] - c01.c[i]) * fx;
            out.c[i] = static_cast<int>(std::lround(top + (bottom - top) * fy));
        }
        return out;
    }

    int Argument(DWORD arg, const CColor& texture, const CColor& diffuse, int i) const
    {
        return arg == D3DTA_TEXTURE ? texture.c[i] : diffuse.c[i];
    }
    // Works out one channel of the texture stage. Colour and alpha call it with their own
    // operation and arguments, so a sprite can for instance multiply its colour and take its alpha
    // from the texture.
    int Combine(DWORD op, DWORD arg1, DWORD arg2, const CColor& texture, const CColor& diffuse, int i) const
    {
        switch (op) {
        case D3DTOP_SELECTARG1:
            return Argument(arg1, texture, diffuse, i);
        case D3DTOP_SELECTARG2:
            return Argument(arg2, texture, diffuse, i);
        case D3DTOP_MODULATE:
            return Modulate(Argument(arg1, texture, diffuse, i), Argument(arg2, texture, diffuse, i));
        default:
            return diffuse.c[i]; // disabled: the diffuse colour passes
        }
    }

    // The blend weight of one channel, with 255 standing for one. s is the new colour and d the
    // one already in the target; index 3 is alpha, which the alpha modes apply to each channel.
    int Factor(D3DBLEND blend, const CColor& s, const CColor& d, int i) const
    {
        switch (blend) {
        case D3DBLEND_ZERO:
            return 0;
        case D3DBLEND_ONE:
            return 255;
        case D3DBLEND_SRCCOLOR:
            return s.c[i];
        case D3DBLEND_INVSRCCOLOR:
            return 255 - s.c[i];
        case D3DBLEND_SRCALPHA:
            return s.c[3];
        case D3DBLEND_INVSRCALPHA:
            return 255 - s.c[3];
        case D3DBLEND_DESTALPHA:
            return d.c[3];
        case D3DBLEND_INVDESTALPHA:
            return 255 - d.c[3];
        case D3DBLEND_DESTCOLOR:
            return d.c[i];
        case D3DBLEND_INVDESTCOLOR:
            return 255 - d.c[i];
        }
        return 0;
    }

    // Computes the source colour from the texture stage and writes it to the pixel, blended if
    // blending is on. Blending treats the target's alpha like the other channels.
    void Shade(std::uint32_t& pixel, double u, double v, const CColor& diffuse, bool linear) const
    {
        const CColor texture = Sample(u, v, linear);
        CColor s;
        for (int i = 0; i < 3; ++i)
            s.c[i] = Combine(m_stage[D3DTSS_COLOROP], m_stage[D3DTSS_COLORARG1], m_stage[D3DTSS_COLORARG2], texture, diffuse, i);
        s.c[3] = Combine(m_stage[D3DTSS_ALPHAOP], m_stage[D3DTSS_ALPHAARG1], m_stage[D3DTSS_ALPHAARG2], texture, diffuse, 3);
        if (!m_blend) {
            pixel = s.Pack();
            return;
        }
        // The old pixel is read in full before anything is written, as the factors may depend on
        // it. With source alpha blending, a channel of 200 at alpha 128 over 100 gives (200 * 128
        // + 100 * 127 + 127) / 255 = 150.
        const CColor d = CColor::Of(pixel);
        CColor out;
        for (int i = 0; i < 4; ++i)
            out.c[i] = (s.c[i] * Factor(m_srcBlend, s, d, i) + d.c[i] * Factor(m_destBlend, s, d, i) + 127) / 255;
        pixel = out.Pack();
    }

    // Pixel centres lie on integer coordinates; a centre on an edge belongs
    // to the triangle when the edge is a top or a left one.
    void DrawTriangle(CSpriteVertex a, CSpriteVertex b, CSpriteVertex c)
    {
        // Twice the signed area of p, q and the point. With y pointing down, it is positive for
        // corners that run clockwise on screen: (0,0), (4,0), (0,4) gives 16. Widening to double
        // first keeps the float differences exact enough for the comparison with zero.
        const auto edge = [](const CSpriteVertex& p, const CSpriteVertex& q, double x, double y) {
            return (double { q.x } - p.x) * (y - p.y) - (double { q.y } - p.y) * (x - p.x);
        };
        double area = edge(a, b, c.x, c.y);
        // Written as a negated comparison so that an area that is not a number is dropped along
        // with a zero one.
        if (!(std::abs(area) > 0))
            return;
        // Swapping two corners turns the triangle clockwise, so both windings are drawn and the
        // tests below need just one sign.
        if (area < 0) {
            std::swap(b, c);
            area = -area;
        }
        // In clockwise order a top edge runs to the right and a left edge runs upwards. Two
        // triangles that share a diagonal run it in opposite directions, so one of them owns its
        // pixels. Without this rule a blended sprite would show a seam where the pixels are drawn
        // twice or not at all.
        const auto topLeft = [](const CSpriteVertex& p, const CSpriteVertex& q) {
            return (q.y == p.y && q.x > p.x) || q.y < p.y;
        };
        // Entry i belongs to the edge opposite corner i, in the same order as the weights w below.
        const bool tl[3] = { topLeft(b, c), topLeft(c, a), topLeft(a, b) };
        CPixels& target = m_backBuffer->pixels;
        const double minX = std::min({ a.x, b.x, c.x }), maxX = std::max({ a.x, b.x, c.x });
        const double minY = std::min({ a.y, b.y, c.y }), maxY = std::max({ a.y, b.y, c.y });
        // The bounds are clamped as doubles before the cast, since a far-off coordinate would not
        // fit a LONG. A triangle wholly to the left of the target ends with x0 = 0 and x1 = -1,
        // which the check below drops.
        const auto x0 = static_cast<LONG>(std::clamp(std::ceil(minX), 0.0, double(target.width)));
        const auto x1 = static_cast<LONG>(std::clamp(std::floor(maxX), -1.0, double(target.width) - 1));
        const auto y0 = static_cast<LONG>(std::clamp(std::ceil(minY), 0.0, double(target.height)));
        const auto y1 = static_cast<LONG>(std::clamp(std::floor(maxY), -1.0, double(target.height) - 1));
        if (x0 > x1 || y0 > y1)
            return;

        // Minification when a pixel step covers more than one texel.
        const CPixels& t = m_texture->pixels;
        // The change of u per pixel along x, and of v per pixel along y. For corners (0,0),
        // (10,0), (0,10) with u 0, 1, 0 this is 10 / 100 = 0.1. In a texture 20 wide that is 2
        // texels a pixel, so the minification filter applies. One choice holds for the whole
        // triangle.
        const double dudx = ((double { b.u } - a.u) * (double { c.y } - a.y) - (double { c.u } - a.u) * (double { b.y } - a.y)) / area;
        const double dvdy = ((double { c.v } - a.v) * (double { b.x } - a.x) - (double { b.v } - a.v) * (double { c.x } - a.x)) / area;
        const bool linear = std::max(std::abs(dudx) * t.width, std::abs(dvdy) * t.height) > 1.0 ? m_minLinear : m_magLinear;

        const CColor da = CColor::Of(a.diffuse), db = CColor::Of(b.diffuse), dc = CColor::Of(c.diffuse);
        // A sprite's corners share one colour: the weights, which sum to
        // one, then give that colour at every pixel.
        const bool flat = a.diffuse == b.diffuse && b.diffuse == c.diffuse;
        for (LONG y = y0; y <= y1; ++y) {
            std::uint32_t* row = target.data.data() + static_cast<size_t>(y) * target.width;
            for (LONG x = x0; x <= x1; ++x) {
                // Each value is the area opposite one corner. Together they sum to area, so
                // dividing by it below gives weights that sum to one.
                const double w[3] = { edge(b, c, x, y), edge(c, a, x, y), edge(a, b, x, y) };
                bool inside = true;
                for (int i = 0; i < 3 && inside; ++i)
                    inside = w[i] > 0 || (w[i] == 0 && tl[i]);
                if (!inside)
                    continue;
                const double la = w[0] / area, lb = w[1] / area, lc = w[2] / area;
                CColor diffuse = da;
                if (!flat)
                    for (int i = 0; i < 4; ++i)
                        diffuse.c[i] = static_cast<int>(std::lround(la * da.c[i] + lb * db.c[i] + lc * dc.c[i]));
                // u and v are interpolated linearly in screen space, without rhw, as suits flat
                // sprites.
                Shade(row[x], la * a.u + lb * b.u + lc * c.u, la * a.v + lb * b.v + lc * c.v, diffuse, linear);
            }
        }
    }

    // Guards the state below. m_window and m_backBuffer keep their values for the device's
    // lifetime, so GetBackBuffer reads the latter without it.
    std::mutex m_lock;
    HWND m_window;
    CSoftSurface* m_backBuffer;
    // Holds a reference while set; null means that draws succeed without drawing.
    CSoftTexture* m_texture { nullptr };
    bool m_inScene { false };
    bool m_blend { false };
    D3DBLEND m_srcBlend { D3DBLEND_ONE };
    D3DBLEND m_destBlend { D3DBLEND_ZERO };
    bool m_magLinear { false };
    bool m_minLinear { false };
    DWORD m_fvf { 0 };
    // Entry 0 is a placeholder because the state types start at 1. At the start, colour is texture
    // times diffuse and alpha is the texture's.
    DWORD m_stage[D3DTSS_ALPHAARG2 + 1] { 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1,
        D3DTA_TEXTURE, D3DTA_DIFFUSE };
    HDC m_presentDc { nullptr };
    HBITMAP m_presentBitmap { nullptr };
    // Points into the memory of m_presentBitmap and is valid just as long as the bitmap.
    std::uint32_t* m_presentBits { nullptr };
    SIZE m_presentSize {};
};

D3DFORMAT DisplayFormat(const CDisplayMode& mode)
{
    return mode.bitsPerPixel == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
}

class CDirect3D final : public CRefCounted<IDirect3D9> {
public:
    // The refresh rate is a fixed 60; the size and format come from the current display mode.
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        if (adapter != D3DADAPTER_DEFAULT || mode == nullptr)
            return D3DERR_INVALIDCALL;
        const CDisplayMode display = GetDisplayMode();
        *mode = D3DDISPLAYMODE { static_cast<UINT>(display.width), static_cast<UINT>(display.height), 60,
            DisplayFormat(display) };
        return D3D_OK;
    }

    // Checks the request, fills in what the caller left open and makes the device. params is also
    // an output: format, size and buffer count are written back, so the caller can see what was
    // chosen.
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
        D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override
    {
        if (device == nullptr || params == nullptr)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        {
            CCreationSettings& settings = Creation();
            std::lock_guard lock(settings.lock);
            // Recorded before the checks that follow, so refused requests are listed too, with the
            // format as the caller gave it and not yet replaced by a default.
            settings.attempts.push_back(CDeviceCreationAttempt { params->BackBufferFormat, behaviour });
            if (settings.failure != S_OK && settings.failures != 0) {
                // A negative count is left alone and goes on failing until the setting is changed.
                if (settings.failures > 0)
                    --settings.failures;
                return settings.failure;
            }
        }
        const DWORD processing = behaviour
            & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING);
        // Exactly one kind of vertex processing must be chosen. A single bit ANDed with itself
        // minus one gives 0, while two bits do not: 0x60 & 0x5F is 0x40.
        if (adapter != D3DADAPTER_DEFAULT || processing == 0 || (processing & (processing - 1)) != 0)
            return D3DERR_INVALIDCALL;
        if (type != D3DDEVTYPE_HAL && type != D3DDEVTYPE_REF && type != D3DDEVTYPE_SW)
            return D3DERR_INVALIDCALL;
        const HWND window = params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
        if (window == nullptr || !IsWindow(window))
            return D3DERR_INVALIDCALL;
        if (!params->Windowed || params->BackBufferCount > 1 || params->MultiSampleType != D3DMULTISAMPLE_NONE)
            return D3DERR_NOTAVAILABLE;
        // An open format follows the display. On a 16-bit display that gives R5G6B5, which the
        // next check refuses, since the pixels here are 32 bits wide.
        if (params->BackBufferFormat == D3DFMT_UNKNOWN)
            params->BackBufferFormat = DisplayFormat(GetDisplayMode());
        if (params->BackBufferFormat != D3DFMT_X8R8G8B8 && params->BackBufferFormat != D3DFMT_A8R8G8B8)
            return D3DERR_NOTAVAILABLE;
        // A side left at 0 takes that of the client area, and at least 1, so that an empty window
        // still gets a back buffer. Each side is filled in on its own.
        if (params->BackBufferWidth == 0 || params->BackBufferHeight == 0) {
            RECT client {};
            GetClientRect(window, &client);
            if (params->BackBufferWidth == 0)
                params->BackBufferWidth = static_cast<UINT>(std::max<LONG>(client.right, 1));
            if (params->BackBufferHeight == 0)
                params->BackBufferHeight = static_cast<UINT>(std::max<LONG>(client.bottom, 1));
        }
        if (params->BackBufferWidth > static_cast<UINT>(kMaxSurfaceSide)
            || params->BackBufferHeight > static_cast<UINT>(kMaxSurfaceSide))
            return D3DERR_INVALIDCALL;
        params->BackBufferCount = 1;
        auto* made = new (std::nothrow) CSoftDevice(window, params->BackBufferFormat);
        if (made == nullptr)
            return E_OUTOFMEMORY;
        // Releasing the only reference destroys the device, and with it the empty back buffer.
        if (FAILED(made->Init(params->BackBufferWidth, params->BackBufferHeight))) {
            made->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        *device = made;
        return D3D_OK;
    }
};

} // namespace

// Returns an object with one reference, owned by the caller, or null for another SDK version or
// when memory runs out.
IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    if (sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    return new (std::nothrow) CDirect3D;
}

// Makes the next count device creations fail with hr; a negative count does so until further
// notice. S_OK ends the failures, whatever the count.
void SetDeviceCreationFailure(HRESULT hr, int count)
{
    CCreationSettings& settings = Creation();
    std::lock_guard lock(settings.lock);
    settings.failure = hr;
    settings.failures = hr == S_OK ? 0 : count;
}

std::vector<CDeviceCreationAttempt> TakeDeviceCreationAttempts()
{
    CCreationSettings& settings = Creation();
    std::lock_guard lock(settings.lock);
    // Hands over the list and leaves an empty one behind under the same lock, so an attempt is
    // reported once and none is lost in between.
    return std::exchange(settings.attempts, {});
}

// Returns a string with static lifetime that the caller must not free. A code missing from the
// table gives "Unknown", so the result can be logged without a null check.
LPCWSTR DXGetErrorString9W(HRESULT hr)
{
    struct Name {
        HRESULT hr;
        LPCWSTR name;
    };
    static const Name names[] = {
        { D3D_OK, u"D3D_OK" },
        { D3DERR_WRONGTEXTUREFORMAT, u"D3DERR_WRONGTEXTUREFORMAT" },
        { D3DERR_OUTOFVIDEOMEMORY, u"D3DERR_OUTOFVIDEOMEMORY" },
        { D3DERR_DEVICELOST, u"D3DERR_DEVICELOST" },
        { D3DERR_DEVICENOTRESET, u"D3DERR_DEVICENOTRESET" },
        { D3DERR_NOTAVAILABLE, u"D3DERR_NOTAVAILABLE" },
        { D3DERR_INVALIDDEVICE, u"D3DERR_INVALIDDEVICE" },
        { D3DERR_INVALIDCALL, u"D3DERR_INVALIDCALL" },
        { D3DERR_DRIVERINTERNALERROR, u"D3DERR_DRIVERINTERNALERROR" },
        { E_OUTOFMEMORY, u"E_OUTOFMEMORY" },
        { E_FAIL, u"E_FAIL" },
        { E_INVALIDARG, u"E_INVALIDARG" },
        { E_NOTIMPL, u"E_NOTIMPL" },
        { E_NOINTERFACE, u"E_NOINTERFACE" },
        { E_POINTER, u"E_POINTER" },
    };
    for (const Name& n : names)
        if (n.hr == hr)
            return n.name;
    return u"Unknown";
}
