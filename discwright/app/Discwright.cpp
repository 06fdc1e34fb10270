// The program discwright.
#include "discwright/app/CDiscwrightApp.h"
#include "discwright/app/DiscwrightMain.h"

namespace {

// GDI+ is started before main and shut down at exit, after the language
// library is freed.
struct CGdiplusAtStart {
    CGdiplusAtStart() { StartGdiplus(); }
} g_gdiplusAtStart;

CDiscwrightApp theApp;

} // namespace

int main(int argc, char** argv) { return DiscwrightMain(argc, argv); }
