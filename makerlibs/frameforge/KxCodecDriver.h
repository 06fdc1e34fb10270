#pragma once
// The KX codec as Video for Windows sees it: a compressor installed as
// "VIDC"/"RNQA" with the description "Orvane KX", which takes 32-bit (and
// 24-bit) RGB frames of even width and height, and brings its own
// configuration dialog for the quality step "preset" of its settings key
// (docs/makerlib-kxcodec.md). Compression itself goes through Frameforge,
// not through this driver.

#include "platform/vfw/VideoCompression.h"

constexpr FOURCC kKxCodecHandler = mmioFOURCC('R', 'N', 'Q', 'A');
constexpr const char16_t* kKxCodecDescription = u"Orvane KX";
// The dialog's caption and its list of steps.
constexpr const char16_t* kKxConfigureCaption = u"Orvane KX Settings";
constexpr int IDC_KX_PRESET = 1001;

// Installs the driver for this process; true when it is installed.
bool RegisterKxCodec();
// The driver's procedure (for tests that talk to it directly).
LRESULT KxCodecDriverProc(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM lParam1, LPARAM lParam2);
