#pragma once
// BeginPaint to EndPaint with the window's font selected and transparent
// text, for the controls' painters. Internal to the window layer.

#include "platform/base/Rects.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Text.h"
#include "platform/ui/DefaultPaint.h"
#include "platform/ui/Paint.h"
#include "platform/ui/WindowPlacement.h"

class CPaintScope {
public:
    explicit CPaintScope(HWND hwnd)
        : m_hwnd(hwnd)
    {
        m_dc = BeginPaint(hwnd, &m_paint);
        m_oldFont = SelectObject(m_dc, WindowFont(hwnd));
        SetBkMode(m_dc, TRANSPARENT);
        GetClientRect(hwnd, &m_client);
    }
    ~CPaintScope()
    {
        SelectObject(m_dc, m_oldFont);
        EndPaint(m_hwnd, &m_paint);
    }
    CPaintScope(const CPaintScope&) = delete;
    CPaintScope& operator=(const CPaintScope&) = delete;

    HDC Dc() const { return m_dc; }
    const RECT& Client() const { return m_client; }
    HWND Hwnd() const { return m_hwnd; }

private:
    HWND m_hwnd;
    PAINTSTRUCT m_paint;
    HDC m_dc { nullptr };
    HGDIOBJ m_oldFont { nullptr };
    RECT m_client {};
};
