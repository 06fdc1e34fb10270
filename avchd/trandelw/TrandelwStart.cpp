/*
 * Starts the converter and decides how a job runs. TrandelwMain takes the instance lock, opens the
 * slot table, loads the settings and splits the command line; without files it enters the settings
 * mode. Otherwise it reserves the outputs, checks the inputs and the target folder, and waits for
 * a slot. With the slot figures known, it either spawns workers or converts by itself. Failures
 * after the slot table step meet in one clean-up, whose order matters to the workers and to other
 * converters.
 */
#include "avchd/trandelw/Trandelw.h"

#include "avchd/common/AvchdPrograms.h"
#include "avchd/common/ConversionRun.h"
#include "avchd/common/ConverterJob.h"
#include "avchd/common/EditorLink.h"
#include "avchd/common/InstanceSlots.h"
#include "avchd/common/WorkerSplit.h"
#include "platform/base/CString.h"
#include "platform/base/TextConv.h"
#include "platform/base/WinError.h"
#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/CommandLine.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Handles.h"
#include "platform/kernel/Mutexes.h"
#include "platform/kernel/Processes.h"
#include "platform/kernel/SystemInfo.h"
#include "platform/kernel/SystemMessages.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

BOOL g_bWorker = FALSE;
BOOL g_bNoSpawn = FALSE;
BOOL g_bShellStart = FALSE;
int g_nWorkerCores = 1;
BOOL g_bOutKavelFolder = FALSE;
int g_nOsClass = 0;

namespace {

constexpr UINT kStringSameName = 13;
constexpr UINT kStringNoTargetFolder = 14;
constexpr UINT kStringAlreadyExists = 16;
constexpr UINT kStringOverwrite = 17;

void ShowTopmostBox(const std::string& text) { MessageBoxA(nullptr, text.c_str(), nullptr, MB_TOPMOST); }

// Closes the output mutexes, releases the lock and shows `text`: every box
// waits until no other converter is held up by it.
void RefuseJob(const std::string& text)
{
    CloseOutputMutexes();
    ReleaseInstanceLock();
    ShowTopmostBox(text);
}

// Folds ASCII capitals only and wants the whole extension: ".AVI" matches, ".avix" does not. The
// sizes are compared first, so std::equal never reads past `extension`.
bool IsAviExtension(std::string_view extension)
{
    constexpr std::string_view avi(".avi");
    return extension.size() == avi.size() && std::equal(avi.begin(), avi.end(), extension.begin(), [](char a, char b) {
        return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    });
}

// Falls back to the path as given when the call fails or the result does not fit; a length at or
// above the buffer size is the size it would have needed.
std::string FullPath(const std::string& path)
{
    std::string full(kConverterPathBytes, '\0');
    const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0 || length >= full.size())
        return path;
    full.resize(length);
    return full;
}

} // namespace

void ResetConverterGlobals()
{
    ResetInstanceSlots();
    g_bWorker = g_bNoSpawn = g_bShellStart = FALSE;
    g_nWorkerCores = 1;
    g_bOutKavelFolder = FALSE;
    g_bDownMix = TRUE;
    g_szTargetFolder[0] = 0;
    g_szConvDLL[0] = 0;
    g_szInputTitle[0] = 0;
    g_nOsClass = 0;
    g_hProgressDialog = nullptr;
}

// Works in two passes: the first converts the arguments and adds up their sizes, the second fills
// one block, so that a single delete frees everything. Nothing is written to `count` or `vector`
// on failure.
int SplitCommandLine(LPCSTR commandLine, int* count, char*** vector)
{
    std::u16string wide;
    if (commandLine == nullptr || count == nullptr || vector == nullptr || !Utf8ToUtf16(commandLine, wide))
        return 0;
    int n = 0;
    LPWSTR* arguments = CommandLineToArgvW(wide.c_str(), &n);
    if (arguments == nullptr)
        return 0;
    std::vector<std::string> narrow(static_cast<size_t>(n));
    // One pointer more than there are arguments, for the closing null. With 8-byte pointers,
    // "conv" and "a.mts" need 3 * 8 + 5 + 6 = 35 bytes.
    size_t bytes = sizeof(char*) * (static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        Utf16ToUtf8(arguments[i], narrow[static_cast<size_t>(i)]);
        bytes += narrow[static_cast<size_t>(i)].size() + 1;
    }
    LocalFree(arguments);
    char* block = new char[bytes];
    auto** table = reinterpret_cast<char**>(block);
    char* text = block + sizeof(char*) * (static_cast<size_t>(n) + 1);
    for (int i = 0; i < n; ++i) {
        const std::string& argument = narrow[static_cast<size_t>(i)];
        std::memcpy(text, argument.c_str(), argument.size() + 1);
        table[i] = text;
        text += argument.size() + 1;
    }
    table[n] = nullptr;
    *count = n;
    *vector = table;
    return 1;
}

