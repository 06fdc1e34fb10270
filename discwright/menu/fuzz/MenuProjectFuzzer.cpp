// Menu project files (.qmp) of any bytes opened into a model: the project
// section, the style, every title with its source, output parameters and
// chapters. Sources are found beside the project ("Holiday.mpg", a movie
// made by ffmpeg), or not at all: the question whether to search is
// answered No and a file dialog that opens all the same is cancelled. A
// project that opens must save and open again to the same file.

#include "discwright/menu/fuzz/MenuFuzzModel.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Answers queued and not taken yet.
size_t g_queued = 0;

bool Saves(CDvdMenuModel& model, const char* name)
{
    try {
        model.SaveProject(CString(FuzzFolder().Wide(name)));
        return true;
    } catch (CException* e) {
        const auto* pino = dynamic_cast<CPinoException*>(e);
        const bool reported = pino != nullptr && pino->GetStringId() == IDS_CANNOT_SAVE_MENU_PROJECT;
        e->Delete();
        if (!reported)
            std::abort();
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpMenuFuzzModel();
    FuzzFolder().Write("project.qmp", data, size);
    for (; g_queued < 64; ++g_queued)
        CHeadlessMessageBoxes::QueueAnswer(IDNO);
    CDocumentDouble document;
    CDvdMenuModel model(&document);
    bool opened = true;
    try {
        model.OpenProject(CString(FuzzFolder().Wide("project.qmp")));
    } catch (CException* e) {
        e->Delete();
        opened = false;
    }
    // What was read writes a file that reads back to the same file. A text
    // the profile layer cannot write (a value holding a lone CR reads, but
    // no line break is written) fails the first save, reported as 11495.
    if (opened && Saves(model, "saved.qmp")) {
        try {
            CDvdMenuModel back(&document);
            back.OpenProject(CString(FuzzFolder().Wide("saved.qmp")));
            back.SaveProject(CString(FuzzFolder().Wide("again.qmp")));
        } catch (CException* e) {
            e->Delete();
            std::abort();
        }
        if (ReadWholeFile(FuzzFolder().File("saved.qmp")) != ReadWholeFile(FuzzFolder().File("again.qmp")))
            std::abort();
    }
    const size_t shown = CHeadlessMessageBoxes::Take().size();
    g_queued = shown < g_queued ? g_queued - shown : 0;
    return 0;
}
