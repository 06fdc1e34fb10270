#pragma once
// The program trandelw's start, in two steps that its test probe shares:
// the converter's resources, then its conversion library and its entry.

#include "platform/base/WinTypes.h"

// False, with the reason on standard error, when a script does not parse.
bool RegisterConverterResources();
int RunConverterProgram(HINSTANCE instance, LPSTR commandTail, int showState);
