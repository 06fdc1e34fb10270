/*
 * Checks the software Direct3D 9 device through its public calls: creation, clearing, locking,
 * textured drawing and presenting. The fixture holds a 64 x 48 popup window and a Direct3D object;
 * MakeDevice adds the device and leaves a scene open, so it has to come before Texture, Quad and
 * BackBuffer, which work on m_device. Drawing tests go from Texture through Quad to BackBuffer and
 * compare the pixels with expected values. Presenting tests draw with DrawQuarters, which closes
 * the scene, and then count colours in the window itself.
 */
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3D9Testing.h"
#include "platform/d3d9/tests/PixelChannels.h"

#include "platform/kernel/Events.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/tests/WindowPixels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The order of the fields is the one kFvf describes: position with rhw, diffuse, specular, then
// one pair of texture coordinates. Quad passes sizeof(CVertex), 32 bytes, as the stride, so a
// field added or moved here needs the same change in kFvf.
struct CVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;


class D3D9Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSW wc;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"Test.D3D9";
        ASSERT_NE(RegisterClassW(&wc), 0);
        m_window = CreateWindowExW(0, u"Test.D3D9", u"", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, nullptr,
            nullptr);
        ASSERT_NE(m_window, nullptr);
        UpdateWindow(m_window);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
    }
    void TearDown() override
    {
        if (m_device != nullptr)
            m_device->Release();
        m_d3d->Release();
        DestroyWindow(m_window);
        UnregisterClassW(u"Test.D3D9", nullptr);
        // The failure setting and the list of attempts live outside the fixture, so both are
        // cleared here or the next test would inherit them.
        SetDeviceCreationFailure(S_OK);
        TakeDeviceCreationAttempts();
    }

    // The lockable flag lets BackBuffer read the pixels, D3DSWAPEFFECT_COPY is the swap effect
    // under which Present takes a source rectangle, and the D16 depth buffer gives the
    // D3DCLEAR_ZBUFFER in MakeDevice something to clear.
    D3DPRESENT_PARAMETERS Params(UINT width, UINT height) const
    {
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_COPY;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D16;
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        return pp;
    }
    // Leaves the device ready for Quad: linear filters, the vertex format of CVertex, an opaque
    // black target and an open scene. The back buffer may differ in size from the window.
    void MakeDevice(UINT width = 64, UINT height = 48)
    {
        D3DPRESENT_PARAMETERS pp = Params(width, height);
        ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window,
                      D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &m_device),
            D3D_OK);
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        m_device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        m_device->SetFVF(kFvf);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    }
    // A texture of the size with the pixels that `pixel(x, y)` gives.
    template <class F>
    IDirect3DTexture9* Texture(UINT width, UINT height, F pixel)
    {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // Rows are stepped in bytes by Pitch, which may be larger than width * 4.
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked.pBits) + y * locked.Pitch)[x] = pixel(x, y);
        EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
        return texture;
    }
    // A quad from (x, y) of the size with texture coordinates u0..u1, v0..v1.
    HRESULT Quad(float x, float y, float w, float h, float u0, float v0, float u1, float v1)
    {
        // Corners run clockwise from the top left, the winding that the default culling keeps.
        // With rhw 1 the coordinates are plain screen positions, and a white diffuse colour leaves
        // the texel unchanged when the default stage multiplies the two.
        const CVertex c[4] = { { x, y, 0, 1, 0xFFFFFFFF, 0, u0, v0 }, { x + w, y, 0, 1, 0xFFFFFFFF, 0, u1, v0 },
            { x + w, y + h, 0, 1, 0xFFFFFFFF, 0, u1, v1 }, { x, y + h, 0, 1, 0xFFFFFFFF, 0, u0, v1 } };
        const CVertex list[6] = { c[0], c[1], c[2], c[0], c[2], c[3] };
        return m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(CVertex));
    }
    // Copies the back buffer into a vector without row padding, so pixel (x, y) is at y * width +
    // x. The scene is closed for the lock and opened again afterwards, so a test can go on
    // drawing.
    std::vector<std::uint32_t> BackBuffer(UINT* width = nullptr)
    {
        m_device->EndScene();
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
        std::vector<std::uint32_t> out(static_cast<size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(out.data() + y * desc.Width, static_cast<char*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        surface->UnlockRect();
        surface->Release();
        if (width != nullptr)
            *width = desc.Width;
        m_device->BeginScene();
        return out;
    }

    HWND m_window { nullptr };
    IDirect3D9* m_d3d { nullptr };
    IDirect3DDevice9* m_device { nullptr };
};

// Texels of distinct colours: x in red, y in green, the sum in blue.
std::uint32_t Ramp(UINT x, UINT y) { return D3DCOLOR_ARGB(255, x * 16, y * 16, (x + y) * 8); }

TEST_F(D3D9Test, CreationFollowsTheParametersAndTheTestSetting)
{
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(m_d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 1920u);
    EXPECT_EQ(mode.Height, 1080u);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);

    // One departure from valid creation arguments and the answer it must get; `change` edits a
    // fresh set, so the cases do not affect one another.
    struct Case {
        const char* what;
        void (*change)(D3DPRESENT_PARAMETERS&, DWORD&);
        HRESULT expected;
    };
    const Case cases[] = {
        { "full screen", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.Windowed = FALSE; }, D3DERR_NOTAVAILABLE },
        { "16 bits", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferFormat = D3DFMT_R5G6B5; }, D3DERR_NOTAVAILABLE },
        { "two vertex processings",
            [](D3DPRESENT_PARAMETERS&, DWORD& b) { b |= D3DCREATE_SOFTWARE_VERTEXPROCESSING; }, D3DERR_INVALIDCALL },
        { "too wide", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferWidth = 20000; }, D3DERR_INVALIDCALL },
        { "as the display", [](D3DPRESENT_PARAMETERS& p, DWORD&) { p.BackBufferFormat = D3DFMT_UNKNOWN; }, D3D_OK },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        D3DPRESENT_PARAMETERS pp = Params(1821, 1024);
        DWORD behaviour = D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
        c.change(pp, behaviour);
        IDirect3DDevice9* device = nullptr;
        EXPECT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, behaviour, &pp, &device), c.expected);
        EXPECT_EQ(device != nullptr, c.expected == D3D_OK);
        if (device == nullptr)
            continue;
        IDirect3DSurface9* surface = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, 1821u);
        EXPECT_EQ(desc.Height, 1024u);
        // Of the cases above, only the D3DFMT_UNKNOWN one gets this far: the device takes over the
        // display's format.
        EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
        surface->Release();
        device->Release();
    }
    D3DPRESENT_PARAMETERS pp = Params(64, 48);
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, reinterpret_cast<HWND>(std::uintptr_t { 0x7777 }),
                  D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device),
        D3DERR_INVALIDCALL);

    // The test setting: two failures, then devices again.
    TakeDeviceCreationAttempts();
    // The Take before this drops the attempts of the cases above, so the list starts empty. With a
    // count of 2 the first two calls fail with the set code and the third goes through.
    SetDeviceCreationFailure(D3DERR_NOTAVAILABLE, 2);
    for (HRESULT expected : { D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE, D3D_OK }) {
        EXPECT_EQ(m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, m_window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
            expected);
    }
    ASSERT_NE(device, nullptr);
    device->Release();
    // Failed attempts are recorded as well, hence three entries for one device.
    const auto attempts = TakeDeviceCreationAttempts();
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[0].behaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(attempts[0].format, D3DFMT_X8R8G8B8);
}

