#pragma once
// The status line of a task that ended incomplete: "Done(Incomplete) - "
// the message of its result code, and the code in hexadecimal.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// The string of the message for a task's result code; 121 ("Unexpected
// error") for every code the table does not name, success codes too.
UINT TaskErrorStringId(HRESULT code);
// "<113> - <message>(0x%08x)". The message is loaded anew in the current
// language for each call; a language without a text for it leaves the
// message part empty. UI thread only.
CString FormatTaskErrorText(HRESULT code);
