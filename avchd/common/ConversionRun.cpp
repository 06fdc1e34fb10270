/*
 * Carries a list of input files through a preparation pass and then the conversion, showing
 * progress in a modeless dialog. PrepareInputs and ConvertInputs load the conversion library, call
 * it for one file after another and unload it again; ConversionProgress is what the library calls
 * back in between. It all runs on one thread: PumpMessages keeps the dialog alive during the work,
 * and the dialog's Cancel reaches the loops through a flag. The dialog handle, the library's
 * entries and the byte counts are globals that these steps share.
 */
#include "avchd/common/ConversionRun.h"

#include "avchd/common/ConverterJob.h"
#include "avchd/common/EditorLink.h"
#include "avchd/common/InstanceSlots.h"
#include "platform/gdi/AnsiGdi.h"
#include "platform/kernel/AnsiFiles.h"
#include "platform/kernel/Modules.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Threads.h"
#include "platform/ui/AnsiDialogs.h"
#include "platform/ui/AnsiWindows.h"
#include "platform/ui/WindowClass.h"
#include "platform/ui/Windows.h"

#include <algorithm>
#include <cstdio>
#include <string>

HMODULE g_hConversionLibrary = nullptr;
FrameforgeEntry g_pfnFrameforge = nullptr;
FrameforgeExEntry g_pfnFrameforgeEx = nullptr;

// The sum of the input sizes, taken before the first conversion; JobPercent divides by it.
LONGLONG g_llJobBytes = 0;
// Sizes of the inputs already finished. The one in progress is left out, since its share comes
// from g_llCurrentSize and the file's percentage.
LONGLONG g_llConvertedBytes = 0;
LONGLONG g_llCurrentSize = 0;
// Counts from 0, although the inputs lie in the vector from index 1.
int g_nCurrentInput = 0;
int g_nJobInputs = 0;
// Raised by the dialog's Cancel. Whichever loop or callback acts on it sets it back to 0, so one
// click ends one pass.
int g_nCancelRequested = 0;
// Null whenever no dialog is up. Cancel can close the dialog in any pump, so code must look at
// this again after PumpMessages.
HWND g_hProgressDialog = nullptr;

namespace {

constexpr char kDialogTemplate[] = "MYDLG";
constexpr char kDialogTitle[] = "TRANDEL";
constexpr char kLibraryName[] = "Frameforge.dll";
constexpr char kNoticeLine[] = "Copyright (C) Orvane. All rights reserved.";
constexpr char kProductLine[] = "Orvane AVCHD converter";
constexpr UINT kStringConversionFailed = 1;
constexpr UINT kStringTargetFolder = 5;
constexpr UINT kStringSameAsSource = 6;
constexpr UINT kStringSoundOutput = 7;
constexpr UINT kStringPreparing = 11;
// How long the preparation pass waits for its dialog to close.
constexpr int kCloseWaitSteps = 50;

// Ends and destroys a modeless "MYDLG" and forgets it.
void CloseDialog(HWND dialog)
{
    EndDialog(dialog, IDCANCEL);
    // Forgotten before the window is destroyed, so messages handled during the destruction find no
    // dialog to draw in. Another dialog that has taken its place stays known.
    if (g_hProgressDialog == dialog)
        g_hProgressDialog = nullptr;
    DestroyWindow(dialog);
}

// Four cores give "TRANDEL [x4]", one core the bare title. ShowProgressDialog hands this out as a
// callback, so it may be called when the dialog is already gone.
void SetDialogTitle(int cores)
{
    if (g_hProgressDialog == nullptr)
        return;
    if (cores > 1) {
        char title[64];
        std::snprintf(title, sizeof(title), "%s [x%d]", kDialogTitle, cores);
        SetWindowTextA(g_hProgressDialog, title);
    } else {
        SetWindowTextA(g_hProgressDialog, kDialogTitle);
    }
}

void RetileProgressDialog(int windowCount)
{
    if (g_hProgressDialog != nullptr)
        TileProgressWindow(g_hProgressDialog, windowCount, g_nOwnSlot);
}

// The first dialog of the run gives the dialogs' class the converter's icon.
void TakeDialog(HWND dialog)
{
    // Has to come before the assignment below, which would make the test fail for good. The icon
    // belongs to the window class and so reaches later dialogs of that class too.
    if (g_hProgressDialog == nullptr && g_hConverterIcon != nullptr)
        SetClassLongPtrA(dialog, GCLP_HICON, reinterpret_cast<LONG_PTR>(g_hConverterIcon));
    g_hProgressDialog = dialog;
}

// The dialogs' Cancel and close; IDOK is taken and does nothing.
bool DialogCommand(HWND dialog, UINT message, WPARAM wParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK)
        return true;
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        // Closing the dialog does not stop the work; that happens when PrepareInputs or
        // ConversionProgress next reads the flag.
        g_nCancelRequested = 1;
        CloseDialog(dialog);
        return true;
    }
    // Sent at the ordinary end of a pass: it closes as Cancel does but leaves the flag alone, so
    // the end is not taken for a cancel.
    if (message == WM_APP_CLOSEPROGRESS) {
        CloseDialog(dialog);
        return true;
    }
    return false;
}

