/*
 * Creates VekCore objects through one global loader and turns to VekCoreEng when VekCore gives
 * none. The free functions forward to g_vekCoreLoader, whose class object and service are fetched
 * under the library lock. CreateBuffer goes through GetService first, so the service is obtained
 * on first use. The registry supplies the folder for the second place to look for the library.
 */
#include "skinlib/VekCoreLoaders.h"

#include "skinlib/CVekPath.h"
#include "skinlib/CVekRegKey.h"

#include <mutex>
#include <vector>

CVekCoreLoader g_vekCoreLoader;

CVekCoreLoader::~CVekCoreLoader()
{
    // The service is released here, under the lock; left to the member's own destructor, it would
    // go after the lock is dropped.
    std::lock_guard lock(LibraryLock());
    m_service = nullptr;
    m_fallbackPath.reset();
}

LPCWSTR CVekCoreLoader::FallbackName()
{
    // The returned pointer belongs to m_fallbackPath and is good only until AfterLoad resets it.
    if (m_fallbackPath)
        return m_fallbackPath->c_str();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKavelCoreInstallationKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return ModuleName();
    DWORD type = REG_NONE, size = 0;
    if (QueryRegValue(key, u"DestDir", &type, nullptr, &size) != S_OK || type != REG_SZ) {
        RegCloseKey(key);
        return ModuleName();
    }
    // Room for the file name, and a terminator whether the value has one.
    std::vector<WCHAR> folder(size / 2 + 128, 0);
    DWORD read = size;
    const HRESULT hr = QueryRegValue(key, u"DestDir", &type, reinterpret_cast<BYTE*>(folder.data()), &read);
    RegCloseKey(key);
    if (hr != S_OK || type != REG_SZ)
        return ModuleName();
    // Takes the text up to the first zero; "/opt/kavel" then becomes "/opt/kavel/VekCore.DLL".
    auto path = std::make_unique<std::u16string>(folder.data());
    if (path->empty() || !IsPathSeparator(path->back()))
        path->push_back(u'/');
    *path += ModuleName();
    m_fallbackPath = std::move(path);
    return m_fallbackPath->c_str();
}

HRESULT CVekCoreLoader::CreateObject(REFIID iid, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    Lock();
    HRESULT hr = AcquireClassFactory();
    // A reference of its own keeps the class object alive after the unlock, so the object is
    // created outside the lock.
    const CComPtr<IClassFactory> factory = ClassFactory();
    Unlock();
    if (SUCCEEDED(hr)) {
        hr = factory->CreateInstance(nullptr, iid, out);
        if (SUCCEEDED(hr))
            return hr;
    }
    // Its class object goes with it; VekCoreEng itself stays loaded while
    // its objects live.
    CVekCoreEngLoader engine;
    return engine.CreateInstance(nullptr, iid, out);
}

HRESULT CVekCoreLoader::GetService()
{
    std::lock_guard lock(LibraryLock());
    if (m_service)
        return S_OK;
    const HRESULT hr = AcquireClassFactory();
    if (FAILED(hr))
        return hr;
    const CComPtr<IClassFactory> factory = ClassFactory();
    // A failure leaves the service unset, so the next call asks again.
    return factory.QueryInterface(&m_service);
}

HRESULT CVekCoreLoader::CreateBuffer(LPCSTR sourceFile, LONG line, void** out)
{
    const HRESULT hr = GetService();
    if (FAILED(hr))
        return hr;
    return m_service->CreateTaggedObject(sourceFile, line, 1, out);
}

HRESULT CreateVekCoreObject(REFIID iid, void** out) { return g_vekCoreLoader.CreateObject(iid, out); }

HRESULT GetVekCoreService() { return g_vekCoreLoader.GetService(); }

HRESULT CreateVekCoreBuffer(LPCSTR sourceFile, LONG line, void** out)
{
    return g_vekCoreLoader.CreateBuffer(sourceFile, line, out);
}
