#pragma once
// Text helpers of the application that the engines use as well.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// Digits in groups of three with "," ("-1,234"), whatever the user's settings.
CString FormatNumberGrouped(LONGLONG value);

// A time in 100-ns units as "h:mm:ss:ff" (frames of the given duration, also
// in 100-ns units; "0:00:00:00" when the duration is not positive) or, without
// frames, as "h:mm:ss.hh" (hundredths).
CString FormatTimecode(LONGLONG time, LONGLONG frameDuration, BOOL withFrames);
void FormatTimecodeText(LONGLONG time, LONGLONG frameDuration, CString& text, BOOL withFrames);

// TRUE when the path ends in "." and the extension (given without its dot),
// compared without case, and is longer than the extension.
BOOL HasFileExtension(LPCWSTR path, LPCWSTR extension);
