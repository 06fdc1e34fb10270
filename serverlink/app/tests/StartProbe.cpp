// Serverlink's application object with a note of what happens to it: the
// file SERVERLINK_PROBE_RECORD gets a line "started" when the main window
// is about to be made and "activated" each time a second start wakes it.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ServerlinkMain.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Note(const char* line)
{
    const char* path = std::getenv("SERVERLINK_PROBE_RECORD");
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line);
        std::fclose(file);
    }
}

class CProbeApp : public CServerlinkApp {
public:
    void ActivateInstance(HWND mainWindow) override
    {
        CServerlinkApp::ActivateInstance(mainWindow);
        Note("activated");
    }

protected:
    void BeforeMainWindow() override { Note("started"); }
};

CProbeApp theApp;

} // namespace

int main(int argc, char** argv) { return ServerlinkMain(argc, argv); }
