// Edit-list projects of any bytes into the source document model: the
// header, every movie section with its marks and chapters, the output
// parameters. The movies they name are not there, so each is dropped after
// its sections were read: the question whether to search for it is
// answered No, and a file dialog that opens all the same is cancelled.

#include "discwright/engine/CPinoDocModel.h"
#include "discwright/engine/EngineExceptions.h"
#include "discwright/engine/fuzz/FuzzEnvironment.h"
#include "platform/ui/CFileDialog.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Windows.h"

#include <cstddef>

namespace {

// Answers queued and not taken yet.
size_t g_queued = 0;

void CancelFileDialog(HWND, UINT, UINT_PTR, DWORD)
{
    if (const HWND dialog = FindWindowW(u"AfxFileDialog", nullptr))
        SendMessageW(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpEngineFuzzEnvironment();
    SetTimer(nullptr, 0, 5, CancelFileDialog);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFolder().Write("project.dwj", data, size);
    for (; g_queued < 64; ++g_queued)
        CHeadlessMessageBoxes::QueueAnswer(IDNO);
    CPinoDocModel model;
    try {
        model.LoadDwjProject(CString(FuzzFolder().Wide("project.dwj")));
    } catch (CException* e) {
        e->Delete();
    }
    const size_t shown = CHeadlessMessageBoxes::Take().size();
    g_queued = shown < g_queued ? g_queued - shown : 0;
    model.GetTotalFrames();
    model.GetChapterCount();
    return 0;
}
