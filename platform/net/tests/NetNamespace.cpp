/*
 * Decides whether a test that needs ICMP goes on here, runs again in a private namespace or is
 * skipped. The outer process first probes for a namespace, then starts its own program there with
 * a filter naming the current test. An environment variable marks that inner run, so it never
 * starts another.
 */
#include "platform/net/tests/NetNamespace.h"

#include "platform/net/Icmp.h"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>

#include <cstdlib>
#include <string>

namespace {

constexpr int kNoIcmpInNamespace = 77;

// Gives the shell's exit code, or 128 plus the signal number when a signal ended it: signal 9
// gives 137.
int RunShell(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

} // namespace

bool NeedIcmpOrRunInNamespace(std::string& skip)
{
    skip.clear();
    if (IcmpSocketAvailable())
        return true;
    if (std::getenv("SUITE_NET_NAMESPACE") != nullptr)
        std::_Exit(kNoIcmpInNamespace); // the outer run reports the skip
    // Probed on its own first, so that a refused namespace becomes a skip and not a failed test.
    if (RunShell("unshare --user --map-root-user --net sh -c 'ip link set lo up' >/dev/null 2>&1") != 0) {
        skip = "no ICMP socket here (net.ipv4.ping_group_range excludes this user, no raw socket), and a private "
               "user and network namespace is refused";
        return false;
    }
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string(test->test_suite_name()) + "." + test->name();
    char self[PATH_MAX] {};
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) {
        skip = "the test program's own path cannot be read";
        return false;
    }
    // sh takes the two words after its script as $0 and $1, here the program's path and the
    // filter; through exec the test program's exit code becomes the shell's.
    std::string command = "SUITE_NET_NAMESPACE=1 unshare --user --map-root-user --net sh -c "
                          "'ip link set lo up && exec \"$0\" --gtest_filter=\"$1\"' '"
        + std::string(self, static_cast<size_t>(length)) + "' '" + filter + "'";
    int result = RunShell(command);
    if (result == kNoIcmpInNamespace) {
        skip = "no ICMP socket, not even inside a private user and network namespace";
        return false;
    }
    EXPECT_EQ(result, 0) << "the run inside the network namespace failed";
    return false;
}
