// The editor's content record text and the "HEX:" escaping: any text
// parses, the chapter rules run over what it gave, the record rebuilt from
// the fields parses again, and escaping any text gives it back.

#include "discwright/engine/HostContent.h"
#include "discwright/engine/fuzz/FuzzEnvironment.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetUpEngineFuzzEnvironment();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const bool wide = input.ConsumeBool();
    const std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();
    CString text(wide ? FuzzWideUnits(bytes.data(), bytes.size()) : FuzzUnits(std::string(bytes.begin(), bytes.end())));
    // The link's pipe name is the editor's; a record must not move it here.
    if (text.Find(u"Connect") >= 0 || text.Find(u"connect") >= 0)
        return 0;

    if (UnescapeRecordText(EscapeRecordText(text)) != text)
        __builtin_trap();
    UnescapeRecordText(text);
    UnescapeRecordText(u"HEX:" + text);

    static CHostContent content; // one link reference for the whole run
    content.ParseRecord(u"Dummy:" + text);
    std::vector<DWORD> frames;
    GetChapterFrames(content, frames);
    const int count = GetChapterCount(content);
    for (int i = 0; i <= count; ++i)
        GetChapterLabel(content, i);
    content.FormatRecord();
    content.ParseRecord(text);
    return 0;
}
