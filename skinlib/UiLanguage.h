#pragma once
// The interface language the windowed programs run in, and language
// abbreviations.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"
#include "platform/kernel/Locales.h"

// The user's interface language with the regional variants of Chinese,
// German, Spanish, French, Italian, Dutch and Portuguese folded to the one
// of each that the program's resources are made for; others unchanged.
LANGID GetSupportedUiLanguage();
// The locale's three-letter language abbreviation ("JPN"); empty on failure.
CString GetLanguageAbbreviation(LCID locale);
