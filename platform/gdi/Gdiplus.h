#pragma once
// The GDI+ subset: 32-bit ARGB bitmaps, texture and linear-gradient
// brushes, and rectangle fills on a bitmap (docs/platform-gdi.md).

#include "platform/gdi/GdiplusBrush.h"
#include "platform/gdi/GdiplusGraphics.h"
#include "platform/gdi/GdiplusImage.h"
#include "platform/gdi/GdiplusMatrix.h"
#include "platform/gdi/GdiplusStartup.h"
#include "platform/gdi/GdiplusTypes.h"
