#pragma once
// Tests that need ICMP echo. Where this process cannot open an ICMP socket
// the test runs itself again inside a private user and network namespace
// (unshare, loopback up with ip), where a raw socket is allowed, and takes
// that run's result; where that is refused too it is skipped with the
// reason, never passed.

#include <gtest/gtest.h>

#include <string>

// True: go on in this process. False with `skip` set: skip. False with
// `skip` empty: the run in the namespace decided (its failure is reported).
bool NeedIcmpOrRunInNamespace(std::string& skip);

#define SUITE_NEEDS_ICMP()                                   \
    do {                                                     \
        std::string suiteSkipReason;                         \
        if (!NeedIcmpOrRunInNamespace(suiteSkipReason)) {    \
            if (!suiteSkipReason.empty())                    \
                GTEST_SKIP() << suiteSkipReason;             \
            return;                                          \
        }                                                    \
    } while (0)