void ShowInFront(HWND dialog)
{
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);
}

void ShowConversionFailure(int code)
{
    const std::string text = std::string(ResourceString(kStringConversionFailed)) + " (" + ResultMessage(code) + ")";
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_TOPMOST | MB_TASKMODAL);
}

} // namespace

// All or nothing: the globals are set once both entries are found, and a library that lacks one is
// freed again. A call while the library is loaded returns at once, so the loops can ask for it per
// file.
ResultCode LoadConversionLibrary()
{
    if (g_hConversionLibrary != nullptr)
        return FRAMEFORGE_OK;
    // A path set in g_szConvDLL goes before the default name.
    const HMODULE module = LoadLibraryA(g_szConvDLL[0] != 0 ? g_szConvDLL : kLibraryName);
    if (module == nullptr)
        return FRAMEFORGE_E_DLL_LOAD;
    const auto prepare = EntryAs<FrameforgeEntry>(GetProcAddress(module, "Frameforge"));
    const auto convert = EntryAs<FrameforgeExEntry>(GetProcAddress(module, "FrameforgeEx"));
    if (prepare == nullptr || convert == nullptr) {
        FreeLibrary(module);
        return FRAMEFORGE_E_DLL_LOAD;
    }
    g_hConversionLibrary = module;
    g_pfnFrameforge = prepare;
    g_pfnFrameforgeEx = convert;
    return FRAMEFORGE_OK;
}

// Clears the entries along with the handle, as they point into the freed library. A call with
// nothing loaded does no harm to later loads, which start from null again.
void UnloadConversionLibrary()
{
    if (g_hConversionLibrary != nullptr)
        FreeLibrary(g_hConversionLibrary);
    g_hConversionLibrary = nullptr;
    g_pfnFrameforge = nullptr;
    g_pfnFrameforgeEx = nullptr;
}

LPCSTR ResultMessage(int code)
{
    static constexpr LPCSTR kTexts[] = { "Canceled", "Insufficient memory", "Unable to open input file",
        "Unable to create output file", "file seek error", "Disk full or write error", "Unexpected end of input file",
        "bad stream or unexpected packet", "Unexpected input format", "Invalid parameter", "DirectShow Graph error",
        "ImageIO initialize error", "Image load error", "Image save error", "DLL load error", "Decode error",
        "Encode error", "H264 decode error", "AC3 decode error", "MPEG video decode error", "MPEG audio decode error",
        "H264 encode error", "AC3 encode error", "MPEG encode error", "MPEG audio encode error", "Filter load error",
        "Codec can not be used", "Graph connection error", "DeMux error", "Mux error", "Pes error", "GOP is too long" };
    if (code == 0 || code == 1)
        return "";
    // The table is in code order: -1 gives entry 0, "Canceled", and -32 gives entry 31, "GOP is
    // too long". An entry put in the middle would shift the text of each code after it.
    if (code <= -1 && code >= -32)
        return kTexts[-code - 1];
    switch (code) {
    case -99:
        return "Internal error";
    case -100:
        return "Communication error";
    case -101:
        return "Child process execution has failed";
    case -102:
        return "Invalid command line";
    default:
        return "Error";
    }
}

