#pragma once
// The texts of the main dialog's status panel, apart from the dialog so
// that each rule can be checked on its own figures.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// Bytes counted in whole megabytes (1 MB = 1,000,000 bytes), rounded up:
// one byte already takes a megabyte of the disc.
LONGLONG SizeInMB(LONGLONG bytes);

// "Title: 2    File size: 1.2 GB    Free: 3.5 GB" (string 12530); a free
// space below zero reads "0".
CString FormatTitlesLabel(int titles, LONGLONG sizeMB, LONGLONG capacityMB);

// The share of the medium, "50 %"; capacityMB is positive.
CString FormatSizePercent(LONGLONG sizeMB, LONGLONG capacityMB);

// The first title's length (100-ns units) as "h:mm:ss", a leading "0:"
// left out ("12:34"); "00:00" when there is none.
CString FormatDurationLabel(BOOL known, LONGLONG length);
