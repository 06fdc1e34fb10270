// Cardtake's application object with a note of what happens to it: the
// file CARDTAKE_PROBE_RECORD gets a line "started" when the main dialog is
// about to be made and "activated" each time that dialog takes the
// activation (when it first shows, and when a second start brings it up).
#include "ingest/cardtake/CardtakeApp.h"
#include "ingest/cardtake/CardtakeMain.h"

#include <cstdio>
#include <cstdlib>

namespace {

void Note(const char* line)
{
    const char* path = std::getenv("CARDTAKE_PROBE_RECORD");
    if (path == nullptr)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line);
        std::fclose(file);
    }
}

class CProbeApp : public CCardtakeApp {
public:
    void OnMainDialogActivated() override { Note("activated"); }

protected:
    void BeforeMainWindow() override { Note("started"); }
};

CProbeApp theApp;

} // namespace

int main(int argc, char** argv) { return CardtakeMain(argc, argv); }
