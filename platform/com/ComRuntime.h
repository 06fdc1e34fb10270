#pragma once
// Initialisation and object creation. There are no apartments and no other
// processes: CoInitialize only counts per thread, and CoCreateInstance makes
// objects of the classes this program registered with RegisterComClass.

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

#include <functional>

struct IUnknown;

constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = MakeHResult(0x800401F0);

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// S_OK the first time on a thread, S_FALSE for each further call; every
// call, either result, wants its CoUninitialize. The flags of
// CoInitializeEx are accepted and change nothing.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD flags);
// Undoes one CoInitialize of this thread; without one it does nothing.
void CoUninitialize();

// Makes an object of the class and asks it for `iid`, leaving an added
// reference in *out; on failure *out is null.
using ComClassFactory = std::function<HRESULT(REFIID iid, void** out)>;

// Makes `clsid` creatable in this process. Registering a class again
// replaces its factory (S_FALSE tells that it was there already).
HRESULT RegisterComClass(REFCLSID clsid, ComClassFactory factory);

// E_POINTER without `out`; CO_E_NOTINITIALIZED on a thread without
// CoInitialize; REGDB_E_CLASSNOTREG for a class not registered or a context
// without an in-process server; CLASS_E_NOAGGREGATION with an outer object
// (no class aggregates); otherwise what the factory gives.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, LPVOID* out);
