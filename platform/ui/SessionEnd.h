#pragma once
// The end of the user's session and the machine's sleep, as the windows of
// the process hear of them: WM_QUERYENDSESSION, WM_ENDSESSION and
// WM_POWERBROADCAST. The desktop's sources (the X session manager, SIGTERM,
// logind; docs/platform-ui-session.md) deliver them through these calls, and
// tests call them to deliver the same messages in the same order to the same
// windows.
//
// Each call sends to every top-level window of the process (shown or
// hidden, top of the z-order first), each on its own thread, and returns
// once all have answered.

#include "platform/ui/WindowTypes.h"

constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_POWERBROADCAST = 0x0218;
constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
constexpr WPARAM PBT_APMSUSPEND = 0x0004;
constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;
constexpr LPARAM ENDSESSION_LOGOFF = static_cast<LPARAM>(0x80000000u);

// WM_QUERYENDSESSION to each window until one answers FALSE; then every
// window gets WM_ENDSESSION (FALSE) and the answer is FALSE. TRUE when all
// allow (nothing more is sent then). A window that goes meanwhile allows.
BOOL QuerySessionEnd(LPARAM flags);
// WM_ENDSESSION (`ending`) to each window, each given at most 20 s.
void EndSession(BOOL ending, LPARAM flags);
// WM_POWERBROADCAST (`event`) to each window, each given at most 20 s.
void BroadcastPowerEvent(WPARAM event);
