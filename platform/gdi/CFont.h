#pragma once
// MFC's font object: owns one GDI font and deletes it with itself.

#include "platform/gdi/Fonts.h"

class CFont {
public:
    CFont() = default;
    ~CFont() { DeleteObject(); }
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // FALSE when the object already holds a font, as MFC asserts.
    BOOL CreateFontIndirect(const LOGFONTW* font);
    // Deletes the font it holds; FALSE when it holds none.
    BOOL DeleteObject();

    HFONT GetSafeHandle() const { return m_hObject; }
    operator HFONT() const { return m_hObject; }

private:
    HFONT m_hObject { nullptr };
};
