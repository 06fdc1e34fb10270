#pragma once
// The entry of programs without an application object: linking
// platform_winmain gives a main that calls the program's WinMain (ANSI),
// platform_wwinmain one that calls its wWinMain. Either sets the process's
// arguments first (__wargv; arguments that are not UTF-8 end the program
// with a message on stderr and status 1) and passes the command tail and
// the show state.

#include "platform/base/WinTypes.h"

// Defined by the program.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int showState);
int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandTail, int showState);

// The show state the starter gave with STARTF_USESHOWWINDOW, else
// SW_SHOWDEFAULT (10). Taken out of the environment on the first call, so
// the program's own children do not inherit it.
int StartupShowState();
// The command line after the program's own argument (GetCommandLineW's
// quoting), in a text that lives as long as the process.
LPWSTR CommandTailW();
LPSTR CommandTailA();
