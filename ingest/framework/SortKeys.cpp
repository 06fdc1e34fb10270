/*
 * Turns numeric list texts into zero-padded keys, so that a text comparison puts 9 before 10.
 */
#include "ingest/framework/SortKeys.h"

#include <algorithm>

int LeadingTextInteger(const CString& text, int from)
{
    int i = from;
    while (i < text.GetLength() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.GetLength() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    long long value = 0;
    // Held at each digit, so value * 10 cannot overflow however many digits follow.
    for (; i < text.GetLength() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = std::min<long long>(value * 10 + (text[i] - u'0'), 0x7FFFFFFF);
    return static_cast<int>(negative ? -value : value);
}

CString NumberSortKey(const CString& text)
{
    CString key;
    key.Format(u"%09d", LeadingTextInteger(text));
    return key;
}

CString SizeSortKey(const CString& text)
{
    const int x = text.Find(u'x');
    if (x < 0)
        return text;
    CString key;
    // "720x480" gives "07200480", which sorts before the "19201080" of "1920x1080".
    key.Format(u"%04d%04d", LeadingTextInteger(text.Left(x)), LeadingTextInteger(text, x + 1));
    return key;
}
