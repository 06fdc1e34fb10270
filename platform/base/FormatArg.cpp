/*
 * Turns a printf-style format and a list of typed arguments into UTF-16 text. FormatText walks the
 * format, collects flags, width, precision and integer size into a Spec, and hands it with the
 * next argument to FormatInteger, FormatFloat or FormatString. These append to the same output,
 * the integer and text forms through Pad, the float form through snprintf. An argument knows its
 * own kind, so a conversion that does not fit it converts the value or prints a substitute and
 * does not misread memory.
 */
#include "platform/base/FormatArg.h"

#include "platform/base/CString.h"
#include "platform/base/TextConv.h"

#include <cstdio>

// Only the pointer is kept, so the string must outlive the argument and stay unchanged until the
// formatting is done.
CFormatArg::CFormatArg(const CString& s)
    : m_kind(Kind::Wide)
    , m_wide(s.GetString())
{
}

// A double loses its fraction, an unsigned value keeps its bits, and a text gives 0.
std::int64_t CFormatArg::AsSigned() const
{
    switch (m_kind) {
    case Kind::Signed: return m_signed;
    case Kind::Unsigned:
    case Kind::Pointer: return static_cast<std::int64_t>(m_unsigned);
    case Kind::Double: return static_cast<std::int64_t>(m_double);
    default: return 0;
    }
}

// Going through the signed form loses nothing: a large unsigned value turns negative there and
// gets the same 64 bits back here.
std::uint64_t CFormatArg::AsUnsigned() const { return static_cast<std::uint64_t>(AsSigned()); }

double CFormatArg::AsDouble() const
{
    switch (m_kind) {
    case Kind::Double: return m_double;
    case Kind::Signed: return static_cast<double>(m_signed);
    case Kind::Unsigned: return static_cast<double>(m_unsigned);
    default: return 0;
    }
}

