/*
 * Declares the path from a factory object to pixels in a window: the constants, structs and
 * abstract interfaces a caller uses, with the drawing itself left to the implementing classes.
 * Control starts at Direct3DCreate9, whose object reports the display mode and creates a device
 * from a D3DPRESENT_PARAMETERS. The device creates textures, whose pixels the caller writes
 * between LockRect and UnlockRect. A frame then sets states, texture and vertex format, draws
 * between BeginScene and EndScene, and ends with Present. Failures come back as HRESULT values,
 * and results such as new objects through pointer parameters.
 */
#pragma once
// A software Direct3D 9 device: what a 2-D sprite renderer over a window
// needs. Devices draw pre-transformed, textured triangle lists into a
// 32-bit back buffer in memory and present it into the window's client area
// through the window layer's contexts. Interfaces are reference counted
// (Release frees at zero); there is no QueryInterface.

#include "platform/base/WinError.h"
#include "platform/ui/WindowTypes.h"

constexpr UINT D3D_SDK_VERSION = 32;
constexpr UINT D3DADAPTER_DEFAULT = 0;

using D3DCOLOR = DWORD;
// Each channel is masked to its low 8 bits, so an out-of-range value wraps instead of saturating:
// 256 becomes 0. D3DCOLOR_ARGB(255, 16, 32, 48) gives 0xFF102030.
constexpr D3DCOLOR D3DCOLOR_ARGB(unsigned a, unsigned r, unsigned g, unsigned b)
{
    return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

// The names list channels from the highest bit down. An A8R8G8B8 pixel read as a DWORD therefore
// has the same layout as a D3DCOLOR, and lies in little-endian memory as blue, green, red, alpha.
enum D3DFORMAT : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8P8 = 40,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    D3DFMT_D16 = 80,
};

enum D3DDEVTYPE : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };
enum D3DMULTISAMPLE_TYPE : DWORD { D3DMULTISAMPLE_NONE = 0 };
enum D3DSWAPEFFECT : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };
enum D3DPOOL : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2 };
enum D3DRESOURCETYPE : DWORD { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3 };
enum D3DBACKBUFFER_TYPE : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DPRIMITIVETYPE : DWORD { D3DPT_TRIANGLELIST = 4 };

constexpr DWORD D3DCREATE_MULTITHREADED = 0x00000004;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;
constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080;
constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001;
constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;

constexpr DWORD D3DCLEAR_TARGET = 0x1;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// These bits are combined to describe one vertex, and its fields must lie in this order: four
// position floats, a diffuse DWORD, a specular DWORD, two texture floats. XYZRHW, DIFFUSE and TEX1
// together make 0x144 and a stride of 16 + 4 + 8 = 28 bytes.
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_SPECULAR = 0x080;
constexpr DWORD D3DFVF_TEX1 = 0x100;

enum D3DRENDERSTATETYPE : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_ALPHABLENDENABLE = 27,
};
// Factors that scale the source and destination colours before they are added. With SRCALPHA and
// INVSRCALPHA, a source of 200 at alpha 0.25 over a destination of 100 gives 50 + 75 = 125.
// Numbering starts at 1, so a zeroed value names no factor.
enum D3DBLEND : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};
enum D3DSAMPLERSTATETYPE : DWORD { D3DSAMP_MAGFILTER = 5, D3DSAMP_MINFILTER = 6 };
enum D3DTEXTUREFILTERTYPE : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };
enum D3DTEXTURESTAGESTATETYPE : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
};
// MODULATE multiplies its two arguments as fractions of full intensity, so a white diffuse colour
// leaves a texture unchanged and a darker one tints it.
enum D3DTEXTUREOP : DWORD { D3DTOP_DISABLE = 1, D3DTOP_SELECTARG1 = 2, D3DTOP_SELECTARG2 = 3, D3DTOP_MODULATE = 4 };
constexpr DWORD D3DTA_DIFFUSE = 0x0;
constexpr DWORD D3DTA_TEXTURE = 0x2;

constexpr HRESULT D3D_OK = S_OK;
// The error codes from here on have the top bit set, which marks an HRESULT as a failure, so a
// general failure test catches them without naming each one.
constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = MakeHResult(0x88760818);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = MakeHResult(0x8876017C);
constexpr HRESULT D3DERR_DEVICELOST = MakeHResult(0x88760868);
constexpr HRESULT D3DERR_DEVICENOTRESET = MakeHResult(0x88760869);
constexpr HRESULT D3DERR_NOTAVAILABLE = MakeHResult(0x8876086A);
constexpr HRESULT D3DERR_INVALIDDEVICE = MakeHResult(0x88760867);
constexpr HRESULT D3DERR_INVALIDCALL = MakeHResult(0x8876086C);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = MakeHResult(0x88760827);

struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};

// The initialisers make a fresh object well defined without clearing its memory. Windowed starts
// as FALSE, so a caller that wants a windowed device must set it.
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth { 0 };
    UINT BackBufferHeight { 0 };
    D3DFORMAT BackBufferFormat { D3DFMT_UNKNOWN };
    UINT BackBufferCount { 0 };
    D3DMULTISAMPLE_TYPE MultiSampleType { D3DMULTISAMPLE_NONE };
    DWORD MultiSampleQuality { 0 };
    D3DSWAPEFFECT SwapEffect { D3DSWAPEFFECT_DISCARD };
    HWND hDeviceWindow { nullptr };
    BOOL Windowed { FALSE };
    BOOL EnableAutoDepthStencil { FALSE };
    D3DFORMAT AutoDepthStencilFormat { D3DFMT_UNKNOWN };
    DWORD Flags { 0 };
    UINT FullScreen_RefreshRateInHz { 0 };
    UINT PresentationInterval { 0 };
};

// Pitch is the distance in bytes between rows and may exceed the width times the pixel size, so
// step rows by Pitch. With a Pitch of 512 and 32-bit pixels, pixel (3, 2) is at byte 2 * 512 + 3 *
// 4 = 1036 from pBits.
struct D3DLOCKED_RECT {
    INT Pitch;
    void* pBits;
};

struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};

struct D3DRECT {
    LONG x1, y1, x2, y2;
};

class IDirect3DResource9 {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Being protected, the destructor stops callers from deleting through an interface pointer,
    // which would bypass the reference count; Release is the way to give an object up.
    virtual ~IDirect3DResource9() = default;
};

class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetDesc(D3DSURFACE_DESC* desc) = 0;
    // The whole surface (rect null) or a part of it; one lock at a time.
    virtual HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

class IDirect3DTexture9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) = 0;
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
};

class IDirect3DDevice9 : public IDirect3DResource9 {
public:
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DTexture9** texture, void* sharedHandle) = 0;
    virtual HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) = 0;
    // Only null: vertices come pre-transformed.
    virtual HRESULT SetVertexShader(void* shader) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    // The count is of triangles, not vertices, and the data is read from the caller's own memory.
    // A sprite of two triangles at a stride of 28 needs 6 vertices, or 168 readable bytes. The
    // stride must agree with the format given to SetFVF.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride) = 0;
    virtual HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow, const void* dirtyRegion) = 0;
    virtual HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) = 0;
};

class IDirect3D9 : public IDirect3DResource9 {
public:
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) = 0;
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviour,
        D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) = 0;
};

// Null for any SDK version but D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// The symbolic name of a Direct3D (or common COM) result, "Unknown" for
// any other.
LPCWSTR DXGetErrorString9W(HRESULT hr);
