/*
 * Draws textured rectangles through Direct3D 9 into a back buffer and shows that buffer in a
 * window. CreateDevice comes first; textures then live in numbered slots, filled between
 * LockTexture and UnlockTexture. A frame runs from BeginFrame through DrawTexture calls to
 * Present, or to LockBackBuffer when the finished pixels are wanted in memory. Drawing scales
 * design coordinates to the output size, and Present stretches a zoomed part of that output. The
 * two Window functions map points back the other way, using the same sizes and, for the back
 * buffer, the last zoom.
 */
#include "discwright/menu/CDxGraphic.h"

#include "discwright/common/AppMessageBox.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/SystemMetrics.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kCreationCycles = 10;
constexpr DWORD kCycleDelayMs = 50;
// The device refuses larger textures; stopping here also keeps the power of
// two from overflowing.
constexpr int kMaxTextureSide = 8192;

// The field order must match kSpriteFvf, because the device reads these vertices as raw memory
// with sizeof as the stride. XYZRHW marks the positions as screen coordinates, so no transform is
// applied to them.
struct CSpriteVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
constexpr DWORD kSpriteFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// The smallest power of two, at least 2, above the size; 0 when it would
// exceed the largest texture.
int TextureSide(int size)
{
    // The result is strictly above the size: 720 gives 1024, but 1024 gives 2048, and 8192 already
    // gives 0. An image therefore has at least one spare texel at its right and bottom.
    int side = 2;
    while (side <= size) {
        if (side >= kMaxTextureSide)
            return 0;
        side *= 2;
    }
    return side;
}

BOOL AppendMonitor(HMONITOR monitor, HDC, RECT*, LPARAM data)
{
    MONITORINFO info;
    if (GetMonitorInfoW(monitor, &info))
        reinterpret_cast<std::vector<RECT>*>(data)->push_back(info.rcMonitor);
    // TRUE keeps the enumeration going, even past a monitor whose data could not be read.
    return TRUE;
}

// Counts the bits a pixel occupies in memory, unused ones included, so X1R5G5B5 is 16 and not 15.
int BitsPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_R8G8B8:
        return 24;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
        return 16;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_A8P8:
    case D3DFMT_P8:
    case D3DFMT_L8:
    case D3DFMT_A4L4:
        return 8;
    default:
        return 32; // A8R8G8B8, X8R8G8B8, A2B10G10R10 and anything else
    }
}

} // namespace

CDxGraphic::CDxGraphic()
    : m_slots(kSlotCount)
{
}

CDxGraphic::~CDxGraphic() { ReleaseDevice(); }

// Leaves at least one rectangle in the list, which CreateDevice needs for front(): when the
// enumeration adds nothing, the primary screen's size stands in.
void CDxGraphic::ListMonitors()
{
    const size_t before = m_monitors.size();
    EnumDisplayMonitors(nullptr, nullptr, &AppendMonitor, reinterpret_cast<LPARAM>(&m_monitors));
    if (m_monitors.size() == before)
        m_monitors.push_back(RECT { 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) });
}

