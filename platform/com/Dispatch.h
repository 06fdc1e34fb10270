#pragma once
// IDispatch, the interface of the objects a VARIANT of type VT_DISPATCH
// carries. Our objects never call each other late-bound, so the type
// information and Invoke are not here: an object is a dispatch object by
// answering its id, and the holder asks it for the interface it needs.

#include "platform/com/Unknown.h"

inline constexpr IID IID_IDispatch { 0x00020400, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

struct IDispatch : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IDispatch;
};
using LPDISPATCH = IDispatch*;