// The block was allocated as a char array, so it must be deleted as one; the texts lie inside it
// and are not freed singly.
void FreeCommandLine(char** vector) { delete[] reinterpret_cast<char*>(vector); }

// Compacts the vector in place; `kept` never passes `i`, so no unread entry is overwritten. For
// {program, "-S4", "a", "b"} the result is {program, "a", "b", null}, a file count of 2 and 4
// worker cores. Entry 0, the program name, stays.
int TakeOptions(int count, char** vector)
{
    int kept = 1;
    for (int i = 1; i < count; ++i) {
        const char* argument = vector[i];
        if (argument[0] != '-') {
            vector[kept++] = vector[i];
            continue;
        }
        switch (argument[1]) {
        case 'S':
        case 's':
            g_bWorker = TRUE;
            g_bNoSpawn = TRUE;
            // Text that is not a number gives 0, which OwnCoresFor later raises to 1.
            g_nWorkerCores = argument[2] != 0 ? std::atoi(argument + 2) : 1;
            break;
        case 'C':
        case 'c':
            g_bShellStart = TRUE;
            break;
        default:
            break; // any other option is dropped
        }
    }
    vector[kept] = nullptr;
    return kept - 1;
}

// The order of the tests matters: no files means settings even with "-S", and a worker never
// splits again. Without flags, 3 files and 2 free slots make a splitting owner, while 3 files and
// 1 free slot make a converter of its own.
TrandelwRunType RunTypeFor(int files, int freeSlots)
{
    if (files == 0)
        return TrandelwRunType::Settings;
    if (g_bWorker)
        return TrandelwRunType::Worker;
    if (!g_bNoSpawn && freeSlots >= 2 && files >= 2)
        return TrandelwRunType::SplittingOwner;
    return TrandelwRunType::SelfConverter;
}

int OwnCoresFor(int freeCores, int coreLimit)
{
    // With "-S6" and 4 free cores the worker takes 4; with none free it still takes 1. The core
    // limit is not applied to a worker.
    if (g_bWorker) // the split's count, but never cores that are not free now
        return std::clamp(g_nWorkerCores, 1, std::max(freeCores, 1));
    if (g_bShellStart)
        return 1;
    return std::max(1, std::min(freeCores, coreLimit));
}

int RelaunchVistaVariant(LPCSTR commandTail)
{
    if (g_nOsClass != 4)
        return 0;
    char own[kConverterPathBytes];
    const DWORD length = GetModuleFileNameA(nullptr, own, sizeof(own));
    if (length == 0 || length >= sizeof(own))
        return 0;
    std::error_code error;
    const std::filesystem::path self(own);
    const std::filesystem::path sibling = self.parent_path() / AvchdProgramFile("Trandelv.exe");
    // The equivalence test keeps a program that is itself the sibling from starting itself over
    // and over.
    if (!std::filesystem::is_regular_file(sibling, error) || std::filesystem::equivalent(sibling, self, error))
        return 0;
    std::string line = "\"" + sibling.string() + "\" " + (commandTail != nullptr ? commandTail : "");
    STARTUPINFOA startup {};
    PROCESS_INFORMATION process {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0;
    // Closing the handles does not end the new process; it runs on alone and is not waited for.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 1;
}

std::string OutputMutexName(LPCSTR input)
{
    char output[kConverterPathBytes];
    MakeOutputPath(input, output);
    std::u16string wide;
    CString folded;
    if (Utf8ToUtf16(FullPath(output), wide))
        folded = CString(wide);
    // Spellings that differ only in case must give one name, or two converters could write the
    // same file. The full path "C:\Out\Clip.avi" becomes "TRANDEL_outc:_out_clip.avi".
    folded.MakeLower();
    std::string name;
    folded.ToUtf8(name);
    // A backslash in an object name marks a namespace, so none may be left in it.
    std::replace(name.begin(), name.end(), '\\', '_');
    std::replace(name.begin(), name.end(), '/', '_');
    name = "TRANDEL_out" + name;
    // Object names end at MAX_PATH units: a longer one keeps its start and
    // a hash of the whole.
    if (name.size() > 200) {
        // The hash covers the whole name, so long paths with the same start still get their own
        // names. At most 160 bytes of the start and 17 of the tail remain, well under the limit
        // tested above.
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : name)
            hash = (hash ^ c) * 1099511628211ull;
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        std::string head;
        CopyUtf8Out(name, head.assign(160, '\0').data(), 160);
        name = std::string(head.c_str()) + tail;
    }
    return name;
}

