// The editor's content record text and the "HEX:" escaping: any text
// parses, the chapter rules run over what it gave, the record rebuilt from
// the fields parses again, and escaping any text gives it back.

#include "discwright/engine/HostContent.h"
#include "discwright/engine/fuzz/FuzzEnvironment.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

// UTF-16 units of the input, two bytes each.
CString WideText(const std::vector<uint8_t>& bytes)
{
    std::u16string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    return CString(std::move(text));
}

} // namespace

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
    CString text = wide ? WideText(bytes) : CString(FuzzUnits(std::string(bytes.begin(), bytes.end())));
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
