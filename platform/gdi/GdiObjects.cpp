#include "platform/gdi/GdiObjects.h"

#include <algorithm>

CGdiObjects& CGdiObjects::Instance()
{
    static CGdiObjects objects;
    return objects;
}

HBITMAP CGdiObjects::AddBitmap(std::unique_ptr<CDibSection> bitmap)
{
    m_bitmaps.push_back(std::move(bitmap));
    return reinterpret_cast<HBITMAP>(m_bitmaps.back().get());
}

CDibSection* CGdiObjects::FindBitmap(HGDIOBJ object)
{
    const auto it = std::find_if(m_bitmaps.begin(), m_bitmaps.end(),
        [object](const auto& b) { return static_cast<HGDIOBJ>(b.get()) == object; });
    return it == m_bitmaps.end() ? nullptr : it->get();
}

bool CGdiObjects::RemoveBitmap(HGDIOBJ object)
{
    return std::erase_if(m_bitmaps, [object](const auto& b) { return static_cast<HGDIOBJ>(b.get()) == object; }) > 0;
}

HDC CGdiObjects::AddContext(std::unique_ptr<CDeviceContext> context)
{
    m_contexts.push_back(std::move(context));
    return reinterpret_cast<HDC>(m_contexts.back().get());
}

CDeviceContext* CGdiObjects::FindContext(HDC dc)
{
    const auto it = std::find_if(m_contexts.begin(), m_contexts.end(),
        [dc](const auto& c) { return reinterpret_cast<HDC>(c.get()) == dc; });
    return it == m_contexts.end() ? nullptr : it->get();
}

bool CGdiObjects::RemoveContext(HDC dc)
{
    return std::erase_if(m_contexts, [dc](const auto& c) { return reinterpret_cast<HDC>(c.get()) == dc; }) > 0;
}

HBRUSH CGdiObjects::AddBrush(std::unique_ptr<CSolidBrush> brush)
{
    m_brushes.push_back(std::move(brush));
    return reinterpret_cast<HBRUSH>(m_brushes.back().get());
}

CSolidBrush* CGdiObjects::FindBrush(HGDIOBJ object)
{
    const auto it = std::find_if(m_brushes.begin(), m_brushes.end(),
        [object](const auto& b) { return static_cast<HGDIOBJ>(b.get()) == object; });
    return it == m_brushes.end() ? nullptr : it->get();
}

bool CGdiObjects::RemoveBrush(HGDIOBJ object)
{
    return std::erase_if(m_brushes, [object](const auto& b) { return static_cast<HGDIOBJ>(b.get()) == object; }) > 0;
}
