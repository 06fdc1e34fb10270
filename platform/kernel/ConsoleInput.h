#pragma once
// The console run-time of the console programs: keys read one at a time
// from a terminal (_kbhit, _getch) and the run-time clock in milliseconds of
// wall time.
//
// Standard input that is a terminal is put into raw mode on the first key
// call (no line editing, no echo; Ctrl+C still ends the program) and given
// back as it was at exit and on SIGINT, SIGTERM, SIGHUP and SIGQUIT. When
// standard input is no terminal, or the program runs in the background of
// its terminal, nobody can press a key for it: _kbhit answers 0 and
// nothing is read. A key that sends a sequence (an arrow, a
// function key: ESC followed at once by '[' or 'O') is taken whole and
// reads as 0xE0 and then its last byte, as the extended keys read on
// Windows, so that only the Escape key itself reads as 27.

#include <cstdint>

constexpr int kEscapeKey = 27;
constexpr int kExtendedKeyPrefix = 0xE0;

// True when standard input is a terminal the program has the keys of.
bool StandardInputIsTerminal();
// Non-zero when a key is waiting.
int _kbhit();
// The next key, waiting for one; -1 at the end of the input or when
// standard input is no terminal.
int _getch();
// Milliseconds since a fixed point of this process's life, as a program
// that times itself with clock() reads them.
long ClockMilliseconds();
// Gives the terminal its own mode back now (at exit this happens anyway).
void RestoreConsoleInput();
