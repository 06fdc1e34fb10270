/*
 * Hands out class objects for a library's classes and tells whether the library may be unloaded.
 * GetClassObject finds the class and wraps its create function in a fresh class object, which then
 * makes instances on request. That object counts as living through its member, while its
 * LockServer moves a separate count.
 */
#include "platform/com/InprocServer.h"

#include "platform/com/UnknownImpl.h"

#include <utility>

namespace {

class CServerClassFactory final : public CUnknownImpl<IClassFactory> {
public:
    CServerClassFactory(CInprocServer& server, ComClassFactory create)
        : m_alive(server)
        , m_create(std::move(create))
    {
    }

    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        const HRESULT hr = m_create(iid, out);
        if (FAILED(hr))
            *out = nullptr;
        return hr;
    }

    HRESULT LockServer(BOOL lock) override
    {
        m_alive.Server().LockServer(lock != FALSE);
        return S_OK;
    }

private:
    CServerObject m_alive;
    ComClassFactory m_create;
};

} // namespace

CInprocServer::CInprocServer(std::vector<CClass> classes)
    : m_classes(std::move(classes))
{
}

HRESULT CInprocServer::GetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const CClass& c : m_classes) {
        if (c.clsid == clsid) {
            // The local pointer holds the first reference and QueryInterface adds the caller's. If
            // the interface is refused, the local one is the last, so the class object is
            // destroyed on return.
            CComPtr<CServerClassFactory> factory = MakeComObject<CServerClassFactory>(*this, c.create);
            return factory->QueryInterface(iid, out);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CInprocServer::CanUnloadNow() const { return m_objects.load() == 0 && m_locks.load() == 0 ? S_OK : S_FALSE; }
