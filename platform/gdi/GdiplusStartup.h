#pragma once
// Starting and ending the GDI+ subset. The subset needs no set-up and runs
// nothing in the background, so start-up only counts: each successful
// GdiplusStartup hands out a token that one GdiplusShutdown takes back.

#include "platform/gdi/GdiplusTypes.h"

namespace Gdiplus {

using DebugEventProc = void (*)(INT level, CHAR* message);

struct GdiplusStartupInput {
    UINT GdiplusVersion { 1 };
    DebugEventProc DebugEventCallback { nullptr };
    BOOL SuppressBackgroundThread { FALSE };
    BOOL SuppressExternalCodecs { FALSE };
};

// What a caller that suppresses the background thread would be given; the
// subset has no hooks to give.
struct GdiplusStartupOutput {
    void* NotificationHook { nullptr };
    void* NotificationUnhook { nullptr };
};

// Ok with a new token; InvalidParameter without a token or input,
// UnsupportedGdiplusVersion for a version other than 1.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Takes back a token GdiplusStartup gave; an unknown or repeated token is
// ignored.
void GdiplusShutdown(ULONG_PTR token);

// For tests: how many tokens are out.
int GdiplusStartupCount();

} // namespace Gdiplus
