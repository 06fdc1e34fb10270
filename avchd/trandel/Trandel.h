#pragma once
// Trandel, the console converter: converts the files named on its command
// line one after the other with the conversion library, progress on the
// console, Escape to cancel (docs/avchd-trandel.md). It shares the binding,
// the result texts and the output names with the windowed converter and
// none of its locks, slots, checks or dialogs. ANSI texts (UTF-8), one
// thread.

// TargetFolder, DownMix and ConvDLL of the converter's key into the
// settings the run converts with (ConverterJob.h); the defaults when the
// key is new.
void LoadConsoleSettings();
// The conversion library's callback.
int ConsoleProgress(int type, void* a, void* b, void* reserved);
// "\n<text of code>\n".
void PrintResult(int code);
// The program: the banner and usage without inputs (0); else every input
// converted in turn, stopping after a cancel. 0 when every input
// converted, else 1.
int TrandelMain(int count, char** arguments);
