#include "platform/kernel/ResourceScript.h"

#include "platform/base/TextConv.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>

namespace {

// Splits a script into words, numbers and string literals, skipping
// comments, and keeps line numbers for messages.
class CScriptReader {
public:
    explicit CScriptReader(std::string_view text)
        : m_text(text)
    {
    }

    enum class Kind { End, Word, Number, String, Punct };
    struct Token {
        Kind kind { Kind::End };
        std::string text;
        int line { 0 };
    };

    bool Next(Token& token, std::string& error)
    {
        SkipSpace();
        token = Token { Kind::End, {}, m_line };
        if (m_pos >= m_text.size())
            return true;
        const char c = m_text[m_pos];
        if (c == '"')
            return ReadString(token, error);
        if (std::isdigit(static_cast<unsigned char>(c))) {
            token.kind = Kind::Number;
            while (m_pos < m_text.size() && std::isalnum(static_cast<unsigned char>(m_text[m_pos])))
                token.text += m_text[m_pos++];
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
            token.kind = Kind::Word;
            token.text += m_text[m_pos++];
            while (m_pos < m_text.size()
                && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
                token.text += m_text[m_pos++];
            return true;
        }
        token.kind = Kind::Punct;
        token.text = std::string(1, c);
        ++m_pos;
        return true;
    }

    // The rest of the current line (for #define).
    std::string RestOfLine()
    {
        std::string rest;
        while (m_pos < m_text.size() && m_text[m_pos] != '\n')
            rest += m_text[m_pos++];
        return rest;
    }

private:
    void SkipSpace()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "//") {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else if (m_text.substr(m_pos, 2) == "/*") {
                const size_t end = m_text.find("*/", m_pos + 2);
                const size_t stop = end == std::string_view::npos ? m_text.size() : end + 2;
                for (size_t i = m_pos; i < stop; ++i)
                    m_line += m_text[i] == '\n';
                m_pos = stop;
            } else {
                break;
            }
        }
    }

    bool ReadString(Token& token, std::string& error)
    {
        token.kind = Kind::String;
        ++m_pos;
        for (;;) {
            if (m_pos >= m_text.size() || m_text[m_pos] == '\n') {
                error = "line " + std::to_string(token.line) + ": unterminated string";
                return false;
            }
            const char c = m_text[m_pos++];
            if (c == '"') {
                if (m_pos < m_text.size() && m_text[m_pos] == '"') {
                    token.text += '"';
                    ++m_pos;
                    continue;
                }
                return true;
            }
            if (c != '\\' || m_pos >= m_text.size()) {
                token.text += c;
                continue;
            }
            const char e = m_text[m_pos++];
            switch (e) {
            case 'n': token.text += '\n'; break;
            case 'r': token.text += '\r'; break;
            case 't': token.text += '\t'; break;
            case '\\': token.text += '\\'; break;
            case '"': token.text += '"'; break;
            case 'x': {
                std::string hex;
                while (hex.size() < 4 && m_pos < m_text.size() && std::isxdigit(static_cast<unsigned char>(m_text[m_pos])))
                    hex += m_text[m_pos++];
                if (hex.empty()) {
                    error = "line " + std::to_string(token.line) + ": \\x without digits";
                    return false;
                }
                // Kept as UTF-8 so that the whole literal converts at once.
                std::u16string unit(1, static_cast<char16_t>(std::strtoul(hex.c_str(), nullptr, 16)));
                std::string utf8;
                if (!Utf16ToUtf8(unit, utf8)) {
                    error = "line " + std::to_string(token.line) + ": \\x names half a character";
                    return false;
                }
                token.text += utf8;
                break;
            }
            default:
                token.text += '\\';
                token.text += e;
                break;
            }
        }
    }

    std::string_view m_text;
    size_t m_pos { 0 };
    int m_line { 1 };
};

std::optional<UINT> ParseNumber(const std::string& text)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (end == text.c_str() || *end != '\0' || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<UINT>(v);
}

const std::map<std::string, UINT>& LanguageNames()
{
    static const std::map<std::string, UINT> names {
        { "LANG_NEUTRAL", 0x00 },
        { "LANG_ENGLISH", 0x09 },
        { "LANG_JAPANESE", 0x11 },
        { "SUBLANG_NEUTRAL", 0x00 },
        { "SUBLANG_DEFAULT", 0x01 },
        { "SUBLANG_ENGLISH_US", 0x01 },
    };
    return names;
}

} // namespace

bool CResourceScript::Parse(std::string_view text, CResourceScript& out, std::string& error)
{
    out = CResourceScript {};
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    CScriptReader reader(text);
    std::map<std::string, UINT> defines;
    using Kind = CScriptReader::Kind;
    CScriptReader::Token token;

    auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(token.line) + ": " + what;
        return false;
    };
    auto value = [&](const CScriptReader::Token& t) -> std::optional<UINT> {
        if (t.kind == Kind::Number)
            return ParseNumber(t.text);
        if (t.kind == Kind::Word) {
            if (const auto d = defines.find(t.text); d != defines.end())
                return d->second;
            if (const auto l = LanguageNames().find(t.text); l != LanguageNames().end())
                return l->second;
        }
        return std::nullopt;
    };

    for (;;) {
        if (!reader.Next(token, error))
            return false;
        if (token.kind == Kind::End)
            return true;
        if (token.kind == Kind::Word && token.text == "#define") {
            CScriptReader::Token name, number;
            if (!reader.Next(name, error) || !reader.Next(number, error))
                return false;
            const auto v = value(number);
            if (name.kind != Kind::Word || !v)
                return fail("#define needs a name and a number");
            defines[name.text] = *v;
            continue;
        }
        if (token.kind == Kind::Word && token.text == "LANGUAGE") {
            CScriptReader::Token primary, comma, sub;
            if (!reader.Next(primary, error) || !reader.Next(comma, error) || !reader.Next(sub, error))
                return false;
            const auto p = value(primary);
            const auto s = value(sub);
            if (!p || !s || comma.text != ",")
                return fail("LANGUAGE needs a primary and a sub-language");
            out.m_language = static_cast<LANGID>((*s << 10) | *p);
            continue;
        }
        if (token.kind == Kind::Word && token.text == "STRINGTABLE") {
            if (!reader.Next(token, error))
                return false;
            if (token.text != "BEGIN" && token.text != "{")
                return fail("STRINGTABLE needs BEGIN");
            for (;;) {
                if (!reader.Next(token, error))
                    return false;
                if (token.text == "END" || token.text == "}")
                    break;
                const auto id = value(token);
                if (!id)
                    return fail("a string needs a number or a defined name, not '" + token.text + "'");
                if (!reader.Next(token, error))
                    return false;
                if (token.kind == Kind::Punct && token.text == ",") {
                    if (!reader.Next(token, error))
                        return false;
                }
                if (token.kind != Kind::String)
                    return fail("a string table entry needs a text");
                std::u16string wide;
                if (!Utf8ToUtf16(token.text, wide))
                    return fail("the text is not UTF-8");
                out.m_strings[*id] = std::move(wide);
            }
            continue;
        }
        return fail("unknown statement '" + token.text + "'");
    }
}

const std::u16string* CResourceScript::FindString(UINT id) const
{
    const auto it = m_strings.find(id);
    return it == m_strings.end() ? nullptr : &it->second;
}
