// The program cardtake.
#include "ingest/cardtake/CardtakeApp.h"
#include "ingest/cardtake/CardtakeMain.h"

namespace {

// Built before main is entered, so CardtakeMain finds it constructed.
CCardtakeApp theApp;

} // namespace

int main(int argc, char** argv) { return CardtakeMain(argc, argv); }