bool CDxGraphic::CreateDevice(HWND window)
{
    // Everything from an earlier device goes first, so the call can be repeated. After a failure
    // further down, m_d3d may stay held until the next call or the destructor.
    ReleaseDevice();
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (m_d3d == nullptr)
        return false;
    D3DDISPLAYMODE mode;
    if (FAILED(m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
        return false;

    ListMonitors();
    RECT all = m_monitors.front();
    for (const RECT& r : m_monitors)
        all = RECT { std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
            std::max(all.bottom, r.bottom) };
    m_backBufferWidth = all.right - all.left;
    m_backBufferHeight = all.bottom - all.top;
    // Caps the width at 16:9 of the height, rounded up. Two 1920x1080 monitors side by side span
    // 3840x1080, and (16 * 1080 + 8) / 9 = 1920 is kept; a height of 768 allows 1366.
    m_backBufferWidth = std::min(m_backBufferWidth, (16 * m_backBufferHeight + 8) / 9);

    struct CAttempt {
        D3DFORMAT format;
        DWORD behaviour;
    };
    // Tried in this order: the fixed 32-bit format before the desktop's own, and for each format
    // mixed vertex processing before software.
    const CAttempt attempts[] = {
        { D3DFMT_X8R8G8B8, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED },
        { D3DFMT_X8R8G8B8, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED },
        { mode.Format, D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED },
        { mode.Format, D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED },
    };
    HRESULT last = D3DERR_NOTAVAILABLE;
    // Up to ten rounds of four attempts, with a pause before each round but the first. The break
    // below leaves only the inner loop; the test of m_device ends the outer one.
    for (int cycle = 0; cycle < kCreationCycles && m_device == nullptr; ++cycle) {
        if (cycle > 0)
            Sleep(kCycleDelayMs);
        for (const CAttempt& attempt : attempts) {
            // Filled anew for each attempt, since CreateDevice may write back into the structure.
            D3DPRESENT_PARAMETERS params;
            params.BackBufferWidth = static_cast<UINT>(m_backBufferWidth);
            params.BackBufferHeight = static_cast<UINT>(m_backBufferHeight);
            params.BackBufferFormat = attempt.format;
            params.BackBufferCount = 1;
            params.MultiSampleType = D3DMULTISAMPLE_NONE;
            // Present passes a source rectangle, which Direct3D 9 accepts only with the COPY swap
            // effect.
            params.SwapEffect = D3DSWAPEFFECT_COPY;
            params.hDeviceWindow = nullptr;
            params.Windowed = TRUE;
            params.EnableAutoDepthStencil = TRUE;
            params.AutoDepthStencilFormat = D3DFMT_D16;
            // Without this flag the LockRect in LockBackBuffer would fail.
            params.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
            params.FullScreen_RefreshRateInHz = 0;
            params.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
            last = m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, attempt.behaviour, &params, &m_device);
            if (SUCCEEDED(last) && m_device != nullptr)
                break;
            m_device = nullptr;
        }
    }
    if (m_device == nullptr) {
        ShowAppMessageBox(DXGetErrorString9W(last), MB_OK | MB_ICONSTOP);
        return false;
    }

    // These states are set once per device, and DrawTexture relies on them. Texture colour and
    // alpha are multiplied by the vertex diffuse, so its white vertices leave the texels
    // unchanged.
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    m_device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    m_device->SetRenderState(D3DRS_ZENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Overwrites the slots without releasing anything, which is right only because ReleaseDevice
    // emptied them at the start.
    std::fill(m_slots.begin(), m_slots.end(), CTextureSlot {});
    return true;
}

// Does not check the index; callers pass one that is checked or clamped.
void CDxGraphic::ReleaseSlot(int slot)
{
    if (m_slots[slot].texture != nullptr)
        m_slots[slot].texture->Release();
    m_slots[slot] = CTextureSlot {};
}

void CDxGraphic::ReleaseDevice()
{
    // The locked surface and the textures belong to the device, and the device to m_d3d, so they
    // are released in that order. Each pointer is cleared, so a second call does nothing.
    UnlockBackBuffer();
    for (int slot = 0; slot < kSlotCount; ++slot)
        ReleaseSlot(slot);
    if (m_device != nullptr)
        m_device->Release();
    m_device = nullptr;
    if (m_d3d != nullptr)
        m_d3d->Release();
    m_d3d = nullptr;
}

// Both ends are included and clamped: -3 to 2 releases slots 0, 1 and 2. A first above last
// releases nothing.
void CDxGraphic::ReleaseTextures(int first, int last)
{
    for (int slot = std::max(first, 0); slot <= std::min(last, kSlotCount - 1); ++slot)
        ReleaseSlot(slot);
}

bool CDxGraphic::CreateTexture(int slot, int width, int height)
{
    if (m_device == nullptr || !IsSlot(slot))
        return false;
    const int textureWidth = TextureSide(width), textureHeight = TextureSide(height);
    // The old texture goes before the size is judged, so a refused size or a failed creation
    // leaves the slot empty.
    ReleaseSlot(slot);
    if (textureWidth == 0 || textureHeight == 0)
        return false;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(m_device->CreateTexture(static_cast<UINT>(textureWidth), static_cast<UINT>(textureHeight), 1, 0,
            D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr))
        || texture == nullptr)
        return false;
    m_slots[slot] = CTextureSlot { texture, textureWidth, textureHeight, width, height };
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
        // Clears the whole texture, not just the image part, so linear filtering at the image's
        // edge meets transparent texels instead of leftovers. Rows are stepped by Pitch, which may
        // be larger than width * 4.
        for (int y = 0; y < textureHeight; ++y)
            std::fill_n(static_cast<std::uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                static_cast<size_t>(textureWidth) * 4, 0);
        texture->UnlockRect(0);
    }
    return true;
}