// Handles what is waiting and returns without blocking, since PeekMessageA ends the loop when the
// queue is empty. This is what lets the dialog repaint and take clicks while the thread converts.
void PumpMessages()
{
    MSG msg {};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1)
            return;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void ShowPrepDialog()
{
    const HWND dialog = CreateDialogParamA(g_hConverterInstance, kDialogTemplate, nullptr, &PrepDialogProc, 0);
    if (dialog == nullptr)
        return;
    ShowInFront(dialog);
    // The dialog has to paint itself first; its pending paint would otherwise cover the bar drawn
    // below.
    PumpMessages();
    const HWND bar = GetDlgItem(dialog, IDC_CONVERT_JOB);
    RECT r {};
    GetClientRect(bar, &r);
    const HDC dc = GetDC(bar);
    const HBRUSH grey = CreateSolidBrush(kBarRestColor);
    FillRect(dc, &r, grey);
    DeleteObject(grey);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    SetTextAlign(dc, TA_CENTER);
    const LPCSTR text = ResourceString(kStringPreparing);
    // With TA_CENTER the x given is the middle of the text, not its left edge.
    TextOutA(dc, r.right / 2, 0, text, static_cast<int>(std::char_traits<char>::length(text)));
    ReleaseDC(bar, dc);
}

INT_PTR PrepDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        TakeDialog(dialog);
        CenterWindowOnScreen(dialog);
        SetDlgItemTextA(dialog, IDC_CONVERT_TARGET, kNoticeLine);
        SetDlgItemTextA(dialog, IDC_CONVERT_SOUND, kProductLine);
        return TRUE;
    }
    return DialogCommand(dialog, message, wParam) ? TRUE : FALSE;
}

// Has the library look at each input before any conversion starts. Gives 1 when all were accepted
// and 0 after a cancel or a failure. The inputs are vector[1] to vector[count], and a single input
// gets no dialog of its own.
int PrepareInputs(int count, char** vector)
{
    if (g_hProgressDialog == nullptr && count >= 2)
        ShowPrepDialog();
    int result = 1;
    for (int i = 1; i <= count && result == 1; ++i) {
        if (g_hProgressDialog != nullptr) {
            char title[kConverterPathBytes] {};
            GetFileTitleA(vector[i], title, sizeof(title));
            SetDlgItemTextA(g_hProgressDialog, IDC_CONVERT_TITLE, title);
            // Drawn before the file is looked at, so it counts the file just begun: 33 for the
            // first of three and 100 for the last.
            DrawPercentBar(GetDlgItem(g_hProgressDialog, IDC_CONVERT_FILE), static_cast<int>(100LL * i / count), kBarFileColor);
            PumpMessages();
        }
        // Comes right after the pump, where a click on Cancel is handled. The flag is cleared so
        // that a later conversion does not stop on it.
        if (g_nCancelRequested) {
            g_nCancelRequested = 0;
            result = 0;
            break;
        }
        ResultCode code = LoadConversionLibrary();
        if (code == FRAMEFORGE_OK)
            code = g_pfnFrameforge(vector[i], 0, 0, 0, 0, 0, 0, 0, 0);
        if (code != FRAMEFORGE_OK) {
            // A refused file ends the pass here: library, dialog, output mutexes and instance lock
            // are all given up before the error is reported, and the normal ending below is
            // skipped.
            UnloadConversionLibrary();
            if (g_hProgressDialog != nullptr)
                CloseDialog(g_hProgressDialog);
            CloseOutputMutexes();
            ReleaseInstanceLock();
            ShowReadError(vector[i], code);
            return 0;
        }
    }
    UnloadConversionLibrary();
    if (g_hProgressDialog != nullptr) {
        // Posted, so it is handled in the pumps below; 50 steps of 100 ms allow it about five
        // seconds.
        PostMessageA(g_hProgressDialog, WM_APP_CLOSEPROGRESS, 0, 0);
        // Each step pumps, so the close is seen; a dialog that still stays
        // is closed here.
        for (int step = 0; step < kCloseWaitSteps && g_hProgressDialog != nullptr; ++step) {
            PumpMessages();
            if (g_hProgressDialog != nullptr)
                Sleep(100);
        }
        if (g_hProgressDialog != nullptr)
            CloseDialog(g_hProgressDialog);
    }
    return result;
}

