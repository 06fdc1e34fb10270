#pragma once
// The root interface of every object handed out through COM. Each interface
// names its id (`InterfaceId`) and the interface it extends
// (`InterfaceBase`), so that CUnknownImpl can answer QueryInterface for the
// whole chain and CComPtr can ask for an interface by its type.

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

inline constexpr IID IID_IUnknown { 0x00000000, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

struct IUnknown {
    static constexpr const IID& InterfaceId = IID_IUnknown;

    // On success *out holds an added reference; on failure it is null.
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects go through Release, never through a pointer to an interface.
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;

// The id of interface T, for calls that take a REFIID.
template <class T>
constexpr const IID& IidOf()
{
    return T::InterfaceId;
}