namespace {

struct Spec {
    bool left { false };
    bool plus { false };
    bool space { false };
    bool alt { false };
    bool zero { false };
    int width { 0 };
    int precision { -1 };
    int bits { 32 }; // size of the integer the conversion reads
    char16_t conv { 0 };
};

// Appends `body` filled up to the width; a longer body is not cut. Zeros go between the first
// `signLength` characters and the rest: "-42" with width 6 and a sign length of 1 becomes
// "-00042". Left alignment wins over zero filling.
void Pad(std::u16string& out, std::u16string_view body, const Spec& spec, bool zeroPadAllowed, size_t signLength)
{
    const size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    if (body.size() >= width) {
        out.append(body);
        return;
    }
    const size_t fill = width - body.size();
    if (spec.left) {
        out.append(body);
        out.append(fill, u' ');
    } else if (spec.zero && zeroPadAllowed) {
        out.append(body.substr(0, signLength));
        out.append(fill, u'0');
        out.append(body.substr(signLength));
    } else {
        out.append(fill, u' ');
        out.append(body);
    }
}

void FormatInteger(std::u16string& out, const Spec& spec, const CFormatArg& arg)
{
    const bool isSigned = spec.conv == u'd' || spec.conv == u'i';
    bool negative = false;
    std::uint64_t magnitude;
    if (isSigned) {
        std::int64_t v = arg.AsSigned();
        // The value is cut to the size the conversion names, whatever the argument's type:
        // 4294967295 printed with %d gives -1, and 70000 with %hu gives 4464.
        if (spec.bits == 32)
            v = static_cast<std::int32_t>(v);
        else if (spec.bits == 16)
            v = static_cast<std::int16_t>(v);
        else if (spec.bits == 8)
            v = static_cast<std::int8_t>(v);
        negative = v < 0;
        // Negated as unsigned, because the smallest 64-bit value has no positive signed
        // counterpart.
        magnitude = negative ? (~static_cast<std::uint64_t>(v) + 1) : static_cast<std::uint64_t>(v);
    } else {
        std::uint64_t v = arg.AsUnsigned();
        if (spec.bits == 32)
            v = static_cast<std::uint32_t>(v);
        else if (spec.bits == 16)
            v = static_cast<std::uint16_t>(v);
        else if (spec.bits == 8)
            v = static_cast<std::uint8_t>(v);
        magnitude = v;
    }

    unsigned base = 10;
    const char* digitSet = "0123456789abcdef";
    if (spec.conv == u'x' || spec.conv == u'p') {
        base = 16;
    } else if (spec.conv == u'X') {
        base = 16;
        digitSet = "0123456789ABCDEF";
    } else if (spec.conv == u'o') {
        base = 8;
    }

    std::u16string digits;
    // Digits come out lowest first and are put in front. Zero yields none, which lets a precision
    // of 0 print a zero value as nothing.
    for (std::uint64_t v = magnitude; v != 0; v /= base)
        digits.insert(digits.begin(), static_cast<char16_t>(digitSet[v % base]));
    const int precision = spec.conv == u'p' ? 16 : spec.precision;
    if (precision < 0 && digits.empty())
        digits = u"0";
    if (precision > 0 && digits.size() < static_cast<size_t>(precision))
        digits.insert(0, static_cast<size_t>(precision) - digits.size(), u'0');

    std::u16string prefix;
    if (negative)
        prefix = u"-";
    else if (isSigned && spec.plus)
        prefix = u"+";
    else if (isSigned && spec.space)
        prefix = u" ";
    // Zero gets no base prefix. A nonzero magnitude also guarantees that `digits` has a front
    // character to look at.
    if (spec.alt && magnitude != 0) {
        if (spec.conv == u'x')
            prefix += u"0x";
        else if (spec.conv == u'X')
            prefix += u"0X";
        else if (spec.conv == u'o' && digits.front() != u'0')
            prefix += u"0";
    }
    // A given precision turns zero filling off: 5 with "%08.3d" is five spaces and "005". The
    // prefix counts as the sign, so 255 with "%#08x" gives "0x0000ff".
    Pad(out, prefix + digits, spec, precision < 0, prefix.size());
}

// Rebuilds a narrow format for snprintf from the parsed Spec. Any `*` is already resolved to a
// number and size prefixes are dropped, since the value passed is a plain double.
void FormatFloat(std::u16string& out, const Spec& spec, const CFormatArg& arg)
{
    std::string fmt = "%";
    if (spec.left)
        fmt += '-';
    if (spec.plus)
        fmt += '+';
    if (spec.space)
        fmt += ' ';
    if (spec.alt)
        fmt += '#';
    if (spec.zero)
        fmt += '0';
    if (spec.width > 0)
        fmt += std::to_string(spec.width);
    if (spec.precision >= 0)
        fmt += "." + std::to_string(spec.precision);
    fmt += static_cast<char>(spec.conv);
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, fmt.c_str(), arg.AsDouble());
    if (n <= 0)
        return;
    // snprintf returns the length it needed, which can exceed the buffer, so the copy also stops
    // at the 511 characters that fit before the terminator.
    for (int i = 0; i < n && i < static_cast<int>(sizeof buffer) - 1; ++i)
        out.push_back(static_cast<unsigned char>(buffer[i]));
}

// The argument's kind and not the conversion letter decides how the text is read, so %s and %S act
// alike. A number passed here gives an empty text, which is still padded to the width.
void FormatString(std::u16string& out, const Spec& spec, const CFormatArg& arg)
{
    std::u16string text;
    if (arg.GetKind() == CFormatArg::Kind::Wide) {
        text = arg.Wide() != nullptr ? std::u16string(arg.Wide()) : std::u16string(u"(null)");
    } else if (arg.GetKind() == CFormatArg::Kind::Narrow) {
        if (arg.Narrow() == nullptr) {
            text = u"(null)";
        } else if (!Utf8ToUtf16(arg.Narrow(), text)) {
            // Shown, not hidden: a visible replacement mark stands for the bytes.
            text = u"\uFFFD";
        }
    }
    // Precision is a maximum counted in UTF-16 units, applied after decoding and before padding.
    if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
        text.resize(static_cast<size_t>(spec.precision));
    Pad(out, text, spec, false, 0);
}

} // namespace

