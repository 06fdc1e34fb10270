#pragma once
// The COM side of a library linked into the program and registered in the
// module table: its classes, the count of its living objects and server
// locks, and its exports DllGetClassObject and DllCanUnloadNow.
//
// A library keeps one CInprocServer for the whole run, behind a function
// that never destroys it (loaders ask DllCanUnloadNow from static
// destructors at exit):
//
//   CInprocServer& FooServer() { static auto* s = new CInprocServer({...}); return *s; }
//   RegisterModule({ u"Foo.dll", GetProgramFolder(), InprocServerExports<&FooServer>() });
//
// Every object the library hands out holds a CServerObject, and so does
// each class object, so DllCanUnloadNow answers S_FALSE while anything of
// the library is held, a cached class object included.

#include "platform/com/ClassFactory.h"
#include "platform/com/ComRuntime.h"
#include "platform/kernel/Modules.h"

#include <atomic>
#include <vector>

class CInprocServer {
public:
    struct CClass {
        CLSID clsid;
        ComClassFactory create;
    };

    explicit CInprocServer(std::vector<CClass> classes);
    CInprocServer(const CInprocServer&) = delete;
    CInprocServer& operator=(const CInprocServer&) = delete;

    // E_POINTER without `out`; CLASS_E_CLASSNOTAVAILABLE for a class the
    // library does not have; else the class object asked for `iid`.
    HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** out);
    // S_OK when no object is alive and no lock is held, else S_FALSE.
    HRESULT CanUnloadNow() const;

    LONG ObjectCount() const { return m_objects.load(); }
    void AddObject() { ++m_objects; }
    void ReleaseObject() { --m_objects; }
    void LockServer(bool lock) { lock ? ++m_locks : --m_locks; }

private:
    std::vector<CClass> m_classes;
    std::atomic<LONG> m_objects { 0 };
    std::atomic<LONG> m_locks { 0 };
};

// A member of each object of a server: counts the object as living.
class CServerObject {
public:
    explicit CServerObject(CInprocServer& server)
        : m_server(server)
    {
        m_server.AddObject();
    }
    CServerObject(const CServerObject& other)
        : CServerObject(other.m_server)
    {
    }
    CServerObject& operator=(const CServerObject&) = delete;
    ~CServerObject() { m_server.ReleaseObject(); }

    CInprocServer& Server() const { return m_server; }

private:
    CInprocServer& m_server;
};

template <CInprocServer& (*Server)()>
HRESULT InprocGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* out)
{
    return Server().GetClassObject(clsid, iid, out);
}

template <CInprocServer& (*Server)()>
HRESULT InprocCanUnloadNow()
{
    return Server().CanUnloadNow();
}

// The two entries by name, for RegisterModule.
template <CInprocServer& (*Server)()>
std::vector<CModuleExport> InprocServerExports()
{
    return {
        { "DllGetClassObject", 0, EntryAddress(&InprocGetClassObject<Server>) },
        { "DllCanUnloadNow", 0, EntryAddress(&InprocCanUnloadNow<Server>) },
    };
}
