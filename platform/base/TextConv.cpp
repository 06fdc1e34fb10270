/*
 * Converts text strictly between UTF-8 and UTF-16, maps and compares UTF-16 text, and offers the
 * Windows conversion calls on top. Each Windows call checks its arguments, works out the source
 * length, converts into a local string through Utf8ToUtf16 or Utf16ToUtf8, and copies to the
 * caller's buffer when the whole result fits. A failed call therefore leaves that buffer
 * untouched, returns 0 and sets the last error. The caseless comparison passes both texts through
 * ToLowerChar unit by unit.
 */
#include "platform/base/TextConv.h"

#include "platform/base/WinError.h"

#include <cstring>

bool Utf8ToUtf16(std::string_view in, std::u16string& out)
{
    out.clear();
    // One unit per input byte is enough room: sequences of one to three bytes give one unit, and
    // four bytes give two.
    out.reserve(in.size());
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        // The lead byte's high bits tell how many continuation bytes follow, and `minimum` is the
        // smallest code point that needs a sequence of that length. Bytes 0x80 to 0xBF and from
        // 0xF8 up cannot start a sequence.
        int extra;
        char32_t cp;
        char32_t minimum;
        if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1F, minimum = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0F, minimum = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07, minimum = 0x10000;
        } else {
            out.clear();
            return false;
        }
        // The last continuation byte sits at i + extra, which must be inside the input: a text of
        // just E6 97 would need index 2 with n = 2, so it is refused before the loop reads past
        // the end.
        if (i + extra >= n) {
            out.clear();
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            const auto b = static_cast<unsigned char>(in[i + k]);
            if ((b & 0xC0) != 0x80) {
                out.clear();
                return false;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        // C0 AF decodes to 0x2F, below its minimum of 0x80, so it is overlong; ED A0 80 decodes to
        // 0xD800, a surrogate.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.clear();
            return false;
        }
        if (cp >= 0x10000) {
            // What is left fits 20 bits, ten for each half: U+1D11E leaves 0xD11E, whose upper
            // part 0x34 gives 0xD834 and lower part 0x11E gives 0xDD1E.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return true;
}

bool Utf16ToUtf8(std::u16string_view in, std::string& out)
{
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 1 >= in.size() || in[i + 1] < 0xDC00 || in[i + 1] > 0xDFFF) {
                out.clear();
                return false;
            }
            // Reverses the split made in Utf8ToUtf16. The extra step of i skips the low half,
            // which the next round would otherwise refuse as a lone surrogate.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            out.clear();
            return false;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            // Example: 0xFC has 3 above its low six bits and 0x3C in them, which gives the bytes
            // C3 BC.
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return true;
}

namespace {

bool IsSupportedCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_UTF8; }

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD, LPCSTR src, int srcBytes, LPWSTR dst, int dstChars)
{
    if (!IsSupportedCodePage(codePage) || src == nullptr || srcBytes == 0 || srcBytes < -1 || dstChars < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is converted as part of the text, so the result is terminated and
    // counted with it; an explicit length gets no zero added.
    const size_t length = srcBytes == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcBytes);
    std::u16string wide;
    if (!Utf8ToUtf16(std::string_view(src, length), wide)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (dstChars == 0)
        return static_cast<int>(wide.size());
    // A null destination is accepted only for the size query above. A result that does not fit is
    // not cut short; nothing is copied.
    if (dst == nullptr || wide.size() > static_cast<size_t>(dstChars)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, wide.data(), wide.size() * sizeof(char16_t));
    return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcChars, LPSTR dst, int dstBytes, LPCSTR,
    BOOL* usedDefaultChar)
{
    // Set before any check, so the caller gets a defined value on failure too. It stays FALSE
    // because no character is ever substituted.
    if (usedDefaultChar != nullptr)
        *usedDefaultChar = FALSE;
    if (!IsSupportedCodePage(codePage) || src == nullptr || srcChars == 0 || srcChars < -1 || dstBytes < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const size_t length = srcChars == -1 ? WideLength(src) + 1 : static_cast<size_t>(srcChars);
    std::string narrow;
    if (!Utf16ToUtf8(std::u16string_view(src, length), narrow)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (dstBytes == 0)
        return static_cast<int>(narrow.size());
    if (dst == nullptr || narrow.size() > static_cast<size_t>(dstBytes)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, narrow.data(), narrow.size());
    return static_cast<int>(narrow.size());
}

char16_t ToLowerChar(char16_t c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    // 0xD7 is the multiplication sign in the middle of the letters. 0xDF (sharp s) lies outside
    // the range and stays as it is.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x178)
            return 0xFF;
        // Capitals sit on even numbers in some runs and on odd ones in others, each just before
        // its small letter: 0x100 maps to 0x101, 0x139 to 0x13A. 0x130, the dotted capital I, is
        // left out because 0x131 is not its small form.
        const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if ((evenUpper && c % 2 == 0 && c != 0x130) || (oddUpper && c % 2 == 1))
            return static_cast<char16_t>(c + 1);
        return c;
    }
    // The gap at 0x3A2 matters: adding 32 there would give 0x3C2, the final sigma.
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
        return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F)
        return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 80);
    if (c >= 0xFF21 && c <= 0xFF3A)
        return static_cast<char16_t>(c + 32);
    return c;
}

char16_t ToUpperChar(char16_t c)
{
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 32);
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        const bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if ((evenUpper && c % 2 == 1 && c != 0x131) || (oddUpper && c % 2 == 0 && c != 0x138))
            return static_cast<char16_t>(c - 1);
        return c;
    }
    // Final sigma shares its capital with 0x3C3, and ToLowerChar turns 0x3A3 into 0x3C3, so going
    // up and down again does not bring 0x3C2 back.
    if (c == 0x3C2)
        return 0x3A3;
    if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB))
        return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 80);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 32);
    return c;
}

// Orders by unit value, not by the rules of a language, so a surrogate pair sorts before the units
// from 0xE000 up.
int CompareText(std::u16string_view a, std::u16string_view b)
{
    const int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Folding to lower case also decides the order: `_` (0x5F) comes before `A`, compared as 0x61,
// while CompareText puts it after 0x41. When one text is the start of the other, the shorter comes
// first.
int CompareTextNoCase(std::u16string_view a, std::u16string_view b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const char16_t x = ToLowerChar(a[i]);
        const char16_t y = ToLowerChar(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    // Case mapping keeps the number of units, so different sizes settle the answer without a scan.
    return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

size_t WideLength(const char16_t* s)
{
    if (s == nullptr)
        return 0;
    size_t n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}
