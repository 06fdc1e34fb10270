#pragma once
// The loaders of the maker's media cores: VekCore, which an installed editor
// carries in its own folder, and VekCoreEng, asked when VekCore cannot give
// an object. Both are reached from the user-interface thread and from
// conversion threads, so both serialise their loading, and the global
// VekCore loader sets its class object and service once.

#include "skinlib/CVekComLoader.h"

// VekCore's class id and its service.
#include "makerlibs/vekcore/VekCore.h"

#include <memory>
#include <string>

inline constexpr CLSID CLSID_VekCoreEng { 0xF48646F0, 0x8EA5, 0x4D37, { 0xB6, 0x40, 0xA7, 0xA4, 0xA6, 0xB6, 0xD6, 0xF9 } };

// The editor's core installation, whose "DestDir" names the folder where
// VekCore counts as installed.
inline constexpr const char16_t* kKavelCoreInstallationKey = u"SOFTWARE\\Orvane\\Kavel\\5.00\\Installation\\Kavel Core";

class CVekCoreLoader : public CVekComLoader<CVekCoreLoader> {
public:
    CVekCoreLoader() = default;
    ~CVekCoreLoader() override;

    const CLSID& ClassId() const override { return CLSID_VekCore; }
    LPCWSTR ModuleName() override { return kVekCoreModuleName; }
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
