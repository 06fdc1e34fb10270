#pragma once
// A windowless renderer that records what the window asks of it, and gives
// the native size the test chose (or fails to).

#include "makerlibs/peekcore/Peekcore.h"
#include "platform/com/UnknownImpl.h"
#include "platform/gdi/Bitmaps.h"
#include "platform/gdi/Brushes.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Text.h"

#include <optional>
#include <vector>

class CRendererDouble : public CUnknownImpl<IVMRWindowlessControl> {
public:
    struct CNative {
        LONG width, height, aspectX, aspectY;
    };
    std::optional<CNative> native; // none: GetNativeVideoSize fails
    std::vector<RECT> positions;   // each SetVideoPosition's destination
    int repaints { 0 };
    int modeChanges { 0 };
    HWND repaintedWindow { nullptr };
    COLORREF picture { CLR_INVALID }; // the video's one colour, drawn into its area when set

    HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* aspectX, LONG* aspectY) override
    {
        if (!native)
            return E_FAIL;
        *width = native->width;
        *height = native->height;
        *aspectX = native->aspectX;
        *aspectY = native->aspectY;
        return S_OK;
    }
    HRESULT SetVideoPosition(const RECT* source, const RECT* destination) override
    {
        if (source != nullptr || destination == nullptr)
            return E_INVALIDARG;
        positions.push_back(*destination);
        return S_OK;
    }
    HRESULT RepaintVideo(HWND window, HDC dc) override
    {
        if (dc == nullptr)
            return E_INVALIDARG;
        repaintedWindow = window;
        ++repaints;
        if (picture != CLR_INVALID && !positions.empty()) {
            const HBRUSH brush = CreateSolidBrush(picture);
            FillRect(dc, &positions.back(), brush);
            DeleteObject(brush);
        }
        return S_OK;
    }
    HRESULT DisplayModeChanged() override
    {
        ++modeChanges;
        return S_OK;
    }
};
