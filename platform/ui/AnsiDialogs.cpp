/*
 * Each call turns its narrow strings into wide ones held by local CAnsiArgument objects and
 * forwards to the W form. The locals live until the function returns, so the wide pointers stay
 * good for the whole call, even while a modal box is up. A string that does not convert ends the
 * call first, with that call's failure value.
 */
#include "platform/ui/AnsiDialogs.h"

#include "platform/base/AnsiArgument.h"
#include "platform/ui/Window.h"

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam)
{
    const CAnsiArgument name(templateName);
    if (!name.IsValid())
        return nullptr;
    return CreateDialogParamW(instance, name.Get(), owner, dialogProc, initParam);
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    const CAnsiArgument wide(text);
    return wide.IsValid() ? SetDlgItemTextW(dialog, id, wide.Get()) : FALSE;
}

BOOL SetWindowTextA(HWND hwnd, LPCSTR text)
{
    const CAnsiArgument wide(text);
    return wide.IsValid() ? SetWindowTextW(hwnd, wide.Get()) : FALSE;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    const CAnsiArgument wideText(text);
    const CAnsiArgument wideCaption(caption);
    if (!wideText.IsValid() || !wideCaption.IsValid())
        return 0;
    return MessageBoxW(owner, wideText.Get(), wideCaption.Get(), type);
}

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC dialogProc, LPARAM initParam)
{
    const CAnsiArgument name(templateName);
    // -1 marks failure here, since 0 can be the result a dialog was ended with.
    if (!name.IsValid())
        return -1;
    return DialogBoxParamW(instance, name.Get(), owner, dialogProc, initParam);
}