// After a success the caller must call UnlockTexture before drawing with the slot. On failure the
// outputs are left untouched.
bool CDxGraphic::LockTexture(int slot, void** pixels, int* pitch)
{
    if (m_device == nullptr || !HasTexture(slot))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(m_slots[slot].texture->LockRect(0, &locked, nullptr, 0)))
        return false;
    *pixels = locked.pBits;
    *pitch = locked.Pitch;
    return true;
}

bool CDxGraphic::UnlockTexture(int slot)
{
    if (m_device == nullptr || !HasTexture(slot))
        return false;
    return SUCCEEDED(m_slots[slot].texture->UnlockRect(0));
}

bool CDxGraphic::BeginFrame()
{
    if (m_device == nullptr)
        return false;
    // Opaque black, and the farthest depth, so that sprites at z 0 pass the depth test.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    m_device->BeginScene();
    return true;
}

// Zero means a size is not set yet. The coordinate functions test this before they divide by any
// of the sizes.
bool CDxGraphic::AllSizesSet() const
{
    return m_designWidth != 0 && m_designHeight != 0 && m_outputWidth != 0 && m_outputHeight != 0;
}

bool CDxGraphic::DrawTexture(int slot, float x, float y, float width, float height, DWORD flags)
{
    if (m_device == nullptr || !IsSlot(slot))
        return false;
    const CTextureSlot& s = m_slots[slot];
    // Sprites leave no depth behind, so among themselves the later one covers the earlier.
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);

    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    if (s.texture != nullptr) {
        const float tw = static_cast<float>(s.textureWidth), th = static_cast<float>(s.textureHeight);
        // Leaves out the outermost texel on each side: a 720 wide image in a 1024 wide texture is
        // sampled from 1/1024 to 719/1024 instead of 0 to 720/1024.
        if (flags & kDrawInnerTexels) {
            u0 = 1 / tw;
            u1 = static_cast<float>(s.imageWidth - 1) / tw;
            v0 = 1 / th;
            v1 = static_cast<float>(s.imageHeight - 1) / th;
        } else {
            u1 = static_cast<float>(s.imageWidth) / tw;
            v1 = static_cast<float>(s.imageHeight) / th;
        }
    }
    float sx = 1, sy = 1;
    if (AllSizesSet() && (flags & kDrawUnscaled) == 0) {
        sx = static_cast<float>(m_outputWidth) / static_cast<float>(m_designWidth);
        sy = static_cast<float>(m_outputHeight) / static_cast<float>(m_designHeight);
    }
    // Direct3D 9 puts pixel centres on whole coordinates and texel centres on halves; the
    // half-pixel shift lines them up. It is applied before scaling: x 0 and width 720 at scale 2
    // give -1 to 1439.
    const float left = (x - 0.5f) * sx, right = (x - 0.5f + width) * sx;
    const float top = (y - 0.5f) * sy, bottom = (y - 0.5f + height) * sy;

    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, (flags & kDrawOpaque) ? FALSE : TRUE);
    // With INVDESTCOLOR an opaque white texel gives 1 minus what is there, so 0.2 becomes 0.8.
    // With kDrawOpaque blending is off and the factors have no effect.
    m_device->SetRenderState(D3DRS_SRCBLEND, (flags & kDrawInverting) ? D3DBLEND_INVDESTCOLOR : D3DBLEND_SRCALPHA);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    m_device->SetTexture(0, s.texture);
    m_device->SetVertexShader(nullptr);
    m_device->SetFVF(kSpriteFvf);
    const CSpriteVertex corners[4] = {
        { left, top, 0, 1, 0xFFFFFFFF, 0, u0, v0 },
        { right, top, 0, 1, 0xFFFFFFFF, 0, u1, v0 },
        { right, bottom, 0, 1, 0xFFFFFFFF, 0, u1, v1 },
        { left, bottom, 0, 1, 0xFFFFFFFF, 0, u0, v1 },
    };
    // Two triangles sharing the diagonal, both clockwise on screen, as the default culling removes
    // counter-clockwise ones.
    const CSpriteVertex list[6] = { corners[0], corners[1], corners[2], corners[0], corners[2], corners[3] };
    m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(CSpriteVertex));

    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The device holds a reference to a bound texture; unbinding lets ReleaseSlot really free it.
    m_device->SetTexture(0, nullptr);
    return true;
}