std::u16string FormatText(std::u16string_view format, std::span<const CFormatArg> args)
{
    std::u16string out;
    out.reserve(format.size() + 16);
    size_t next = 0;
    // Arguments are used strictly in order, and a `*` uses one too. Once they run out this gives
    // null.
    auto take = [&]() -> const CFormatArg* { return next < args.size() ? &args[next++] : nullptr; };

    for (size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        if (c != u'%') {
            out.push_back(c);
            continue;
        }
        // Kept so that an incomplete or unknown conversion can be copied out from its percent
        // sign.
        const size_t start = i;
        ++i;
        if (i >= format.size()) {
            out.push_back(u'%');
            break;
        }
        if (format[i] == u'%') {
            out.push_back(u'%');
            continue;
        }
        Spec spec;
        for (; i < format.size(); ++i) {
            const char16_t f = format[i];
            if (f == u'-')
                spec.left = true;
            else if (f == u'+')
                spec.plus = true;
            else if (f == u' ')
                spec.space = true;
            else if (f == u'#')
                spec.alt = true;
            else if (f == u'0')
                spec.zero = true;
            else
                break;
        }
        if (i < format.size() && format[i] == u'*') {
            const CFormatArg* a = take();
            const auto w = a != nullptr ? static_cast<std::int32_t>(a->AsSigned()) : 0;
            // A negative width from an argument means left alignment: -6 acts as the flag "-" with
            // width 6.
            if (w < 0) {
                spec.left = true;
                spec.width = -w;
            } else {
                spec.width = w;
            }
            ++i;
        } else {
            while (i < format.size() && format[i] >= u'0' && format[i] <= u'9')
                spec.width = spec.width * 10 + (format[i++] - u'0');
        }
        if (i < format.size() && format[i] == u'.') {
            ++i;
            // A dot without digits means precision 0, which differs from -1, no precision given. A
            // negative `*` value returns to -1.
            spec.precision = 0;
            if (i < format.size() && format[i] == u'*') {
                const CFormatArg* a = take();
                spec.precision = a != nullptr ? static_cast<std::int32_t>(a->AsSigned()) : 0;
                if (spec.precision < 0)
                    spec.precision = -1;
                ++i;
            } else {
                while (i < format.size() && format[i] >= u'0' && format[i] <= u'9')
                    spec.precision = spec.precision * 10 + (format[i++] - u'0');
            }
        }
        // Size prefixes: h, hh, l, ll, L, I, I32, I64, j, z, t, w.
        bool narrowText = false;
        bool wideText = false;
        // Longer prefixes are tested before the single letters they begin with; if "I" came first,
        // "%I64d" would take "6" for its conversion. A single l leaves 32 bits, the size of long
        // on Windows.
        while (i < format.size()) {
            const std::u16string_view rest = format.substr(i);
            if (rest.starts_with(u"I64")) {
                spec.bits = 64;
                i += 3;
            } else if (rest.starts_with(u"I32")) {
                spec.bits = 32;
                i += 3;
            } else if (rest.starts_with(u"hh")) {
                spec.bits = 8;
                narrowText = true;
                i += 2;
            } else if (rest.starts_with(u"ll")) {
                spec.bits = 64;
                i += 2;
            } else if (rest[0] == u'h') {
                spec.bits = 16;
                narrowText = true;
                ++i;
            } else if (rest[0] == u'l' || rest[0] == u'w') {
                wideText = true;
                ++i;
            } else if (rest[0] == u'L' || rest[0] == u'j' || rest[0] == u'z' || rest[0] == u't' || rest[0] == u'I') {
                spec.bits = 64;
                ++i;
            } else {
                break;
            }
        }
        (void)narrowText;
        (void)wideText;
        // The format ended before a conversion letter, so what there is of it is shown as written.
        if (i >= format.size()) {
            out.append(format.substr(start));
            break;
        }
        spec.conv = format[i];
        switch (spec.conv) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
            if (const CFormatArg* a = take())
                FormatInteger(out, spec, *a);
            break;
        case u'p':
            // A pointer prints as 16 upper-case hexadecimal digits with leading zeros, so 255
            // becomes 00000000000000FF.
            spec.bits = 64;
            spec.conv = u'X';
            spec.precision = 16;
            if (const CFormatArg* a = take())
                FormatInteger(out, spec, *a);
            break;
        case u'c':
        case u'C':
            if (const CFormatArg* a = take()) {
                // Only the low 16 bits are used, one UTF-16 unit.
                const char16_t ch = static_cast<char16_t>(a->AsUnsigned());
                Pad(out, std::u16string_view(&ch, 1), spec, false, 0);
            }
            break;
        case u's':
        case u'S':
            if (const CFormatArg* a = take())
                FormatString(out, spec, *a);
            break;
        case u'f':
        case u'F':
        case u'e':
        case u'E':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            if (const CFormatArg* a = take())
                FormatFloat(out, spec, *a);
            break;
        default:
            // Not a conversion: keep the text as written.
            out.append(format.substr(start, i - start + 1));
            break;
        }
    }
    return out;
}
