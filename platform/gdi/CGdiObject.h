/*
 * Wraps the GDI calls so that every create method hands its new handle to Attach, which takes it
 * only while the object is empty. The derived classes add no data: their conversion operators cast
 * the shared m_hObject, so the handle held must be of the class's own kind. To create again in the
 * same object, call DeleteObject or Detach first.
 */
#pragma once
// MFC's GDI objects: each owns one handle and deletes it with itself, unless
// it was detached (or is a stock object, which DeleteObject leaves).

#include "platform/gdi/Brushes.h"
#include "platform/gdi/DeviceContext.h"
#include "platform/gdi/Drawing.h"
#include "platform/gdi/Regions.h"

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    // A copy would hold the same handle and delete it a second time.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    // FALSE when the object already holds a handle, or `object` is null.
    BOOL Attach(HGDIOBJ object);
    // The caller owns the returned handle from then on; null when none was held.
    HGDIOBJ Detach();
    // Deletes the handle it holds; FALSE when it holds none.
    BOOL DeleteObject();
    int GetObject(int size, void* buffer) const;
    BOOL CreateStockObject(int index);

    HGDIOBJ m_hObject { nullptr };
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor returns nothing, so a failure shows as a null handle.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
    BOOL CreatePenIndirect(const LOGPEN* pen) { return Attach(::CreatePenIndirect(pen)); }
    int GetLogPen(LOGPEN* pen) const { return GetObject(sizeof *pen, pen); }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    // The brush is shared by the whole layer; deleting this object leaves it alive.
    BOOL CreateSysColorBrush(int index) { return Attach(::GetSysColorBrush(index)); }
    int GetLogBrush(LOGBRUSH* brush) const { return GetObject(sizeof *brush, brush); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int left, int top, int right, int bottom) { return Attach(::CreateRectRgn(left, top, right, bottom)); }
    BOOL CreateRectRgnIndirect(const RECT* rect) { return Attach(::CreateRectRgnIndirect(rect)); }
    // Changes the region already held, so one must have been created before.
    void SetRectRgn(int left, int top, int right, int bottom) { ::SetRectRgn(*this, left, top, right, bottom); }
    void SetRectRgn(const RECT* rect) { SetRectRgn(rect->left, rect->top, rect->right, rect->bottom); }
    int CombineRgn(const CRgn* a, const CRgn* b, int mode)
    {
        // A null pointer is passed on as a null handle instead of being dereferenced.
        return ::CombineRgn(*this, a != nullptr ? static_cast<HRGN>(*a) : nullptr, b != nullptr ? static_cast<HRGN>(*b) : nullptr, mode);
    }
    // Copies into the region this object already holds; `from` must not be null.
    int CopyRgn(const CRgn* from) { return ::CombineRgn(*this, *from, nullptr, RGN_COPY); }
    BOOL EqualRgn(const CRgn* other) const { return ::EqualRgn(*this, *other); }
    int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
    int GetRgnBox(RECT* box) const { return ::GetRgnBox(*this, box); }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
    BOOL PtInRegion(POINT p) const { return PtInRegion(p.x, p.y); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};