RECT CDxGraphic::PresentSourceRect() const
{
    // Cuts the same share off every side. At three quarters of kZoomOne, a 720 wide output gives
    // 180 to 540, the middle half. The zoom must stay above half of kZoomOne, or the rectangle is
    // empty or reversed. The 64-bit type keeps the products from overflowing.
    const std::int64_t zoom = m_zoom, w = m_outputWidth, h = m_outputHeight;
    return RECT { static_cast<LONG>(w * (kZoomOne - zoom) / kZoomOne), static_cast<LONG>(h * (kZoomOne - zoom) / kZoomOne),
        static_cast<LONG>(w * zoom / kZoomOne), static_cast<LONG>(h * zoom / kZoomOne) };
}

bool CDxGraphic::Present(int zoom)
{
    // Stored even without a device, because WindowToBackBuffer works with the last zoom given
    // here.
    m_zoom = zoom;
    if (m_device == nullptr)
        return false;
    m_device->EndScene();
    const RECT source = PresentSourceRect();
    return SUCCEEDED(m_device->Present(&source, nullptr, nullptr, nullptr));
}

bool CDxGraphic::LockBackBuffer(void** pixels, int* pitch, SIZE* size, int* bitsPerPixel)
{
    *bitsPerPixel = 32;
    if (m_device == nullptr)
        return false;
    // The scene must be closed before the pixels are read, so further drawing needs a new
    // BeginFrame.
    m_device->EndScene();
    UnlockBackBuffer(); // a second lock without an unlock takes the surface afresh
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)) || surface == nullptr)
        return false;
    // The member keeps the reference from GetBackBuffer until UnlockBackBuffer gives it up.
    m_lockedBackBuffer = surface;
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(surface->GetDesc(&desc)))
        *bitsPerPixel = BitsPerPixel(desc.Format);
    D3DLOCKED_RECT locked;
    if (FAILED(surface->LockRect(&locked, nullptr, 0))) {
        // Released by hand, since UnlockBackBuffer would also unlock a surface that was never
        // locked.
        m_lockedBackBuffer = nullptr;
        surface->Release();
        return false;
    }
    *pixels = locked.pBits;
    *pitch = locked.Pitch;
    *size = BackBufferSize();
    return true;
}

void CDxGraphic::UnlockBackBuffer()
{
    if (m_lockedBackBuffer == nullptr)
        return;
    m_lockedBackBuffer->UnlockRect();
    m_lockedBackBuffer->Release();
    m_lockedBackBuffer = nullptr;
}

void CDxGraphic::WindowToBackBuffer(POINT* point) const
{
    if (!AllSizesSet())
        return;
    const RECT source = PresentSourceRect();
    // Clamped to the output, then mapped linearly into the part Present shows: with 180 to 540
    // visible of 720, x 0 becomes 180 and 720 becomes 540. That upper end is one past the last
    // visible pixel.
    const std::int64_t x = std::min(std::max<LONG>(point->x, 0), m_outputWidth);
    const std::int64_t y = std::min(std::max<LONG>(point->y, 0), m_outputHeight);
    point->x = static_cast<LONG>(x * (source.right - source.left) / m_outputWidth + source.left);
    point->y = static_cast<LONG>(y * (source.bottom - source.top) / m_outputHeight + source.top);
}

void CDxGraphic::WindowToDesign(POINT* point) const
{
    if (!AllSizesSet())
        return;
    // Undoes the scaling of DrawTexture: with design width 720 and output width 1440, x 300
    // becomes 150. Neither clamping nor the zoom enters here.
    point->x = static_cast<LONG>(std::int64_t { point->x } * m_designWidth / m_outputWidth);
    point->y = static_cast<LONG>(std::int64_t { point->y } * m_designHeight / m_outputHeight);
}

SIZE CDxGraphic::TextureSize(int slot) const
{
    if (!HasTexture(slot))
        return SIZE { 0, 0 };
    // The power-of-two size, not the image's: a 720x576 image reports 1024x1024.
    return SIZE { m_slots[slot].textureWidth, m_slots[slot].textureHeight };
}
