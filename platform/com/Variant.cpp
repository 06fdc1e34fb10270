/*
 * Gives variants ownership by value. Copying duplicates the text or adds a reference to the
 * object; clearing gives it back and leaves VT_EMPTY. Both go by the vt tag and refuse one outside
 * the six known types. CComVariant copies through VariantCopy and is destroyed through
 * VariantClear, so the ownership rules stay in those two functions.
 */
#include "platform/com/Variant.h"

#include "platform/com/Dispatch.h"

void VariantInit(VARIANT* v)
{
    if (v)
        *v = VARIANT {};
}

namespace {

// The types this layer's variants hold.
bool IsKnownType(VARTYPE type)
{
    return type == VT_EMPTY || type == VT_NULL || type == VT_I4 || type == VT_BOOL || type == VT_BSTR
        || type == VT_DISPATCH;
}

} // namespace

HRESULT VariantClear(VARIANT* v)
{
    if (!v)
        return E_INVALIDARG;
    if (!IsKnownType(v->vt))
        return DISP_E_BADVARTYPE;
    if (v->vt == VT_BSTR)
        SysFreeString(v->bstrVal);
    else if (v->vt == VT_DISPATCH && v->pdispVal)
        v->pdispVal->Release();
    *v = VARIANT {};
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source)
{
    if (!dest || !source)
        return E_INVALIDARG;
    if (dest == source)
        return S_OK;
    VARIANT copy = *source;
    if (!IsKnownType(source->vt))
        return DISP_E_BADVARTYPE;
    if (source->vt == VT_BSTR && source->bstrVal) {
        copy.bstrVal = SysAllocStringLen(source->bstrVal, SysStringLen(source->bstrVal));
        if (!copy.bstrVal)
            return E_OUTOFMEMORY;
    }
    // The new reference is taken before dest is cleared: dest may hold the last reference to this
    // same object, and clearing first would destroy it.
    if (source->vt == VT_DISPATCH && source->pdispVal)
        source->pdispVal->AddRef();
    const HRESULT hr = VariantClear(dest);
    if (FAILED(hr)) {
        // dest kept its old value, so the text or reference just taken for copy has to be given
        // back.
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}

CComVariant::CComVariant(LPCOLESTR text)
{
    vt = VT_BSTR;
    // A null text still gives VT_BSTR, with a null bstrVal.
    bstrVal = SysAllocString(text);
}

CComVariant::CComVariant(std::u16string_view text)
{
    vt = VT_BSTR;
    bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

CComVariant::CComVariant(bool value)
{
    vt = VT_BOOL;
    boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

CComVariant::CComVariant(LONG value)
{
    vt = VT_I4;
    lVal = value;
}

CComVariant::CComVariant(IDispatch* object)
{
    vt = VT_DISPATCH;
    pdispVal = object;
    if (object)
        object->AddRef();
}

CComVariant::CComVariant(const VARIANT& other) { VariantCopy(this, &other); }

CComVariant::CComVariant(const CComVariant& other)
    : VARIANT()
{
    VariantCopy(this, &other);
}

CComVariant& CComVariant::operator=(const CComVariant& other)
{
    VariantCopy(this, &other);
    return *this;
}
