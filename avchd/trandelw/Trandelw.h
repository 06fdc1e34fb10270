#pragma once
// Trandelw, the windowed AVCHD converter: its entry and run types, the
// command line and its options, the output check with one named mutex per
// output, the target folder, and the settings with their settings mode
// (docs/avchd-trandelw.md). ANSI texts (UTF-8), process globals, one
// thread; the conversion itself is avchd/common's.

#include "avchd/common/AvchdPrograms.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/SettingsValues.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/WindowTypes.h"

// The controls of "MYDLG2" and "MYDLG3".
constexpr int IDC_SOUND_DOWNMIX = 1006;
constexpr int IDC_SOUND_SURROUND = 1007;
constexpr int IDC_KAVEL_PROJECT = 1008;
constexpr int IDC_KAVEL_DEFAULT = 1009;

inline constexpr char kSettingsModeMutexName[] = "TRANDEL_setting";
// The editor version from which the converter can write into its project
// folder (4.50).
constexpr int kEditorProjectFolderVersion = 450;

// Flags the options set.
extern BOOL g_bWorker;     // "-S": started by a job owner
extern BOOL g_bNoSpawn;    // convert by itself, never split
extern BOOL g_bShellStart; // "-C": the shell verb's start, one core
extern int g_nWorkerCores; // the "-S" number (a lone "-S": 1)
// The settings beside those ConverterJob.h holds.
extern BOOL g_bOutKavelFolder;
// The system's class (WindowsGeneration), decided at the start.
extern int g_nOsClass;

// What the entry does with its job (after the relaunch, which ends at once).
enum class TrandelwRunType { Settings, Worker, SplittingOwner, SelfConverter };

// The converter's entry: the steps of its start-up in their order, then the
// split or the conversion; the exit code.
int TrandelwMain(HINSTANCE instance, LPSTR commandTail, int showState);
// Every global of the converter as a program starts.
void ResetConverterGlobals();

// The command line split into arguments (UTF-8, none cut) in one block:
// the pointer table, its null, then the texts. 1 on success; free the
// vector with FreeCommandLine.
int SplitCommandLine(LPCSTR commandLine, int* count, char*** vector);
void FreeCommandLine(char** vector);
// Takes every argument 1..count-1 that starts with '-' out of the vector
// (the rest move down in order) and applies its letter; the file count.
int TakeOptions(int count, char** vector);
// The run type for `files` inputs, with the flags set and `freeSlots` free
// slots after the claim (the split is only decided then).
TrandelwRunType RunTypeFor(int files, int freeSlots);
// K: min(F, L) for a converter of its own, the "-S" count kept within
// 1..F for a worker, 1 for a "-C" start.
int OwnCoresFor(int freeCores, int coreLimit);

// With class 4 and the Vista sibling beside this program (and not this
// program itself): starts it with the tail; 1 when it started.
int RelaunchVistaVariant(LPCSTR commandTail);

// The name of the mutex that stands for the output of `input`: its
// absolute output path, case-folded, separators as '_' (longer names end
// in a hash of the path).
std::string OutputMutexName(LPCSTR input);
// Collisions and existing outputs, lock held; 1 when a file is left to
// convert (the job list and the mutexes shortened by the No answers).
int CheckOutputs(int* count, char** vector);
// 1 to go on: no TargetFolder, or it is a folder, or it could be made
// with every missing level.
int EnsureTargetFolder();

void LoadConverterSettings();
void SaveConverterSettings();
// The settings mode, entered with the lock held; releases it.
void RunSettings();
int ChooseTargetFolder();
int BrowseCallbackProc(HWND window, UINT message, LPARAM lParam, LPARAM data);
INT_PTR SoundDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR KavelFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
