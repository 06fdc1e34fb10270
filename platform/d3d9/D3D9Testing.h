#pragma once
// Test settings of the software Direct3D 9 device.

#include "platform/d3d9/D3D9.h"

#include <vector>

// The next `count` device creations (-1: every one until reset) fail with
// `hr`; S_OK clears the setting.
void SetDeviceCreationFailure(HRESULT hr, int count = -1);

// Every CreateDevice call since the last Take: the back-buffer format and
// the behaviour flags it asked for.
struct CDeviceCreationAttempt {
    D3DFORMAT format;
    DWORD behaviour;
};
std::vector<CDeviceCreationAttempt> TakeDeviceCreationAttempts();
