#pragma once
// printf-style formatting of UTF-16 texts with typed arguments. The
// conversions read their argument as the Windows C run time would (a %d takes
// 32 bits, %I64d and %lld 64), but the argument's own type is known, so a
// CString passes straight to %s and a narrow text is decoded from UTF-8.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

class CString;

class CFormatArg {
public:
    enum class Kind { Signed, Unsigned, Double, Wide, Narrow, Pointer };

    template <class T>
        requires(std::is_integral_v<T>)
    CFormatArg(T v)
    {
        if constexpr (std::is_signed_v<T>) {
            m_kind = Kind::Signed;
            m_signed = v;
        } else {
            m_kind = Kind::Unsigned;
            m_unsigned = v;
        }
    }
    template <class T>
        requires(std::is_enum_v<T>)
    CFormatArg(T v)
        : CFormatArg(static_cast<std::underlying_type_t<T>>(v))
    {
    }
    CFormatArg(double v)
        : m_kind(Kind::Double)
        , m_double(v)
    {
    }
    CFormatArg(const char16_t* s)
        : m_kind(Kind::Wide)
        , m_wide(s)
    {
    }
    CFormatArg(const char* s)
        : m_kind(Kind::Narrow)
        , m_narrow(s)
    {
    }
    CFormatArg(const std::u16string& s)
        : m_kind(Kind::Wide)
        , m_wide(s.c_str())
    {
    }
    CFormatArg(const std::string& s)
        : m_kind(Kind::Narrow)
        , m_narrow(s.c_str())
    {
    }
    CFormatArg(const CString& s);
    CFormatArg(const void* p)
        : m_kind(Kind::Pointer)
        , m_unsigned(reinterpret_cast<std::uintptr_t>(p))
    {
    }

    Kind GetKind() const { return m_kind; }
    std::int64_t AsSigned() const;
    std::uint64_t AsUnsigned() const;
    double AsDouble() const;
    const char16_t* Wide() const { return m_wide; }
    const char* Narrow() const { return m_narrow; }

private:
    Kind m_kind { Kind::Signed };
    std::int64_t m_signed { 0 };
    std::uint64_t m_unsigned { 0 };
    double m_double { 0 };
    const char16_t* m_wide { nullptr };
    const char* m_narrow { nullptr };
};

// Formats `format` with the arguments; conversions without an argument
// produce nothing.
std::u16string FormatText(std::u16string_view format, std::span<const CFormatArg> args);
