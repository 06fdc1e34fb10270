#pragma once
// Atomic operations on a LONG, each a full barrier as on Windows. They also
// work on LONGs in memory shared with other processes.

#include "platform/base/WinTypes.h"

// The new value.
inline LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }

// The value before.
inline LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* target, LONG addend)
{
    return __atomic_fetch_add(target, addend, __ATOMIC_SEQ_CST);
}
// Stores `exchange` only when the value is `comparand`; the value before
// either way.
inline LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand)
{
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
