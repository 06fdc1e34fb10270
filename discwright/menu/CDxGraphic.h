#pragma once
// The page canvas's sprite renderer on a Direct3D 9 device. The device sits
// on the canvas window; its back buffer is as large as all monitors
// together (at most 16:9), so that moving or resizing the window never
// needs a new device. Pictures live in 200 texture slots; quads are drawn in
// design pixels, scaled to the output (the window) while all four sizes
// are set, and the back buffer is presented with a zoom toward the centre
// or locked so that a finished page can be copied out.
//
// No lock is taken here: the device is made multithreaded, and the canvas
// serialises its frames itself.

#include "platform/d3d9/D3D9.h"

#include <vector>

class CDxGraphic {
public:
    static constexpr int kSlotCount = 200;
    static constexpr int kZoomOne = 0x10000;
    // DrawTexture's flags.
    static constexpr DWORD kDrawOpaque = 0x1;       // no blending: the texels replace
    static constexpr DWORD kDrawUnscaled = 0x2;     // design pixels are output pixels
    static constexpr DWORD kDrawInverting = 0x4;    // blend by the inverse of the target's colour
    static constexpr DWORD kDrawInnerTexels = 0x8;  // leave the image's one-texel border out

    CDxGraphic();
    virtual ~CDxGraphic();
    CDxGraphic(const CDxGraphic&) = delete;
    CDxGraphic& operator=(const CDxGraphic&) = delete;

    // A device on the window; after ten rounds of failed attempts the user
    // is told the last error's name (stop icon) and the result is false.
    bool CreateDevice(HWND window);
    void ReleaseDevice();
    // Slots first to last; last is capped at the last slot.
    void ReleaseTextures(int first, int last);
    // A cleared (transparent black) texture of at least width x height.
    bool CreateTexture(int slot, int width, int height);
    bool LockTexture(int slot, void** pixels, int* pitch);
    bool UnlockTexture(int slot);
    bool BeginFrame();
    bool DrawTexture(int slot, float x, float y, float width, float height, DWORD flags);
    // zoom in 16.16 fixed point: 1.0 shows the output's part of the back
    // buffer one to one, less shows its centre enlarged.
    bool Present(int zoom);
    // Ends the scene and locks the whole back buffer until UnlockBackBuffer.
    bool LockBackBuffer(void** pixels, int* pitch, SIZE* size, int* bitsPerPixel);
    void UnlockBackBuffer();
    // A window point to the presented part of the back buffer, in place.
    void WindowToBackBuffer(POINT* point) const;
    // An output point to design pixels, in place.
    void WindowToDesign(POINT* point) const;

    // The part of the back buffer that Present shows at the current zoom.
    RECT PresentSourceRect() const;
    SIZE BackBufferSize() const { return SIZE { m_backBufferWidth, m_backBufferHeight }; }
    // The slot's texture size; 0 x 0 for an empty slot or one out of range.
    SIZE TextureSize(int slot) const;
    const std::vector<RECT>& MonitorRects() const { return m_monitors; }

    // Set by the owner before drawing; 0 means "not known": no scaling and
    // no point mapping then.
    int m_designWidth { 0 };
    int m_designHeight { 0 };
    int m_outputWidth { 0 };
    int m_outputHeight { 0 };

private:
    struct CTextureSlot {
        IDirect3DTexture9* texture { nullptr };
        int textureWidth { 0 };
        int textureHeight { 0 };
        int imageWidth { 0 };
        int imageHeight { 0 };
    };

    static bool IsSlot(int slot) { return slot >= 0 && slot < kSlotCount; }
    bool HasTexture(int slot) const { return IsSlot(slot) && m_slots[slot].texture != nullptr; }
    void ReleaseSlot(int slot);
    void ListMonitors();
    bool AllSizesSet() const;

    std::vector<RECT> m_monitors;
    int m_backBufferWidth { 0 };
    int m_backBufferHeight { 0 };
    int m_zoom { kZoomOne };
    IDirect3DSurface9* m_lockedBackBuffer { nullptr };
    IDirect3DDevice9* m_device { nullptr };
    IDirect3D9* m_d3d { nullptr };
    std::vector<CTextureSlot> m_slots;
};
