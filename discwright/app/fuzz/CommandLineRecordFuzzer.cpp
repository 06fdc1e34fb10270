// A second start's forwarded command line, as another process of the user
// may send any bytes under its kind: the record read within its size, then
// parsed as the first start's command line. Every text read must lie in
// the record, and the texts written back as a record must read the same.
#include "discwright/app/DlgDVDMenuRules.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the record's size, so that a read past it is seen.
    const std::vector<uint8_t> record(data, data + size);
    const std::vector<CString> texts = ReadCommandLineRecord(record.data(), static_cast<DWORD>(record.size()));
    DWORD count = 0;
    if (size >= 4)
        std::memcpy(&count, data, 4);
    size_t units = 0;
    for (const CString& text : texts)
        units += static_cast<size_t>(text.GetLength()) + 1;
    if (texts.size() > count || (size >= 4 ? 4 : 0) + 2 * units > size)
        __builtin_trap();
    const CMainCommandLine line = ParseMainCommandLine(texts);
    if (line.workFolders.size() > texts.size())
        __builtin_trap();

    // The texts as a record again: a count, then each text and its 0.
    std::vector<uint8_t> again(4);
    const DWORD written = static_cast<DWORD>(texts.size());
    std::memcpy(again.data(), &written, 4);
    for (const CString& text : texts) {
        const std::u16string wide(text.GetString(), static_cast<size_t>(text.GetLength()));
        if (wide.find(u'\0') != std::u16string::npos)
            __builtin_trap(); // a text holds no terminator
        const size_t at = again.size();
        again.resize(at + 2 * (wide.size() + 1));
        std::memcpy(again.data() + at, wide.c_str(), 2 * (wide.size() + 1));
    }
    if (ReadCommandLineRecord(again.data(), static_cast<DWORD>(again.size())) != texts)
        __builtin_trap();
    return 0;
}
