// The editor's answer to the project-folder request, as a running editor
// may send any bytes (at most 522: the bus takes no more). A folder that is
// taken must be made of the answer's own units up to a terminator within
// the 522 bytes, be valid text, absolute as the system takes it and an
// existing folder; a refused answer leaves the folder as it was, and so
// does one longer than the capacity.
#include "platform/kernel/Files.h"
#include "platform/kernel/Paths.h"
#include "serverlink/engine/EditorLink.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string kept = u"kept";
    std::u16string folder = kept;
    if (size > kEditorDataCapacity) {
        const std::vector<BYTE> whole(data, data + size);
        if (ReadProjectFolderAnswer(whole, folder) || folder != kept)
            __builtin_trap(); // more than the bus gives
        size = kEditorDataCapacity;
    }
    // A copy of exactly the answer's size, so that a read past it is seen.
    const std::vector<BYTE> answer(data, data + size);
    if (!ReadProjectFolderAnswer(answer, folder)) {
        if (folder != kept)
            __builtin_trap(); // a refusal changed the folder
        return 0;
    }
    // The answer's units, low byte first; an odd last byte is the low half
    // of a unit whose high half the zeroed buffer gives.
    const auto unitAt = [&answer](size_t i) {
        const unsigned high = 2 * i + 1 < answer.size() ? answer[2 * i + 1] : 0;
        return static_cast<char16_t>(answer[2 * i] | high << 8);
    };
    const size_t units = (answer.size() + 1) / 2;
    if (folder.empty() || folder.size() > units || folder.size() >= kEditorDataCapacity / 2)
        __builtin_trap();
    for (size_t i = 0; i < folder.size(); ++i) {
        if (folder[i] != unitAt(i) || folder[i] == u'\0')
            __builtin_trap(); // not the answer's own text
    }
    if (folder.size() < units && unitAt(folder.size()) != u'\0')
        __builtin_trap(); // the text ended before its terminator
    std::string native;
    if (folder.front() != u'/' || !WidePathToNative(folder, native) || native.empty() || native.front() != '/')
        __builtin_trap(); // not absolute as the system takes it
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        __builtin_trap();
    return 0;
}