// Installs the callbacks that retile and retitle the dialog, then creates it. They are set even
// when creation fails and null is returned, which is why both test the handle first.
HWND ShowProgressDialog(HWND owner)
{
    g_pfnRetile = &RetileProgressDialog;
    g_pfnCoresChanged = &SetDialogTitle;
    const HWND dialog = CreateDialogParamA(g_hConverterInstance, kDialogTemplate, owner, &ProgressDialogProc, 0);
    if (dialog != nullptr)
        ShowInFront(dialog);
    return dialog;
}

INT_PTR ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    // Runs more than once per dialog: ConvertInputs posts this message again for each input, which
    // brings the position, the texts and the core count up to date.
    if (message == WM_INITDIALOG) {
        TakeDialog(dialog);
        TileProgressWindow(dialog, g_nWindowCount, g_nOwnSlot);
        const std::string target = ResourceStringWith(kStringTargetFolder,
            g_szTargetFolder[0] != 0 ? std::string(g_szTargetFolder) : std::string(ResourceString(kStringSameAsSource)));
        SetDlgItemTextA(dialog, IDC_CONVERT_TARGET, target.c_str());
        const std::string sound = ResourceStringWith(kStringSoundOutput, g_bDownMix ? "2ch (Down Mix)" : "6ch (5.1)");
        SetDlgItemTextA(dialog, IDC_CONVERT_SOUND, sound.c_str());
        if (g_nOwnCores > 1)
            SetDialogTitle(g_nOwnCores);
        return TRUE;
    }
    return DialogCommand(dialog, message, wParam) ? TRUE : FALSE;
}

// One thread is passed on as 0, and the hint becomes 2 from four threads up: 8 cores with a limit
// of 4 give 4 and 2, while 2 cores give 2 and 0.
CConversionThreads ConversionThreadsFor(int ownCores, int coreLimit)
{
    const int threads = std::min(ownCores, coreLimit);
    return { threads == 1 ? 0 : threads, threads > 3 ? 2 : 0 };
}

int FilePercent(uint32_t position, uint32_t length)
{
    if (length == 0)
        return 0;
    // Half the length is added to round to the nearest: 2 of 3 gives (200 + 1) / 3 = 67. The
    // product needs 64 bits, as a position above some 42 million times 100 no longer fits in 32.
    return static_cast<int>((static_cast<uint64_t>(position) * 100 + length / 2) / length);
}

int JobPercent(LONGLONG converted, LONGLONG currentSize, int filePercent, LONGLONG total)
{
    if (total <= 0)
        return 0;
    // The current file counts by its percentage: 300 bytes converted plus 50 % of 200 make 400,
    // which of a total of 1000 is 40 %.
    const LONGLONG done = filePercent * currentSize / 100;
    return static_cast<int>(((converted + done) * 100 + total / 2) / total);
}

