// The program serverlink.
#include "serverlink/app/CServerlinkApp.h"
#include "serverlink/app/ServerlinkMain.h"

namespace {

// Constructed before main runs, so it exists when ServerlinkMain is called.
CServerlinkApp theApp;

} // namespace

int main(int argc, char** argv) { return ServerlinkMain(argc, argv); }
