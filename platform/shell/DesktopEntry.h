#pragma once
// The texts of desktop entry files (freedesktop.org's desktop entry format) as
// this layer writes them: a value of the string type, and one argument of
// an Exec line. Both take UTF-8 and give the text as it stands in the file.

#include <optional>
#include <string>
#include <string_view>

// `text` with '\' written as "\\"; none for a text holding a control
// character (a line break would end the value), which no entry can carry.
std::optional<std::string> DesktopEntryString(std::string_view text);
// `argument` as one word of an Exec line: every '%' doubled (so it
// expands to nothing) and, when it is empty or holds a reserved character
// (a blank, a quote, '\', '$', ...), in double quotes with '"', '`', '$'
// and '\' escaped by a '\'; then written as a string value. None as for
// DesktopEntryString.
std::optional<std::string> DesktopExecArgument(std::string_view argument);
// The reverse of the string type's escapes: "\\" "\s" "\n" "\t" "\r".
std::string DesktopEntryUnescape(std::string_view value);
