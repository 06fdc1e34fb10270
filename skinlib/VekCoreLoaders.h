#pragma once
// The loaders of the maker's media cores: VekCore, which an installed editor
// carries in its own folder, and VekCoreEng, asked when VekCore cannot give
// an object. Both are reached from the user-interface thread and from
// conversion threads, so both serialise their loading, and the global
// VekCore loader sets its class object and service once.

#include "skinlib/CVekComLoader.h"

#include <memory>
#include <string>

inline constexpr CLSID CLSID_VekCore { 0x350C4E21, 0x1C7F, 0x469E, { 0x9F, 0xA5, 0x98, 0x62, 0xA8, 0x0F, 0x28, 0x7B } };
inline constexpr CLSID CLSID_VekCoreEng { 0xF48646F0, 0x8EA5, 0x4D37, { 0xB6, 0x40, 0xA7, 0xA4, 0xA6, 0xB6, 0xD6, 0xF9 } };
inline constexpr IID IID_IVekCoreService { 0xCB3193EB, 0x5B14, 0x4E05, { 0xBA, 0x66, 0x33, 0xC6, 0xDB, 0x39, 0xAC, 0xC9 } };

// VekCore's service, asked of its class object.
struct IVekCoreService : IUnknown {
    using InterfaceBase = IUnknown;
    static constexpr const IID& InterfaceId = IID_IVekCoreService;

    // slot 6: a new object tagged with the caller's source file and line;
    // callers pass 1 as `kind`.
    virtual HRESULT CreateTaggedObject(LPCSTR sourceFile, LONG line, LONG kind, void** out) = 0;
};

// The editor's core installation, whose "DestDir" names the folder where
// VekCore counts as installed.
inline constexpr const char16_t* kKavelCoreInstallationKey = u"SOFTWARE\\Orvane\\Kavel\\5.00\\Installation\\Kavel Core";

class CVekCoreLoader : public CVekComLoader<CVekCoreLoader> {
public:
    CVekCoreLoader() = default;
    ~CVekCoreLoader() override;

    const CLSID& ClassId() const override { return CLSID_VekCore; }
    LPCWSTR ModuleName() override { return u"VekCore.DLL"; }
    // Drops the fallback path, after either LoadLibraryW.
    void AfterLoad() override { m_fallbackPath.reset(); }
    // "VekCore.DLL" in the editor's DestDir; the plain name when the
    // installation key or a REG_SZ DestDir is missing.
    LPCWSTR FallbackName() override;
    void Lock() override { LibraryLock().lock(); }
    void Unlock() override { LibraryLock().unlock(); }

    // What CreateVekCoreObject, GetVekCoreService and CreateVekCoreBuffer
    // do on the global loader.
    HRESULT CreateObject(REFIID iid, void** out);
    HRESULT GetService();
    HRESULT CreateBuffer(LPCSTR sourceFile, LONG line, void** out);
    // Null until GetService succeeds; then the same for good.
    IVekCoreService* Service() const { return m_service; }

private:
    CComPtr<IVekCoreService> m_service;
    std::unique_ptr<std::u16string> m_fallbackPath;
};

// Made on the stack for each use; its fallback is its own bare name, never
// a path relative to the current folder.
class CVekCoreEngLoader : public CVekComLoader<CVekCoreEngLoader> {
public:
    const CLSID& ClassId() const override { return CLSID_VekCoreEng; }
    LPCWSTR ModuleName() override { return u"VekCoreEng.DLL"; }
    void Lock() override { LibraryLock().lock(); }
    void Unlock() override { LibraryLock().unlock(); }
};

// The program's VekCore loader, made during static initialisation.
extern CVekCoreLoader g_vekCoreLoader;

// An object of `iid` from VekCore, else from VekCoreEng.
HRESULT CreateVekCoreObject(REFIID iid, void** out);
// Makes sure g_vekCoreLoader holds VekCore's service.
HRESULT GetVekCoreService();
// The service's tagged object for the caller's source file and line.
HRESULT CreateVekCoreBuffer(LPCSTR sourceFile, LONG line, void** out);
