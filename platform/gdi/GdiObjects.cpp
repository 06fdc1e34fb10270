/*
 * Owns the GDI objects and turns handles into them. Bitmaps, contexts, brushes and fonts go
 * through the same Add, Find and Remove templates, each kind on its own list. Faces are opened
 * when first asked for and then kept on the font or context. Nothing here takes the lock, so
 * callers hold it for as long as they use a returned pointer.
 */
#include "platform/gdi/GdiObjects.h"

#include "platform/gdi/FontFace.h"

#include <algorithm>

namespace {

// Each kind of object lives in a list of its own; a handle is the object's
// address, compared but never followed before it is found.
template <class Handle, class T>
Handle Add(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> object)
{
    // The list may move its unique_ptrs as it grows, but the objects stay where they are, so
    // handles given out earlier remain valid.
    list.push_back(std::move(object));
    return reinterpret_cast<Handle>(list.back().get());
}

template <class T>
T* Find(std::vector<std::unique_ptr<T>>& list, const void* handle)
{
    // A linear search by address. A handle that is null, already removed or of another kind
    // matches nothing and gives null.
    const auto it = std::find_if(
        list.begin(), list.end(), [handle](const auto& o) { return static_cast<const void*>(o.get()) == handle; });
    return it == list.end() ? nullptr : it->get();
}

template <class T>
bool Remove(std::vector<std::unique_ptr<T>>& list, const void* handle)
{
    // Erasing the entry destroys the object, so pointers that Find gave for it must no longer be
    // used. False means the handle was not on this list.
    return std::erase_if(list, [handle](const auto& o) { return static_cast<const void*>(o.get()) == handle; }) > 0;
}

} // namespace

CGdiObjects& CGdiObjects::Instance()
{
    static CGdiObjects objects;
    return objects;
}

HBITMAP CGdiObjects::AddBitmap(std::unique_ptr<CDibSection> bitmap) { return Add<HBITMAP>(m_bitmaps, std::move(bitmap)); }
CDibSection* CGdiObjects::FindBitmap(HGDIOBJ object) { return Find(m_bitmaps, object); }
bool CGdiObjects::RemoveBitmap(HGDIOBJ object) { return Remove(m_bitmaps, object); }

HDC CGdiObjects::AddContext(std::unique_ptr<CDeviceContext> context) { return Add<HDC>(m_contexts, std::move(context)); }
CDeviceContext* CGdiObjects::FindContext(HDC dc) { return Find(m_contexts, dc); }
bool CGdiObjects::RemoveContext(HDC dc) { return Remove(m_contexts, dc); }

HBRUSH CGdiObjects::AddBrush(std::unique_ptr<CSolidBrush> brush) { return Add<HBRUSH>(m_brushes, std::move(brush)); }
CSolidBrush* CGdiObjects::FindBrush(HGDIOBJ object) { return Find(m_brushes, object); }
bool CGdiObjects::RemoveBrush(HGDIOBJ object) { return Remove(m_brushes, object); }

HFONT CGdiObjects::AddFont(std::unique_ptr<CFontObject> font) { return Add<HFONT>(m_fonts, std::move(font)); }
CFontObject* CGdiObjects::FindFont(HGDIOBJ object) { return Find(m_fonts, object); }
bool CGdiObjects::RemoveFont(HGDIOBJ object) { return Remove(m_fonts, object); }

HFONT CGdiObjects::StockFont()
{
    // Made once, on first request; later calls return the same handle.
    if (m_stockFont == nullptr) {
        // The bold 16-pixel system font a new context selects on Windows.
        auto font = std::make_unique<CFontObject>();
        font->logFont.lfHeight = 16;
        font->logFont.lfWeight = FW_BOLD;
        font->logFont.lfCharSet = DEFAULT_CHARSET;
        // Seven units: the six letters and the terminator.
        std::copy_n(u"System", 7, font->logFont.lfFaceName);
        font->stock = true;
        m_stockFont = AddFont(std::move(font));
    }
    return m_stockFont;
}

std::shared_ptr<CFontFace> CGdiObjects::FaceOf(CFontObject& font)
{
    // A failed open leaves the face null, so the next call tries again. After a success, all
    // callers share the one face.
    if (font.face == nullptr)
        font.face = CFontFace::Create(font.logFont);
    return font.face;
}

std::shared_ptr<CFontFace> CGdiObjects::FaceOf(CDeviceContext& context)
{
    // Only a context with neither face nor font gets the stock font; one whose font has no face
    // gives null instead of a substitute. The dereference relies on the stock font still being in
    // the list.
    if (context.face == nullptr && context.font == nullptr)
        context.face = FaceOf(*FindFont(StockFont()));
    return context.face;
}
