#pragma once
// MFC's string insertion: a string-table text with "%1" standing for the
// argument.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// Every "%1" of the text of `id` becomes `text1`.
void AfxFormatString1(CString& out, UINT id, LPCWSTR text1);
CString FormatInsertion(const CString& format, LPCWSTR text1);
