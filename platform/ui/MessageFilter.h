#pragma once
// The filter the layer's own modal loops (dialog boxes, message boxes, the
// file dialog) give each message before handling it, so that a framework
// over the window layer sees the messages those loops take.

#include "platform/ui/WindowTypes.h"

// The loop a message was taken in.
constexpr int MSGF_DIALOGBOX = 0;
constexpr int MSGF_MESSAGEBOX = 1;

// TRUE when the filter took the message (the loop then drops it).
BOOL CallMsgFilterW(LPMSG msg, int code);

// One filter for the process; null removes it. Returns the previous one.
using MessageFilterProc = BOOL (*)(LPMSG msg, int code);
MessageFilterProc SetMessageFilter(MessageFilterProc filter);
