/*
 * Escapes text for desktop entry files in two layers and undoes the outer one. DesktopExecArgument
 * applies the Exec line's quoting first and passes the result through DesktopEntryString, so a
 * backslash added by the quoting is itself doubled.
 */
#include "platform/shell/DesktopEntry.h"

namespace {

bool HasControlCharacter(std::string_view text)
{
    // Without the cast, bytes of UTF-8 sequences would be negative where char is signed and would
    // count as below 0x20.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

} // namespace

std::optional<std::string> DesktopEntryString(std::string_view text)
{
    if (HasControlCharacter(text))
        return std::nullopt;
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::string> DesktopExecArgument(std::string_view argument)
{
    // Quoted only where it must be: some readers take an Exec line's first
    // word as it stands to find the program.
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    if (!argument.empty() && argument.find_first_of(reserved) == std::string_view::npos) {
        std::string plain;
        for (const char c : argument) {
            if (c == '%')
                plain += '%';
            plain += c;
        }
        return DesktopEntryString(plain);
    }
    // An empty argument also comes here and becomes a pair of quotes, so it still counts as a
    // word. Example: a$b is quoted as "a\$b" and stands in the file as "a\\$b".
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return DesktopEntryString(quoted);
}

std::string DesktopEntryUnescape(std::string_view value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end escapes nothing and is kept; this test also keeps the ++i
        // below in range.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: // not an escape of this type: kept for the Exec quoting
            out += '\\';
            out += value[i];
        }
    }
    return out;
}
