/*
 * Narrows the wide command line to bytes, looks for the encoder library in four places and calls
 * its entry by ordinal. RunSegmentEncoder owns the narrowed bytes until the call returns, since
 * the argument block only points at them. The first module that loads ends the search, whether or
 * not it has the entry.
 */
#include "pressbox/PressboxHost.h"

#include "makerlibs/presscore/PresscoreArgs.h"
#include "platform/kernel/Environment.h"
#include "platform/kernel/Modules.h"
#include "platform/shell/ShellFolders.h"
#include "platform/shell/ShellPaths.h"

#include <algorithm>
#include <string>

namespace {

size_t Length(LPCWSTR text) { return std::char_traits<WCHAR>::length(text); }

// Appends what fits of `text`, keeping the terminator.
void AppendTruncated(WCHAR* buffer, size_t capacity, LPCWSTR text)
{
    size_t at = Length(buffer);
    // With capacity 4 and "ab" in the buffer, one more character fits and index 3 takes the
    // terminator.
    for (; *text != 0 && at + 1 < capacity; ++text)
        buffer[at++] = *text;
    buffer[at] = 0;
}

HMODULE LoadFromFolder(WCHAR* path)
{
    PathAddBackslashW(path);
    AppendTruncated(path, kSearchPathChars, kEncoderLibraryName);
    return LoadLibraryW(path);
}

} // namespace

std::vector<char> NarrowCommandLine(LPCWSTR commandLine)
{
    const size_t count = commandLine == nullptr ? 0 : Length(commandLine);
    std::vector<char> buffer(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        if (commandLine[i] > 0xFF) {
            // Wipes what was already copied too, so the encoder never sees half a line.
            std::fill(buffer.begin(), buffer.end(), 0);
            return buffer;
        }
        buffer[i] = static_cast<char>(commandLine[i]);
    }
    return buffer;
}

HMODULE LoadEncoderLibrary()
{
    {
        WCHAR path[kSearchPathChars] {};
        // A return equal to the size means the path was cut. The 260 characters beyond the limit
        // leave room for the separator and the library's name.
        if (GetModuleFileNameW(nullptr, path, kFolderQueryChars) < kFolderQueryChars) {
            PathRemoveFileSpecW(path);
            if (const HMODULE module = LoadFromFolder(path))
                return module;
        }
    }
    {
        WCHAR path[kSearchPathChars] {};
        // For a folder that does not fit, the call returns the size it needs, which is above the
        // limit, so the folder is skipped.
        if (GetCurrentDirectoryW(kFolderQueryChars, path) < kFolderQueryChars) {
            if (const HMODULE module = LoadFromFolder(path))
                return module;
        }
    }
    {
        WCHAR path[kSearchPathChars] {};
        if (SHGetSpecialFolderPathW(nullptr, path, CSIDL_PROGRAM_FILES_COMMON, FALSE)) {
            AppendTruncated(path, kSearchPathChars, u"\\");
            AppendTruncated(path, kSearchPathChars, kSharedFolderName);
            if (const HMODULE module = LoadFromFolder(path))
                return module;
        }
    }
    return LoadLibraryW(kEncoderLibraryName);
}

int RunSegmentEncoder(LPCWSTR commandLine)
{
    std::vector<char> narrow = NarrowCommandLine(commandLine);
    PresscoreArgs args;
    args.size = kPresscoreArgsSize;
    args.commandLine = narrow.data();
    int result = kEncoderMissing;
    // The library stays loaded: the process ends right after.
    if (const HMODULE library = LoadEncoderLibrary()) {
        if (const FARPROC entry = GetProcAddress(library, MAKEINTRESOURCEA(kPresscoreEncodeOrdinal)))
            result = EntryAs<PresscoreEncodeEntry>(entry)(&args);
    }
    return result != 0 ? 1 : 0;
}
