/*
 * Reads unsigned numbers of 32 or 64 bits from UTF-16 text. Both readers share one template, and
 * the type it is given sets the width and the value returned on overflow.
 */
#include "platform/base/CrtNumbers.h"

#include <limits>

namespace {

int DigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'Z')
        return c - u'A' + 10;
    // Above the largest base of 36, so any other character, the terminating zero included, ends
    // the digit loop.
    return 99;
}

bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

template <class T>
T ReadUnsigned(const char16_t* text, const char16_t** end, int base)
{
    const char16_t* p = text;
    if (end != nullptr)
        *end = text;
    if (p == nullptr || base < 2 || base > 36)
        return 0;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-')
        negative = *p++ == u'-';
    const char16_t* digits = p;
    T value = 0;
    bool overflow = false;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        // Tested before multiplying, which could wrap: for "4294967296" the last step compares
        // 429496729 with (4294967295 - 6) / 10 = 429496728. Reading goes on after an overflow so
        // that `end` passes all digits.
        if (value > (std::numeric_limits<T>::max() - static_cast<T>(d)) / static_cast<T>(base))
            overflow = true;
        else
            value = value * static_cast<T>(base) + static_cast<T>(d);
    }
    if (p == digits)
        return 0; // no digits: nothing was read, not even the sign
    if (end != nullptr)
        *end = p;
    if (overflow)
        return std::numeric_limits<T>::max();
    return negative ? static_cast<T>(T(0) - value) : value;
}

} // namespace

DWORD CrtWcstoul(const char16_t* text, const char16_t** end, int base) { return ReadUnsigned<DWORD>(text, end, base); }

ULONGLONG CrtWcstoui64(const char16_t* text, const char16_t** end, int base)
{
    return ReadUnsigned<ULONGLONG>(text, end, base);
}
