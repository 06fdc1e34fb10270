#pragma once
// The library's AVI writer, made by its class object.

#include "makerlibs/vekcore/VekCore.h"
#include "platform/com/InprocServer.h"

// A new writer counted among `server`'s objects, as `iid`.
HRESULT MakeVekCoreAviWriter(CInprocServer& server, REFIID iid, void** out);
