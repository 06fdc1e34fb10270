// The INI archive's typed reads over a file of any bytes, in a section the
// input names and in the sections the project readers use.

#include "discwright/engine/CIniArchive.h"
#include "discwright/engine/fuzz/FuzzEnvironment.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const CString section(FuzzUnits(input.ConsumeRandomLengthString(24)));
    const CString key(FuzzUnits(input.ConsumeRandomLengthString(24)));
    const std::vector<uint8_t> file = input.ConsumeRemainingBytes<uint8_t>();
    FuzzFolder().Write("archive.ini", file.data(), file.size());

    CIniArchive archive(CString(FuzzFolder().Wide("archive.ini")));
    for (const CString& name : { section, CString(u"S"), CString(u"MENU_TEXT0") }) {
        archive.SetSection(name);
        archive.GetString(key, u"x");
        archive.GetInt(key, 3);
        archive.GetPTS();
        archive.GetHex(key, 0x10);
        archive.GetHex(u"COLOR", 0);
        archive.GetEscapedString(key);
        archive.GetEscapedString(u"LABELTEXT");
    }
    return 0;
}
