#pragma once
// What an X input method's on-the-spot preedit callbacks draw, kept as the
// composition the window layer's input-method context shows. The input
// method (a process of its own) says which characters change: its places
// and lengths are outside input, held to the text. Internal to the window
// layer's X11 back end; no X types, so tests reach it headless.

#include "platform/base/WinTypes.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct HIMC__;
using HIMC = HIMC__*;

// A character's attribute (ATTR_*) for its XIMFeedback bits: reverse (the
// segment being converted) ATTR_TARGET_CONVERTED, highlight
// ATTR_TARGET_NOTCONVERTED, underline alone (text still typed) ATTR_INPUT,
// none ATTR_CONVERTED.
BYTE PreeditAttributeOf(unsigned long feedback);

class CPreeditText {
public:
    // Replaces `length` characters from `first` with `inserted`, each with
    // its feedback (missing ones count as none). A place past the end is
    // held to it; so is a length.
    void Change(long first, long length, std::u32string_view inserted, std::span<const unsigned long> feedback);
    void Clear();
    bool Empty() const { return m_text.empty(); }
    // In UTF-16, one attribute per unit (both units of a pair share it).
    std::u16string Text() const;
    std::vector<BYTE> Attributes() const;

private:
    std::u32string m_text;
    std::vector<BYTE> m_attributes;
};

// Shows the preedit as the context's composition (WM_IME_STARTCOMPOSITION
// first when none is under way, then WM_IME_COMPOSITION), or, when it is
// empty, ends the composition.
void FeedPreedit(HIMC context, const CPreeditText& preedit);
