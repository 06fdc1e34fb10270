#pragma once
// MFC's font object: owns one GDI font and deletes it with itself.

#include "platform/gdi/CGdiObject.h"
#include "platform/gdi/Fonts.h"

class CFont : public CGdiObject {
public:
    // FALSE when the object already holds a font, as MFC asserts.
    BOOL CreateFontIndirect(const LOGFONTW* font);
    int GetLogFont(LOGFONTW* font) const { return GetObject(sizeof *font, font); }

    HFONT GetSafeHandle() const { return static_cast<HFONT>(m_hObject); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
};
