/*
 * Counts COM initialisations per thread and creates objects through one table of factories for the
 * process. Registration fills the table under a mutex; creation checks the thread's count, copies
 * the factory out and calls it. As the table is shared, a class registered on one thread can be
 * created on another that is initialised.
 */
#include "platform/com/ComRuntime.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

thread_local ULONG t_initCount = 0;

struct CRegisteredClass {
    CLSID clsid;
    ComClassFactory factory;
};

class CClassTable {
public:
    HRESULT Register(REFCLSID clsid, ComClassFactory factory)
    {
        std::lock_guard lock(m_mutex);
        for (CRegisteredClass& entry : m_classes) {
            if (entry.clsid == clsid) {
                entry.factory = std::move(factory);
                return S_FALSE;
            }
        }
        m_classes.push_back({ clsid, std::move(factory) });
        return S_OK;
    }

    // A copy, so that the factory runs without the lock (it may register
    // or create other classes).
    ComClassFactory Find(REFCLSID clsid) const
    {
        std::lock_guard lock(m_mutex);
        for (const CRegisteredClass& entry : m_classes) {
            if (entry.clsid == clsid)
                return entry.factory;
        }
        return {};
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CRegisteredClass> m_classes;
};

CClassTable& Classes()
{
    // Built at first use, so a registration made while static objects are still being constructed
    // finds a ready table.
    static CClassTable table;
    return table;
}

} // namespace

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID, DWORD)
{
    return t_initCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (t_initCount > 0)
        --t_initCount;
}

HRESULT RegisterComClass(REFCLSID clsid, ComClassFactory factory)
{
    // With empty factories refused here, an empty result from Find can only mean that the class is
    // not registered.
    if (!factory)
        return E_INVALIDARG;
    return Classes().Register(clsid, std::move(factory));
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (t_initCount == 0)
        return CO_E_NOTINITIALIZED;
    const ComClassFactory factory = Classes().Find(clsid);
    // CLSCTX_LOCAL_SERVER alone, 0x4, shares no bit with CLSCTX_INPROC, 0x3, and ends here even
    // for a registered class.
    if (!factory || (context & CLSCTX_INPROC) == 0)
        return REGDB_E_CLASSNOTREG;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    const HRESULT hr = factory(iid, out);
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}
