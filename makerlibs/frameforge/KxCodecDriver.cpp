/*
 * Answers the messages Video for Windows sends to a compressor: it describes itself, accepts or
 * refuses an input format and shows a settings dialog. KxCodecDriverProc casts the two message
 * parameters to what each message carries and passes them to the helpers above it. Configure
 * builds its dialog by hand and runs a message loop until ConfigureProc sets a flag in the state
 * they share through the window's user data. The chosen step travels through the registry, where
 * SavePreset leaves it for the next opening of the dialog.
 */
#include "makerlibs/frameforge/KxCodecDriver.h"

#include "makerlibs/kxcodec/KxCodec.h"
#include "platform/kernel/Registry.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Focus.h"
#include "platform/ui/Messages.h"
#include "platform/ui/SystemParameters.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/Windows.h"

#include <string_view>

namespace {

constexpr DWORD_PTR kInstanceId = 1;
// The position in this array is the preset number itself: the list is filled in this order and the
// selected index is what gets stored, so a new step belongs at the end, with kLastStep raised to
// match.
constexpr const char16_t* kSteps[] = { u"0 - Proxy", u"1 - LT", u"2 - Standard", u"3 - High quality" };
constexpr DWORD kLastStep = 3;

// Cuts text that does not fit and always terminates it: 16 characters into a field of 16 leave 15
// and the zero. The size must be at least 1.
void CopyText(std::u16string_view text, WCHAR* into, size_t size)
{
    const size_t n = text.size() < size ? text.size() : size - 1;
    text.copy(into, n);
    into[n] = 0;
}

LRESULT FillInfo(ICINFO* info, DWORD size)
{
    // A null pointer or a structure too small is answered with 0 bytes written, before anything is
    // touched.
    if (info == nullptr || size < sizeof(ICINFO))
        return 0;
    *info = ICINFO {};
    info->fccType = ICTYPE_VIDEO;
    info->fccHandler = kKxCodecHandler;
    info->dwVersion = 0x00010000;
    CopyText(u"KX", info->szName, std::size(info->szName));
    CopyText(kKxCodecDescription, info->szDescription, std::size(info->szDescription));
    return sizeof(ICINFO);
}

LRESULT QueryCompress(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output)
{
    if (input == nullptr || input->biSize < sizeof(BITMAPINFOHEADER) || input->biCompression != BI_RGB
        || (input->biBitCount != 32 && input->biBitCount != 24))
        return ICERR_BADFORMAT;
    // A negative height marks a top-down bitmap, so only its magnitude counts: 1920 x -1080 passes
    // as 1080 lines, while 1081 lines are refused as odd.
    const LONG height = input->biHeight < 0 ? -input->biHeight : input->biHeight;
    if (input->biWidth <= 0 || height <= 0 || input->biWidth % 2 != 0 || height % 2 != 0)
        return ICERR_BADFORMAT;
    // The driver offers no compressed format of its own to check against.
    return output == nullptr ? ICERR_OK : ICERR_BADFORMAT;
}

void SavePreset(DWORD preset)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKxSettingsKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
        != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, u"preset", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&preset), sizeof preset);
    RegCloseKey(key);
}

struct CConfigureState {
    bool done { false };
};

INT_PTR ConfigureProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_COMMAND)
        return FALSE;
    // Null until Configure has attached its state and again once it has detached it; commands
    // arriving then are left unhandled.
    auto* state = reinterpret_cast<CConfigureState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA));
    const int id = LOWORD(wParam);
    if (state == nullptr || (id != IDOK && id != IDCANCEL))
        return FALSE;
    if (id == IDOK) {
        const LRESULT chosen = SendDlgItemMessageW(dialog, IDC_KX_PRESET, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives a negative value when nothing is selected, and the stored preset then
        // stays as it was.
        if (chosen >= 0)
            SavePreset(static_cast<DWORD>(chosen));
    }
    state->done = true;
    return TRUE;
}

