#pragma once
// The class object of a library's class, as a library's DllGetClassObject
// hands it out, and the types of a library's two COM exports.

#include "platform/com/Unknown.h"

inline constexpr IID IID_IClassFactory { 0x00000001, 0x0000, 0x0000, { 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } };

constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111);

struct IClassFactory : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IClassFactory;

    // A new object asked for `iid`; CLASS_E_NOAGGREGATION with an outer
    // object (no class here aggregates).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) = 0;
    // Keeps the library from being unloaded while locked.
    virtual HRESULT LockServer(BOOL lock) = 0;
};

// DllGetClassObject(class id, interface id, out) and DllCanUnloadNow():
// S_OK when the library may go, S_FALSE while anything of it is in use.
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID iid, LPVOID* out);
using LPFNCANUNLOADNOW = HRESULT (*)();
