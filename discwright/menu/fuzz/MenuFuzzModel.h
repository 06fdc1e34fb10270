#pragma once
// What the model's fuzz targets share: the engine's fuzz environment, the
// movie libraries, one movie made by ffmpeg in the process's fuzz folder
// ("Holiday.mpg", which titles of any project beside it find) and the
// document stand-in of the model's tests.

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/fuzz/FuzzEnvironment.h"
#include "discwright/engine/tests/HostTestEnvironment.h"
#include "discwright/menu/CDvdMenuModel.h"
#include "discwright/menu/tests/MenuModelTestDocument.h"
#include "platform/testing/TestMedia.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Windows.h"

#include <cstdlib>
#include <exception>
#include <filesystem>

inline void CancelMenuFuzzFileDialog(HWND, UINT, UINT_PTR, DWORD)
{
    if (const HWND dialog = FindWindowW(u"AfxFileDialog", nullptr))
        SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
}

// The movie's path; the environment is set up on the first call.
inline const std::filesystem::path& SetUpMenuFuzzModel()
{
    static const std::filesystem::path movie = [] {
        SetUpEngineFuzzEnvironment();
        RegisterMovieLibraries();
        SetTimer(nullptr, 0, 5, CancelMenuFuzzFileDialog);
        TestMediaOptions options = NtscDvdMedia();
        options.frames = 6;
        try {
            return MakeTestMedia(FuzzFolder().Path(), "Holiday.mpg", options);
        } catch (const std::exception&) {
            std::abort();
        }
    }();
    return movie;
}
