#pragma once
// BSTR: a UTF-16 text with its length stored in the 4 bytes before the
// first unit (as a count of bytes) and a zero unit after the last, so that
// it may hold zeros of its own. A null BSTR is the empty text.

#include "platform/base/WinTypes.h"

#include <string>
#include <string_view>
#include <utility>

using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// Null for a null text. The copy ends at its first zero unit.
BSTR SysAllocString(LPCOLESTR text);
// `length` units from `text`, zeros included; a null `text` gives that many
// zero units. Null when it cannot be allocated.
BSTR SysAllocStringLen(LPCOLESTR text, UINT length);
// Null is accepted.
void SysFreeString(BSTR text);
// In units; 0 for null.
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

// The units of a BSTR, zeros included; empty for null.
inline std::u16string_view BstrView(BSTR text) { return { text, SysStringLen(text) }; }

// Owns one BSTR.
class CComBSTR {
public:
    CComBSTR() = default;
    CComBSTR(LPCOLESTR text)
        : m_str(SysAllocString(text))
    {
    }
    CComBSTR(std::u16string_view text)
        : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())))
    {
    }
    CComBSTR(const CComBSTR& other)
        : m_str(other.Copy())
    {
    }
    CComBSTR(CComBSTR&& other) noexcept
        : m_str(std::exchange(other.m_str, nullptr))
    {
    }
    ~CComBSTR() { Empty(); }

    CComBSTR& operator=(const CComBSTR& other)
    {
        CComBSTR(other).Swap(*this);
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& other) noexcept
    {
        CComBSTR(std::move(other)).Swap(*this);
        return *this;
    }

    operator BSTR() const { return m_str; }
    // For out-parameters: frees what is held, then gives the slot to fill.
    BSTR* operator&()
    {
        Empty();
        return &m_str;
    }

    UINT Length() const { return SysStringLen(m_str); }
    std::u16string_view View() const { return BstrView(m_str); }
    // A new BSTR with the same units, for the caller to free.
    BSTR Copy() const { return m_str ? SysAllocStringLen(m_str, Length()) : nullptr; }
    void Attach(BSTR text)
    {
        Empty();
        m_str = text;
    }
    BSTR Detach() { return std::exchange(m_str, nullptr); }
    void Empty() { SysFreeString(std::exchange(m_str, nullptr)); }
    void Swap(CComBSTR& other) noexcept { std::swap(m_str, other.m_str); }

    // Public under its usual name, as callers written for COM reach it.
    BSTR m_str { nullptr };
};
