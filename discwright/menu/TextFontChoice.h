#pragma once
// The character set of a menu item's font and of its fallback font, chosen
// from what the face offers and the user's input locales, so that text in
// the user's input languages draws with the item's face where it can and
// with "Tahoma" in the right character set where it cannot.

#include "platform/base/CString.h"
#include "platform/gdi/CFont.h"
#include "platform/kernel/Locales.h"

class CDvdMenuFontInfo;

// The character set of an input locale's language, by its primary
// language (Chinese also by its sub-language); 0 (ANSI) for any other.
BYTE CharsetFromLanguage(LANGID language);

// The locale's language identifier as text ("0411"); empty when the
// locale query fails.
CString GetLocaleLanguageString(LCID locale);

// Re-creates both fonts from the logical font: the item font with the
// first input locale's character set that the face offers (else ANSI when
// the face offers it, else the face's last), the fallback font in face
// "Tahoma" with that same set (else the last input locale's). The context
// may be null; the face's sets are enumerated on it.
void SelectFallbackFont(CFont& itemFont, CFont& fallbackFont, HDC dc, const LOGFONTW& logFont);

// The same from a menu font description: a size above 0 replaces the
// description's own.
void SelectFallbackFont(CFont& itemFont, CFont& fallbackFont, HDC dc, const CDvdMenuFontInfo& font, LONG size);
