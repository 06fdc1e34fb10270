// The INI profile calls over a file of any bytes: reads of names taken from
// the input, short and long buffers, integer reads, and a write into the
// parsed file that is put on disk and read back.

#include "platform/kernel/Profile.h"
#include "platform/kernel/fuzz/FuzzFile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider input(data, size);
    const std::u16string section = FuzzUnits(input.ConsumeRandomLengthString(32));
    const std::u16string key = FuzzUnits(input.ConsumeRandomLengthString(32));
    const std::u16string value = FuzzUnits(input.ConsumeRandomLengthString(64));
    const DWORD bufferSize = input.ConsumeIntegralInRange<DWORD>(1, 300);
    const bool write = input.ConsumeBool();
    const std::vector<uint8_t> file = input.ConsumeRemainingBytes<uint8_t>();

    CFuzzFolder& folder = FuzzFolder();
    folder.Write("profile.ini", file.data(), file.size());
    const std::u16string path = folder.Wide("profile.ini");

    std::vector<char16_t> buffer(bufferSize + 1, u'#');
    const DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), u"default ", buffer.data(), bufferSize,
        path.c_str());
    if (n >= bufferSize || buffer[n] != 0 || buffer[bufferSize] != u'#')
        __builtin_trap();
    GetPrivateProfileIntW(section.c_str(), key.c_str(), -7, path.c_str());
    GetPrivateProfileIntW(u"Output", u"Mode", 0, path.c_str());

    if (write && WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path.c_str())) {
        std::vector<char16_t> back(value.size() + 2);
        GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", back.data(), static_cast<DWORD>(back.size()),
            path.c_str());
    }
    return 0;
}
