#pragma once
// Fresh GUIDs: random (version 4) from the system's random source, so two
// processes started in the same moment never get the same one.

#include "platform/base/Guid.h"
#include "platform/base/WinError.h"

// E_INVALIDARG without `guid`; E_FAIL when the system gives no random bytes.
HRESULT CoCreateGuid(GUID* guid);
