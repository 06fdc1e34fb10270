// Skip-point lists of any bytes through the XML layer.

#include "discwright/engine/CImcReader.h"
#include "platform/kernel/fuzz/FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzFolder().Write("clip.imc", data, size);
    CImcReader reader;
    reader.Load(CString(FuzzFolder().Wide("clip.imc")));
    return 0;
}
