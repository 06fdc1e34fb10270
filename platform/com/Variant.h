#pragma once
// VARIANT with the types our callers pass: empty, null, 32-bit integers,
// BSTRs, VARIANT_BOOLs and dispatch objects. A VARIANT owns the BSTR it
// holds and a reference to its object; VariantClear frees the one and
// releases the other.

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/com/Bstr.h"

#include <string_view>

struct IDispatch;

using VARTYPE = USHORT;
using VARIANT_BOOL = SHORT;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_BOOL = 11;

constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008);

struct VARIANT {
    VARTYPE vt { VT_EMPTY };
    WORD wReserved1 { 0 };
    WORD wReserved2 { 0 };
    WORD wReserved3 { 0 };
    union {
        LONGLONG llVal { 0 };
        LONG lVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IDispatch* pdispVal;
    };
};
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);
// Frees what `v` owns and leaves it empty. DISP_E_BADVARTYPE, leaving `v`
// as it was, for a type this layer does not know.
HRESULT VariantClear(VARIANT* v);
// Clears `dest`, then gives it its own copy of `source`.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

// Owns what its VARIANT holds. Being a VARIANT, it can be passed where one
// is taken by value: the callee borrows, this keeps ownership.
class CComVariant : public VARIANT {
public:
    CComVariant() = default;
    CComVariant(LPCOLESTR text);
    CComVariant(std::u16string_view text);
    CComVariant(bool value);
    CComVariant(LONG value);
    // Holds a reference of its own to `object` (VT_DISPATCH, null allowed).
    CComVariant(IDispatch* object);
    CComVariant(const VARIANT& other);
    CComVariant(const CComVariant& other);
    CComVariant& operator=(const CComVariant& other);
    ~CComVariant() { Clear(); }

    HRESULT Clear() { return VariantClear(this); }
};
