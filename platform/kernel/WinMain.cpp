/*
 * Works out the show state and the command tail once per process, each on first use under
 * call_once and kept in a function static, so the arguments have to be set before the first
 * request for a tail.
 */
#include "platform/kernel/WinMain.h"

#include "platform/base/TextConv.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Processes.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr int kShowDefault = 10; // SW_SHOWDEFAULT

std::u16string Tail()
{
    std::vector<std::u16string> arguments;
    for (int i = 1; i < __argc && __wargv != nullptr && __wargv[i] != nullptr; ++i)
        arguments.emplace_back(__wargv[i]);
    return JoinArguments(arguments);
}

} // namespace

int StartupShowState()
{
    static std::once_flag once;
    static int state = kShowDefault;
    std::call_once(once, [] {
        if (const char* value = std::getenv(kShowStateVariable)) {
            int parsed = 0;
            const char* end = value + std::strlen(value);
            const auto [at, error] = std::from_chars(value, end, parsed);
            // Text after the number, as in "3x", or a value outside 0 to 11 leaves the default in
            // place; the variable is removed either way.
            if (error == std::errc() && at == end && parsed >= 0 && parsed <= 11)
                state = parsed;
            unsetenv(kShowStateVariable);
        }
    });
    return state;
}

LPWSTR CommandTailW()
{
    static std::u16string tail;
    static std::once_flag once;
    std::call_once(once, [] { tail = Tail(); });
    return tail.data();
}

LPSTR CommandTailA()
{
    static std::string tail;
    static std::once_flag once;
    std::call_once(once, [] {
        // A failed conversion gives an empty tail instead of a partial one.
        if (!Utf16ToUtf8(CommandTailW(), tail))
            tail.clear();
    });
    return tail.data();
}
