/*
 * Builds the process's command line from its argument vector and splits such a text back into a
 * vector. The two GetCommandLine calls rebuild the line from __wargv each time, through
 * JoinArguments and QuoteArgument, and keep it in one shared store under a lock, so the pointers
 * they return stay valid. CommandLineToArgvW goes the other way: SplitArgumentLine does the
 * splitting, and the results are packed into one LocalAlloc block.
 */
#include "platform/kernel/CommandLine.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/SystemMessages.h"

#include <cstring>
#include <deque>
#include <mutex>

namespace {

struct CCommandLines {
    std::mutex lock;
    // Every text handed out stays, as callers keep the pointers.
    std::deque<std::u16string> wide;
    // A deque does not move its elements when one is added at the end, so even a short text held
    // inside its string object keeps its address.
    std::deque<std::string> narrow;
};

CCommandLines& Lines()
{
    static CCommandLines lines;
    return lines;
}

std::u16string CurrentCommandLine()
{
    std::vector<std::u16string> arguments;
    for (int i = 0; i < __argc && __wargv != nullptr && __wargv[i] != nullptr; ++i)
        arguments.emplace_back(__wargv[i]);
    return JoinArguments(arguments);
}

} // namespace

std::u16string QuoteArgument(std::u16string_view argument)
{
    // An empty argument is quoted too, as "", or it would vanish between two blanks.
    if (!argument.empty() && argument.find_first_of(u" \t\"") == std::u16string_view::npos)
        return std::u16string(argument);
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (const char16_t unit : argument) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        out.append(unit == u'"' ? 2 * backslashes + 1 : backslashes, u'\\');
        // The count covers only the run just before this unit: one backslash before a quote gives
        // 2 * 1 + 1 = 3 backslashes and then the quote.
        backslashes = 0;
        out += unit;
    }
    // The closing quote follows, so a trailing run is doubled, or its last backslash would escape
    // that quote.
    out.append(2 * backslashes, u'\\');
    out += u'"';
    return out;
}

std::u16string JoinArguments(const std::vector<std::u16string>& arguments)
{
    std::u16string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            line += u' ';
        line += QuoteArgument(arguments[i]);
    }
    return line;
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count)
{
    if (count == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::u16string> arguments;
    if (commandLine == nullptr || commandLine[0] == 0) {
        char16_t path[4096] {};
        const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
        arguments.emplace_back(path, n);
    } else {
        for (const CString& argument : SplitArgumentLine(commandLine))
            arguments.emplace_back(argument.GetString());
    }
    // The pointers, then the texts, in one block.
    size_t bytes = (arguments.size() + 1) * sizeof(LPWSTR);
    // With 8-byte pointers, "a" and "bc" take 3 * 8 + (2 + 3) * 2 = 34 bytes.
    for (const std::u16string& argument : arguments)
        bytes += (argument.size() + 1) * sizeof(char16_t);
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, bytes));
    if (block == nullptr)
        return nullptr;
    auto* pointers = reinterpret_cast<LPWSTR*>(block);
    // The texts start after the pointers and their closing null.
    auto* text = reinterpret_cast<char16_t*>(block + (arguments.size() + 1) * sizeof(LPWSTR));
    for (size_t i = 0; i < arguments.size(); ++i) {
        pointers[i] = text;
        std::memcpy(text, arguments[i].c_str(), (arguments[i].size() + 1) * sizeof(char16_t));
        text += arguments[i].size() + 1;
    }
    pointers[arguments.size()] = nullptr;
    *count = static_cast<int>(arguments.size());
    return pointers;
}

LPWSTR GetCommandLineW()
{
    CCommandLines& lines = Lines();
    std::u16string line = CurrentCommandLine();
    std::lock_guard guard(lines.lock);
    // Only the newest text is compared, so repeated calls with unchanged arguments add nothing to
    // the store.
    if (lines.wide.empty() || lines.wide.back() != line)
        lines.wide.push_back(std::move(line));
    return lines.wide.back().data();
}

LPSTR GetCommandLineA()
{
    CCommandLines& lines = Lines();
    std::string line;
    // SetProcessArguments fills __wargv from UTF-8 only; a vector set by
    // hand with a lone surrogate has no UTF-8 form and gives an empty line.
    if (!Utf16ToUtf8(CurrentCommandLine(), line))
        line.clear();
    std::lock_guard guard(lines.lock);
    if (lines.narrow.empty() || lines.narrow.back() != line)
        lines.narrow.push_back(std::move(line));
    return lines.narrow.back().data();
}