TEST(D3D9Errors, SymbolicNames)
{
    EXPECT_EQ(std::u16string(DXGetErrorString9W(D3DERR_NOTAVAILABLE)), u"D3DERR_NOTAVAILABLE");
    EXPECT_EQ(std::u16string(DXGetErrorString9W(D3DERR_INVALIDCALL)), u"D3DERR_INVALIDCALL");
    EXPECT_EQ(std::u16string(DXGetErrorString9W(E_OUTOFMEMORY)), u"E_OUTOFMEMORY");
    EXPECT_EQ(std::u16string(DXGetErrorString9W(D3D_OK)), u"D3D_OK");
    EXPECT_EQ(std::u16string(DXGetErrorString9W(MakeHResult(0x88761234))), u"Unknown");
}

TEST_F(D3D9Test, ClearedBackBufferIsOpaqueBlackAndLocksOnce)
{
    MakeDevice();
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // A pitch of 256 bytes means no padding, so the last pixel is at 64 * 48 - 1 = 3071.
    EXPECT_EQ(locked.Pitch, 64 * 4);
    const auto* pixels = static_cast<const std::uint32_t*>(locked.pBits);
    EXPECT_EQ(pixels[0], 0xFF000000u);
    EXPECT_EQ(pixels[64 * 48 - 1], 0xFF000000u);
    D3DLOCKED_RECT again;
    EXPECT_EQ(surface->LockRect(&again, nullptr, 0), D3DERR_INVALIDCALL);
    // A locked back buffer takes no drawing and is not shown.
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    // Locks do not nest: the refused second lock adds nothing, so one unlock ends the lock and
    // another finds nothing to undo.
    EXPECT_EQ(surface->UnlockRect(), D3D_OK);
    EXPECT_EQ(surface->UnlockRect(), D3DERR_INVALIDCALL);
    surface->Release();
}

