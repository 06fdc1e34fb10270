#pragma once
// Loads one of the maker's COM libraries, which are never registered with
// COM, by file name through the module table, and talks to its class
// objects through its DllGetClassObject. A library is loaded once per
// process and T (the library's own loader class, derived from
// CVekComLoader<T>) and is unloaded only when its DllCanUnloadNow allows.
//
// The virtual operations keep the order callers rely on: ClassId,
// ModuleName, AfterLoad, FallbackName, AfterFallback, Lock, Unlock, the
// destructor, EnsureLoaded, CreateInstance, CreateInstanceOf.

#include "platform/base/WinError.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/kernel/Modules.h"

#include <atomic>
#include <mutex>

namespace VekComLoaderDetail {

// Stands for a library without DllCanUnloadNow: it is never unloaded.
inline HRESULT NeverUnload() { return S_FALSE; }

// The last error as an HRESULT, `otherwise` when none is recorded.
inline HRESULT LastErrorOr(HRESULT otherwise)
{
    const DWORD error = GetLastError();
    return error == 0 ? otherwise : HRESULT_FROM_WIN32(error);
}

} // namespace VekComLoaderDetail

template <class T>
class CVekComLoader {
public:
    CVekComLoader() = default;
    CVekComLoader(const CVekComLoader&) = delete;
    CVekComLoader& operator=(const CVekComLoader&) = delete;

    virtual const CLSID& ClassId() const = 0;
    // The file name of the first LoadLibraryW.
    virtual LPCWSTR ModuleName() = 0;
    // Right after the first LoadLibraryW, whatever its result.
    virtual void AfterLoad() { }
    // The file name or path of the second LoadLibraryW.
    virtual LPCWSTR FallbackName() { return ModuleName(); }
    // Right after the second LoadLibraryW.
    virtual void AfterFallback() { AfterLoad(); }
    // Taken around Load. A loader used from several threads fills them
    // (LibraryLock serves).
    virtual void Lock() { }
    virtual void Unlock() { }

    // Releases the cached class object, then unloads the library when its
    // DllCanUnloadNow answers S_OK.
    virtual ~CVekComLoader()
    {
        m_classFactory = nullptr;
        std::lock_guard lock(LibraryLock());
        const HMODULE module = s_module.load();
        const LPFNCANUNLOADNOW canUnloadNow = s_canUnloadNow.load();
        if (module != nullptr && canUnloadNow != nullptr && canUnloadNow() == S_OK) {
            FreeLibrary(module);
            s_module = nullptr;
        }
    }

    // Loads the library the first time this object asks, and keeps that
    // result for good, a failure too.
    virtual HRESULT EnsureLoaded()
    {
        if (m_loadState == kNotTried)
            m_loadState = Load();
        return m_loadState;
    }

    // Through the cached class object; without one, loads the library (a
    // failed load is tried again on the next call, unlike EnsureLoaded).
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out)
    {
        const HRESULT hr = AcquireClassFactory();
        if (FAILED(hr))
            return hr;
        return m_classFactory->CreateInstance(outer, iid, out);
    }

    // Through a class object of `clsid` taken for this call only.
    virtual HRESULT CreateInstanceOf(REFCLSID clsid, IUnknown* outer, REFIID iid, void** out)
    {
        HRESULT hr = Load();
        if (FAILED(hr))
            return hr;
        CComPtr<IClassFactory> factory;
        hr = GetClassObject(clsid, factory);
        if (FAILED(hr))
            return hr;
        return factory->CreateInstance(outer, iid, out);
    }

    HRESULT Load()
    {
        Lock();
        if (s_module.load() != nullptr) {
            Unlock();
            return S_OK;
        }
        HRESULT hr = S_OK;
        HMODULE module = LoadLibraryW(ModuleName());
        s_module = module;
        AfterLoad();
        if (module == nullptr) {
            module = LoadLibraryW(FallbackName());
            s_module = module;
            AfterFallback();
            if (module == nullptr)
                hr = VekComLoaderDetail::LastErrorOr(HRESULT_FROM_WIN32(ERROR_DLL_NOT_FOUND));
        }
        if (module != nullptr) {
            const FARPROC getClassObject = GetProcAddress(module, "DllGetClassObject");
            if (getClassObject == nullptr) {
                hr = VekComLoaderDetail::LastErrorOr(HRESULT_FROM_WIN32(ERROR_INVALID_DLL));
            } else {
                s_getClassObject = EntryAs<LPFNGETCLASSOBJECT>(getClassObject);
                const FARPROC canUnloadNow = GetProcAddress(module, "DllCanUnloadNow");
                s_canUnloadNow = canUnloadNow != nullptr ? EntryAs<LPFNCANUNLOADNOW>(canUnloadNow)
                                                         : &VekComLoaderDetail::NeverUnload;
            }
        }
        if (FAILED(hr)) {
            if (module != nullptr)
                FreeLibrary(module);
            s_module = nullptr;
            s_getClassObject = nullptr;
            s_canUnloadNow = nullptr;
        }
        Unlock();
        return hr;
    }

    // The cached class object, which some callers fill and use directly.
    CComPtr<IClassFactory>& ClassFactory() { return m_classFactory; }
    // The library's DllGetClassObject; null while it is not loaded.
    static LPFNGETCLASSOBJECT GetClassObjectEntry() { return s_getClassObject.load(); }
    static HMODULE LoadedModule() { return s_module.load(); }

protected:
    // One recursive lock per library, never destroyed (loaders live in
    // static objects that go at exit).
    static std::recursive_mutex& LibraryLock()
    {
        static auto* const lock = new std::recursive_mutex;
        return *lock;
    }

    // Load, then the class object of ClassId into the cache, unless it is
    // there already.
    HRESULT AcquireClassFactory()
    {
        if (m_classFactory)
            return S_OK;
        const HRESULT hr = Load();
        if (FAILED(hr))
            return hr;
        return GetClassObject(ClassId(), m_classFactory);
    }

    // The library's class object of `clsid`, once Load succeeded.
    static HRESULT GetClassObject(REFCLSID clsid, CComPtr<IClassFactory>& factory)
    {
        const LPFNGETCLASSOBJECT getClassObject = s_getClassObject.load();
        if (getClassObject == nullptr)
            return E_UNEXPECTED;
        return getClassObject(clsid, IID_IClassFactory, factory.ReceiveVoid());
    }

private:
    // What a failure without a last error reports: a library file not
    // found, a library without its entry.
    static constexpr DWORD ERROR_DLL_NOT_FOUND = 1157;
    static constexpr DWORD ERROR_INVALID_DLL = 1154;
    static constexpr HRESULT kNotTried = 1;

    CComPtr<IClassFactory> m_classFactory;
    HRESULT m_loadState { kNotTried };

    // Shared by every loader of this library in the process.
    static inline std::atomic<HMODULE> s_module { nullptr };
    static inline std::atomic<LPFNGETCLASSOBJECT> s_getClassObject { nullptr };
    static inline std::atomic<LPFNCANUNLOADNOW> s_canUnloadNow { nullptr };
};
