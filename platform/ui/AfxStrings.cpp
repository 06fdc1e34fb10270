/*
 * Fills in "%1" in a single pass from left to right, so a "%1" inside the argument is copied as it
 * stands and not expanded again.
 */
#include "platform/ui/AfxStrings.h"

CString FormatInsertion(const CString& format, LPCWSTR text1)
{
    CString out;
    const CString argument = text1 != nullptr ? CString(text1) : CString();
    for (int i = 0; i < format.GetLength(); ++i) {
        if (format[i] == u'%' && i + 1 < format.GetLength() && format[i + 1] == u'1') {
            out += argument;
            ++i;
        } else
            out += format[i];
    }
    return out;
}

void AfxFormatString1(CString& out, UINT id, LPCWSTR text1)
{
    CString format;
    format.LoadString(id);
    out = FormatInsertion(format, text1);
}