TEST_F(D3D9Test, TextureAtItsOwnSizeAndAnIntegerPositionComesBackExactly)
{
    MakeDevice();
    // An image of 6 x 5 in a texture of 8 x 8, drawn as the sprite renderer
    // does: corners half a pixel up and left of the position.
    IDirect3DTexture9* texture = Texture(8, 8, Ramp);
    ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
    // Pixel centres lie at whole coordinates in Direct3D 9. Pixel 10 is thus 0.5 from the left
    // edge at 9.5 and samples u = 0.5 / 8, the centre of texel 0, where the linear filter weighs
    // that texel alone. Without the half pixel it would blend neighbours and the exact comparison
    // would fail.
    ASSERT_EQ(Quad(10 - 0.5f, 7 - 0.5f, 6, 5, 0, 0, 6 / 8.0f, 5 / 8.0f), D3D_OK);
    UINT width = 0;
    const auto pixels = BackBuffer(&width);
    int wrong = 0, drawn = 0;
    for (UINT y = 0; y < 48; ++y)
        for (UINT x = 0; x < width; ++x) {
            const bool inside = x >= 10 && x < 16 && y >= 7 && y < 12;
            const std::uint32_t expected = inside ? Ramp(x - 10, y - 7) : 0xFF000000u;
            wrong += pixels[y * width + x] != expected ? 1 : 0;
            drawn += inside ? 1 : 0;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(drawn, 30);
    m_device->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(D3D9Test, AtHalfSizeEachPixelIsTheAverageOfItsTexels)
{
    MakeDevice();
    IDirect3DTexture9* texture = Texture(8, 8, Ramp);
    m_device->SetTexture(0, texture);
    // Eight texels fall on four pixels, so the first pixel centre lands at texel position 1.0, on
    // the border between texels 0 and 1. The linear filter weighs both equally, and likewise in y,
    // which makes an average of four.
    ASSERT_EQ(Quad(20 - 0.5f, 4 - 0.5f, 4, 4, 0, 0, 1, 1), D3D_OK);
    const auto pixels = BackBuffer();
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) {
            int sum[4] = {};
            // `t` walks the 2 x 2 block under the pixel, and sum[0] to sum[3] collect blue, green,
            // red and alpha. For pixel (0, 0) the reds are 0, 16, 0 and 16, so the expected red is
            // 32 / 4 = 8.
            for (UINT t = 0; t < 4; ++t)
                for (int shift = 0, i = 0; shift < 32; shift += 8, ++i)
                    sum[i] += Part(Ramp(2 * x + t % 2, 2 * y + t / 2), shift);
            const std::uint32_t average = D3DCOLOR_ARGB(sum[3] / 4, sum[2] / 4, sum[1] / 4, sum[0] / 4);
            EXPECT_TRUE(Near(pixels[(4 + y) * 64 + 20 + x], average)) << x << "," << y;
        }
    texture->Release();
}

TEST_F(D3D9Test, SharedEdgesDrawEachPixelOnceAndEmptyStagesNothing)
{
    MakeDevice();
    // Adding a dark grey through both triangles of quads whose edges fall
    // on pixel centres: a pixel drawn twice would come out lighter.
    IDirect3DTexture9* texture = Texture(2, 2, [](UINT, UINT) { return 0x40404040u; });
    m_device->SetTexture(0, texture);
    // With both factors ONE the texel is added to the target: one pass over black gives 0x40 a
    // channel, two give 0x80.
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    ASSERT_EQ(Quad(2, 2, 8, 8, 0, 0, 1, 1), D3D_OK);
    ASSERT_EQ(Quad(10, 2, 8, 8, 0, 0, 1, 1), D3D_OK); // its left edge on the first's right one
    m_device->SetTexture(0, nullptr);
    // With no texture bound the quad must leave its area, x and y 30 to 37, black; a pixel changed
    // there would count in `other`.
    ASSERT_EQ(Quad(30, 30, 8, 8, 0, 0, 1, 1), D3D_OK);
    const auto pixels = BackBuffer();
    int once = 0, other = 0;
    for (UINT y = 0; y < 48; ++y)
        for (UINT x = 0; x < 64; ++x) {
            // The top-left fill rule takes pixels on left and top edges and leaves those on right
            // and bottom ones: the first quad covers columns 2 to 9, the second 10 to 17.
            const bool inside = x >= 2 && x < 18 && y >= 2 && y < 10;
            const std::uint32_t p = pixels[y * 64 + x];
            once += inside && p == 0xFF404040u ? 1 : 0;
            other += !inside && p != 0xFF000000u ? 1 : 0;
        }
    EXPECT_EQ(once, 16 * 8);
    EXPECT_EQ(other, 0);
    texture->Release();
}

TEST_F(D3D9Test, CoordinatesBeyondTheTextureWrap)
{
    MakeDevice();
    IDirect3DTexture9* texture = Texture(4, 4, Ramp);
    m_device->SetTexture(0, texture);
    // Eight pixels across u 0 to 2 is one texel a pixel. Pixel 5 samples u = 5.5 / 4 = 1.375,
    // which wraps to 0.375, the centre of texel 1.
    ASSERT_EQ(Quad(-0.5f, -0.5f, 8, 4, 0, 0, 2, 1), D3D_OK);
    const auto pixels = BackBuffer();
    for (UINT x = 0; x < 8; ++x)
        EXPECT_EQ(pixels[64 + x], Ramp(x % 4, 1)) << x;
    texture->Release();
}

class D3D9PresentTest : public D3D9Test {
protected:
    // Four coloured quarters of 32 x 24 at the back buffer's corner.
    void DrawQuarters()
    {
        IDirect3DTexture9* texture = Texture(2, 2, [](UINT x, UINT y) {
            static const std::uint32_t colours[4] = { 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF };
            return colours[y * 2 + x];
        });
        // Magnifying with the linear filter of MakeDevice would blend the colours along the
        // quarter edges and spoil the exact counts.
        m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        m_device->SetTexture(0, texture);
        ASSERT_EQ(Quad(-0.5f, -0.5f, 64, 48, 0, 0, 1, 1), D3D_OK);
        m_device->SetTexture(0, nullptr);
        texture->Release();
        // Direct3D 9 does not take a Present inside an open scene.
        m_device->EndScene();
    }
};

TEST_F(D3D9PresentTest, PresentScalesTheSourceOntoTheClientArea)
{
    // The back buffer is twice the window's size each way, so `all` is its top-left quarter, shown
    // pixel for pixel.
    MakeDevice(128, 96);
    DrawQuarters();
    const RECT all { 0, 0, 64, 48 };
    ASSERT_EQ(m_device->Present(&all, nullptr, nullptr, nullptr), D3D_OK);
    {
        CWindowPixels shown(m_window, PW_CLIENTONLY);
        ASSERT_TRUE(shown.Ok());
        EXPECT_EQ(shown.Count(RECT { 0, 0, 32, 24 }, RGB(255, 0, 0)), 32 * 24);
        EXPECT_EQ(shown.Count(RECT { 32, 0, 64, 24 }, RGB(0, 255, 0)), 32 * 24);
        EXPECT_EQ(shown.Count(RECT { 0, 24, 32, 48 }, RGB(0, 0, 255)), 32 * 24);
        EXPECT_EQ(shown.Count(RECT { 32, 24, 64, 48 }, RGB(255, 255, 255)), 32 * 24);
    }
    // The red quarter's lower right 16 x 12 and the rest, enlarged fourfold.
    const RECT part { 16, 12, 32, 24 };
    ASSERT_EQ(m_device->Present(&part, nullptr, nullptr, nullptr), D3D_OK);
    CWindowPixels shown(m_window, PW_CLIENTONLY);
    EXPECT_EQ(shown.Count(RECT { 0, 0, 64, 48 }, RGB(255, 0, 0)), 64 * 48);
    // The right edge at 140 lies beyond the back buffer's 128 columns; such a source is refused,
    // not clipped.
    const RECT outside { 100, 0, 140, 10 };
    EXPECT_EQ(m_device->Present(&outside, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(D3D9PresentTest, PresentFromAnotherThreadWhileTheWindowsThreadIsBlocked)
{
    MakeDevice();
    DrawQuarters();
    // The window's thread (this one) waits on an event while a second
    // thread presents; it reads the window afterwards.
    const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Starts as a failure, so success can come only from the Present; the presenter writes it
    // before SetEvent and this thread reads it after the join.
    HRESULT result = E_FAIL;
    std::thread presenter([&] {
        result = m_device->Present(nullptr, nullptr, nullptr, nullptr);
        SetEvent(done);
    });
    // The wait handles no messages, so a Present that needed this thread to answer one would run
    // into the 5000 ms limit.
    EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
    presenter.join();
    CloseHandle(done);
    ASSERT_EQ(result, D3D_OK);
    CWindowPixels shown(m_window, PW_CLIENTONLY);
    EXPECT_EQ(shown.Count(RECT { 0, 0, 32, 24 }, RGB(255, 0, 0)), 32 * 24);
    EXPECT_EQ(shown.Count(RECT { 32, 24, 64, 48 }, RGB(255, 255, 255)), 32 * 24);
}

TEST_F(D3D9PresentTest, AChildPresentsIntoItsPartOfTheTopLevelSurface)
{
    // A child of 40 x 30 at (10, 5), partly outside its parent's client area.
    const HWND parent = m_window;
    SetWindowPos(parent, nullptr, 0, 0, 40, 30, SWP_NOMOVE | SWP_NOZORDER);
    // The child stands in as m_window so that MakeDevice uses it; the parent has to be put back at
    // the end for TearDown to destroy.
    m_window = CreateWindowExW(0, u"Test.D3D9", u"", WS_CHILD | WS_VISIBLE, 10, 5, 40, 30, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(m_window, nullptr);
    UpdateWindow(parent);
    MakeDevice();
    DrawQuarters();
    const RECT red { 0, 0, 32, 24 };
    ASSERT_EQ(m_device->Present(&red, nullptr, nullptr, nullptr), D3D_OK);
    CWindowPixels shown(parent, PW_CLIENTONLY);
    // The red quarter is stretched to the child's whole 40 x 30. From (10, 5) the parent's client
    // area shows 30 columns and 25 rows of it, 750 pixels.
    EXPECT_EQ(shown.Count(RECT { 10, 5, 40, 30 }, RGB(255, 0, 0)), 30 * 25);
    EXPECT_EQ(shown.Count(RECT { 0, 0, 40, 5 }, RGB(255, 0, 0)), 0);
    EXPECT_EQ(shown.Count(RECT { 0, 0, 10, 30 }, RGB(255, 0, 0)), 0);
    // Released before its window goes; the null keeps TearDown from releasing the device again.
    m_device->Release();
    m_device = nullptr;
    DestroyWindow(m_window);
    m_window = parent;
}

} // namespace
