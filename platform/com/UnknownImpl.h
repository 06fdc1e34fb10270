#pragma once
// The IUnknown part of an object implementing one or more interfaces, with
// an atomic reference count. An object starts with one reference, owned by
// whoever made it (MakeComObject hands it over in a CComPtr), and deletes
// itself at its last Release: that is how COM passes ownership across an
// interface, so the delete lives here and nowhere else.

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

template <class First, class... Others>
class CUnknownImpl : public First, public Others... {
public:
    CUnknownImpl() = default;
    CUnknownImpl(const CUnknownImpl&) = delete;
    CUnknownImpl& operator=(const CUnknownImpl&) = delete;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = FindInterface(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override
    {
        const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    virtual ~CUnknownImpl() = default;

    // The pointer that answers `iid`, or null. IUnknown is always answered
    // through the first interface so that every ask for it gives the same
    // pointer. Override to refuse or add an interface.
    virtual void* FindInterface(REFIID iid)
    {
        if (iid == IID_IUnknown)
            return static_cast<IUnknown*>(static_cast<First*>(this));
        void* found = FindInChain<First>(static_cast<First*>(this), iid);
        ((found = found ? found : FindInChain<Others>(static_cast<Others*>(this), iid)), ...);
        return found;
    }

private:
    // Walks Top and the interfaces it extends, through Top's single line of
    // bases, so that the cast is never ambiguous.
    template <class I, class Top>
    static void* FindInChain(Top* top, REFIID iid)
    {
        if constexpr (std::is_same_v<I, IUnknown>) {
            return nullptr;
        } else {
            static_assert(std::is_base_of_v<typename I::InterfaceBase, I> && !std::is_same_v<typename I::InterfaceBase, I>,
                "an interface names the one it extends");
            if (iid == I::InterfaceId)
                return static_cast<I*>(top);
            return FindInChain<typename I::InterfaceBase>(top, iid);
        }
    }

    std::atomic<ULONG> m_refs { 1 };
};

// A new object of class T holding its first reference.
template <class T, class... Args>
CComPtr<T> MakeComObject(Args&&... args)
{
    CComPtr<T> object;
    object.Attach(std::make_unique<T>(std::forward<Args>(args)...).release());
    return object;
}

// A class factory for RegisterComClass: makes a T and asks it for `iid`.
template <class T>
HRESULT CreateComInstance(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CComPtr<T> object = MakeComObject<T>();
    return object->QueryInterface(iid, out);
}
