#include "platform/gdi/GdiObjects.h"

#include "platform/gdi/FontFace.h"

#include <algorithm>
#include <string>

namespace {

// Each kind of object lives in a list of its own; a handle is the object's
// address, compared but never followed before it is found.
template <class Handle, class T>
Handle Add(std::vector<std::unique_ptr<T>>& list, std::unique_ptr<T> object)
{
    list.push_back(std::move(object));
    return reinterpret_cast<Handle>(list.back().get());
}

template <class T>
T* Find(std::vector<std::unique_ptr<T>>& list, const void* handle)
{
    const auto it = std::find_if(
        list.begin(), list.end(), [handle](const auto& o) { return static_cast<const void*>(o.get()) == handle; });
    return it == list.end() ? nullptr : it->get();
}

template <class T>
bool Remove(std::vector<std::unique_ptr<T>>& list, const void* handle)
{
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
    if (m_stockFont == nullptr) {
        // The bold 16-pixel system font a new context selects on Windows.
        auto font = std::make_unique<CFontObject>();
        font->logFont.lfHeight = 16;
        font->logFont.lfWeight = FW_BOLD;
        font->logFont.lfCharSet = DEFAULT_CHARSET;
        std::copy_n(u"System", 7, font->logFont.lfFaceName);
        font->stock = true;
        m_stockFont = AddFont(std::move(font));
    }
    return m_stockFont;
}

std::shared_ptr<CFontFace> CGdiObjects::FaceOf(CFontObject& font)
{
    if (font.face == nullptr)
        font.face = CFontFace::Create(font.logFont);
    return font.face;
}

std::shared_ptr<CFontFace> CGdiObjects::FaceOf(CDeviceContext& context)
{
    if (context.face == nullptr && context.font == nullptr)
        context.face = FaceOf(*FindFont(StockFont()));
    return context.face;
}

HPEN CGdiObjects::AddPen(std::unique_ptr<CPenObject> pen) { return Add<HPEN>(m_pens, std::move(pen)); }
CPenObject* CGdiObjects::FindPen(HGDIOBJ object) { return Find(m_pens, object); }
bool CGdiObjects::RemovePen(HGDIOBJ object) { return Remove(m_pens, object); }

HRGN CGdiObjects::AddRegion(std::unique_ptr<CRegionObject> region) { return Add<HRGN>(m_regions, std::move(region)); }
CRegionObject* CGdiObjects::FindRegion(HGDIOBJ object) { return Find(m_regions, object); }
bool CGdiObjects::RemoveRegion(HGDIOBJ object) { return Remove(m_regions, object); }

HICON CGdiObjects::AddIcon(std::unique_ptr<CIconObject> icon) { return Add<HICON>(m_icons, std::move(icon)); }
CIconObject* CGdiObjects::FindIcon(HICON icon) { return Find(m_icons, icon); }
bool CGdiObjects::RemoveIcon(HICON icon) { return Remove(m_icons, icon); }

namespace {

std::unique_ptr<CFontObject> StockFontObject(LONG height, LONG weight, const char16_t* face)
{
    auto font = std::make_unique<CFontObject>();
    font->logFont.lfHeight = height;
    font->logFont.lfWeight = weight;
    font->logFont.lfCharSet = DEFAULT_CHARSET;
    std::char_traits<char16_t>::copy(font->logFont.lfFaceName, face, std::char_traits<char16_t>::length(face) + 1);
    font->stock = true;
    return font;
}

} // namespace

HGDIOBJ CGdiObjects::Stock(int index)
{
    constexpr int kStockCount = 18;
    if (index < 0 || index >= kStockCount)
        return nullptr;
    if (m_stock.empty())
        m_stock.assign(kStockCount, nullptr);
    HGDIOBJ& object = m_stock[static_cast<size_t>(index)];
    if (object != nullptr)
        return object;
    auto brush = [this](COLORREF color, bool hollow) {
        auto made = std::make_unique<CSolidBrush>();
        made->color = color;
        made->hollow = hollow;
        made->stock = true;
        return static_cast<HGDIOBJ>(AddBrush(std::move(made)));
    };
    auto pen = [this](UINT style, COLORREF color) {
        auto made = std::make_unique<CPenObject>();
        made->style = style;
        made->color = color;
        made->stock = true;
        return static_cast<HGDIOBJ>(AddPen(std::move(made)));
    };
    switch (index) {
    case 0: object = brush(RGB(255, 255, 255), false); break;
    case 1: object = brush(RGB(192, 192, 192), false); break;
    case 2: object = brush(RGB(128, 128, 128), false); break;
    case 3: object = brush(RGB(64, 64, 64), false); break;
    case 4: object = brush(RGB(0, 0, 0), false); break;
    case 5: object = brush(0, true); break;
    case 6: object = pen(0, RGB(255, 255, 255)); break;
    case 7: object = pen(0, RGB(0, 0, 0)); break;
    case 8: object = pen(5, 0); break;
    case 10:
    case 11:
    case 16: object = AddFont(StockFontObject(16, FW_NORMAL, u"Courier New")); break;
    case 12: object = AddFont(StockFontObject(13, FW_NORMAL, u"MS Sans Serif")); break;
    case 13:
    case 14: object = StockFont(); break;
    case 17: object = AddFont(StockFontObject(-11, FW_NORMAL, u"MS Shell Dlg")); break;
    default: break;
    }
    return object;
}

CPenObject& CGdiObjects::PenOf(const CDcState& state)
{
    if (CPenObject* pen = state.pen != nullptr ? FindPen(state.pen) : nullptr)
        return *pen;
    return *FindPen(Stock(7));
}

CSolidBrush& CGdiObjects::BrushOf(const CDcState& state)
{
    if (CSolidBrush* brush = state.brush != nullptr ? FindBrush(state.brush) : nullptr)
        return *brush;
    return *FindBrush(Stock(0));
}
