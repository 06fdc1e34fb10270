/*
 * Steps a per-thread linear congruential state and returns its bits 16 to 30; seed 1 first gives
 * 41.
 */
#include "platform/base/CrtRandom.h"

#include <cstdint>

namespace {

thread_local std::uint32_t t_state = 1;

} // namespace

void CrtSrand(unsigned int seed) { t_state = seed; }

int CrtRand()
{
    t_state = t_state * 214013u + 2531011u;
    return static_cast<int>((t_state >> 16) & CRT_RAND_MAX);
}
