#pragma once
// The words and numbers of the peer's script lines.

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

// The words of a command's arguments, split at spaces.
inline std::vector<std::string_view> SplitWords(std::string_view rest)
{
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < rest.size();) {
        const std::size_t end = std::min(rest.find(' ', at), rest.size());
        if (end > at)
            words.push_back(rest.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// A whole word as a decimal number.
template <class T>
std::optional<T> ParseNumber(std::string_view text)
{
    T value {};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc {} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
