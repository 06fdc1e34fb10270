#pragma once
// The framework's current resource module: the program's own until a
// language resource library takes its place. CString::LoadString reads
// from it.

#include "platform/base/WinTypes.h"

HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
