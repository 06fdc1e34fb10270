/*
 * Carries out drawing calls on a wrapped device context and settles who frees what. A context that
 * came through Attach is owned and deleted with the object, while the window classes set the
 * handle directly, release it in their own destructors and then forget it. Selecting an object
 * wraps the previous one in a borrowed temporary, which stays valid as long as the CDC does.
 */
#include "platform/ui/CDC.h"

#include "platform/ui/CWnd.h"
#include "platform/ui/ResourceHandle.h"
#include "platform/ui/WindowDC.h"

#include <utility>

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int width, int height)
{
    return Attach(::CreateCompatibleBitmap(dc != nullptr ? dc->GetSafeHdc() : nullptr, width, height));
}

// Resource ids have 16 bits; the cast drops anything above them.
BOOL CBitmap::LoadBitmap(UINT id) { return LoadBitmap(MAKEINTRESOURCEW(static_cast<WORD>(id))); }

BOOL CBitmap::LoadBitmap(LPCWSTR name) { return Attach(LoadBitmapW(AfxGetResourceHandle(), name)); }

CSize CBitmap::GetBitmapDimension() const
{
    BITMAP info {};
    return GetBitmap(&info) != 0 ? CSize(info.bmWidth, info.bmHeight) : CSize(0, 0);
}

CDC::~CDC()
{
    // Window contexts never set `m_owned`, so they are not deleted here.
    if (m_owned)
        ::DeleteDC(m_hDC);
}

BOOL CDC::Attach(HDC dc)
{
    // Refuses a second context, since replacing the first would lose the handle that has to be
    // deleted.
    if (m_hDC != nullptr || dc == nullptr)
        return FALSE;
    m_hDC = dc;
    m_owned = true;
    return TRUE;
}

HDC CDC::Detach()
{
    // Ownership passes to the caller, who must now delete the context.
    m_owned = false;
    return std::exchange(m_hDC, nullptr);
}

BOOL CDC::CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc != nullptr ? dc->m_hDC : nullptr)); }

BOOL CDC::DeleteDC()
{
    if (m_hDC == nullptr || !m_owned)
        return FALSE;
    m_owned = false;
    // The handle is cleared as it is deleted, so the destructor finds nothing left to free.
    return ::DeleteDC(std::exchange(m_hDC, nullptr));
}

template <class T>
T* CDC::Temporary(HGDIOBJ previous)
{
    // Selecting can fail with either value; neither is an object to wrap.
    if (previous == nullptr || previous == HGDI_ERROR)
        return nullptr;
    // Temporaries stand for objects someone else owns: they never delete.
    struct CBorrowed : T {
        // Lets go of the handle before the base destructor runs, which would otherwise delete an
        // object that is not ours.
        ~CBorrowed() override { this->Detach(); }
    };
    auto object = std::make_unique<CBorrowed>();
    object->Attach(previous);
    T* result = object.get();
    // The vector holds pointers, so `result` stays valid when it grows. Each successful selection
    // adds an entry that is freed only with the CDC, not by DeleteDC or Detach.
    m_temporaries.push_back(std::move(object));
    return result;
}

CPen* CDC::SelectObject(CPen* pen) { return Temporary<CPen>(::SelectObject(m_hDC, pen != nullptr ? pen->m_hObject : nullptr)); }
CBrush* CDC::SelectObject(CBrush* brush) { return Temporary<CBrush>(::SelectObject(m_hDC, brush != nullptr ? brush->m_hObject : nullptr)); }
CFont* CDC::SelectObject(CFont* font) { return Temporary<CFont>(::SelectObject(m_hDC, font != nullptr ? font->m_hObject : nullptr)); }
CBitmap* CDC::SelectObject(CBitmap* bitmap) { return Temporary<CBitmap>(::SelectObject(m_hDC, bitmap != nullptr ? bitmap->m_hObject : nullptr)); }
CGdiObject* CDC::SelectStockObject(int index) { return Temporary<CGdiObject>(::SelectObject(m_hDC, GetStockObject(index))); }

CPoint CDC::SetViewportOrg(int x, int y)
{
    // Starts at zero, so a failed call returns (0, 0).
    POINT previous {};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    POINT previous {};
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
    return previous;
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous {};
    ::MoveToEx(m_hDC, x, y, &previous);
    return previous;
}

CSize CDC::GetTextExtent(LPCWSTR text, int count) const
{
    SIZE size {};
    ::GetTextExtentPoint32W(m_hDC, text, count, &size);
    return size;
}

// An opaque text call with no text paints just the rectangle, in the background colour.
void CDC::FillSolidRect(const RECT* rect, COLORREF color)
{
    ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    const RECT r { x, y, x + cx, y + cy };
    FillSolidRect(&r, color);
}