// The library's callback: 1 lets it go on and 0 stops it. Calls of another type than progress just
// pump messages.
int ConversionProgress(int type, void* a, void* b, void*)
{
    if (type == FRAMEFORGE_PROGRESS && g_hProgressDialog != nullptr && a != nullptr && b != nullptr) {
        const int p = FilePercent(*static_cast<const uint32_t*>(a), *static_cast<const uint32_t*>(b));
        SetDlgItemTextA(g_hProgressDialog, IDC_CONVERT_TITLE, g_szInputTitle);
        DrawPercentBar(GetDlgItem(g_hProgressDialog, IDC_CONVERT_FILE), p, kBarFileColor);
        if (g_nJobInputs > 1)
            DrawPercentBar(GetDlgItem(g_hProgressDialog, IDC_CONVERT_JOB),
                JobPercent(g_llConvertedBytes, g_llCurrentSize, p, g_llJobBytes), kBarJobColor);
    }
    // Tested before the pump below, so a click handled there takes effect at the next progress
    // call.
    if (type == FRAMEFORGE_PROGRESS && g_nCancelRequested) {
        g_nCancelRequested = 0;
        return 0;
    }
    PumpMessages();
    return 1;
}

int ConvertInputs(int count, char** vector)
{
    g_llJobBytes = 0;
    g_llConvertedBytes = 0;
    g_nJobInputs = count;
    int result = 1;
    // All sizes are summed up first, since the job bar needs the total from the start. A file
    // whose size cannot be read ends the job before anything is converted.
    for (int i = 1; i <= count; ++i) {
        const LONGLONG size = GetFileSize64(vector[i]);
        if (size < 0) {
            ShowReadError(vector[i], 0);
            result = 0;
            break;
        }
        g_llJobBytes += size;
    }
    for (int i = 1; i <= count && result == 1; ++i) {
        g_nCurrentInput = i - 1;
        g_llCurrentSize = GetFileSize64(vector[i]);
        if (g_llCurrentSize < 0) {
            ShowReadError(vector[i], 0);
            result = 0;
            break;
        }
        char output[kConverterPathBytes];
        MakeOutputPath(vector[i], output);
        // Has the dialog set itself up again for this input; the message waits until the next
        // pump.
        if (g_hProgressDialog != nullptr)
            PostMessageA(g_hProgressDialog, WM_INITDIALOG, 0, 0);
        ResultCode code = LoadConversionLibrary();
        if (code == FRAMEFORGE_OK) {
            // Worked out anew for each input, so a change in the core count between two files
            // takes effect with the next one.
            const CConversionThreads threads = ConversionThreadsFor(g_nOwnCores, g_nCoreLimit);
            code = g_pfnFrameforgeEx(vector[i], output, 16, g_bDownMix ? "2/0" : "3/2", g_bDownMix ? 2 : 1, 0,
                threads.threads, threads.hint, &ConversionProgress, 0, 0);
        }
        // Unloaded after each file, whether it worked or not, and loaded again for the next.
        UnloadConversionLibrary();
        if (code != FRAMEFORGE_OK) {
            // A cancel was the user's own doing and gets no message, but it ends the job with 0
            // like a failure.
            if (code != FRAMEFORGE_CANCELED)
                ShowConversionFailure(code);
            result = 0;
            break;
        }
        SendConvertedFile(output, g_szInputTitle, g_hInstanceWindow);
        // Added once the file is done; any earlier and JobPercent would count it twice.
        g_llConvertedBytes += g_llCurrentSize;
        if (i < count)
            RebalanceInstanceCores();
    }
    // Reached after success, failure and cancel alike; the pump below lets the dialog handle the
    // message before the function returns.
    if (g_hProgressDialog != nullptr)
        PostMessageA(g_hProgressDialog, WM_APP_CLOSEPROGRESS, 0, 0);
    if (g_hInstanceWindow != nullptr)
        PostMessageA(g_hInstanceWindow, WM_APP_QUIT, 0, 0);
    PumpMessages();
    return result;
}

