#include "platform/gdi/CFont.h"

#include "platform/gdi/Bitmaps.h"

#include <utility>

BOOL CFont::CreateFontIndirect(const LOGFONTW* font)
{
    if (m_hObject != nullptr)
        return FALSE;
    m_hObject = CreateFontIndirectW(font);
    return m_hObject != nullptr ? TRUE : FALSE;
}

BOOL CFont::DeleteObject()
{
    if (m_hObject == nullptr)
        return FALSE;
    return ::DeleteObject(std::exchange(m_hObject, nullptr));
}
