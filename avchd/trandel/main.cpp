// The program trandel: the conversion library, then the console converter.
#include "avchd/trandel/Trandel.h"
#include "makerlibs/frameforge/Frameforge.h"
#include "platform/kernel/Processes.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (!SetProcessArguments(argc, argv)) {
        std::fprintf(stderr, "%s: the arguments are not UTF-8 text\n", argc > 0 ? argv[0] : "trandel");
        return 1;
    }
    RegisterFrameforgeModule();
    return TrandelMain(argc, argv);
}