// Works in two passes: the first reserves every output with a mutex, the second asks about files
// that exist. Inputs count from 1 and mutexes from 0, so input i belongs to mutex i - 1.
int CheckOutputs(int* count, char** vector)
{
    const int n = *count;
    CloseOutputMutexes();
    g_phOutputMutexes = new HANDLE[static_cast<size_t>(std::max(n, 1))] {};
    g_nOutputMutexCount = n;
    for (int i = 1; i <= n; ++i) {
        const std::string_view input(vector[i]);
        const size_t dot = input.rfind('.');
        const size_t component = input.find_last_of("/\\");
        // The dot must lie in the last component: "C:\clips.avi\take" has no extension.
        const bool hasExtension = dot != std::string_view::npos && (component == std::string_view::npos || dot > component);
        bool collision = false;
        if (hasExtension && IsAviExtension(input.substr(dot))) {
            collision = true; // the output would overwrite its input
        } else {
            const std::string name = OutputMutexName(vector[i]);
            const HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
            // Catches another converter's output and also two inputs of this job that lead to the
            // same output, since the first one's mutex is still open.
            collision = mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS;
            // Stored before the collision is acted on, so that the handle is among those RefuseJob
            // closes.
            g_phOutputMutexes[i - 1] = mutex;
        }
        if (collision) {
            RefuseJob(ResourceStringWith(kStringSameName, vector[i]));
            return 0;
        }
    }
    // `j` moves on only past a file that stays. After a No the next file has moved into place `j`
    // and is checked there.
    for (int j = 1; j <= *count;) {
        char output[kConverterPathBytes];
        MakeOutputPath(vector[j], output);
        const HANDLE existing = CreateFileA(output, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (existing == INVALID_HANDLE_VALUE) {
            ++j;
            continue;
        }
        CloseHandle(existing);
        char name[kConverterPathBytes];
        MakeOutputName(g_szInputTitle, name);
        const std::string caption = ResourceStringWith(kStringAlreadyExists, name);
        const std::string question = ResourceString(kStringOverwrite);
        // Other converters go on while the user thinks; this job's outputs
        // stay reserved by its mutexes.
        ReleaseInstanceLock();
        const int answer
            = MessageBoxA(nullptr, question.c_str(), caption.c_str(), MB_YESNOCANCEL | MB_ICONWARNING | MB_TOPMOST);
        // The caller goes on with the lock held, so it is taken again before the answer is acted
        // on.
        if (!TakeInstanceLock(INFINITE))
            return 0;
        if (answer == IDYES) {
            ++j;
        } else if (answer == IDNO) {
            // Frees the dropped output for other converters. With three files and a No at j = 2,
            // file 3 and its mutex move down one place, entry 3 becomes null and both counts fall
            // to 2.
            if (g_phOutputMutexes[j - 1] != nullptr)
                CloseHandle(g_phOutputMutexes[j - 1]);
            for (int k = j; k < *count; ++k) {
                vector[k] = vector[k + 1];
                g_phOutputMutexes[k - 1] = g_phOutputMutexes[k];
            }
            vector[*count] = nullptr;
            --*count;
            --g_nOutputMutexCount;
        } else {
            return 0; // the clean-up closes the mutexes and releases the lock
        }
    }
    // When every file was answered with No there is nothing left to do, and the run ends without
    // converting.
    return *count > 0 ? 1 : 0;
}

int EnsureTargetFolder()
{
    if (g_szTargetFolder[0] == 0)
        return 1;
    std::error_code error;
    std::string path(g_szTargetFolder);
    // One separator is enough for the search below, which cuts the path at each '/'.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (std::filesystem::is_directory(path, error))
        return 1;
    // Every missing level, outermost first.
    bool made = !std::filesystem::exists(path, error);
    // The search starts at 1 to step over a leading '/'. "/out/a/b" gives "/out", "/out/a" and at
    // last the whole path. A path that exists but is no folder skips the loop and is refused.
    for (size_t at = path.find('/', 1); made; at = path.find('/', at + 1)) {
        const std::string level = path.substr(0, at);
        if (!level.empty() && !std::filesystem::is_directory(level, error)
            && !CreateDirectoryA(level.c_str(), nullptr))
            made = false;
        // Has to leave before the loop's step: npos + 1 wraps to 0 and the search would begin
        // again.
        if (at == std::string::npos)
            break;
    }
    if (made && std::filesystem::is_directory(path, error))
        return 1;
    RefuseJob(ResourceString(kStringNoTargetFolder));
    return 0;
}

int TrandelwMain(HINSTANCE instance, LPSTR commandTail, int showState)
{
    ResetConverterGlobals();
    g_nOsClass = WindowsGeneration();
    if (RelaunchVistaVariant(commandTail))
        return 1;
    if (!CreateInstanceLock())
        return 0;
    // Only a failed wait ends the start. An abandoned lock, left by a converter that died holding
    // it, is accepted as taken.
    if (WaitForSingleObject(g_hInstanceLock, INFINITE) == WAIT_FAILED) {
        CloseInstanceLock();
        return 0;
    }
    // Declared ahead of the first goto, because C++ forbids a jump past an initialised variable
    // into its scope.
    int code = 0;
    int count = 0;
    char** vector = nullptr;
    if (!OpenSlotTable())
        goto cleanup;
    LoadConverterSettings();
    g_hConverterInstance = instance;
    g_hConverterIcon = LoadIconA(instance, "MYICON2");
    // The full command line and not `commandTail`, so that entry 0 is the program name and the
    // files start at 1, as TakeOptions and CheckOutputs expect.
    if (!SplitCommandLine(GetCommandLineA(), &count, &vector))
        goto cleanup;
    count = TakeOptions(count, vector);
    if (count == 0) {
        RunSettings();
        code = 0;
        goto cleanup;
    }
    // Replaces the target folder for this run only; the saved setting is not changed. Without a
    // project folder from the editor the saved one stays.
    if (GetEditorVersion() >= kEditorProjectFolderVersion && g_bOutKavelFolder) {
        char folder[kConverterPathBytes] {};
        if (GetEditorProjectFolderA(folder) && folder[0] != 0)
            CopyUtf8Out(folder, g_szTargetFolder, sizeof(g_szTargetFolder));
    }
    // A worker skips these checks: its owner has made them and still holds the output mutexes,
    // which a second check would take for collisions. CheckOutputs comes first because it may
    // shorten the list the next step reads.
    if (!g_bWorker) {
        if (!CheckOutputs(&count, vector) || !PrepareInputs(count, vector) || !EnsureTargetFolder())
            goto cleanup;
    }
    SeedInstanceBackOff();
    if (!WaitForInstanceSlot())
        goto cleanup;
    // Decided only after the wait for a slot, when the number of free slots is up to date.
    if (RunTypeFor(count, g_nFreeSlots) == TrandelwRunType::SplittingOwner) {
        code = SpawnWorkers(count, vector);
        goto cleanup;
    }
    g_bNoSpawn = TRUE;
    g_nOwnCores = OwnCoresFor(g_nFreeCores, g_nCoreLimit);
    if (!TakeInstanceSlot(instance, showState))
        goto cleanup;
    ShowProgressDialog(g_hInstanceWindow);
    PrepareCodecRegistry();
    code = ConvertInputs(count, vector);
    GiveBackInstanceCores();
cleanup:
    if (vector != nullptr)
        FreeCommandLine(vector);
    // Must come before the wait for the workers: each of them takes this lock in its own start-up,
    // so an owner waiting with the lock held would never see them end.
    ReleaseInstanceLock();
    WaitForWorkers();
    // Closed only after the workers have ended, so the outputs stay reserved for as long as they
    // are being written.
    CloseOutputMutexes();
    CloseSlotTable();
    CloseInstanceLock();
    return code;
}