void CDC::Draw3dRect(const RECT* rect, COLORREF topLeft, COLORREF bottomRight)
{
    Draw3dRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, topLeft, bottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight)
{
    // For a 10 by 5 box at (0, 0), the top runs over x 0 to 8 and the left side over y 0 to 3,
    // leaving both shared corners to the column x = 9 and the row y = 4.
    FillSolidRect(x, y, cx - 1, 1, topLeft);
    FillSolidRect(x, y, 1, cy - 1, topLeft);
    FillSolidRect(x + cx - 1, y, 1, cy, bottomRight);
    FillSolidRect(x, y + cy - 1, cx, 1, bottomRight);
}

namespace {

// Inverts a frame `size` thick inside `rect`, with the brush, or every
// other pixel without one.
void InvertFrame(HDC dc, const RECT& rect, SIZE size, HBRUSH brush)
{
    // No strip may be thicker than half the rectangle, rounded up, however large `size` is.
    const LONG cx = std::min<LONG>(size.cx, (rect.right - rect.left + 1) / 2);
    const LONG cy = std::min<LONG>(size.cy, (rect.bottom - rect.top + 1) / 2);
    if (cx <= 0 && cy <= 0)
        return;
    // The side strips skip the rows of the top and bottom ones: a corner inverted twice would look
    // untouched.
    const RECT strips[] = {
        { rect.left, rect.top, rect.right, rect.top + cy },
        { rect.left, rect.bottom - cy, rect.right, rect.bottom },
        { rect.left, rect.top + cy, rect.left + cx, rect.bottom - cy },
        { rect.right - cx, rect.top + cy, rect.right, rect.bottom - cy },
    };
    const HGDIOBJ old = brush != nullptr ? ::SelectObject(dc, brush) : nullptr;
    for (const RECT& s : strips) {
        // A zero thickness in one direction leaves empty strips.
        if (s.right <= s.left || s.bottom <= s.top)
            continue;
        if (brush != nullptr) {
            ::PatBlt(dc, s.left, s.top, s.right - s.left, s.bottom - s.top, PATINVERT);
            continue;
        }
        // Picks the pixels where x + y is even: with left 3 and y 4 it starts at x = 4. The
        // pattern depends on position alone, so strips line up and a second pass hits the same
        // pixels.
        for (LONG y = s.top; y < s.bottom; ++y)
            for (LONG x = s.left + ((s.left + y) & 1); x < s.right; x += 2)
                ::PatBlt(dc, x, y, 1, 1, DSTINVERT);
    }
    // Puts back the brush the caller had selected.
    if (brush != nullptr)
        ::SelectObject(dc, old);
}

} // namespace

// Pass a null `last` for the first frame and a null `rect` to remove the final one. Without
// `brushLast` the old frame is taken away with `brush`, so give it whenever the two frames used
// different brushes.
void CDC::DrawDragRect(const RECT* rect, SIZE size, const RECT* last, SIZE sizeLast, CBrush* brush, CBrush* brushLast)
{
    // Inverting twice restores a pixel, so taking the last frame away and
    // drawing the new one leaves what they share as it was.
    if (last != nullptr)
        InvertFrame(m_hDC, *last, sizeLast, brushLast != nullptr ? static_cast<HBRUSH>(*brushLast) : brush != nullptr ? static_cast<HBRUSH>(*brush) : nullptr);
    if (rect != nullptr)
        InvertFrame(m_hDC, *rect, size, brush != nullptr ? static_cast<HBRUSH>(*brush) : nullptr);
}

CPaintDC::CPaintDC(CWnd* wnd)
    : m_hWnd(wnd != nullptr ? wnd->GetSafeHwnd() : nullptr)
{
    // Set directly rather than by Attach, so the base class never counts the context as its own to
    // delete.
    m_hDC = BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC()
{
    EndPaint(m_hWnd, &m_ps);
    // Must follow EndPaint; the base destructor then sees no context.
    Forget();
}

CClientDC::CClientDC(CWnd* wnd)
    : m_hWnd(wnd != nullptr ? wnd->GetSafeHwnd() : nullptr)
{
    // A null window leaves a null handle, for which GetDC gives the context of the whole screen.
    m_hDC = GetDC(m_hWnd);
}

CClientDC::~CClientDC()
{
    ReleaseDC(m_hWnd, m_hDC);
    Forget();
}

CWindowDC::CWindowDC(CWnd* wnd)
    : m_hWnd(wnd != nullptr ? wnd->GetSafeHwnd() : nullptr)
{
    m_hDC = GetWindowDC(m_hWnd);
}

CWindowDC::~CWindowDC()
{
    // Needs the same window and context that the constructor used, so Forget comes afterwards.
    ReleaseDC(m_hWnd, m_hDC);
    Forget();
}
