/*
 * Keeps one process-wide filter in an atomic pointer, so one thread can replace it while another
 * calls it, without a lock.
 */
#include "platform/ui/MessageFilter.h"

#include <atomic>

namespace {

std::atomic<MessageFilterProc> g_filter { nullptr };

} // namespace

BOOL CallMsgFilterW(LPMSG msg, int code)
{
    const MessageFilterProc filter = g_filter.load();
    return msg != nullptr && filter != nullptr ? filter(msg, code) : FALSE;
}

MessageFilterProc SetMessageFilter(MessageFilterProc filter) { return g_filter.exchange(filter); }