// The dialog, modal to `owner`; ICERR_OK once it was shown and closed (by
// OK, which saves the step, or by Cancel, which changes nothing).
LRESULT Configure(HWND owner)
{
    if (!EnsureDialogClass())
        return ICERR_ERROR;
    const HWND dialog = CreateWindowExW(WS_EX_DLGMODALFRAME, WC_DIALOG, kKxConfigureCaption,
        WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 260, 120, owner, nullptr, nullptr, nullptr);
    if (dialog == nullptr)
        return ICERR_ERROR;
    // Lives on this stack frame, so the window may point to it only until the loop below has
    // ended.
    CConfigureState state;
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
    SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&ConfigureProc));
    CreateWindowExW(0, u"Static", u"Preset:", WS_CHILD | WS_VISIBLE, 12, 16, 60, 16, dialog, nullptr, nullptr, nullptr);
    const HWND list = CreateWindowExW(0, u"ComboBox", nullptr, WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST,
        76, 12, 160, 120, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_KX_PRESET)), nullptr, nullptr);
    for (const char16_t* step : kSteps)
        SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(step));
    const DWORD preset = ReadKxPreset();
    // A stored value beyond the list selects the last step: 7 becomes 3. The registry keeps the 7
    // until OK is pressed.
    SendMessageW(list, CB_SETCURSEL, preset < kLastStep ? preset : kLastStep, 0);
    const HWND ok = CreateWindowExW(0, u"Button", u"OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 76, 50,
        75, 23, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
    CreateWindowExW(0, u"Button", u"Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 161, 50, 75, 23,
        dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), nullptr, nullptr);
    RECT around {};
    // Centre on the owner unless it is missing or narrower than the dialog; the work area serves
    // otherwise. An owner from 100 to 900 puts the left edge at (100 + 900 - 260) / 2 = 370.
    if (owner == nullptr || !GetWindowRect(owner, &around) || around.right - around.left < 260)
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    SetWindowPos(dialog, nullptr, (around.left + around.right - 260) / 2, (around.top + around.bottom - 120) / 2, 0, 0,
        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Remembered so that an owner that was already disabled is not enabled on the way out.
    const bool ownerEnabled = owner != nullptr && IsWindowEnabled(owner);
    if (ownerEnabled)
        EnableWindow(owner, FALSE);
    ShowWindow(dialog, SW_SHOW);
    SetActiveWindow(dialog);
    SetFocus(ok);
    RunDialogMessageLoop(dialog, [&] { return state.done; });
    // Enabled before the dialog is destroyed, because a disabled owner could not take the
    // activation back and another window would come forward.
    if (ownerEnabled)
        EnableWindow(owner, TRUE);
    // Detached first, so that messages sent during destruction find no state.
    SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
    DestroyWindow(dialog);
    return ICERR_OK;
}

} // namespace

LRESULT KxCodecDriverProc(DWORD_PTR, HDRVR, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_CLOSE:
        return 1;
    case DRV_OPEN:
        if (auto* open = reinterpret_cast<ICOPEN*>(lParam2))
            open->dwError = ICERR_OK;
        return static_cast<LRESULT>(kInstanceId);
    case ICM_GETINFO:
        return FillInfo(reinterpret_cast<ICINFO*>(lParam1), static_cast<DWORD>(lParam2));
    case ICM_COMPRESS_QUERY:
        return QueryCompress(reinterpret_cast<const BITMAPINFOHEADER*>(lParam1),
            reinterpret_cast<const BITMAPINFOHEADER*>(lParam2));
    case ICM_CONFIGURE:
        // A parameter of -1 only asks whether there is a dialog, so it is answered without showing
        // one.
        return lParam1 == -1 ? ICERR_OK : Configure(reinterpret_cast<HWND>(lParam1));
    default:
        return ICERR_UNSUPPORTED;
    }
}

// ICINSTALL_FUNCTION makes the third argument the driver procedure's address rather than a
// driver's name.
bool RegisterKxCodec()
{
    return ICInstall(ICTYPE_VIDEO, kKxCodecHandler, reinterpret_cast<LPARAM>(&KxCodecDriverProc), nullptr,
               ICINSTALL_FUNCTION)
        != FALSE;
}
