#pragma once
// Holds one reference on a COM object and lets it go when it goes.

#include "platform/com/ComRuntime.h"
#include "platform/com/Unknown.h"

#include <type_traits>
#include <utility>

template <class T>
class CComPtr {
public:
    CComPtr() = default;
    CComPtr(std::nullptr_t) { }
    // Takes a reference of its own; the caller keeps its one.
    CComPtr(T* object)
        : p(object)
    {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& other)
        : CComPtr(other.p)
    {
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CComPtr(const CComPtr<U>& other)
        : CComPtr(static_cast<T*>(other.p))
    {
    }
    CComPtr(CComPtr&& other) noexcept
        : p(std::exchange(other.p, nullptr))
    {
    }
    ~CComPtr() { Release(); }

    CComPtr& operator=(const CComPtr& other)
    {
        CComPtr(other).Swap(*this);
        return *this;
    }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        CComPtr(std::move(other)).Swap(*this);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CComPtr& operator=(const CComPtr<U>& other)
    {
        CComPtr(static_cast<T*>(other.p)).Swap(*this);
        return *this;
    }
    CComPtr& operator=(T* object)
    {
        CComPtr(object).Swap(*this);
        return *this;
    }
    CComPtr& operator=(std::nullptr_t)
    {
        Release();
        return *this;
    }

    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    operator T*() const { return p; }
    explicit operator bool() const { return p != nullptr; }

    // For out-parameters: drops what is held, then gives the slot to fill.
    T** operator&()
    {
        Release();
        return &p;
    }
    T** ReceiveAddress() { return &*this; }
    void** ReceiveVoid() { return reinterpret_cast<void**>(&*this); }

    // Adopts a reference the caller already owns.
    void Attach(T* object)
    {
        Release();
        p = object;
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(p, nullptr); }
    void Release()
    {
        if (T* held = std::exchange(p, nullptr))
            held->Release();
    }
    void Swap(CComPtr& other) noexcept { std::swap(p, other.p); }

    template <class Q>
    HRESULT QueryInterface(Q** out) const
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!p)
            return E_POINTER;
        return p->QueryInterface(IidOf<Q>(), reinterpret_cast<void**>(out));
    }

    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        Release();
        return ::CoCreateInstance(clsid, outer, context, IidOf<T>(), reinterpret_cast<void**>(&p));
    }

    // Public under its usual name, as callers written for COM reach it.
    T* p { nullptr };
};
