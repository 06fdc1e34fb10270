#pragma once
// Codectune, the KX codec's configuration tool: one instance at a time, a
// 0 x 0 owner window, and the codec's own dialog reached through Video for
// Windows (docs/avchd-launchers.md).

#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

inline constexpr char kCodectuneMutexName[] = "Codectune";
inline constexpr char kCodectuneClassName[] = "Codectune";

// 1 when the KX codec ("VIDC"/"RNQA", described "Orvane KX") takes a
// 1920 x 1080 32-bit input for compression and its configuration dialog
// answered ICERR_OK; else 0.
int ConfigureCodec(HWND owner);
// The tool: 0 when another one runs or its window cannot be made, else
// ConfigureCodec's result (string 102 shown for 0).
int CodectuneMain(HINSTANCE instance, int showState);
