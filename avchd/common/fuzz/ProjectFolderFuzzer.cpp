// The editor's answer to the project-folder request, as a running editor
// may send any bytes (at most 522: the bus takes no more), read into the
// converter's 261-unit folder. A folder that is taken must be made of the
// answer's own units up to a terminator within the 522 bytes, be valid
// text, absolute as the system takes it and an existing folder, and only
// it and its terminator are written; a refused answer writes nothing, and
// so does one longer than the capacity.
#include "avchd/common/EditorLink.h"
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

constexpr size_t kFolderUnits = kProjectFolderCapacity / 2;
constexpr char16_t kUntouched = 0xEEEE;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The folder's units and a few beyond them, to see a write past it.
    std::array<char16_t, kFolderUnits + 8> folder;
    folder.fill(kUntouched);
    const auto untouchedFrom = [&folder](size_t from) {
        return std::all_of(folder.begin() + from, folder.end(), [](char16_t unit) { return unit == kUntouched; });
    };
    if (size > kProjectFolderCapacity) {
        const std::vector<BYTE> whole(data, data + size);
        if (ReadProjectFolderAnswer(whole, folder.data()) != 0 || !untouchedFrom(0))
            __builtin_trap(); // more than the bus gives
        size = kProjectFolderCapacity;
    }
    // A copy of exactly the answer's size, so that a read past it is seen.
    const std::vector<BYTE> answer(data, data + size);
    if (ReadProjectFolderAnswer(answer, folder.data()) == 0) {
        if (!untouchedFrom(0))
            __builtin_trap(); // a refusal wrote into the folder
        return 0;
    }
    const auto end = std::find(folder.begin(), folder.begin() + kFolderUnits, u'\0');
    if (end == folder.begin() + kFolderUnits || !untouchedFrom(static_cast<size_t>(end - folder.begin()) + 1))
        __builtin_trap(); // no terminator within the folder, or a write past it
    const std::u16string text(folder.begin(), end);
    // The answer's units, low byte first; an odd last byte is the low half
    // of a unit whose high half the zeroed buffer gives.
    const auto unitAt = [&answer](size_t i) {
        const unsigned high = 2 * i + 1 < answer.size() ? answer[2 * i + 1] : 0;
        return static_cast<char16_t>(answer[2 * i] | high << 8);
    };
    const size_t units = (answer.size() + 1) / 2;
    if (text.empty() || text.size() > units)
        __builtin_trap();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != unitAt(i))
            __builtin_trap(); // not the answer's own text
    }
    if (text.size() < units && unitAt(text.size()) != u'\0')
        __builtin_trap(); // the text ended before its terminator
    std::string native;
    if ((text.front() != u'/' && text.front() != u'\\') || !WidePathToNative(text, native) || native.empty()
        || native.front() != '/')
        __builtin_trap(); // not absolute as the system takes it
    const DWORD attributes = GetFileAttributesW(text.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        __builtin_trap();
    return 0;
}
