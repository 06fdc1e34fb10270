#pragma once
// Internal to the window layer: where the message calls run the keyboard
// hooks (Hooks.h).

#include "platform/ui/WindowTypes.h"

#include <mutex>

class CMessageQueue;

// Under WindowLock, for a message just taken from the thread's own `queue`
// (removed, or only looked at): runs the thread's keyboard hooks with the
// lock released. True when they discard it; it has then left the queue.
bool KeyboardHooksDiscard(std::unique_lock<std::mutex>& lock, CMessageQueue& queue, const MSG& msg, bool removed);
