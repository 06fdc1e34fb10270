#pragma once
// A media's thumbnail picture (BMP, PNG, JPEG or GIF, through CImage)
// stretched into a new bitmap for the contents lists.

#include "platform/base/CString.h"
#include "platform/base/WinTypes.h"

// A top-down DIB section of width x height at the picture's depth, the
// picture stretched into it with COLORONCOLOR; the caller deletes it. Null
// for a size of 0 or below and for a picture that is missing or does not
// load.
HBITMAP CreateStretchedPicture(const CString& path, int width, int height);
