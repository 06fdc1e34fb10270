/*
 * Registers the built-in scripts as program resources and prints the reason to stderr on failure.
 */
#include "discwright/common/DiscwrightResources.h"

#include <cstdio>
#include <string>

bool RegisterDiscwrightResources()
{
    std::string error;
    if (RegisterProgramResources(DiscwrightResourceScripts(), error))
        return true;
    std::fprintf(stderr, "Discwright: %s\n", error.c_str());
    return false;
}
