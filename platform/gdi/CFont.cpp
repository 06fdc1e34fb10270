/*
 * Creates a GDI font for a wrapper that holds none yet.
 */
#include "platform/gdi/CFont.h"

BOOL CFont::CreateFontIndirect(const LOGFONTW* font)
{
    if (m_hObject != nullptr)
        return FALSE;
    return Attach(CreateFontIndirectW(font));
}
