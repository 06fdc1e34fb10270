#pragma once
// Private to the GDI layer: which installed face stands for a logical font.
//
// Windows face names reach installed faces through one table (Arial is
// Liberation Sans, the Japanese faces are IPA Gothic, ...); any other name
// is asked of fontconfig as it stands. The character set wins over the
// face, as Windows' font mapper has it: a face that does not cover the
// asked character set gives way to one that does. What a face covers is
// fontconfig's language coverage, read through one table of character sets
// and the language that stands for each.
//
// Callers hold the GDI table's lock.

#include "platform/gdi/LogFont.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CFaceChoice {
    std::string file;
    int index { 0 };                  // the face in a collection file
    std::u16string family;            // what the face reports as its family
    bool emboldened { false };        // bold asked of a face without a bold style (set on opening)
    bool oblique { false };           // italic asked of a face without an italic style (set on opening)
    BYTE charset { ANSI_CHARSET };    // the character set it was chosen for
    std::vector<BYTE> charsets;       // those it covers, in table order
};

namespace FontCatalog {

// The character sets of the table, in the order enumeration lists them.
const std::vector<BYTE>& CharacterSets();
// The script name enumeration gives a character set ("Western", ...).
std::u16string ScriptName(BYTE charset);

// The installed face for a logical font. Null only when fontconfig knows
// no face at all.
std::optional<CFaceChoice> Choose(const LOGFONTW& font);

// The regular face of an installed family, found by its Windows name or
// its own; null when the name stands for nothing installed.
std::optional<CFaceChoice> FindFamily(std::u16string_view face);

// The installed face that draws a character a font's own face lacks:
// fontconfig's best sans-serif face whose coverage holds it, with the
// weight and slant asked. Null when no installed face has it.
std::optional<CFaceChoice> FallbackFor(char32_t character, bool bold, bool italic);

// Every installed family (fontconfig's first family name), sorted.
std::vector<std::u16string> Families();

// A face as a plain enumeration lists it: its name, whether it is
// scalable, and the character sets its regular face covers.
struct CListedFace {
    std::u16string name;
    bool scalable { true };
    std::vector<BYTE> charsets;
};
// Every installed family, scalable or not (sorted, one entry a family),
// followed by each Windows face name of the table whose installed face is
// there, covering what that face covers.
std::vector<CListedFace> ListedFaces();

} // namespace FontCatalog