void DrawPercentBar(HWND control, int percent, COLORREF color)
{
    RECT client {};
    GetClientRect(control, &client);
    const HDC dc = GetDC(control);
    if (dc == nullptr)
        return;
    const int clamped = std::clamp(percent, 0, 100);
    // At 25 % a bar 200 wide is filled from 0 to 50 and grey from 50 to 200. Clamping keeps the
    // edge inside the control, while the text shows the percentage as it was given.
    RECT done { 0, 0, clamped * client.right / 100, client.bottom };
    RECT rest { done.right, 0, client.right, client.bottom };
    const HBRUSH fill = CreateSolidBrush(color);
    const HBRUSH grey = CreateSolidBrush(kBarRestColor);
    FillRect(dc, &done, fill);
    FillRect(dc, &rest, grey);
    DeleteObject(fill);
    DeleteObject(grey);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    char text[16];
    const int length = std::snprintf(text, sizeof(text), "%d %%", percent);
    TextOutA(dc, client.right / 2, 0, text, length);
    ReleaseDC(control, dc);
}

// Picks the smallest listed grid with a cell for each window: 5 windows get the one for 6. Above
// 16 both sides equal the count, so there is still a cell for each slot.
CProgressGrid ProgressGridFor(int count)
{
    if (count <= 1)
        return { 1, 1 };
    if (count == 2)
        return { 2, 1 };
    if (count <= 4)
        return { 2, 2 };
    if (count <= 6)
        return { 3, 2 };
    if (count <= 9)
        return { 3, 3 };
    if (count <= 12)
        return { 4, 3 };
    if (count <= 16)
        return { 4, 4 };
    return { count, count };
}

void TileProgressWindow(HWND dialog, int count, int slot)
{
    RECT r {};
    if (!GetWindowRect(dialog, &r))
        return;
    const CProgressGrid grid = ProgressGridFor(count);
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    const int s = std::max(slot, 0);
    // Slots fill a column from top to bottom before the next one starts: with two rows, slot 3
    // lands in column 1, row 1. A slot below 0 counts as 0.
    const int column = s / grid.rows;
    const int row = s % grid.rows;
    // The whole grid is centred on the screen, so each instance finds its place from the count and
    // its slot alone, given dialogs of equal size.
    const int x = column * w + (GetSystemMetrics(SM_CXSCREEN) - w * grid.columns) / 2;
    const int y = row * h + (GetSystemMetrics(SM_CYSCREEN) - h * grid.rows) / 2;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CenterWindowOnScreen(HWND window)
{
    RECT r {};
    if (!GetWindowRect(window, &r))
        return;
    const int w = r.right - r.left;
    const int h = r.bottom - r.top;
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PrepareCodecRegistry()
{
    HKEY codec = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Orvane\\Mochlin\\vbdRNQA", 0, nullptr, 0, KEY_READ | KEY_WRITE,
            nullptr, &codec, &disposition)
        == ERROR_SUCCESS) {
        DWORD preset = 0;
        DWORD type = 0;
        DWORD bytes = sizeof(preset);
        // A key made just now has no value to ask for; in an older one the default 2 is written
        // only if the value cannot be read, so a step the user chose stays.
        if (disposition == REG_CREATED_NEW_KEY
            || RegQueryValueExA(codec, "preset", nullptr, &type, reinterpret_cast<BYTE*>(&preset), &bytes) != ERROR_SUCCESS) {
            preset = 2;
            RegSetValueExA(codec, "preset", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&preset), sizeof(preset));
        }
        RegCloseKey(codec);
    }
    HKEY cache = nullptr;
    // Opened and not created, so a system without this entry is left without it.
    if (RegOpenKeyExA(HKEY_CURRENT_USER,
            "Software\\Microsoft\\ActiveMovie\\devenum\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\rnqa", 0,
            KEY_READ | KEY_WRITE, &cache)
        == ERROR_SUCCESS) {
        DWORD flags = 0;
        DWORD type = 0;
        DWORD bytes = sizeof(flags);
        // Written only when the value is a DWORD other than 0; a missing one is not added.
        if (RegQueryValueExA(cache, "ClassManagerFlags", nullptr, &type, reinterpret_cast<BYTE*>(&flags), &bytes)
                == ERROR_SUCCESS
            && type == REG_DWORD && flags != 0) {
            flags = 0;
            RegSetValueExA(cache, "ClassManagerFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
        }
        RegCloseKey(cache);
    }
}
