#pragma once
// Sort keys of the contents lists' numeric texts, compared as texts: a
// number zero-padded to nine digits, a picture size "WxH" as its width and
// height in four digits each.

#include "platform/base/CString.h"

// The leading integer of a text from `from` on (blanks skipped, a sign,
// then digits, held to 0x7FFFFFFF), 0 when there is none.
int LeadingTextInteger(const CString& text, int from = 0);
// "%09d" of the text's leading integer.
CString NumberSortKey(const CString& text);
// "%04d%04d" of the integers before and after the first lowercase 'x';
// the text itself when it has none.
CString SizeSortKey(const CString& text);
